#pragma once

// Runs the structured chord network over one whole recording: the recording becomes a
// log-power constant-Q spectrogram (216 bins, MIDI notes 24 to 96 at 36 bins per octave;
// one frame every 2048 samples of the recording resampled to 22050 Hz, frame r centred
// on sample r × 2048; each octave at its own decimated rate, MultirateConstantQPlan.h,
// so that C1's long window costs short FFTs), which is fed to the network in chunks of
// 1024 frames, at most two chunks in flight; the four per-frame score matrices of the
// chunks are read back on a serial assembly queue and joined. Decoding them is the
// caller's business.
//
// A recording of N samples at 22050 Hz gives ⌊(N + 32768) ÷ 65536⌋ × 32 frames; the
// last frames' windows reach past its end, into silence.
//
// Completion: detectChords calls back exactly once. Where the recording cannot be read
// (it can no longer be opened, a read fails, it is too short for one block of frames) or
// the network's work fails, the results have no rows (every matrix keeps its width).
//
// The context checks its weights when it is made: the network must build from them and
// run one block of frames, its chord head giving the labeling's label count.
//
// Threads: detectChords only enqueues; the detection runs on the caller's queue
// (reading and submitting; the spectrogram's blocks are transformed together on the
// parallel loop), the read-back on the assembly queue, the completion on the caller's
// queue. One detection at a time per context.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class ChordDetectionContext : public std::enable_shared_from_this<ChordDetectionContext> {
public:
    using Completion = std::function<void(FloatChordResults)>;

    static constexpr std::int64_t batchSize = 1;
    static constexpr float gatePnorm = 1.0f;
    static constexpr std::int64_t spectralBins = 216;
    // Frames of one analysis block, and of one chunk fed to the network.
    static constexpr std::int64_t blockFrames = 32;
    static constexpr std::int64_t chunkFrames = 1024;

    // The network from the directory's weights (its error when they cannot serve), and
    // the optional decoder files "transitions.dat" and "priors.dat": both, or neither
    // (empty) when one cannot be read. A decoder file for another label count than the
    // network's is an error. No device: the system default one.
    static Platform::Result<std::shared_ptr<ChordDetectionContext>> make(
        const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
        const QualityChordLabeling& labeling, std::int64_t sequenceBlockLength,
        std::shared_ptr<ComputeDevice> device = nullptr);

    const std::shared_ptr<StructuredChordDetectorInferenceRNN>& detector() const { return detector_; }
    const QualityChordLabeling& labeling() const { return labeling_; }
    const std::shared_ptr<ComputeDevice>& device() const { return device_; }
    const Matrix<float>& transitions() const { return transitions_; }
    const Vector<float>& priors() const { return priors_; }
    std::int64_t sequenceBlockLength() const { return sequenceBlockLength_; }
    const std::filesystem::path& weightsDirectoryURL() const { return weightsDirectoryURL_; }
    const std::filesystem::path& audioFileURL() const { return audioFileURL_; }

    // Returns at once; see the header for what the completion receives.
    void detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue, Completion completion);

    // The most chunks that were submitted and not yet read back at one time, over every
    // detection so far.
    std::int64_t largestChunksInFlight() const { return largestInFlight_.load(); }

    // The network's input for a recording: one row of 216 decibel values per frame,
    // floored 80 dB below the loudest value. The audio layer's error when the file
    // cannot be opened or a read fails.
    static Platform::Result<Matrix<float>> spectrogram(const std::filesystem::path& audioFileURL);
    // The plan behind it, made once, with a working set per processor (4 to 16).
    static const std::shared_ptr<const ConstantQPlan>& constantQPlan();
    // 22050 ÷ 2048 frames per second.
    static constexpr double frameRate = 22050.0 / 2048.0;

    ChordDetectionContext(std::shared_ptr<StructuredChordDetectorInferenceRNN> detector, QualityChordLabeling labeling,
                          std::shared_ptr<ComputeDevice> device, std::int64_t sequenceBlockLength,
                          std::filesystem::path weightsDirectoryURL, std::filesystem::path audioFileURL);

private:
    // Head widths in the order chord, root, bass, pitch; found by the check run.
    struct Widths {
        std::ptrdiff_t chord = 0, root = 0, bass = 0, pitch = 0;
    };
    Platform::Status checkNetwork();
    FloatChordResults noRows() const;
    void run(const std::shared_ptr<Platform::DispatchQueue>& queue, const Completion& completion);

    std::shared_ptr<StructuredChordDetectorInferenceRNN> detector_;
    QualityChordLabeling labeling_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    Matrix<float> transitions_;
    Vector<float> priors_;
    std::int64_t sequenceBlockLength_;
    std::filesystem::path weightsDirectoryURL_;
    std::filesystem::path audioFileURL_;
    // The shared decode of the analysis that made this context, if any: the
    // spectrogram's reader, opened on the detection's own queue, reads it too.
    std::weak_ptr<ZOLTAudio::SharedAudioDecode> sharedDecode_;
    Widths widths_;
    std::atomic<std::int64_t> inFlight_{0}, largestInFlight_{0};
};

}  // namespace ZOLTMIR
