/*
 * Carries an attempt at tapping from the button to the application and brings the answer back.
 * Starting and stopping only send requests to the client on a later main queue turn; the recording
 * flag is changed by whoever calls setRecording, and finishRecordingAttempt acts only while it is
 * set. Taps gather in one list that startAttempt empties and finishRecordingAttempt copies into
 * the commit. A refusal returns as text in an observed field.
 */
#include "TeskSongStructure/Core/TapBeatsModel.h"

#include <algorithm>

#include "Platform/Dispatch.h"

namespace TeskSongStructure {

std::shared_ptr<TapBeatsModel> TapBeatsModel::make(Values values, const DependencyValues& scope) {
    // Plain new, because std::make_shared cannot reach the private constructor.
    return std::shared_ptr<TapBeatsModel>(new TapBeatsModel(std::move(values), scope.tapBeatsClientValue()));
}

// The playhead begins at the start frame, so a tap made before any push, with no heard frame,
// lands there.
TapBeatsModel::TapBeatsModel(Values values, TapBeatsClient client)
    : recordingStartLocation_(values.startFrame), playbackLocation_(values.startFrame),
      existingBarLocations_(std::move(values.existingBarLocations)), waveform_(std::move(values.waveform)),
      waveformSampleLength_(values.waveformSampleLength),
      beatsPerBar_(std::clamp(values.beatsPerBar, kMinimumBeatsPerBar, kMaximumBeatsPerBar)),
      heardFrame_(std::move(values.heardFrame)),
      client_(std::move(client)) {}

void TapBeatsModel::setBeatsPerBar(std::int64_t v) {
    // Clamped before the write compares: 30 is stored as 22, and a second 30 then tells nobody.
    write(8, beatsPerBar_, std::clamp(v, kMinimumBeatsPerBar, kMaximumBeatsPerBar));
}

std::vector<double> TapBeatsModel::positions(const std::vector<std::int64_t>& locations) const {
    // Converted to double first, since whole-number division would give 0 for locations inside the
    // song: 24000 of 96000 gives 0.25.
    const double length = double(waveformSampleLength());
    std::vector<double> result;
    result.reserve(locations.size());
    for (std::int64_t location : locations) result.push_back(double(location) / length);
    return result;
}

std::vector<double> TapBeatsModel::existingBarPositions() const { return positions(existingBarLocations()); }
std::vector<double> TapBeatsModel::tappedBarPositions() const { return positions(tappedBarLocations()); }

namespace {
// Clients may call what they are given without checking.
Done orNothing(Done done) { return done ? std::move(done) : Done([] {}); }
}  // namespace

void TapBeatsModel::beginRecording(std::int64_t startFrame, Done done) {
    client_.startRecording(startFrame, orNothing(std::move(done)));
}

void TapBeatsModel::endRecording(Done done) { client_.stopRecording(orNothing(std::move(done))); }

void TapBeatsModel::commitTaps(std::int64_t startLocation, std::int64_t endLocation, std::vector<std::int64_t> taps,
                               std::int64_t beatsPerBar, Done done) {
    // The weak reference lets the model go while the client works; `done` runs even then. It runs
    // after the refusal is written, so it can already read the outcome.
    client_.commitTappedBeats(startLocation, endLocation, std::move(taps), beatsPerBar,
                              [weak = weak_from_this(), done = orNothing(std::move(done))](Platform::Status status) {
                                  // The answer may come on any thread; the sheet reads it on the main one.
                                  Platform::mainQueue().async([weak, done, status = std::move(status)] {
                                      if (auto self = weak.lock())
                                          self->write(10, self->commitRefusal_,
                                                      status ? std::string() : status.error().localizedDescription);
                                      done();
                                  });
                              });
}

void TapBeatsModel::recordTap() {
    // Always tells, even for a repeated frame.
    registrar_.willSet(4);
    tappedBarLocations_.push_back(heardLocation());
}

std::int64_t TapBeatsModel::heardLocation() const {
    const auto heard = heardFrame_ ? heardFrame_() : std::nullopt;
    return heard.value_or(playbackLocation_);
}

void TapBeatsModel::finishRecordingAttempt() {
    if (!isRecording_) return;
    setRecording(false);
    registrar_.willSet(9);
    ++numberOfAttempts_;
    // The end frame, taps and beats are captured now, so a new attempt that empties the list
    // before this turn runs cannot change what is committed. The strong reference keeps the model
    // alive until then.
    Platform::mainQueue().async([self = shared_from_this(), start = recordingStartLocation_, end = heardLocation(),
                                 taps = tappedBarLocations_, beats = beatsPerBar_] {
        self->commitTaps(start, end, taps, beats);
    });
}

void TapBeatsModel::startAttempt() {
    setTappedBarLocations({});
    write(10, commitRefusal_, std::string());
    Platform::mainQueue().async([self = shared_from_this(), start = recordingStartLocation_] {
        self->beginRecording(start);
    });
}

void TapBeatsModel::stopAttempt() {
    // Leaves the recording flag and the taps alone, so the attempt can still be finished and
    // committed afterwards.
    Platform::mainQueue().async([self = shared_from_this()] { self->endRecording(); });
}

}  // namespace TeskSongStructure
