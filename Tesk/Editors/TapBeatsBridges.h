#pragma once

// The application's two sides of the tap-the-downbeats sheet.
//
// TeskTapBeatsEnvironmentBridge starts and stops an attempt on the song (the
// metronome is silenced while the user taps and restored when the stop button
// ends the attempt) and commits the taps as the song's bars through the note
// entry storage's one beat rewrite; it also answers the song's waveform, length,
// bar lines and beats per bar.
//
// TeskTapBeatsBridge pushes playback start and stop and the moving playhead
// (read at every move the controller announces while playing, once when
// stopped) into the sheet.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Subscription.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskSongStructure/ChordsController.h"

namespace TeskEditors {

class TeskTapBeatsEnvironmentBridge final : public TeskSongStructure::TeskTapBeatsControllerEnvironment {
public:
    TeskTapBeatsEnvironmentBridge(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                  std::shared_ptr<TeskAudio::PlaybackControl> playbackControl);

    void didStartRecordingWithLocation(std::int64_t startFrame) override;
    void didStopRecording() override;
    // The taps inside [start, end] (the end counts), in time order without
    // repeats, become the downbeats of that stretch; nothing without one. A
    // refusal of the storage (a song not in x/4) is logged and answered.
    Platform::Status didCommitRecording(std::int64_t startLocation, std::int64_t endLocation,
                                        const std::vector<std::int64_t>& events, std::int64_t beatsPerBar) override;
    // 1024 peak values of the whole song, read anew at every call; none without a file.
    std::vector<double> waveform() const override;
    std::int64_t waveformSampleLength() const override;
    std::vector<std::int64_t> barLocations() const override;
    std::int64_t beatsPerBar() const override;
    std::optional<std::int64_t> heardFrame() const override;

    bool metronomeWasEnabled() const { return metronomeWasEnabled_; }

private:
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    bool metronomeWasEnabled_ = false;
};

class TeskTapBeatsBridge {
public:
    struct Options {
        Platform::NotificationCenter* notificationCenter = nullptr;  // null: the default centre
    };
    TeskTapBeatsBridge(std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                       std::shared_ptr<TeskSongStructure::TeskTapBeatsController> controller, Options options);
    TeskTapBeatsBridge(std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                       std::shared_ptr<TeskSongStructure::TeskTapBeatsController> controller)
        : TeskTapBeatsBridge(std::move(playbackControl), std::move(controller), Options{}) {}

private:
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    std::vector<Platform::Subscription> cancellables_;
};

}  // namespace TeskEditors
