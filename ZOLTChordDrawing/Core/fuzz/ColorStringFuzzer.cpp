// Colour texts come from documents (section colours) and styles: any bytes must
// parse or fail cleanly, and what parses must print back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "ZOLTChordDrawing/Core/ColorParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = ZOLTChordDrawing::colorValueFromColorString(text);
    if (!value) return 0;
    const auto& v = *value;
    const std::string again = v.kind == ZOLTChordDrawing::ColorValue::Kind::rgba
                                  ? fmt::format("rgb({} {} {} / {}%)", v.red, v.green, v.blue, 100)
                                  : fmt::format("#{:02x}{:02x}{:02x}", v.red, v.green, v.blue);
    auto back = ZOLTChordDrawing::colorValueFromColorString(again);
    if (!back || back->red != v.red || back->green != v.green || back->blue != v.blue) std::abort();
    return 0;
}
