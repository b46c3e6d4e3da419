#include "ChordDetectionContext.h"

#include <algorithm>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/MatrixKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"

namespace ZOLTMIR {

namespace {

constexpr std::int64_t framesPerRead = 256;
constexpr std::int64_t blockFrames = 32;

FrameMetrics networkMetrics() {
    return FrameMetrics::make(0, ContextWindowAlignment::centered, 22050.0, false, 24, 96, 36, 2048);
}

}  // namespace

Platform::Result<Matrix<float>> chordNetworkSpectrogram(const std::filesystem::path& audioFileURL) {
    auto source = SpectralInputFramesDataSource::make(audioFileURL, networkMetrics());
    if (!source) return source.error();
    if (auto prepared = (*source)->prepare(); !prepared) return prepared.error();
    ConstantQDataSource constantQ((*source)->constantQPlan(), (*source)->audioFileInput());
    const std::int64_t frames = (*source)->numberOfFrames();
    const std::int64_t bins = (*source)->constantQPlan()->binCount();
    Matrix<float> spectrogram = Matrix<float>::zeros(frames, bins);
    Matrix<float> part = Matrix<float>::zeros(framesPerRead, bins);
    for (std::int64_t first = 0; first < frames; first += framesPerRead) {
        const std::int64_t count = std::min(framesPerRead, frames - first);
        if (auto read = constantQ.copyFrames(FrameRange{first, first + count}, part); !read) return read.error();
        for (std::int64_t r = 0; r < count; ++r) spectrogram.copyRow(r, part, first + r);
    }
    if (frames > 0) applydBSpectrumConversion(spectrogram);
    return spectrogram;
}

Platform::Result<std::shared_ptr<ChordDetectionContext>> ChordDetectionContext::make(
    const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
    const QualityChordLabeling& labeling, std::int64_t sequenceBlockLength, std::shared_ptr<ComputeDevice> device) {
    if (!device) device = ComputeDevice::systemDefault();
    auto detector = StructuredChordDetectorInferenceRNN::make(device, labeling.labelCount(), 1, sequenceBlockLength,
                                                              1.0f, spectralBins, weightsDirectoryURL);
    if (!detector) return detector.error();
    auto context = std::make_shared<ChordDetectionContext>(audioFileURL, weightsDirectoryURL, labeling,
                                                           std::move(*detector), device->makeCommandQueue());
    if (auto transitions = matrixFromProtobuf(weightsDirectoryURL / "transitions.dat")) {
        context->transitions_ = std::move(*transitions);
    }
    if (auto priors = vectorFromProtobuf(weightsDirectoryURL / "priors.dat")) context->priors_ = std::move(*priors);
    return context;
}

ChordDetectionContext::ChordDetectionContext(std::filesystem::path audioFileURL,
                                             std::filesystem::path weightsDirectoryURL,
                                             QualityChordLabeling labeling,
                                             std::shared_ptr<StructuredChordDetectorInferenceRNN> detector,
                                             std::shared_ptr<CommandQueue> queue)
    : audioFileURL_(std::move(audioFileURL)),
      weightsDirectoryURL_(std::move(weightsDirectoryURL)),
      labeling_(std::move(labeling)),
      detector_(std::move(detector)),
      queue_(std::move(queue)) {}

FloatChordResults ChordDetectionContext::scores(const Matrix<float>& spectrogram) const {
    PLATFORM_ASSERT(spectrogram.columns() == spectralBins);
    const std::int64_t frames = spectrogram.rows() / blockFrames * blockFrames;
    std::vector<FloatChordResults> chunks;
    detector_->resetState();
    for (std::int64_t first = 0; first < frames; first += sequenceChunkLength) {
        const std::int64_t count = std::min(sequenceChunkLength, frames - first);
        auto image = NNImage::make(detector_->device(),
                                   ImageDescriptor::make(ImageFeatureChannelFormat::float32, spectralBins, count, 1));
        std::vector<float> rows(std::size_t(count * spectralBins));
        for (std::int64_t r = 0; r < count; ++r) {
            const auto row = spectrogram[first + r];
            std::copy(row.begin(), row.end(), rows.begin() + r * spectralBins);
        }
        writeImageFloats(*image, rows.data(), DataLayout::heightWidthFeatureChannels);
        auto commandBuffer = queue_->makeContinuableCommandBuffer();
        // The completion runs on a thread of the device once the buffer has completed.
        Platform::DispatchGroup completion;
        completion.enter();
        detector_->encodeInference(*commandBuffer, {image}, [&](const StructuredBatches& results) {
            chunks.push_back(FloatChordResults{frameRate,
                                               matrix(*results.chord.front(), DataLayout::heightWidthFeatureChannels),
                                               matrix(*results.root.front(), DataLayout::heightWidthFeatureChannels),
                                               matrix(*results.bass.front(), DataLayout::heightWidthFeatureChannels),
                                               matrix(*results.pitch.front(), DataLayout::heightWidthFeatureChannels)});
            completion.leave();
        });
        commandBuffer->commit();
        completion.wait();
    }
    if (auto joined = concatenated(chunks)) return std::move(*joined);
    return FloatChordResults{frameRate, Matrix<float>::zeros(0, labeling_.labelCount()), Matrix<float>::zeros(0, 13),
                             Matrix<float>::zeros(0, 13), Matrix<float>::zeros(0, 24)};
}

Platform::Result<FloatChordResults> ChordDetectionContext::detectChords() const {
    auto spectrogram = chordNetworkSpectrogram(audioFileURL_);
    if (!spectrogram) return spectrogram.error();
    return scores(*spectrogram);
}

void ChordDetectionContext::detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue,
                                         std::function<void(FloatChordResults)> completion) const {
    queue->async([self = shared_from_this(), completion = std::move(completion)] {
        auto results = self->detectChords();
        completion(results ? std::move(*results) : self->scores(Matrix<float>::zeros(0, spectralBins)));
    });
}

}  // namespace ZOLTMIR
