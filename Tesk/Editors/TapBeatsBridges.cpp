/*
 * Connects the tap-the-beats sheet with playback and with the song's stored beats. One class takes
 * the sheet's requests: it starts and stops playback around an attempt, turns the taps into
 * downbeats and answers questions about the song. The other works the opposite way, turning
 * playback notifications and playhead ticks into calls on the sheet's controller. Both share the
 * playback control, and a start has to be paired with a stop because the metronome state is kept
 * between them.
 */
#include "Tesk/Editors/TapBeatsBridges.h"

#include <algorithm>

#include "Platform/Log.h"
#include "Tesk/Editors/Core/PlaybackStreams.h"
#include "Tesk/Editors/Core/WaveformPeaks.h"

namespace TeskEditors {

namespace {

// Built on first use and then shared by later calls.
const Platform::Logger& tapLogger() {
    static const Platform::Logger logger("com.quorvane.tesk", "TapBeats");
    return logger;
}

}  // namespace

TeskTapBeatsEnvironmentBridge::TeskTapBeatsEnvironmentBridge(
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, std::shared_ptr<TeskAudio::PlaybackControl> playbackControl)
    : noteEntryStorage_(std::move(noteEntryStorage)), playbackControl_(std::move(playbackControl)) {}

void TeskTapBeatsEnvironmentBridge::didStartRecordingWithLocation(std::int64_t startFrame) {
    // The state has to be read before the metronome is switched off; a second start without a stop
    // between would remember the silenced state instead.
    metronomeWasEnabled_ = playbackControl_->isMetronomeEnabled();
    playbackControl_->setMetronomeEnabled(false);
    // Seeks before starting, so playback begins at the attempt's first frame.
    playbackControl_->seekToFrame(startFrame);
    playbackControl_->startFilePlaying();
}

void TeskTapBeatsEnvironmentBridge::didStopRecording() {
    playbackControl_->stopFilePlaying();
    playbackControl_->setMetronomeEnabled(metronomeWasEnabled_);
}

Platform::Status TeskTapBeatsEnvironmentBridge::didCommitRecording(std::int64_t startLocation,
                                                                   std::int64_t endLocation,
                                                                   const std::vector<std::int64_t>& events,
                                                                   std::int64_t beatsPerBar) {
    // An attempt without taps, or one that ends before it starts, is a success that leaves the
    // stored beats untouched.
    if (events.empty() || endLocation < startLocation) return {};
    // A loop can jump the playhead back during an attempt: only taps inside the
    // attempt's stretch, in time order, can be bar lines of it.
    std::vector<std::int64_t> downbeats;
    for (auto frame : events)
        if (frame >= startLocation && frame <= endLocation) downbeats.push_back(frame);
    // Sorting comes first because unique removes only neighbouring repeats. For a stretch of 100
    // to 500, taps at 480, 120, 120 and 620 become 120 and 480.
    std::sort(downbeats.begin(), downbeats.end());
    downbeats.erase(std::unique(downbeats.begin(), downbeats.end()), downbeats.end());
    // With no tap inside the stretch the existing bars stay, rather than being replaced by
    // nothing.
    if (downbeats.empty()) return {};
    // The interval leaves out its end, so one is added to keep a tap on the last frame inside: 100
    // to 500 becomes 100 up to but not including 501.
    auto rewritten = noteEntryStorage_->replaceBeatEntries(TeskFrameInterval::halfOpen(startLocation, endLocation + 1),
                                                           downbeats, beatsPerBar);
    if (rewritten) return {};
    tapLogger().warning("The tapped bars were not committed: {}", rewritten.error().debugDescription());
    return rewritten.error();
}

std::vector<double> TeskTapBeatsEnvironmentBridge::waveform() const {
    const auto& url = playbackControl_->audioFileURL();
    if (url.empty()) return {};
    return songWaveform(url, 1024)->waveform();
}

std::int64_t TeskTapBeatsEnvironmentBridge::waveformSampleLength() const {
    return playbackControl_->totalFrames();
}

std::vector<std::int64_t> TeskTapBeatsEnvironmentBridge::barLocations() const {
    std::vector<std::int64_t> locations;
    // Beats within a bar are skipped, since only downbeats mark bar lines.
    for (auto& beat : noteEntryStorage_->beatEntries())
        if (beat->isDownbeat()) locations.push_back(beat->location());
    return locations;
}

std::int64_t TeskTapBeatsEnvironmentBridge::beatsPerBar() const {
    // The upper number of the time signature, so 3 for a song in 3/4.
    return noteEntryStorage_->timeSignature().numerator;
}

std::optional<std::int64_t> TeskTapBeatsEnvironmentBridge::heardFrame() const {
    if (!playbackControl_) return std::nullopt;
    return playbackControl_->currentFrame();
}

TeskTapBeatsBridge::TeskTapBeatsBridge(std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                                       std::shared_ptr<TeskSongStructure::TeskTapBeatsController> controller,
                                       Options options)
    : playbackControl_(std::move(playbackControl)) {
    auto& center =
        options.notificationCenter ? *options.notificationCenter : Platform::NotificationCenter::defaultCenter();
    // The closure shares ownership of the sheet's controller, keeping it alive as long as the
    // subscription holds the closure.
    cancellables_.push_back(playingStream(playbackControl_, center).observe([controller](const bool& playing) {
        if (playing)
            controller->playbackDidStart();
        else
            controller->playbackDidStop();
    }));
    // The mapping below holds the control weakly, so that closure does not extend its life; once
    // the control is gone it yields frame 0.
    std::weak_ptr<TeskAudio::PlaybackControl> weak = playbackControl_;
    // A tick only says when to look: its value is ignored and the current frame is read instead.
    // Repeats are dropped, so readings of 400, 400 and 412 reach the sheet as 400 and 412.
    cancellables_.push_back(
        playheadTicks(playingStream(playbackControl_, center), playbackControl_)
            .map([weak](const std::int64_t&) -> std::int64_t {
                auto control = weak.lock();
                return control ? control->currentFrame() : 0;
            })
            .skipRepeats()
            .observe([controller](const std::int64_t& frame) { controller->updateCurrentFrame(frame); }));
}

}  // namespace TeskEditors
