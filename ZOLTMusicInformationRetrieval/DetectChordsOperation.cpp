/*
 * Turns an audio file into a list of located chords by running a neural network through a
 * detection context and decoding its frame scores. The make functions gather what can fail
 * (opening the file, loading the weights) before an operation exists, and main() then detects,
 * merges repeats, respells the chords for the song's key and reports to the delegate. Along the
 * way it stores per-frame candidate lists under a mutex. From these, later calls can rebuild the
 * whole chord list or list the alternatives at one sample without running the network again;
 * before they are stored, both return an empty list.
 */
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/Logs.h"

namespace ZOLTMIR {

namespace {

// Stands in for the song's key when there is no delegate to ask.
ZKey keyInC() {
    return ZKey(*ZChord::chordWithString("C"));
}

// Built on the first call and kept until the process ends, so the reference handed out stays
// valid; the language makes that first initialisation thread-safe.
const QualityChordLabeling& veskoLabeling() {
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

}  // namespace

std::filesystem::path DetectChordsOperation::defaultWeightsDirectory() {
    return Platform::Bundle("ZOLTMusicInformationRetrieval").resourceDirectory() / "Weights";
}

Platform::Result<std::shared_ptr<DetectChordsOperation>> DetectChordsOperation::make(
    const std::filesystem::path& audioFileAtURL) {
    return make(audioFileAtURL, defaultWeightsDirectory());
}

// The input is opened here to learn the file's own sample rate, which later converts seconds to
// file samples; the analysis rate would give wrong positions. A transition matrix with rows
// selects Viterbi decoding, an empty one the threshold labeller. The labeller must be built before
// the context is moved into the operation.
Platform::Result<std::shared_ptr<DetectChordsOperation>> DetectChordsOperation::make(
    const std::filesystem::path& audioFileAtURL, const std::filesystem::path& weightsDirectory,
    std::shared_ptr<ComputeDevice> device) {
    auto input = AudioFileInput::make(audioFileAtURL, readBufferSize, analysisSampleRate, 1);
    if (!input) return input.error();
    const double fileSampleRate = (*input)->inputSampleRate();
    auto context = ChordDetectionContext::make(audioFileAtURL, weightsDirectory, veskoLabeling(), sequenceBlockLength,
                                               std::move(device));
    if (!context) return context.error();
    // The decoder files as the context checked them against the network.
    FrameLabeller labeller = (*context)->transitions().rows() > 0
                                 ? viterbiLabels((*context)->transitions(), (*context)->priors())
                                 : simpleLabels(simpleLabelThreshold);
    return std::make_shared<DetectChordsOperation>(fileSampleRate, std::move(*context), std::move(labeller));
}

// The initialisers read _detectionContext, not the parameter, which is empty after the move.
// Members initialise in the order the class declares them, so _detectionContext has to stay
// declared ahead of _labeling, and _labeling ahead of _chordDecoder.
DetectChordsOperation::DetectChordsOperation(double fileSampleRate,
                                             std::shared_ptr<ChordDetectionContext> detectionContext,
                                             FrameLabeller labeller)
    : _fileSampleRate(fileSampleRate),
      _detectionContext(std::move(detectionContext)),
      _labeling(_detectionContext->labeling()),
      _chordDecoder(chordDecoder(labeller, _labeling)),
      _topKChordDecoder(topKChordDecoder(candidateCount, fileSampleRate)) {
    PLATFORM_ASSERT(_fileSampleRate > 0);
}

std::vector<LocatedTopK> DetectChordsOperation::topKResults() const {
    std::lock_guard lock(_mutex);
    return _topKResults;
}

void DetectChordsOperation::setTopKResults(std::vector<LocatedTopK> results) {
    std::lock_guard lock(_mutex);
    _topKResults = std::move(results);
}

// Labels run from 1 to 12 times the number of qualities, twelve roots for each. With 10 qualities,
// 1 to 120 are chords, while 0 and 121 give nullopt, which callers treat as no chord.
std::optional<ZChord> DetectChordsOperation::chord(std::int64_t label, std::optional<std::int64_t> bass) const {
    const std::int64_t chordLabels = 12 * std::int64_t(_labeling.labelQualities().size());
    if (label < 1 || label > chordLabels) return std::nullopt;
    return _labeling.zChord(label, bass);
}

ZKey DetectChordsOperation::key() {
    auto delegate = this->delegate();
    return delegate ? delegate->keyForChordDetectionOperation(*this) : keyInC();
}

// Cancellation is tested at the start and between stages. A run cancelled after detection has
// already stored its candidates but reports no results and does not call finish().
void DetectChordsOperation::main() {
    if (isCancelled()) return;
    const Platform::Logger& log = logs::detectChordsOperation();
    if (auto delegate = this->delegate()) delegate->chordDetectionDidBeginIn(*this);

    const auto finish = [this] {
        if (auto delegate = this->delegate()) delegate->chordDetectionDidFinishIn(*this);
    };
    {
        auto delegate = this->delegate();
        // Without a delegate, or when it declines, the run counts as complete: progress is closed
        // and finish() is still called.
        if (!delegate || !delegate->requiresChordDetectionIn(*this)) {
            progress()->setCompletedUnitCount(1);
            finish();
            return;
        }
    }

    std::vector<std::pair<double, ZChord>> segmentChords;
    // Where the no-chord run after the last chord begins, in seconds.
    std::optional<double> silentFrom;
    std::vector<LocatedTopK> candidates;
    {
        Platform::SignpostInterval detection(log, "chordDetection");
        if (auto delegate = this->delegate()) delegate->chordDetectionDidBeginProcessingIn(*this);
        progress()->setTotalUnitCount(10);
        // The context calls back exactly once, also when the recording cannot be read.
        auto queue = std::make_shared<Platform::DispatchQueue>("com.quorvane.DetectChordsOperation.detection");
        Platform::DispatchSemaphore done;
        // The callback writes to locals of main() by reference, so main() must not leave this
        // block before done is signalled. The wait also makes the results visible to this thread.
        _detectionContext->detectChords(queue, [&](FloatChordResults results) {
            for (const auto& segment : _chordDecoder.process(results)) {
                if (auto c = chord(segment.label.chord, segment.label.bass)) {
                    segmentChords.emplace_back(segment.start, std::move(*c));
                    silentFrom.reset();
                } else if (!segmentChords.empty() && !silentFrom) {
                    // Only the first no-chord segment after a chord sets the time, and a later
                    // chord clears it. Chord, silence, silence therefore keeps the start of the
                    // first silence; silence before any chord is ignored.
                    silentFrom = segment.start;
                }
            }
            candidates = _topKChordDecoder.process(results);
            done.signal();
        });
        done.wait();
    }

    std::vector<std::pair<double, ZChord>> merged;
    {
        Platform::SignpostInterval assign(log, "assignLabels");
        for (auto& entry : segmentChords) {
            // No-chord segments were dropped earlier, so C, silence, C becomes a single C at the
            // first start.
            if (!merged.empty() && merged.back().second == entry.second) continue;
            merged.push_back(std::move(entry));
        }
        setTopKResults(std::move(candidates));
        progress()->setCompletedUnitCount(9);
    }
    if (isCancelled()) return;

    std::vector<ChordDetectionResult> results;
    {
        Platform::SignpostInterval normalization(log, "scaleNormalization");
        const ZKey songKey = key();
        // Seconds become whole file samples, rounded down: 1.5 s at 44,100 Hz is sample 66,150.
        for (const auto& [start, c] : merged)
            results.emplace_back(std::int64_t(std::trunc(start * _fileSampleRate)), songKey.scaleNormalizedChord(c));
    }
    if (isCancelled()) return;
    setChordsEnd(silentFrom ? std::optional(std::int64_t(std::trunc(*silentFrom * _fileSampleRate))) : std::nullopt);
    progress()->setCompletedUnitCount(progress()->totalUnitCount());
    if (auto delegate = this->delegate()) delegate->chordDetectionDidFinishProcessingWithResults(results, *this);
    finish();
}

// Rebuilds a full score matrix from the stored candidates and sends it through the same chord
// decoder as main(). It also replaces the chords' end and asks for the key afresh, so a changed
// key takes effect.
std::vector<ChordDetectionResult> DetectChordsOperation::chordResultsFromTopKResults() {
    const std::vector<LocatedTopK> frames = topKResults();
    if (frames.empty()) return {};
    const std::ptrdiff_t rows = std::ptrdiff_t(frames.size());
    const std::ptrdiff_t labels = std::ptrdiff_t(_labeling.labelCount());
    std::vector<float> scores(std::size_t(rows * labels));
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
        const TopKList& candidates = frames[std::size_t(r)].candidates;
        float kept = 0;
        std::ptrdiff_t known = 0;
        for (const LabelScore& candidate : candidates) {
            if (candidate.label < 0 || candidate.label >= labels || !std::isfinite(candidate.score)) continue;
            kept += std::max(candidate.score, 0.0f);
            ++known;
        }
        // Never 0: a label the decoder may pass through stays possible.
        const float rest = std::max((1.0f - kept) / float(std::max<std::ptrdiff_t>(labels - known, 1)), 1e-6f);
        float* row = scores.data() + r * labels;
        std::fill_n(row, labels, rest);
        for (const LabelScore& candidate : candidates) {
            if (candidate.label < 0 || candidate.label >= labels || !std::isfinite(candidate.score)) continue;
            row[candidate.label] = std::max(candidate.score, 1e-6f);
        }
    }
    FloatChordResults results;
    results.frameRate = 1;  // a segment then starts at its first frame's index
    results.chord = Matrix<float>(scores.data(), rows, labels);
    results.root = Matrix<float>::zeros(rows, 0);
    results.bass = Matrix<float>::zeros(rows, 0);
    results.pitch = Matrix<float>::zeros(rows, 0);

    std::vector<std::pair<std::int64_t, ZChord>> merged;
    std::optional<std::int64_t> silentFrom;
    for (const auto& segment : _chordDecoder.process(results)) {
        // At one frame per second the start is a row index; it is clamped because it indexes
        // frames, whose location gives the position in the file.
        const auto first = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(std::llround(segment.start)), 0, rows - 1);
        auto c = chord(segment.label.chord, std::nullopt);
        if (!c) {
            if (!merged.empty() && !silentFrom) silentFrom = frames[std::size_t(first)].location;
            continue;
        }
        silentFrom.reset();
        if (!merged.empty() && merged.back().second == *c) continue;
        merged.emplace_back(frames[std::size_t(first)].location, std::move(*c));
    }
    setChordsEnd(silentFrom);
    const ZKey songKey = key();
    std::vector<ChordDetectionResult> chords;
    chords.reserve(merged.size());
    for (const auto& [location, c] : merged) chords.emplace_back(location, songKey.scaleNormalizedChord(c));
    return chords;
}

std::vector<ZOLTChordDetectionResult> DetectChordsOperation::chordResultsAtSample(std::int64_t sample) const {
    TopKList found;
    {
        std::lock_guard lock(_mutex);
        // The search needs the entries in ascending location order and picks the first at or after
        // the sample: with entries at 0, 4096 and 8192, sample 5000 reads the one at 8192. A
        // sample beyond the last entry yields an empty list.
        const auto entry = std::lower_bound(_topKResults.begin(), _topKResults.end(), sample,
                                            [](const LocatedTopK& e, std::int64_t s) { return e.location < s; });
        if (entry == _topKResults.end()) return {};
        found = entry->candidates;
    }
    // The candidates were copied so that the lock is released before the delegate is called; a
    // delegate that calls topKResults() would otherwise block on the same mutex.
    auto delegate = this->delegate();
    const ZKey songKey =
        delegate ? delegate->keyForChordDetectionOperation(const_cast<DetectChordsOperation&>(*this)) : keyInC();
    std::vector<ZOLTChordDetectionResult> results;
    for (const LabelScore& candidate : found) {
        if (auto c = chord(candidate.label, std::nullopt))
            results.push_back(
                ZOLTChordDetectionResult::resultForChord(songKey.scaleNormalizedChord(*c), candidate.score));
    }
    return results;
}

// Any error in making the network operation, be it the audio file or the weights, is logged and
// leads to the mixture model. The defaults key skips the network altogether.
std::shared_ptr<ChordDetectionOperation> makeChordDetectionOperation(const std::filesystem::path& audioFileAtURL,
                                                                     const Platform::UserDefaults& defaults,
                                                                     const std::filesystem::path& weightsDirectory) {
    if (!defaults.boolForKey(forceMixtureChordDetectionKey)) {
        auto network = DetectChordsOperation::make(audioFileAtURL, weightsDirectory);
        if (network) return *network;
        logs::chordDetectionOperation().warning("Chords fall back to the Gaussian-mixture model: {}",
                                                network.error().debugDescription());
    }
    return LegacyChordDetectionOperation::make(audioFileAtURL);
}

}  // namespace ZOLTMIR
