#pragma once

// Chord recognition with a linear-chain CRF: the frame-wise chord network's learned
// representation turns each network input frame of a recording (SpectralInputFrames-
// DataSource, default metrics: 15 constant-Q frames around the frame, one frame every
// 2048 samples at 22050 Hz) into a feature vector (CRFInputFeaturesGenerator), and the
// CRF decodes the whole sequence into one label per frame.
//
// The weights directory holds the CRF ("crf.dat") and the network's block files.
//
// Threads: a detection runs on the queue it is given and calls back there, once; one
// detection at a time per context.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/CRFInputFeaturesGenerator.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"

namespace ZOLTMIR {

class CRFInputSequenceDataSource : public std::enable_shared_from_this<CRFInputSequenceDataSource> {
public:
    // Opens the recording as mono at 22050 Hz; the audio input's error when it cannot.
    static Platform::Result<std::shared_ptr<CRFInputSequenceDataSource>> make(
        const std::filesystem::path& audioFileURL, std::shared_ptr<CRFInputFeaturesGenerator> featuresGenerator);

    const std::shared_ptr<CRFInputFeaturesGenerator>& featuresGenerator() const { return featuresGenerator_; }
    const std::shared_ptr<SpectralInputFramesDataSource>& inputFramesDataSource() const { return inputFrames_; }

    // On the queue: the features of every input frame, one row each, handed to the
    // completion on the queue (no rows when the frames cannot be prepared).
    void calculateSequence(const std::shared_ptr<Platform::DispatchQueue>& queue,
                           std::function<void(Matrix<float>)> completion);
    // index × skip length ÷ sample rate of the frame metrics, in seconds.
    double timeForSequenceIndex(std::int64_t index) const;

    CRFInputSequenceDataSource(std::shared_ptr<CRFInputFeaturesGenerator> featuresGenerator,
                               std::shared_ptr<SpectralInputFramesDataSource> inputFrames);

private:
    std::shared_ptr<CRFInputFeaturesGenerator> featuresGenerator_;
    std::shared_ptr<SpectralInputFramesDataSource> inputFrames_;
};

class CRFChordDetectionContext {
public:
    // (seconds, label index counted from 0), one per frame in frame order.
    using Labels = std::vector<std::pair<double, std::int64_t>>;

    // The CRF from "crf.dat", the feature network from the same directory, the
    // recording; the first error. No device: the system default one.
    static Platform::Result<std::shared_ptr<CRFChordDetectionContext>> make(
        const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
        std::shared_ptr<ComputeDevice> device = nullptr);

    const std::shared_ptr<LinearChainCRF>& crf() const { return crf_; }
    const std::shared_ptr<CRFInputSequenceDataSource>& dataSource() const { return dataSource_; }

    // Returns at once; the completion runs once, on the queue.
    void detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue, std::function<void(Labels)> completion);

    CRFChordDetectionContext(std::shared_ptr<LinearChainCRF> crf, std::shared_ptr<CRFInputSequenceDataSource> source);

private:
    std::shared_ptr<LinearChainCRF> crf_;
    std::shared_ptr<CRFInputSequenceDataSource> dataSource_;
};

}  // namespace ZOLTMIR
