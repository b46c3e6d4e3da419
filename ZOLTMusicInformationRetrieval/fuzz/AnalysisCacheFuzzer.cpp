// Reads arbitrary bytes as the analysis caches the application keeps in the
// user's caches folder: byte 0 chooses a waveform cache file (opened, then its
// samples, overviews and point buffers read) or a spectrogram archive (decoded by
// the general unarchiver and by the cache reader, then its tiles built). Refusals are fine; crashes, faults and huge allocations
// are not.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

using namespace ZOLTMIR;

namespace {

void readWaveform(std::span<const std::uint8_t> bytes) {
    static const std::string path = "/tmp/zoltmir-cache-fuzz-" + std::to_string(::getpid()) + ".waveform";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // No audio file: only a complete cache gives a waveform.
    auto waveform = Waveform::initWithFileURL("/nonexistent/audio.wav", path);
    std::remove(path.c_str());
    if (!waveform) return;
    const std::uint64_t count = waveform->sampleCount();
    float sum = 0;
    for (std::uint64_t i = 0; i < count; i += 1 + count / 64) sum += waveform->sampleAtIndex(i);
    for (std::uint64_t bin : {0ull, 1ull, 7ull, 1000ull}) {
        SampleRange range{std::int64_t(count / 3), std::int64_t(count)};
        (void)waveform->overviewBufferWithBinSize(bin, range);
    }
    std::vector<float> points(64);
    waveform->fillOverviewBuffer(points, points.size());
    waveform->fillPointBuffer(points, 10, {std::int64_t(count / 2), std::int64_t(count + 100)});
    (void)waveform->sampleRangeForFrameRange({0, std::int64_t(waveform->totalFrameCount())});
    (void)sum;
}

void readSpectrogram(std::span<const std::uint8_t> bytes) {
    // The general unarchiver and the cache reader, which reads object by object.
    auto general = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<Spectrogram>>(bytes);
    if (general && *general) (void)(*general)->imageSegmentAtIndex(0);
    auto spectrogram = Spectrogram::unarchivedSpectrogram(bytes);
    if (!spectrogram) return;
    const std::uint64_t segments = (*spectrogram)->imageSegmentCount();
    for (std::uint64_t i : {std::uint64_t(0), segments, segments + 1}) {
        if (i <= 0xFFFFFFFFu) (void)(*spectrogram)->imageSegmentAtIndex(static_cast<std::uint32_t>(i));
    }
    (void)(*spectrogram)->archivedData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) readWaveform(bytes);
    else readSpectrogram(bytes);
    return 0;
}
