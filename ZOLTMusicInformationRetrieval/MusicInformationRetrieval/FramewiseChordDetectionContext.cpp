/*
 * Turns a time in a recording into chord label scores by running one input frame through a neural
 * network graph. Construction loads the graph and the frame source; preparing the source must come
 * next, because detection asserts that its constant-Q plan exists. A detection reads its frame
 * under a mutex, encodes and commits a command buffer, then returns, and the completed handler
 * posts the scores or an error to the caller's queue. Picking the single best chord is a thin
 * layer over the same path.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/FramewiseChordDetectionContext.h"

#include <cmath>
#include <limits>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"

namespace ZOLTMIR {

Platform::Error FramewiseChordDetectionContext::error(Error code) {
    switch (code) {
        case Error::outOfBounds:
            return Platform::Error(FramewiseChordDetectionErrorDomain, std::int64_t(code),
                                   "The time lies past the end of the recording.");
        case Error::detectionFailed:
            return Platform::Error(FramewiseChordDetectionErrorDomain, std::int64_t(code),
                                   "The chord network could not run.");
    }
    PLATFORM_FATAL("unknown frame-wise chord detection error");
}

// The domain is compared first because another domain may use the same numbers; an unknown number
// in this domain also gives none.
std::optional<FramewiseChordDetectionContext::Error> FramewiseChordDetectionContext::code(
    const Platform::Error& error) {
    if (error.domain != FramewiseChordDetectionErrorDomain) return std::nullopt;
    if (error.code == std::int64_t(Error::outOfBounds)) return Error::outOfBounds;
    if (error.code == std::int64_t(Error::detectionFailed)) return Error::detectionFailed;
    return std::nullopt;
}

// The device parameter is already moved from when the queue is made, so the queue comes from
// device_, which must stay declared before queue_.
FramewiseChordDetectionContext::FramewiseChordDetectionContext(
    std::shared_ptr<ComputeDevice> device, std::shared_ptr<ChordDetectorNN> network, std::shared_ptr<NNGraph> graph,
    std::shared_ptr<SpectralInputFramesDataSource> framesDataSource)
    : labeling_(QualityChordLabeling::moderateVocabularyLabeling()),
      network_(std::move(network)),
      framesDataSource_(std::move(framesDataSource)),
      graph_(std::move(graph)),
      device_(std::move(device)),
      queue_(device_->makeCommandQueue()) {
    if (!queue_) PLATFORM_FATAL("Could not create command queue.");
}

Platform::Result<std::shared_ptr<FramewiseChordDetectionContext>> FramewiseChordDetectionContext::make(
    const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
    std::shared_ptr<ComputeDevice> device) {
    // Filled in before the network is built, so that network and context share one device.
    if (!device) device = ComputeDevice::systemDefault();
    const auto& labeling = QualityChordLabeling::moderateVocabularyLabeling();
    auto network = std::make_shared<ChordDetectorNN>(device, labeling.labelCount());
    auto graph = network->createInferenceGraph(weightsDirectoryURL);
    if (!graph) return graph.error();
    auto frames = SpectralInputFramesDataSource::make(audioFileURL, FrameMetrics::defaultMetrics());
    if (!frames) return frames.error();
    return std::make_shared<FramewiseChordDetectionContext>(std::move(device), std::move(network), std::move(*graph),
                                                            std::move(*frames));
}

Platform::Status FramewiseChordDetectionContext::prepare() {
    // The same mutex guards frame reads, so preparing never overlaps a read made by a detection.
    std::lock_guard lock(framesMutex_);
    return framesDataSource_->prepare();
}

void FramewiseChordDetectionContext::detectPossibleChordsAt(
    double seconds, const std::shared_ptr<Platform::DispatchQueue>& completionQueue,
    std::function<void(Platform::Result<Vector<float>>)> completion) {
    PLATFORM_ASSERT(completionQueue != nullptr && completion != nullptr);
    const FrameMetrics& metrics = framesDataSource_->metrics();
    // At 22050 Hz with a skip of 2048, 1 second gives 10.77 and so frame 10. The cast drops the
    // fraction towards zero, so -0.05 seconds (-0.54) still reads frame 0.
    const double position = seconds * metrics.sampleRate / double(metrics.skipLength);
    // Past ±2^63 the index does not fit.
    PLATFORM_ASSERT(std::isfinite(position) && std::fabs(position) < 0x1p63);
    const auto frame = std::int64_t(position);

    // Declared outside the locked block so that the lock covers only the read, not the encoding
    // and the network run.
    std::optional<Matrix<float>> input;
    {
        std::lock_guard lock(framesMutex_);
        PLATFORM_ASSERT(framesDataSource_->constantQPlan() != nullptr);
        input = framesDataSource_->spectralInputFrame(frame);
    }
    if (!input) {
        completionQueue->async([completion] { completion(error(Error::outOfBounds)); });
        return;
    }

    auto buffer = queue_->makeCommandBuffer();
    // Shared with the completed handler, which keeps the output images alive until the run is over
    // and they have been read.
    auto output = std::make_shared<ImageBatch>(graph_->encodeBatch(*buffer, {{image(*input, device_)}}));
    // Has to be encoded before the commit, as the handler reads the result on the CPU.
    imageBatchSynchronize(*output, *buffer);
    const std::int64_t labels = labeling_.labelCount();
    // Captures no this: the label count is copied and error() is static, so the handler does not
    // touch the context.
    buffer->addCompletedHandler([output, labels, completionQueue, completion](CommandBuffer& done) {
        if (done.error() || output->empty()) {
            completionQueue->async([completion] { completion(error(Error::detectionFailed)); });
            return;
        }
        const NNImage& result = *output->front();
        PLATFORM_ASSERT(result.width() == 1 && result.height() == 1 && result.featureChannels() == labels);
        Matrix<float> values = Matrix<float>::zeros(1, labels);
        read(result, values, DataLayout::heightWidthFeatureChannels);
        Vector<float> scores(labels, [&](std::ptrdiff_t i) { return values(0, i); });
        completionQueue->async([completion, scores = std::move(scores)] { completion(scores); });
    });
    buffer->commit();
}

void FramewiseChordDetectionContext::detectChordAt(double seconds,
                                                   const std::shared_ptr<Platform::DispatchQueue>& completionQueue,
                                                   std::function<void(Platform::Result<std::int64_t>)> completion) {
    PLATFORM_ASSERT(completion != nullptr);
    // Already runs on completionQueue, so completion is called directly without another dispatch.
    detectPossibleChordsAt(seconds, completionQueue, [completion](Platform::Result<Vector<float>> scores) {
        if (!scores) {
            completion(scores.error());
            return;
        }
        // The strict comparison keeps the first of equal scores: 0.2, 0.7, 0.7 gives label 1.
        std::int64_t best = 0;
        for (std::int64_t i = 1; i < scores->count(); ++i)
            if ((*scores)[i] > (*scores)[best]) best = i;
        completion(best);
    });
}

}  // namespace ZOLTMIR
