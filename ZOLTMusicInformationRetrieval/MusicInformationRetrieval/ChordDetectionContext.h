#pragma once

// Runs the structured chord network over one whole recording: the recording's decibel
// constant-Q spectrogram (22050 Hz mono, MIDI notes 24 to 96 at 36 bins per octave, one
// frame centred on every 2048th sample, floored 80 dB below the loudest value) fed in
// chunks of 1024 frames, the recurrent state carried from chunk to chunk, and the four
// heads' scores of every frame joined into one StructuredChordResults. It decodes
// nothing: the decoders of StructuredChordDetectionResults.h turn the scores into
// chords, with the transitions and priors read here from the weights directory.
//
// Row r belongs to the frame centred on r / frameRate seconds (frameRate = 22050 / 2048);
// the rows are cut to a whole number of 32-frame blocks.
//
// Threads: detectChords runs the whole detection as one work item on the given queue
// and calls the completion there, once; one detection at a time per context.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/RecurrentChordNetworks.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

// The network's input spectrogram of a recording (frames × 216 bins, in decibels): the
// audio input's or the transform's error when the file cannot be read.
Platform::Result<Matrix<float>> chordNetworkSpectrogram(const std::filesystem::path& audioFileURL);

class ChordDetectionContext : public std::enable_shared_from_this<ChordDetectionContext> {
public:
    static constexpr std::int64_t spectralBins = 216;
    static constexpr std::int64_t sequenceChunkLength = 1024;
    static constexpr double frameRate = 22050.0 / 2048.0;

    // Builds the network from the weights directory (its error when the files are
    // missing or malformed); "transitions.dat" and "priors.dat" are optional and read as
    // an empty matrix and vector when they cannot be read. No device: the system default.
    static Platform::Result<std::shared_ptr<ChordDetectionContext>> make(
        const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
        const QualityChordLabeling& labeling, std::int64_t sequenceBlockLength,
        std::shared_ptr<ComputeDevice> device = nullptr);

    const QualityChordLabeling& labeling() const { return labeling_; }
    const Matrix<float>& transitions() const { return transitions_; }
    const Vector<float>& priors() const { return priors_; }
    const std::filesystem::path& weightsDirectoryURL() const { return weightsDirectoryURL_; }
    const std::shared_ptr<StructuredChordDetectorInferenceRNN>& detector() const { return detector_; }

    // The scores of the whole recording, computed on the calling thread; the file's error
    // when it can no longer be read.
    Platform::Result<FloatChordResults> detectChords() const;
    // The same as one work item on `queue`; the completion runs there once, with results
    // of no rows (and the heads' widths) when the file can no longer be read.
    void detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue,
                      std::function<void(FloatChordResults)> completion) const;

    // The network's scores of a spectrogram (frames × 216), cut to whole 32-frame blocks.
    FloatChordResults scores(const Matrix<float>& spectrogram) const;

    ChordDetectionContext(std::filesystem::path audioFileURL, std::filesystem::path weightsDirectoryURL,
                          QualityChordLabeling labeling, std::shared_ptr<StructuredChordDetectorInferenceRNN> detector,
                          std::shared_ptr<CommandQueue> queue);

private:
    std::filesystem::path audioFileURL_, weightsDirectoryURL_;
    QualityChordLabeling labeling_;
    std::shared_ptr<StructuredChordDetectorInferenceRNN> detector_;
    std::shared_ptr<CommandQueue> queue_;
    Matrix<float> transitions_ = Matrix<float>::zeros(0, 0);
    Vector<float> priors_ = Vector<float>::zeros(0);
};

}  // namespace ZOLTMIR
