// Opens arbitrary bytes as an audio file and reads them from start to end and
// at a few positions, by itself and through a shared decode in small sections (in
// memory and on disk): errors are fine, crashes and huge allocations are not.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ZOLTAudio/AudioFile.h"
#include "ZOLTAudio/SharedAudioDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/zoltaudio-fuzz-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    const auto readAll = [](ZOLTAudio::AudioFile& file) {
        auto buffer = ZOLTAudio::AudioPCMBuffer::create(file.processingFormat(), 4096);
        while (file.readIntoBuffer(*buffer) && buffer->frameLength() > 0) {
        }
        for (std::int64_t position : {file.length() / 3, file.length() - 1, std::int64_t(0)}) {
            file.setFramePosition(position);
            (void)file.readIntoBuffer(*buffer);
        }
    };
    auto opened = ZOLTAudio::AudioFile::forReading(path);
    if (!opened) return 0;
    readAll(**opened);
    for (const std::size_t memoryLimit : {ZOLTAudio::SharedAudioDecode::defaultMemoryLimit, std::size_t(1)}) {
        auto share = ZOLTAudio::SharedAudioDecode::make(path, memoryLimit, 4096);
        const ZOLTAudio::SharedAudioDecode::Scope scope(share);
        if (auto reader = ZOLTAudio::AudioFile::forReading(path)) readAll(**reader);
    }
    return 0;
}
