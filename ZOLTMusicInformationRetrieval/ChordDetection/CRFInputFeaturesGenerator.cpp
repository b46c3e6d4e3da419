/*
 * Turns windows of audio features into the matrix a linear-chain CRF reads, one row per window, by
 * running a neural network graph on a compute device in batches. Both generateCRFInputSequence
 * overloads cut their windows into batches, and encodeBatch records each one in a command buffer
 * and passes its rows on when the buffer completes. The rows gather under a lock with their
 * batch's number, and stacked joins them once all batches are in. One overload pulls windows from
 * an iterator and completes on a given queue; the other knows the number of windows beforehand.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetection/CRFInputFeaturesGenerator.h"

#include <algorithm>
#include <mutex>

#include "Platform/Log.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/GraphNodeDescriptors.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixLinearAlgebra.h"

namespace ZOLTMIR {

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.MusicInformationRetrieval", "CRFInputFeaturesGenerator");
    return logger;
}

using Batch = std::pair<std::ptrdiff_t, Matrix<float>>;

// Batches are stored in the order their handlers run, which need not be the order of submission.
// Sorting by tag restores the windows' order: batches stored as 1, 0, 2 are joined as 0, 1, 2.
Matrix<float> stacked(std::vector<Batch> batches) {
    std::sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) { return a.first < b.first; });
    std::vector<Matrix<float>> matrices;
    for (auto& [tag, matrix] : batches) matrices.push_back(std::move(matrix));
    return concatenated(matrices, MatrixDimension::rows);
}

}  // namespace

// The command queue is made from the member device_, because the parameter has been moved from;
// device_ must therefore be declared before commandQueue_.
CRFInputFeaturesGenerator::CRFInputFeaturesGenerator(std::ptrdiff_t featureCount,
                                                     std::unique_ptr<ChordDetectorNN> neuralNet,
                                                     std::shared_ptr<NNGraph> graph,
                                                     std::shared_ptr<ComputeDevice> device)
    : featureCount_(featureCount),
      neuralNet_(std::move(neuralNet)),
      graph_(std::move(graph)),
      device_(std::move(device)),
      commandQueue_(device_->makeCommandQueue()) {}

Platform::Result<std::shared_ptr<CRFInputFeaturesGenerator>> CRFInputFeaturesGenerator::make(
    const std::filesystem::path& weightsURL, const LinearChainCRF& crf, std::shared_ptr<ComputeDevice> device) {
    auto network = std::make_unique<ChordDetectorNN>(device, crf.labelCount());
    auto graph = network->createLearnedRepresentationGraph(weightsURL);
    if (!graph) return graph.error();
    // The last representation source must be a convolution node; the cast to a reference throws
    // std::bad_cast for another type. Its output channels are the width of a feature row.
    const auto& block7 = dynamic_cast<const ConvolutionNodeDescriptor&>(*network->representationSources().back());
    const std::ptrdiff_t features = block7.weights->desc()->outputFeatureChannels;
    // Checked here once, so that a network and a CRF that disagree on the row width are refused
    // before a window is encoded.
    if (features != crf.featureCount())
        return machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                    "The chord network gives " + std::to_string(features) +
                                        " features per window, the CRF reads " + std::to_string(crf.featureCount()));
    return std::make_shared<CRFInputFeaturesGenerator>(crf.featureCount(), std::move(network), std::move(*graph),
                                                       std::move(device));
}

// Returns once the work is encoded; the caller commits the buffer. `result` is called from the
// completion handler even when the buffer reports an error, since the callers count batches, leave
// the group and signal the double buffer in it.
void CRFInputFeaturesGenerator::encodeBatch(CommandBuffer& commandBuffer, const std::vector<Matrix<float>>& windows,
                                            std::function<void(Matrix<float>)> result) {
    ImageBatch images;
    images.reserve(windows.size());
    for (const auto& window : windows) images.push_back(image(window, device_));
    ImageBatch outputs = graph_->encodeBatch(commandBuffer, {images});
    imageBatchSynchronize(outputs, commandBuffer);
    // The handler captures the output images, which keeps them alive until their values have been
    // read.
    commandBuffer.addCompletedHandler(
        [outputs, features = featureCount_, result = std::move(result)](CommandBuffer& buffer) {
            if (auto error = buffer.error()) log().error("A batch of windows failed: " + error->debugDescription());
            // Starts at zero, so an image with fewer values than `features` leaves the rest of its
            // row 0. With 4 features, window 2 fills values 8 to 11.
            Matrix<float> rows = Matrix<float>::zeros(std::ptrdiff_t(outputs.size()), features);
            rows.withUnsafeMutableBufferPointer([&](std::span<float> values) {
                for (std::size_t i = 0; i < outputs.size(); ++i) {
                    // One pixel of `features` channels per window; a larger result gives its
                    // first pixel.
                    const NNImage& image = *outputs[i];
                    std::vector<float> pixels(std::size_t(image.width() * image.height() * image.featureChannels()));
                    readImageFloats(image, pixels.data(), DataLayout::heightWidthFeatureChannels);
                    std::copy_n(pixels.begin(), std::min<std::ptrdiff_t>(features, std::ptrdiff_t(pixels.size())),
                                values.begin() + std::ptrdiff_t(i) * features);
                }
            });
            result(std::move(rows));
        });
}

void CRFInputFeaturesGenerator::generateCRFInputSequence(const WindowIterator& windows,
                                                         const std::shared_ptr<Platform::DispatchQueue>& queue,
                                                         Completion completion) {
    // Each getNextItem is matched by one signalNextItem in that batch's handler. The handlers
    // share ownership of the buffer pair, as they may run after this function has returned.
    auto inFlight = std::make_shared<DoubleBuffer<std::shared_ptr<CommandBuffer>>>(
        [queue = commandQueue_] { return queue->makeCommandBuffer(); });
    struct Results {
        std::mutex lock;
        std::vector<Batch> batches;
    };
    auto results = std::make_shared<Results>();
    Platform::DispatchGroup group;
    std::ptrdiff_t batchCounter = 0;
    std::vector<Matrix<float>> pending;
    auto submit = [&] {
        auto commandBuffer = inFlight->getNextItem();
        // Entered before the commit, so the group cannot look empty while this batch is still
        // running. The handler leaves it only after its rows are stored, so the notify block finds
        // every batch.
        group.enter();
        encodeBatch(*commandBuffer, pending,
                    [results, group, inFlight, tag = batchCounter](Matrix<float> rows) mutable {
                        {
                            std::lock_guard hold(results->lock);
                            results->batches.emplace_back(tag, std::move(rows));
                        }
                        group.leave();
                        inFlight->signalNextItem();
                    });
        commandBuffer->commit();
        // The handler holds its own copy of the tag, taken when it was made, so counting on does
        // not change it.
        ++batchCounter;
        pending.clear();
    };
    while (auto window = windows()) {
        pending.push_back(std::move(*window));
        if (std::ptrdiff_t(pending.size()) == scheduleBatchSize) submit();
    }
    // The windows left over when the iterator ends form a last, shorter batch.
    if (!pending.empty()) submit();
    group.notify(*queue,
                 [results, completion = std::move(completion)] { completion(stacked(std::move(results->batches))); });
}

void CRFInputFeaturesGenerator::generateCRFInputSequence(const std::vector<Matrix<float>>& windows,
                                                         Completion completion) {
    const std::ptrdiff_t n = std::ptrdiff_t(windows.size());
    // Without windows there would be no batch, hence no handler to call completion, so it is
    // called here directly with a 0 by 0 matrix.
    if (n == 0) {
        completion(Matrix<float>(0, 0, 0.0f));
        return;
    }
    auto inFlight = std::make_shared<DoubleBuffer<std::shared_ptr<CommandBuffer>>>(
        [queue = commandQueue_] { return queue->makeCommandBuffer(); });
    struct Results {
        std::mutex lock;
        std::vector<Batch> batches;
        std::ptrdiff_t expected = 0;
        Completion completion;
    };
    // Rounds up: 10 windows in batches of 4 would give (10 + 3) / 4 = 3. The last batch then ends
    // at min(10, 12) = 10 and holds windows 8 and 9.
    const std::ptrdiff_t batches = (n + scheduleBatchSize - 1) / scheduleBatchSize;
    auto results = std::make_shared<Results>();
    // Both fields are set before the first commit, because a handler may read them as soon as its
    // batch is running.
    results->expected = batches;
    results->completion = std::move(completion);
    for (std::ptrdiff_t b = 0; b < batches; ++b) {
        auto commandBuffer = inFlight->getNextItem();
        const auto first = windows.begin() + b * scheduleBatchSize;
        const std::vector<Matrix<float>> batch(first, windows.begin() + std::min(n, (b + 1) * scheduleBatchSize));
        encodeBatch(*commandBuffer, batch, [results, inFlight, b](Matrix<float> rows) {
            {
                std::lock_guard hold(results->lock);
                results->batches.emplace_back(b, std::move(rows));
                // The count is read under the same lock as the insertion, so exactly one handler
                // sees it reach `expected`. That handler calls completion itself, on whatever
                // thread it runs; no queue is involved as in the other overload.
                if (std::ptrdiff_t(results->batches.size()) == results->expected)
                    results->completion(stacked(std::move(results->batches)));
            }
            inFlight->signalNextItem();
        });
        commandBuffer->commit();
    }
}

}  // namespace ZOLTMIR
