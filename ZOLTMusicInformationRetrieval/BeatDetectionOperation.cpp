/*
 * Runs a beat tracker over one audio file and hands its grid to a delegate as sample frames with a
 * tempo. main() drives it: the tracker's times and tempo first pass holdsTwoBeats, then
 * sampleFramesOfTimes turns them into frames. Strengths, error and evidence stay in members, which
 * are set before the delegate hears of the beats, so it can read them from that call on.
 */
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"

#include <cmath>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"

namespace ZOLTMIR {

std::vector<std::int64_t> sampleFramesOfTimes(const std::vector<double>& times, double sampleRate) {
    std::vector<std::int64_t> frames;
    frames.reserve(times.size());
    for (double time : times) {
        // In the default rounding mode a product of 2.5 gives frame 2 and 3.5 gives 4. The range
        // test below must come before the cast, because casting a double that does not fit is
        // undefined.
        const double frame = std::nearbyint(time * sampleRate);
        // 2^63 itself does not fit; every double below it does.
        if (!std::isfinite(frame) || frame < -9223372036854775808.0 || frame >= 9223372036854775808.0) continue;
        frames.push_back(static_cast<std::int64_t>(frame));
    }
    return frames;
}

std::shared_ptr<BeatDetectionOperation> BeatDetectionOperation::initWithAudioFileAtURL(
    const std::filesystem::path& url) {
    auto input = AudioFileInput::make(url, readBufferSize, std::nullopt, 1);
    if (!input) return nullptr;
    return std::make_shared<BeatDetectionOperation>(std::move(*input));
}

bool holdsTwoBeats(double seconds, double beatsPerMinute) {
    // At 120 beats per minute two beats take 2 * 60 / 120 = 1 s, so a 0.9 s clip fails. The test
    // for a positive tempo comes before the division, so a tempo of 0 answers false.
    return std::isfinite(beatsPerMinute) && beatsPerMinute > 0 && beatsPerMinute <= maximumBeatsPerMinute &&
           seconds >= 2 * 60 / beatsPerMinute;
}

// The tracker reads the file's URL from the member, as the parameter has been moved from by then;
// _audioDataSource must stay declared before _tracker.
BeatDetectionOperation::BeatDetectionOperation(std::shared_ptr<AudioFileInput> audioDataSource)
    : _audioDataSource(std::move(audioDataSource)),
      _progress(makeOperationProgress(ProgressText::detectingBeatLocations)),
      _tracker(BeatTracker::make(_audioDataSource->fileURL())) {}

void BeatDetectionOperation::main() {
    if (isCancelled()) return;
    if (auto delegate = _delegate.lock()) delegate->beatDetectionOperationDidBeginIn(*this);
    if (auto delegate = _delegate.lock(); delegate && delegate->requiresBeatDetectionIn(*this)) {
        delegate.reset();
        if (auto current = _delegate.lock()) current->beatDetectionOperationDidBeginProcessingIn(*this);
        _progress->setTotalUnitCount(1);
        // A run uses up the tracker: it is moved out and the member emptied, so a second run makes
        // a new one here.
        if (!_tracker) _tracker = BeatTracker::make(_audioDataSource->fileURL());
        auto tracker = std::move(*_tracker);
        _tracker.reset();
        // Results of an earlier run survive this return, since they are cleared only below.
        if (isCancelled()) return;
        std::vector<double> times;
        double tempo = 0;
        _beatStrengths.clear();
        _error.reset();
        _meterEvidence.reset();
        _heardNoBeat = false;
        if (tracker) {
            times = (*tracker)->process();
            tempo = (*tracker)->tactus();
            _beatStrengths = (*tracker)->strengths();
            _error = (*tracker)->envelopeError();
            _meterEvidence = (*tracker)->meterEvidence();
            _heardNoBeat = (*tracker)->heardNoBeat();
        } else {
            _error = tracker.error();
        }
        if (_error) logs::analysisOperations().error("Beats: {}", _error->debugDescription());
        const double seconds = double(_audioDataSource->frameCount()) / _audioDataSource->sampleRate();
        // A failed tracker leaves the tempo at 0, which also ends up here. _error and _heardNoBeat
        // are kept, so they can still explain the empty result.
        if (!holdsTwoBeats(seconds, tempo)) {
            if (tempo != 0) logs::analysisOperations().debug("Beats: {} s hold no tempo ({} BPM)", seconds, tempo);
            times.clear();
            tempo = 0;
            _meterEvidence.reset();
        }
        // Times cleared above give no frames, and the size check below then empties the strengths
        // too.
        const std::vector<std::int64_t> beats = sampleFramesOfTimes(times, _audioDataSource->sampleRate());
        // A time left out leaves the strengths without their beats.
        if (_beatStrengths.size() != beats.size()) _beatStrengths.clear();
        _progress->setCompletedUnitCount(1);
        if (auto current = _delegate.lock()) current->beatDetectionOperationDidEndProcessingWithBeats(beats, tempo, *this);
    } else {
        _progress->setCompletedUnitCount(1);
    }
    if (auto delegate = _delegate.lock()) delegate->beatDetectionOperationDidEndIn(*this);
}

}  // namespace ZOLTMIR
