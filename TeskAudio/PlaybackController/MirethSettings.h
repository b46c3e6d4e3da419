#pragma once

// The isolation settings as the document stores them ("mireth.json"): six members
// under their own names, all required.
//
// Reading is strict about the shape (a JSON object with all six keys, Booleans for
// the switches, numbers for the rest; other keys are ignored) and forgiving about
// values: numbers outside the engine's ranges are clamped to them and a band given
// the wrong way round is put in order, so nothing read from a document reaches the
// isolation engine unchecked. Writing gives compact JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Error.h"

namespace TeskAudio {

inline constexpr const char* MirethSettingsErrorDomain = "com.quorvane.TeskAudio.MirethSettings";

enum class MirethSettingsErrorCode : std::int64_t {
    dataCorrupted = 1,  // not JSON, or not a JSON object
    keyNotFound = 2,
    typeMismatch = 3,
};

// A value that can describe itself as a dictionary of plain values.
using DictionaryValue = std::variant<bool, double>;
using Dictionary = std::map<std::string, DictionaryValue>;

template <typename T>
concept DictionaryRepresentable = requires(const T& value) {
    { value.dictionaryRepresentation() } -> std::same_as<Dictionary>;
};

struct MirethSettings {
    bool bypass = true;
    bool mute = false;
    double pan = 0.0;
    double width = 0.25;
    double startFrequency = 20.0;
    double endFrequency = 20000.0;

    static Platform::Result<MirethSettings> fromJSONData(std::string_view data);
    static Platform::Result<MirethSettings> fromJSONData(std::span<const std::uint8_t> data);
    // Compact JSON, or none when a value cannot be written (a number that is not finite).
    std::optional<std::string> JSONData() const;

    // The same values inside the engine's ranges, the band in order; a number that
    // is not finite becomes the default.
    MirethSettings clamped() const;

    // The six members under their JSON keys.
    Dictionary dictionaryRepresentation() const;

    friend bool operator==(const MirethSettings&, const MirethSettings&) = default;
};

static_assert(DictionaryRepresentable<MirethSettings>);

}  // namespace TeskAudio
