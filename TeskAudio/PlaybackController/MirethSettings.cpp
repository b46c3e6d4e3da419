/*
 * Turns isolation settings JSON into a MirethSettings and back. Reading parses the text, checks
 * that each member is present and of the right type, then passes the filled value to clamped(),
 * the one step that alters values. Writing applies no limits, so a caller that wants them calls
 * clamped() first.
 */
#include "TeskAudio/PlaybackController/MirethSettings.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "MirethCore/Isolator.h"
#include "Platform/JSON.h"

namespace TeskAudio {

namespace {

using Limits = ZOLTEffect::IsolatorLimits;

Platform::Error settingsError(MirethSettingsErrorCode code, const std::string& description) {
    return Platform::Error(MirethSettingsErrorDomain, std::int64_t(code), description);
}

// The finiteness test comes first because std::clamp hands a NaN straight back. An infinity also
// takes the fallback rather than the nearer limit.
double clampedOr(double value, double low, double high, double fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

}  // namespace

Platform::Result<MirethSettings> MirethSettings::fromJSONData(std::span<const std::uint8_t> data) {
    return fromJSONData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Fills a local value, so the caller gets a complete result or an error, never a half-filled one.
// The first fault found ends the reading, with the switches checked before the numbers.
Platform::Result<MirethSettings> MirethSettings::fromJSONData(std::string_view data) {
    auto parsed = Platform::JSONObjectWithData(data);
    if (!parsed) {
        return settingsError(MirethSettingsErrorCode::dataCorrupted, "The isolation settings are not valid JSON.")
            .causedBy(parsed.error());
    }
    const nlohmann::json& object = *parsed;
    if (!object.is_object()) {
        return settingsError(MirethSettingsErrorCode::dataCorrupted, "The isolation settings are not a JSON object.");
    }
    MirethSettings settings;
    // Switches and numbers need separate loops, since one braced list cannot mix pairs holding
    // bool* and double*.
    for (const auto& [key, target] : {std::pair{"bypass", &settings.bypass}, std::pair{"mute", &settings.mute}}) {
        const auto member = object.find(key);
        if (member == object.end()) {
            return settingsError(MirethSettingsErrorCode::keyNotFound, std::string("No value for \"") + key + "\".");
        }
        // Nothing is converted: 1, "true" and null are type mismatches, and a null does not count
        // as a missing key.
        if (!member->is_boolean()) {
            return settingsError(MirethSettingsErrorCode::typeMismatch, std::string("\"") + key + "\" is not a Boolean.");
        }
        *target = member->get<bool>();
    }
    for (const auto& [key, target] :
         {std::pair{"pan", &settings.pan}, std::pair{"width", &settings.width},
          std::pair{"startFrequency", &settings.startFrequency}, std::pair{"endFrequency", &settings.endFrequency}}) {
        const auto member = object.find(key);
        if (member == object.end()) {
            return settingsError(MirethSettingsErrorCode::keyNotFound, std::string("No value for \"") + key + "\".");
        }
        if (!member->is_number()) {
            return settingsError(MirethSettingsErrorCode::typeMismatch, std::string("\"") + key + "\" is not a number.");
        }
        *target = member->get<double>();
    }
    return settings.clamped();
}

MirethSettings MirethSettings::clamped() const {
    const MirethSettings defaults;
    MirethSettings result = *this;
    result.pan = clampedOr(pan, Limits::minimumPan, Limits::maximumPan, defaults.pan);
    result.width = clampedOr(width, Limits::minimumPanWidth, Limits::maximumPanWidth, defaults.width);
    result.startFrequency =
        clampedOr(startFrequency, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz, defaults.startFrequency);
    result.endFrequency =
        clampedOr(endFrequency, Limits::minimumFrequencyHz, Limits::maximumFrequencyHz, defaults.endFrequency);
    // Runs after both ends have been made finite, so the comparison holds even where a NaN came
    // in. With 5000 and 200, both within the limits, the band becomes 200 to 5000.
    if (result.startFrequency > result.endFrequency) std::swap(result.startFrequency, result.endFrequency);
    return result;
}

std::optional<std::string> MirethSettings::JSONData() const {
    const nlohmann::json object = {{"bypass", bypass},
                                   {"mute", mute},
                                   {"pan", pan},
                                   {"width", width},
                                   {"startFrequency", startFrequency},
                                   {"endFrequency", endFrequency}};
    // A plain nlohmann dump writes a number that is not finite as null, which fromJSONData would
    // refuse as a type mismatch; here the caller gets none instead.
    auto data = Platform::checkedDataWithJSONObject(object);
    if (!data) return std::nullopt;
    return std::move(*data);
}

Dictionary MirethSettings::dictionaryRepresentation() const {
    return {{"bypass", bypass},         {"mute", mute},
            {"pan", pan},               {"width", width},
            {"startFrequency", startFrequency}, {"endFrequency", endFrequency}};
}

}  // namespace TeskAudio
