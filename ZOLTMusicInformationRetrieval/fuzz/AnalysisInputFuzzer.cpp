// Opens arbitrary bytes as an audio file and runs the analysis front ends on them:
// resampled reads, the onset-envelope chain and constant-Q frames. Errors are fine;
// crashes, aborts and huge allocations are not.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

using namespace ZOLTMIR;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/zoltmir-fuzz-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    // Small plans, built once: 8 kHz, hop 256; one octave at 12 bins from 440 Hz, and
    // two from 220 Hz octave by octave, each at its own decimated rate (as the chords read).
    static const auto plan = *makeConstantQPlan(8000, 4096, 256, 69, 440.0, 880.0, 12, 2);
    static const auto multirate = *makeMultirateConstantQPlan(8000, 256, 57, 220.0, 880.0, 12, 2);

    for (const auto& each : {plan, multirate}) {
        if (auto input = AudioFileInput::make(path, 4096, 8000.0, 1)) {
            ConstantQDataSource frames(each, *input);
            const std::int64_t count = std::min<std::int64_t>(frames.frameCount(), 64);
            (void)frames.frames({-2, count + 2});
        }
    }
    if (auto blocks = audioFile(path, 4096)) {
        onsetEnvelope(*blocks).run([](Platform::Result<OnsetEnvelope>) {});
    }
    if (auto file = AudioFileDataSource::make(path)) {
        auto stereo = ZOLTAudio::AudioFormat::standardFormat(11025, 2);
        auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(*file, *stereo);
        CachingAudioBufferDataSource cache(converted, 1000);
        for (std::int64_t lower = 0; lower < std::min<std::int64_t>(cache.frameCount(), 20000); lower += 700) {
            (void)cache.frames({lower, lower + 900});
        }
        InMemoryAudioDataSource memory(*file, 4096);
        (void)memory.prepare();
    }
    return 0;
}
