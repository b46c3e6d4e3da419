// Opens arbitrary bytes as an audio file and reads them from start to end and
// at a few positions: errors are fine, crashes and huge allocations are not.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ZOLTAudio/AudioFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/zoltaudio-fuzz-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    auto opened = ZOLTAudio::AudioFile::forReading(path);
    if (!opened) return 0;
    ZOLTAudio::AudioFile& file = **opened;
    auto buffer = ZOLTAudio::AudioPCMBuffer::create(file.processingFormat(), 4096);
    while (file.readIntoBuffer(*buffer) && buffer->frameLength() > 0) {
    }
    for (std::int64_t position : {file.length() / 3, file.length() - 1, std::int64_t(0)}) {
        file.setFramePosition(position);
        (void)file.readIntoBuffer(*buffer);
    }
    return 0;
}
