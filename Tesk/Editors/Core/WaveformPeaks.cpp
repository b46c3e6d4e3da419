/*
 * Turns a stretch of audio into n display values by cutting it into n shares and reading each
 * share into one reusable buffer. Control runs from songWaveform, which opens the file, through
 * analysisSource, which converts it to mono, narrows it to a range and puts a cache on top, to
 * fillPeaks, which reads share after share from front to back. A step that cannot go on yields a
 * null source, and songWaveform turns that into an empty segment.
 */
#include "Tesk/Editors/Core/WaveformPeaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RangedAudioBufferDataSource.h"

namespace TeskEditors {

using ZOLTMIR::FrameRange;

void fillPeaks(std::int64_t n, std::vector<float>& values, std::int64_t b, std::int64_t c,
               ZOLTMIR::AudioBufferDataSource& source) {
    if (b == c || n <= 0 || values.empty() || std::int64_t(values.size()) < n) return;
    // With frames [0, 10) and n = 4 the step is 2.5 and the buffer holds 3 frames; the shares are
    // [0, 3), [3, 5), [5, 8) and [8, 10), since halves round away from zero.
    const float step = float(c - b) / float(n);
    const double rounded = std::ceil(double(std::abs(step)));
    if (!(rounded >= 1) || rounded > double(std::numeric_limits<std::uint32_t>::max())) return;
    const auto s = std::uint32_t(rounded);
    std::vector<float> scratch(s);
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(source.audioFormat(), s);
    if (!buffer) return;
    const float first = float(b);
    float p = first;
    // The position is computed afresh from the index, so rounding errors do not add up over many
    // shares. With b > c the first test already fails and values stays untouched.
    for (std::int64_t i = 0; i < n && p < float(c); ++i, p = std::fma(float(i), step, first)) {
        const auto o = std::int64_t(std::round(p));
        const auto m = std::int64_t(std::round(p + step));
        if (o == m) {
            (void)source.fill(*buffer, FrameRange{o, o + 1});
            values[std::size_t(i)] = buffer->floatChannelData()[0][0];
            continue;
        }
        // Zeros keep the previous share's samples out of the peak when this one copies fewer
        // frames.
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        const auto wanted = std::uint32_t(std::clamp<std::int64_t>(m - o, 0, s));
        const bool read = bool(source.fill(*buffer, FrameRange{o, o + wanted}));
        // A short read at the end of the source copies only what it delivered.
        const auto count = read ? std::min(wanted, buffer->frameLength()) : wanted;
        std::copy_n(buffer->floatChannelData()[0], count, scratch.begin());
        float peak = 0;
        for (float v : scratch) peak = std::max(peak, std::abs(v));
        values[std::size_t(i)] = peak;
    }
}

void fillPeaks(double* out, std::int64_t n, ZOLTMIR::AudioBufferDataSource& source, std::int64_t b, std::int64_t c) {
    if (n <= 0) return;
    std::vector<float> values(std::size_t(n), 0.0f);
    fillPeaks(n, values, b, c, source);
    std::copy(values.begin(), values.end(), out);
}

std::shared_ptr<ZOLTMIR::FormatConvertingAudioBufferDataSource> convertedSource(
    const std::shared_ptr<ZOLTMIR::AudioBufferDataSource>& file) {
    if (!file || !(file->frameRate() > 0)) return nullptr;
    const auto format = ZOLTAudio::AudioFormat::standardFormat(kWaveformFrameRate, 1);
    if (!format) return nullptr;
    return std::make_shared<ZOLTMIR::FormatConvertingAudioBufferDataSource>(file, *format);
}

std::shared_ptr<ZOLTMIR::CachingAudioBufferDataSource> analysisSource(
    const std::shared_ptr<ZOLTMIR::FormatConvertingAudioBufferDataSource>& converted, double fileRate,
    std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
    if (!converted || !(fileRate > 0)) return nullptr;
    const double ratio = kWaveformFrameRate / fileRate;
    // At 44100 frames a second the ratio is 0.25, so start 44100 becomes 11025; fractions are cut
    // off, and 3 frames of such a file become 0, an empty range.
    const auto lower = std::int64_t(double(start.value_or(0)) * ratio);
    const auto upper = end ? std::int64_t(double(*end) * ratio) : converted->frameCount();
    if (upper <= lower) return nullptr;
    auto ranged = ZOLTMIR::RangedAudioBufferDataSource::make(converted, FrameRange{lower, upper});
    if (!ranged) return nullptr;
    return std::make_shared<ZOLTMIR::CachingAudioBufferDataSource>(ranged, kWaveformCacheFrames);
}

std::shared_ptr<ZOLTMIR::CachingAudioBufferDataSource> analysisSource(
    const std::shared_ptr<ZOLTMIR::AudioBufferDataSource>& file, std::optional<std::int64_t> start,
    std::optional<std::int64_t> end) {
    if (!file) return nullptr;
    return analysisSource(convertedSource(file), file->frameRate(), start, end.value_or(file->frameCount()));
}

std::shared_ptr<const TeskSongStructure::WaveformSegment> songWaveform(const std::optional<std::filesystem::path>& url,
                                                                       std::int64_t n) {
    using TeskSongStructure::WaveformSegment;
    auto none = [] { return WaveformSegment::make(0, [](std::int64_t, double*) {}); };
    if (!url) return none();
    auto file = ZOLTMIR::AudioFileDataSource::make(*url);
    if (!file) return none();
    auto source = analysisSource(*file);
    if (!source) return none();
    // The callback refers to the local source, so it may run only until this function returns.
    return WaveformSegment::make(std::max<std::int64_t>(n, 0), [&](std::int64_t count, double* values) {
        fillPeaks(values, count, *source, 0, source->frameCount());
    });
}

}  // namespace TeskEditors
