#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"

namespace ZOLTMIR {

Platform::Result<ConstantQBlockSource> makeCQTSource(const std::filesystem::path& audioFileURL,
                                                     std::shared_ptr<const ConstantQPlan> plan,
                                                     std::int64_t blockSize) {
    PLATFORM_ASSERT(plan != nullptr && blockSize >= 1);
    auto format = ZOLTAudio::AudioFormat::standardFormat(double(plan->sampleRate()), 1);
    if (!format) PLATFORM_FATAL("no mono audio format at the plan's sample rate");
    const std::int64_t inputBlock = plan->inputBlockSize(blockSize);
    const std::int64_t hop = checkedMultiply(plan->skipLength(), blockSize);
    auto file = audioFile(audioFileURL, 32768);
    if (!file) return file.error();
    const AudioBlockSource resampled = converted(*file, *format, inputBlock);
    const AudioBlockSource padded = leadingSilence(resampled, plan->leftPadding());
    return constantQ(toVectors(hopping(padded, inputBlock, hop)), std::move(plan), blockSize);
}

Platform::Result<Matrix<float>> dBSpectrogram(const ConstantQBlockSource& source) {
    auto stacked = flattened(source, MatrixDimension::rows);
    if (!stacked) return stacked.error();
    applydBSpectrumConversion(*stacked);
    return stacked;
}

}  // namespace ZOLTMIR
