// ID3v2 tags read from any bytes: frames that lie inside the tag and values or
// none, never a crash or a read past the bytes.
#include <cstddef>
#include <cstdint>

#include "TeskAudio/SongTags/ZOLTID3v2Tag.h"

using namespace TeskAudio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tag = ZOLTID3v2Tag::withData(std::span<const std::uint8_t>(data, size));
    if (!tag) return 0;
    const std::size_t area = (*tag)->frameArea().size();
    for (const auto& frame : (*tag)->frames()) {
        if (frame.dataOffset() > area || frame.size() > area - frame.dataOffset()) __builtin_trap();
        (void)frame.content();
    }
    for (const char* identifier : {"TIT2", "TPE1", "TALB", "USLT", "COMM", "TDRC", "TYER", "TDOR"}) {
        (void)(*tag)->textFrameWithIdentifier(identifier);
    }
    (void)(*tag)->pictureFrameWithIdentifier("APIC");
    return 0;
}
