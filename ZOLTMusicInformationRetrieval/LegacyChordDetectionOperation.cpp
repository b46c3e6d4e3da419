/*
 * Turns recorded audio into a list of chord changes, one decision per beat interval. main() first
 * lets setUpModel() ask the delegate for tuning and beats and build the chromagram and the
 * detector, then feeds the frames one by one to the detector, and afterwards reads its labels back
 * against the beats. Times stay in seconds inside and become sample frames of the original file on
 * the way out. The mutex guards the chromagram, detector, beats, results and error that other
 * threads may read; it is released before every delegate call, because a delegate that reads them
 * would otherwise deadlock.
 */
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

#include <cmath>
#include <limits>

#include "Platform/Log.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"
#include "ZOLTMusicInformationRetrieval/ZOLTStandardPitchReference.h"

namespace ZOLTMIR {

namespace {

// At the analysis rate of 22050 Hz this is a spectrum frame about every 93 ms.
constexpr std::int64_t skipLength = 2048;
constexpr std::int64_t lowestNote = 21;    // A0
constexpr std::int64_t highestNote = 108;  // C8
// Three bins to a semitone.
constexpr std::int64_t binsPerOctave = 36;
constexpr std::int64_t framesPerProgressStep = 16;

// The chord-table rows of the model's chord types: major, minor, major seventh, minor
// seventh, dominant seventh, suspended fourth, suspended second.
constexpr std::uint32_t kChordTypeRows[7] = {1, 2, 14, 11, 13, 36, 35};

ZKey keyInC() { return ZKey(*ZChord::chordWithString("C")); }

}  // namespace

std::shared_ptr<LegacyChordDetectionOperation> LegacyChordDetectionOperation::make(
    const std::filesystem::path& audioFileAtURL) {
    auto input = AudioFileInput::make(audioFileAtURL, readBufferSize, sampleRate, 1);
    if (!input) return nullptr;
    // Kept because the input delivers 22050 Hz while beats and results are counted in the file's
    // own sample frames.
    const double original = (*input)->inputSampleRate();
    return std::make_shared<LegacyChordDetectionOperation>(*input, original);
}

LegacyChordDetectionOperation::LegacyChordDetectionOperation(std::shared_ptr<BoundedAudioInput> audioDataSource,
                                                             double originalSampleRate)
    : _audioDataSource(std::move(audioDataSource)), _originalSampleRate(originalSampleRate) {
    PLATFORM_ASSERT(_audioDataSource != nullptr);
}

std::vector<double> LegacyChordDetectionOperation::beatLocations() const {
    std::lock_guard lock(_mutex);
    return _beatLocations;
}

std::vector<ChordDetectionResult> LegacyChordDetectionOperation::results() const {
    std::lock_guard lock(_mutex);
    return _results;
}

std::optional<Platform::Error> LegacyChordDetectionOperation::error() const {
    std::lock_guard lock(_mutex);
    return _error;
}

std::vector<std::int64_t> LegacyChordDetectionOperation::chordLabels() const {
    std::lock_guard lock(_mutex);
    return _detect ? _detect->chordLabels() : std::vector<std::int64_t>{};
}

std::optional<ZChord> LegacyChordDetectionOperation::chordForLabel(std::int64_t label) {
    const auto roots = std::int64_t(ChordDetectionModelParameters::noteNames().size());
    // This test must come before the division: for label 0, (0 - 1) / 12 truncates to 0 in C++ and
    // would pass as the first chord type.
    if (label < 1) return std::nullopt;
    // Labels run through all roots of one type before the next type begins. With twelve roots,
    // label 15 gives 14 / 12 = 1, the minor row, and root value 14 % 12 = 2; the last valid label
    // is 84.
    const std::int64_t type = (label - 1) / roots;
    if (type >= std::int64_t(std::size(kChordTypeRows))) return std::nullopt;
    const auto root = ZNote::noteWithValue(std::uint8_t((label - 1) % roots));
    return ZChord(*root, *ZChordIntervalsWithID(kChordTypeRows[type]));
}

Platform::Result<std::unique_ptr<BeatSynchronousChromagram>> LegacyChordDetectionOperation::chromagram(
    const std::shared_ptr<BoundedAudioInput>& audioDataSource, const std::vector<double>& beats, double tuning) {
    // Equal temperament around note 69, which sounds at the tuning itself. At 440 Hz, note 21 lies
    // 48 semitones lower at 27.5 Hz and note 108 lies 39 higher at about 4186 Hz.
    const auto frequency = [&](std::int64_t note) { return tuning * std::exp2(double(note - 69) / 12.0); };
    auto plan = makeConstantQPlan(std::int64_t(audioDataSource->sampleRate()), readBufferSize, skipLength, lowestNote,
                                  frequency(lowestNote), frequency(highestNote), binsPerOctave, 4);
    if (!plan) {
        return Platform::Error(LegacyChordDetectionErrorDomain, std::int64_t(LegacyChordDetectionError::unsupportedTuning),
                               "The notes A0 to C8 at this tuning do not fit the audio's sample rate.")
            .causedBy(plan.error());
    }
    auto constantQ = std::make_shared<ConstantQDataSource>(*plan, audioDataSource);
    return std::make_unique<BeatSynchronousChromagram>(constantQ, beats, streamCount);
}

std::optional<Platform::Error> LegacyChordDetectionOperation::setUpModel() {
    auto delegate = this->delegate();
    const double tuning = ZOLTStandardPitchReference::usableStandardPitch(
        delegate ? delegate->tuningEstimationForChordDetectionOperation(*this) : 440.0);

    std::vector<double> beats;
    if ((delegate = this->delegate())) {
        // Beats arrive as sample frames of the original file and are kept in seconds, which hold
        // at either sample rate: frame 88200 of a 44100 Hz file becomes 2.0.
        for (std::int64_t location : delegate->beatLocationsForChordDetectionOperation(*this))
            beats.push_back(double(location) / _originalSampleRate);
    }

    // Model and chromagram are made before the lock is taken, so readers on other threads do not
    // wait for them.
    auto params = ChordDetectionModelParameters::fromResource();
    auto chroma = chromagram(_audioDataSource, beats, tuning);
    std::lock_guard lock(_mutex);
    // The previous run's state goes before any error is returned. A failed set-up therefore leaves
    // no chromagram or detector, and chordResultsAtSample() and chordLabels() answer with empty
    // lists.
    _beatLocations = beats;
    _results.clear();
    _chromagram.reset();
    _detect.reset();
    if (!params) return params.error();
    // Each frame handed to the detector holds 12 values per stream, 48 in all, so a model trained
    // for another number of streams cannot score it.
    if (params->streamCount() != streamCount) {
        return Platform::Error(ChordModelErrorDomain, std::int64_t(ChordModelError::malformed),
                               "The chord model has " + std::to_string(params->streamCount()) +
                                   " streams where the chromagram makes " + std::to_string(streamCount) + ".");
    }
    if (!chroma) return chroma.error();
    _chromagram = std::move(*chroma);
    _detect = std::make_unique<ChordDetector>(std::move(*params));
    return std::nullopt;
}

void LegacyChordDetectionOperation::end(std::optional<Platform::Error> failure) {
    {
        // The error is stored first and the lock dropped, so that the delegate can call error()
        // from within chordDetectionDidFinishIn.
        std::lock_guard lock(_mutex);
        _error = std::move(failure);
    }
    if (auto delegate = this->delegate()) delegate->chordDetectionDidFinishIn(*this);
}

void LegacyChordDetectionOperation::main() {
    if (isCancelled()) return;
    const Platform::Logger& log = logs::chordDetectionOperation();
    // Runs ahead of chordDetectionDidBeginIn, so the delegate is asked for tuning and beats before
    // it hears of the start. A failure is only held here until end() publishes it.
    auto failure = setUpModel();
    {
        std::lock_guard lock(_mutex);
        _error.reset();
    }
    if (auto delegate = this->delegate()) delegate->chordDetectionDidBeginIn(*this);

    std::int64_t frames = 0;
    {
        std::lock_guard lock(_mutex);
        if (_chromagram) frames = std::max<std::int64_t>(_chromagram->frameCount(), 0);
    }
    auto delegate = this->delegate();
    // The order matters: after a failure the delegate is not asked whether it requires detection,
    // and it is tested for presence before it is called.
    if (failure || !delegate || !delegate->requiresChordDetectionIn(*this) || frames == 0) {
        progress()->setCompletedUnitCount(1);
        end(std::move(failure));
        return;
    }
    // Lets go of the delegate before the long loop; later steps fetch it again and cope with its
    // absence.
    delegate.reset();

    {
        Platform::SignpostInterval detection(log, "chordDetection");
        if (auto d = this->delegate()) d->chordDetectionDidBeginProcessingIn(*this);
        // Of the ten units, eight belong to the frame loop, the ninth is reached once the labels
        // are assigned and the tenth when the results are stored.
        progress()->setTotalUnitCount(10);
        auto frameProgress = Platform::Progress::make(frames / framesPerProgressStep);
        progress()->addChild(frameProgress, 8);

        Vector<float> frame = Vector<float>::zeros(12 * streamCount);
        for (std::int64_t i = 0; i < frames; ++i) {
            Platform::Status read;
            {
                // The lock is taken separately for reading and for scoring a frame, which lets a
                // waiting chordResultsAtSample() in between.
                std::lock_guard lock(_mutex);
                read = _chromagram->readFrame(i, frame);
            }
            // Checked before the read status, so a read that fails during cancellation ends
            // silently instead of reporting an error to the delegate.
            if (isCancelled()) return;
            if (!read) {
                progress()->setCompletedUnitCount(progress()->totalUnitCount());
                end(read.error());
                return;
            }
            {
                std::lock_guard lock(_mutex);
                _detect->processFrame(frame);
            }
            if (i % framesPerProgressStep == 0) frameProgress->setCompletedUnitCount(i / framesPerProgressStep);
            if (isCancelled()) return;
        }
        frameProgress->setCompletedUnitCount(frameProgress->totalUnitCount());
        std::lock_guard lock(_mutex);
        _detect->finishProcessing();
    }
    if (isCancelled()) return;

    // Label i belongs to the interval that begins at beat i; runs of one chord, with
    // no-chord intervals between them, collapse into their first beat.
    std::vector<std::pair<double, ZChord>> changes;
    // Where the chords end: the beat where the no-chord intervals after the last chord
    // begin, else the end of the last interval heard (the last beat); negative for none.
    double silentFrom = -1;
    {
        Platform::SignpostInterval assign(log, "assignLabels");
        std::lock_guard lock(_mutex);
        const auto& labels = _detect->chordLabels();
        // N beats enclose N - 1 intervals, so there is normally one label fewer than beats; the
        // minimum keeps both indexes in range.
        const std::size_t pairs = std::min(labels.size(), _beatLocations.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto chord = chordForLabel(labels[i]);
            if (!chord) {
                // Only the first empty interval after a chord is noted; silence before the first
                // chord is ignored.
                if (!changes.empty() && silentFrom < 0) silentFrom = _beatLocations[i];
                continue;
            }
            // Any chord, even a repeat of the last one, cancels the pending end. Labels C, none,
            // C, G on beats 0 to 3 give C at beat 0 and G at beat 3.
            silentFrom = -1;
            if (!changes.empty() && changes.back().second == *chord) continue;
            changes.emplace_back(_beatLocations[i], *chord);
        }
        // The last interval still held a chord, so the end is the beat that closes it: with five
        // beats and four labels, beat 4.
        if (!changes.empty() && silentFrom < 0 && pairs < _beatLocations.size()) silentFrom = _beatLocations[pairs];
    }
    progress()->setCompletedUnitCount(9);
    if (isCancelled()) return;

    std::vector<ChordDetectionResult> results;
    {
        Platform::SignpostInterval normalization(log, "scaleNormalization");
        auto d = this->delegate();
        const ZKey key = d ? d->keyForChordDetectionOperation(*this) : keyInC();
        for (const auto& [time, chord] : changes) {
            const double location = std::trunc(time * _originalSampleRate);
            // Spelling in the key comes after the merging, which compared the chords as the model
            // names them.
            results.emplace_back(std::int64_t(location), key.scaleNormalizedChord(chord));
        }
    }
    if (isCancelled()) return;
    {
        // Results and chordsEnd are both in place before the delegate is told, so it can read them
        // from the callback.
        std::lock_guard lock(_mutex);
        _results = results;
    }
    setChordsEnd(silentFrom < 0 ? std::nullopt
                                : std::optional(std::int64_t(std::trunc(silentFrom * _originalSampleRate))));
    progress()->setCompletedUnitCount(progress()->totalUnitCount());
    if (auto d = this->delegate()) d->chordDetectionDidFinishProcessingWithResults(results, *this);
    end(std::nullopt);
}

std::vector<ZOLTChordDetectionResult> LegacyChordDetectionOperation::chordResultsAtSample(std::int64_t sample) const {
    std::lock_guard lock(_mutex);
    if (!_chromagram || !_detect) return {};
    std::int64_t frame = 0;
    for (std::int64_t i = std::int64_t(_beatLocations.size()) - 1; i >= 0; --i) {
        // Rounding recovers the whole sample frame that was divided by the rate in setUpModel().
        const double location = std::nearbyint(_beatLocations[std::size_t(i)] * _originalSampleRate);
        // Strictly before: with beats at 0, 100 and 200, sample 200 picks interval 1 and sample
        // 201 picks index 2, which has no interval behind it. When no beat qualifies, frame stays
        // 0.
        if (location < double(sample)) {
            frame = i;
            break;
        }
    }
    Vector<float> chroma = Vector<float>::zeros(12 * streamCount);
    if (!_chromagram->readFrame(frame, chroma)) return {};
    Vector<double> likelihoods = _detect->chordLikelihoods(chroma);
    std::vector<ZOLTChordDetectionResult> candidates;
    const std::int64_t labels = likelihoods.count();
    // Picks the maximum up to five times rather than sorting. On equal scores the lower label
    // wins, since only a greater value replaces the best.
    for (std::int64_t round = 0; round < std::min<std::int64_t>(5, labels); ++round) {
        std::int64_t best = 0;
        for (std::int64_t l = 1; l < labels; ++l)
            if (likelihoods[l] > likelihoods[best]) best = l;
        if (const auto chord = chordForLabel(best))
            candidates.push_back(ZOLTChordDetectionResult::resultForChord(*chord, float(likelihoods[best])));
        // Strikes the label out of this local list, so the next round finds the runner-up.
        likelihoods[best] = -std::numeric_limits<double>::max();
    }
    return candidates;
}

}  // namespace ZOLTMIR
