// Sampler presets read from any bytes: an error or a preset, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "TeskAudio/Samplers/NoteSampler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tesk-preset-fuzz-" + std::to_string(::getpid()) + ".samplerpreset");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto preset = TeskAudio::SamplerPreset::fromFile(path);
    if (preset) {
        // A preset names a SoundFont that is there, with a bank and program in range.
        if (!std::filesystem::exists(preset->soundFont) || preset->bank < 0 || preset->bank > 16383 || preset->program < 0 ||
            preset->program > 127) {
            __builtin_trap();
        }
    }
    return 0;
}
