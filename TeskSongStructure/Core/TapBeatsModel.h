#pragma once

// The tap-the-downbeats sheet's state. The user replays the song from a fixed
// start frame and clicks every downbeat; the application reports when playback
// begins and ends and pushes the playhead, and each finished attempt hands its
// taps to the application through the tap beats client.
//
// Main thread only. Observed: a write that does not change a field tells nobody,
// except a tap and the count of attempts, which always tell.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TeskSongStructure/Core/Dependencies.h"
#include "TeskSongStructure/Core/Observation.h"

namespace TeskSongStructure {

class TapBeatsModel : public std::enable_shared_from_this<TapBeatsModel>, private ObservedFields {
public:
    static constexpr std::int64_t kMinimumBeatsPerBar = 1, kMaximumBeatsPerBar = 22;

    struct Values {
        std::int64_t startFrame = 0;
        std::vector<double> waveform;
        std::int64_t waveformSampleLength = 0;
        std::vector<std::int64_t> existingBarLocations;
        std::int64_t beatsPerBar = 4;
        // The frame heard now, exact to the device's buffer: where a tap lands.
        // None (or no function): the playhead last pushed.
        std::function<std::optional<std::int64_t>()> heardFrame;
    };
    // Takes the tap beats client of the scope.
    static std::shared_ptr<TapBeatsModel> make(Values values, const DependencyValues& scope = DependencyValues::live());

    bool isRecording() const { return read(0, isRecording_); }
    void setRecording(bool v) { write(0, isRecording_, v); }
    std::int64_t recordingStartLocation() const { return read(1, recordingStartLocation_); }
    std::int64_t playbackLocation() const { return read(2, playbackLocation_); }
    void setPlaybackLocation(std::int64_t v) { write(2, playbackLocation_, v); }
    const std::vector<std::int64_t>& existingBarLocations() const { return read(3, existingBarLocations_); }
    const std::vector<std::int64_t>& tappedBarLocations() const { return read(4, tappedBarLocations_); }
    void setTappedBarLocations(std::vector<std::int64_t> v) { write(4, tappedBarLocations_, std::move(v)); }
    const std::vector<double>& waveform() const { return read(5, waveform_); }
    double waveformScale() const { return read(6, waveformScale_); }
    std::int64_t waveformSampleLength() const { return read(7, waveformSampleLength_); }
    std::int64_t beatsPerBar() const { return read(8, beatsPerBar_); }
    // Stored within 1 to 22.
    void setBeatsPerBar(std::int64_t v);
    std::int64_t numberOfAttempts() const { return read(9, numberOfAttempts_); }
    // Why the last attempt's taps did not become the song's bars (the
    // application's words); empty once they did, and when a new attempt starts.
    const std::string& commitRefusal() const { return read(10, commitRefusal_); }

    // Each location as a share of the song (location / waveformSampleLength).
    std::vector<double> existingBarPositions() const;
    std::vector<double> tappedBarPositions() const;

    // Ask the application for playback from the frame, for its stop, and to
    // commit taps; `done` runs when the client is done. A refused commit is kept
    // as the commit refusal.
    void beginRecording(std::int64_t startFrame, Done done = {});
    void endRecording(Done done = {});
    void commitTaps(std::int64_t startLocation, std::int64_t endLocation, std::vector<std::int64_t> taps,
                    std::int64_t beatsPerBar, Done done = {});
    // Appends the frame heard to the taps (whether or not an attempt runs).
    void recordTap();
    // Ends a running attempt: not recording, one more attempt, and the values of
    // this moment committed from a later turn of the main queue. Nothing when no
    // attempt runs.
    void finishRecordingAttempt();

    // The start/repeat button: empties the taps and asks for playback from the start.
    void startAttempt();
    // The stop button.
    void stopAttempt();

private:
    TapBeatsModel(Values values, TapBeatsClient client);
    std::vector<double> positions(const std::vector<std::int64_t>& locations) const;
    // The playhead is pushed at the screen's rate; a tap is timed closer.
    std::int64_t heardLocation() const;

    bool isRecording_ = false;
    std::int64_t recordingStartLocation_;
    std::int64_t playbackLocation_;
    std::vector<std::int64_t> existingBarLocations_;
    std::vector<std::int64_t> tappedBarLocations_;
    std::vector<double> waveform_;
    double waveformScale_ = 4.0;
    std::int64_t waveformSampleLength_;
    std::int64_t beatsPerBar_;
    std::int64_t numberOfAttempts_ = 0;
    std::function<std::optional<std::int64_t>()> heardFrame_;
    std::string commitRefusal_;
    TapBeatsClient client_;
};

}  // namespace TeskSongStructure
