#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"

namespace ZOLTMIR {

namespace {

// The samples behind makeCQTSource's blocks: one vector of inputBlockSize(blockSize)
// samples per block.
Platform::Result<VectorSource<AudioWindowSource::ContextType>> cqtSamples(const std::filesystem::path& audioFileURL,
                                                                          const ConstantQPlan& plan,
                                                                          std::int64_t blockSize) {
    auto format = ZOLTAudio::AudioFormat::standardFormat(double(plan.sampleRate()), 1);
    if (!format) PLATFORM_FATAL("no mono audio format at the plan's sample rate");
    const std::int64_t inputBlock = plan.inputBlockSize(blockSize);
    const std::int64_t hop = checkedMultiply(plan.skipLength(), blockSize);
    auto file = audioFile(audioFileURL, 32768);
    if (!file) return file.error();
    const AudioBlockSource resampled = converted(*file, *format, inputBlock);
    const AudioBlockSource padded = leadingSilence(resampled, plan.leftPadding());
    return toVectors(hopping(padded, inputBlock, hop));
}

}  // namespace

Platform::Result<ConstantQBlockSource> makeCQTSource(const std::filesystem::path& audioFileURL,
                                                     std::shared_ptr<const ConstantQPlan> plan,
                                                     std::int64_t blockSize) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1);
    auto samples = cqtSamples(audioFileURL, *plan, blockSize);
    if (!samples) return samples.error();
    return constantQ(*samples, std::move(plan), blockSize);
}

Platform::Result<Matrix<float>> dBSpectrogram(const ConstantQBlockSource& source) {
    auto stacked = flattened(source, MatrixDimension::rows);
    if (!stacked) return stacked.error();
    applydBSpectrumConversion(*stacked);
    return stacked;
}

Platform::Result<Matrix<float>> dBSpectrogram(const std::filesystem::path& audioFileURL,
                                              const std::shared_ptr<const ConstantQPlan>& plan,
                                              std::int64_t blockSize, std::int64_t blocksAtOnce) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1 && blocksAtOnce >= 0);
    auto samples = cqtSamples(audioFileURL, *plan, blockSize);
    if (!samples) return samples.error();
    const std::int64_t blocks = samples->frameCount();
    PLATFORM_ASSERT(blocks >= 0);
    const std::int64_t bins = plan->binCount();
    auto result = makeFrameMatrix(checkedMultiply(blocks, blockSize), bins);
    if (!result) return result.error();
    if (blocksAtOnce == 0) blocksAtOnce = std::int64_t(Platform::activeProcessorCount());
    const std::int64_t batch = std::clamp<std::int64_t>(blocksAtOnce, 1, std::max<std::int64_t>(blocks, 1));

    float* const rows = result->withUnsafeMutableBufferPointer([](std::span<float> all) { return all.data(); });
    const std::int64_t valuesPerBlock = blockSize * bins;
    struct Batch {
        std::vector<Vector<float>> samples;
        std::vector<Matrix<float>> frames;
    };
    std::array<Batch, 2> batches;
    for (Batch& b : batches) {
        for (std::int64_t i = 0; i < batch; ++i) {
            b.samples.push_back(samples->allocateFrame());
            b.frames.push_back(Matrix<float>::zeros(blockSize, bins));
        }
    }
    // The transforms run on a queue of their own (which works in the parallel loop
    // too), so that the next batch is read meanwhile on this thread, where the file was
    // opened.
    Platform::DispatchQueue transforms("com.quorvane.ConstantQBlockSource.transforms");
    Platform::DispatchSemaphore transformed;
    bool pending = false;
    const auto waitForTransforms = [&] {
        if (pending) transformed.wait();
        pending = false;
    };
    for (std::int64_t first = 0, parity = 0; first < blocks; first += batch, parity ^= 1) {
        const std::int64_t count = std::min(batch, blocks - first);
        Batch& current = batches[std::size_t(parity)];
        for (std::int64_t i = 0; i < count; ++i) {
            if (auto status = samples->readFrame(first + i, current.samples[std::size_t(i)]); !status) {
                waitForTransforms();
                return status.error();
            }
        }
        waitForTransforms();
        pending = true;
        transforms.async([&plan, &current, &transformed, rows, first, count, valuesPerBlock] {
            Platform::concurrentPerform(std::size_t(count), [&](std::size_t i) {
                Matrix<float>& frames = current.frames[i];
                plan->transform(current.samples[i], plan->leftPadding(), plan->rightPadding(), frames);
                frames.withUnsafeBufferPointer([&](std::span<const float> in) {
                    std::copy_n(in.begin(), valuesPerBlock, rows + (first + std::int64_t(i)) * valuesPerBlock);
                });
            });
            transformed.signal();
        });
    }
    waitForTransforms();
    applydBSpectrumConversion(*result);
    return result;
}

}  // namespace ZOLTMIR
