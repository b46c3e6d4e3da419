/*
 * Presents a window of another source by moving each requested range up by the window's start
 * before passing it on. The window is settled against the source's length once, in make, while
 * fill asks for the length again at each read.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RangedAudioBufferDataSource.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"

namespace ZOLTMIR {

std::shared_ptr<RangedAudioBufferDataSource> RangedAudioBufferDataSource::make(
    std::shared_ptr<AudioBufferDataSource> inputSource, FrameRange range) {
    PLATFORM_ASSERT(inputSource);
    const std::int64_t count = inputSource->frameCount();
    PLATFORM_ASSERT(count >= 0);
    const FrameRange clamped{std::clamp<std::int64_t>(range.lower, 0, count),
                             std::clamp<std::int64_t>(range.upper, 0, count)};
    // Over 1000 frames, 1200 ..< 1500 clamps to 1000 ..< 1000 and gives nullptr.
    if (clamped.isEmpty()) return nullptr;
    return std::shared_ptr<RangedAudioBufferDataSource>(new RangedAudioBufferDataSource(std::move(inputSource), clamped));
}

Platform::Status RangedAudioBufferDataSource::fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const std::int64_t count = _inputSource->frameCount();
    PLATFORM_ASSERT(count >= 0);
    // With the window 100 ..< 200 of 1000 frames, a request for 50 ..< 150 reads 150 ..< 250.
    const std::int64_t lower = std::clamp<std::int64_t>(checkedAdd(_range.lower, range.lower), 0, count);
    const std::int64_t upper = std::clamp<std::int64_t>(checkedAdd(_range.lower, range.upper), 0, count);
    return _inputSource->fill(pcmBuffer, FrameRange{lower, std::max(lower, upper)});
}

}  // namespace ZOLTMIR
