// Note and chord names come from users and documents: any bytes must give a value
// or none, and every chord that parses must print a name that parses back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZNote.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto note = ZNote::noteWithString(text)) {
        if (!ZNote::noteWithString(note->string())) std::abort();
    }
    if (auto chord = ZChord::chordWithString(text)) {
        auto again = ZChord::chordWithString(chord->stringValue());
        if (!again || !(*again == *chord)) std::abort();
        (void)chord->description();
        (void)chord->pitchesAtOctave(std::int8_t(size % 12) - 1);
    }
    return 0;
}
