// FLAC metadata read from any bytes through libFLAC: tags or an error, never a
// crash.
#include <cstddef>
#include <cstdint>

#include "TeskAudio/SongTags/FLACTags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tags = TeskAudio::FLACTags::withFLACData(std::span<const std::uint8_t>(data, size), "fuzz.flac");
    // A file without a title is named by its file name.
    if (tags && (!(*tags)->title() || (*tags)->title()->empty())) __builtin_trap();
    return 0;
}
