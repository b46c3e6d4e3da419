#pragma once

// Chords from the chord network: the detection context (ChordDetectionContext.h) scores
// every frame of the recording (about 10.8 frames a second), a frame labeller (Viterbi
// over "transitions.dat" and "priors.dat" of the weights, else the best label above
// 0.25) labels them, runs of one label become chords with the bass the network heard,
// repeats merge and the chords are spelled in the song's key. Runs of no chord end the
// chord before them; the one that closes the recording says where the chords end
// (chordsEnd). Beside them it keeps the five best labels of every frame for
// chordResultsAtSample().
//
// Calls to the delegate, in this order when all run: chordDetectionDidBeginIn,
// requiresChordDetectionIn, chordDetectionDidBeginProcessingIn,
// keyForChordDetectionOperation, chordDetectionDidFinishProcessingWithResults,
// chordDetectionDidFinishIn. It never asks for beats or tuning. Without a delegate or
// without detection required it ends after chordDetectionDidBeginIn with its progress
// at 1. A recording that cannot be read any more, or that is shorter than one block of
// frames, gives no chords (the usual calls, an empty list). Cancelled before it runs, it
// makes no call; cancelled during detection, it makes no call after it.
//
// Threads: main() and the delegate calls on the operation's thread; the detection runs
// on a queue of its own while main() waits. chordResultsAtSample and the candidates may
// be used from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Error.h"
#include "Platform/UserDefaults.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"

namespace ZOLTMIR {

class DetectChordsOperation final : public ChordDetectionOperation {
public:
    static constexpr std::int64_t readBufferSize = 65536;
    static constexpr double analysisSampleRate = 22050;
    static constexpr std::int64_t sequenceBlockLength = 32;
    static constexpr std::int64_t candidateCount = 5;
    static constexpr float simpleLabelThreshold = 0.25f;

    // The folder "Weights" of the library's resources.
    static std::filesystem::path defaultWeightsDirectory();

    // The operation over the file with the network of the weights directory (the
    // library's own by default) on the device (the system default one). The error
    // when the file cannot be opened or the network cannot be built from the weights;
    // callers then fall back to the Gaussian-mixture chords.
    static Platform::Result<std::shared_ptr<DetectChordsOperation>> make(
        const std::filesystem::path& audioFileAtURL, const std::filesystem::path& weightsDirectory,
        std::shared_ptr<ComputeDevice> device = nullptr);
    static Platform::Result<std::shared_ptr<DetectChordsOperation>> make(const std::filesystem::path& audioFileAtURL);

    DetectChordsOperation(double fileSampleRate, std::shared_ptr<ChordDetectionContext> detectionContext,
                          FrameLabeller labeller);

    // The sample rate of the file itself: every location is a sample frame at this rate.
    double fileSampleRate() const { return _fileSampleRate; }
    const QualityChordLabeling& labeling() const { return _labeling; }
    const std::shared_ptr<ChordDetectionContext>& detectionContext() const { return _detectionContext; }

    // One entry per network frame, in frame order, each with its five best labels; empty
    // until detection has run.
    std::vector<LocatedTopK> topKResults() const;
    void setTopKResults(std::vector<LocatedTopK> results);

    // The chords of the candidates kept (topKResults, as a cache gives them back) in
    // place of the network's scores: each frame's candidates with their scores, the
    // rest of the frame's score shared by the other labels, decoded as detection
    // decodes. The candidates keep no bass, so every chord is in root position. In
    // frame order at their frames' locations, spelled in the delegate's key (C major
    // without one); empty without candidates. Sets chordsEnd() as detection does.
    std::vector<ChordDetectionResult> chordResultsFromTopKResults();

    // The chords of the candidates of the first frame at or after the sample, best first,
    // spelled in the delegate's key (C major without one); labels without a chord are
    // left out. Empty past the last frame.
    std::vector<ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t sample) const override;

protected:
    void main() override;

private:
    ZKey key();
    // The chord of a label of the labeling, none for no chord and the unknown chord.
    std::optional<ZChord> chord(std::int64_t label, std::optional<std::int64_t> bass) const;

    double _fileSampleRate;
    std::shared_ptr<ChordDetectionContext> _detectionContext;
    QualityChordLabeling _labeling;
    Processor<FloatChordResults, ChordSegments> _chordDecoder;
    Processor<FloatChordResults, std::vector<LocatedTopK>> _topKChordDecoder;
    mutable std::mutex _mutex;
    std::vector<LocatedTopK> _topKResults;
};

// The user default that makes the analysis use the Gaussian-mixture chords even where
// the network could run.
inline constexpr const char* forceMixtureChordDetectionKey = "TeskForceMixtureChordDetection";

// The chord operation for a file: the network's, unless the defaults force the
// Gaussian-mixture one or the network's cannot be made; then the Gaussian-mixture one.
// None when neither can open the file.
std::shared_ptr<ChordDetectionOperation> makeChordDetectionOperation(
    const std::filesystem::path& audioFileAtURL, const Platform::UserDefaults& defaults,
    const std::filesystem::path& weightsDirectory = DetectChordsOperation::defaultWeightsDirectory());

}  // namespace ZOLTMIR
