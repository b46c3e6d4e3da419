/*
 * Computes constant-Q frames of an audio file in blocks, from resampled and padded mono audio cut
 * into windows. One path returns a block source, which can be flattened into a decibel matrix; the
 * other fills such a matrix directly with several concurrent readers. Both build their sample
 * windows through the same helper, and both convert to decibels once the whole matrix is in place.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"

#include <algorithm>
#include <optional>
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
    // A block yields blockSize frames, each skipLength samples apart, so the next window starts
    // that many samples later: a skip of 512 and 16 frames give 8192.
    const std::int64_t hop = checkedMultiply(plan.skipLength(), blockSize);
    auto file = audioFile(audioFileURL, 32768);
    if (!file) return file.error();
    const AudioBlockSource resampled = converted(*file, *format, inputBlock);
    // Silence is added after resampling because the padding is counted in samples at the plan's
    // rate.
    const AudioBlockSource padded = leadingSilence(resampled, plan.leftPadding());
    return toVectors(hopping(padded, inputBlock, hop));
}

}  // namespace

Platform::Result<ConstantQBlockSource> makeCQTSource(const std::filesystem::path& audioFileURL,
                                                     std::shared_ptr<const ConstantQPlan> plan,
                                                     std::int64_t blockSize) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1);
    // The plan is read here before it is moved into the constant-Q source below; the order cannot
    // be swapped.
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
                                              std::int64_t blockSize, std::int64_t readers) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1 && readers >= 0);
    auto samples = cqtSamples(audioFileURL, *plan, blockSize);
    if (!samples) return samples.error();
    const std::int64_t blocks = samples->frameCount();
    PLATFORM_ASSERT(blocks >= 0);
    const std::int64_t bins = plan->binCount();
    auto result = makeFrameMatrix(checkedMultiply(blocks, blockSize), bins);
    if (!result) return result.error();
    if (readers == 0) readers = recordingReaderCount();
    // Zero blocks still leave one reader, whose loop is empty. The inner maximum also keeps the
    // upper limit of the clamp from falling below the lower one.
    readers = std::clamp<std::int64_t>(readers, 1, std::max<std::int64_t>(blocks, 1));

    // Every reader opens the recording here, on the calling thread, so that they all
    // share the analysis's one decode of it where there is one.
    std::vector<VectorSource<AudioWindowSource::ContextType>> sources{std::move(*samples)};
    // Starts at 1 because the source opened to count the blocks serves as reader 0.
    for (std::int64_t r = 1; r < readers; ++r) {
        auto more = cqtSamples(audioFileURL, *plan, blockSize);
        if (!more) return more.error();
        sources.push_back(std::move(*more));
    }
    float* const rows = result->withUnsafeMutableBufferPointer([](std::span<float> all) { return all.data(); });
    const std::int64_t valuesPerBlock = blockSize * bins;
    // One slot per reader, so failures are recorded without a lock.
    std::vector<std::optional<Platform::Error>> failures(static_cast<std::size_t>(readers));
    Platform::concurrentPerform(static_cast<std::size_t>(readers), [&](std::size_t r) {
        const auto& source = sources[r];
        // The sample and frame buffers belong to one reader; the plan is shared between them.
        Vector<float> block = source.allocateFrame();
        Matrix<float> frames = Matrix<float>::zeros(blockSize, bins);
        // Consecutive readers use the same formula for their shared boundary, so each block is
        // handled once: 10 blocks over 3 readers split into 0-2, 3-5 and 6-9.
        const std::int64_t last = blocks * std::int64_t(r + 1) / readers;
        for (std::int64_t b = blocks * std::int64_t(r) / readers; b < last; ++b) {
            if (auto status = source.readFrame(b, block); !status) {
                failures[r] = status.error();
                // Ends this reader alone; the others finish their shares before the error is
                // returned.
                return;
            }
            plan->transform(block, plan->leftPadding(), plan->rightPadding(), frames);
            frames.withUnsafeBufferPointer([&](std::span<const float> in) {
                // The target depends on the block number alone, so readers write to separate rows
                // and the result does not depend on which finishes first.
                std::copy_n(in.begin(), valuesPerBlock, rows + b * valuesPerBlock);
            });
        }
    });
    // The first reader that failed failed at the earliest block.
    for (const auto& failure : failures) {
        if (failure) return *failure;
    }
    // Runs after the failure check, so a matrix with unfilled rows is never converted or returned.
    applydBSpectrumConversion(*result);
    return result;
}

}  // namespace ZOLTMIR
