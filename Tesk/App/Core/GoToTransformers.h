#pragma once

// The texts of the go-to sheets: a bar and beat as "0012.03" (both counted
// from 1 on screen, from 0 in the song) and a time as "01:23.250", read back
// leniently from what the user types.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// [bar index, beat index within the bar], both from 0.
using BarBeatLocation = std::array<std::int64_t, 2>;

namespace BarBeatValueTransformer {
// None for the not-found marker or an index whose number would not fit.
std::optional<std::string> transformedValue(const BarBeatLocation& location);
// At most 7 characters of digits and points; bar and beat from 1.
std::optional<BarBeatLocation> reverseTransformedValue(std::string_view text);
}  // namespace BarBeatValueTransformer

namespace TimeValueTransformer {
// Minutes without an hours field; milliseconds truncated. None when not finite.
std::optional<std::string> transformedValue(double seconds);
// At most 9 characters of digits, points and colons; "m:s" or seconds alone.
std::optional<double> reverseTransformedValue(std::string_view text);
}  // namespace TimeValueTransformer
