/*
 * Converts playback settings to and from JSON and a keyed archive, bringing out-of-range numbers
 * into range on the way. The JSON side builds a complete settings value, with defaults for missing
 * keys, and finishes in checked(). The archive side returns optionals, so that the caller can tell
 * a missing key from a stored one and choose its own fallback. Both sides share the small checking
 * helpers and splitCombinedPitchAdjustment(), which turns one pitch number into semitones and
 * cents. The functions keep no state between calls.
 */
#include "TeskAudio/PlaybackController/TeskPlaybackSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TeskAudio {

namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

// Truncated toward zero, saturated at the ends of the range.
std::int64_t saturatingInteger(double value) {
    // NaN fails both comparisons below, and converting it to an integer is undefined, so it is
    // handled first.
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2 to the power 63, one more than the largest integer.
    // The comparison must therefore include equality, and each double below it fits the cast. A
    // value such as -2.7 becomes -2.
    if (value >= 9223372036854775807.0) return kInt64Max;
    if (value <= -9223372036854775808.0) return kInt64Min;
    return std::int64_t(value);
}

// Numbers and Booleans of the JSON object, each readable as the others are.
std::optional<double> doubleValue(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // An absent key and a value of an unusable type, such as a string or null, give the same empty
    // result, so the caller's default applies to both.
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number()) return it->get<double>();
    return std::nullopt;
}

std::optional<std::int64_t> integerValue(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    // Must come before the is_number_integer() test, which is also true for unsigned values.
    // Numbers above the signed range stop at its maximum here instead of turning negative.
    if (it->is_number_unsigned()) return std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(kInt64Max)));
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return saturatingInteger(it->get<double>());
    return std::nullopt;
}

std::optional<bool> boolValue(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    // Fractions are compared as doubles, because reading 0.5 as an integer would give 0 and so
    // false.
    if (it->is_number_float()) return it->get<double>() != 0.0;
    if (it->is_number()) return it->get<std::int64_t>() != 0;  // unsigned values above the range are not 0 either
    return std::nullopt;
}

// Needed ahead of std::clamp, which lets a NaN through because its comparisons are all false.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// An infinite volume becomes 1.0 and not the maximum, since the finite test comes before the
// clamp.
double checkedVolume(double volume) { return std::clamp(finiteOr(volume, 1.0), 0.0, TeskPlaybackSettings::kMaximumVolume); }

double checkedSpeed(double speed) {
    // Zero and negative speeds are treated as meaningless and become normal speed. Only positive
    // speeds that are too low are raised to the minimum.
    if (!std::isfinite(speed) || speed <= 0) return 1.0;
    return std::clamp(speed, TeskPlaybackSettings::kMinimumSpeed, TeskPlaybackSettings::kMaximumSpeed);
}

std::int64_t checkedTransposition(std::int64_t semitones) {
    return std::clamp<std::int64_t>(semitones, -TeskPlaybackSettings::kMaximumTransposition,
                                    TeskPlaybackSettings::kMaximumTransposition);
}

double checkedCents(double cents) {
    return std::clamp(finiteOr(cents, 0.0), -TeskPlaybackSettings::kMaximumPitchAdjustment,
                      TeskPlaybackSettings::kMaximumPitchAdjustment);
}

// Out-of-range codes become 0 instead of the nearest limit, because for an identifier or a mode
// the nearest code would be an unrelated choice.
std::int64_t knownOrZero(std::int64_t value, std::int64_t maximum) { return value >= 0 && value <= maximum ? value : 0; }

std::int64_t checkedCountInDuration(std::int64_t code) {
    return std::clamp<std::int64_t>(code, 0, TeskPlaybackSettings::kMaximumCountInDuration);
}

// Only the lower bound is enforced, as the length of the audio is not known here.
std::int64_t checkedFrame(std::int64_t frame) { return std::max<std::int64_t>(frame, 0); }

}  // namespace

TeskPitchSplit splitCombinedPitchAdjustment(double semitones) {
    if (!std::isfinite(semitones)) return {};
    const double limit = double(TeskPlaybackSettings::kMaximumTransposition);
    const double x = std::clamp(semitones, -limit, limit);
    const double whole = std::nearbyint(x);  // the default rounding mode: to nearest, ties to even
    double cents = std::nearbyint((x - whole) * 100.0);
    // A rest just below zero rounds to -0.0: for 2.999 it is about -0.1 cents. The comparison is
    // true for -0.0 as well, so the assignment replaces it with plain zero.
    if (cents == 0) cents = 0;  // no negative zero
    return {std::int64_t(whole), cents};
}

// The number of bars doubles with each step of the code, starting from 1 bar at code 0. The check
// keeps the shift count from being negative, so a code of -3 also gives 1 bar.
std::int64_t countInBarsForDuration(std::int64_t code) { return std::int64_t(1) << checkedCountInDuration(code); }

// ---- JSON ----

TeskPlaybackSettings TeskPlaybackSettings::fromJSONObject(const nlohmann::json& object) {
    TeskPlaybackSettings s;
    if (!object.is_object()) return s;
    s.playbackVolume = doubleValue(object, "playbackVolume").value_or(1.0);
    s.noteEntryPlaybackVolume = doubleValue(object, "noteEntryPlaybackVolume").value_or(1.0);
    s.metronomePlaybackVolume = doubleValue(object, "metronomePlaybackVolume").value_or(1.0);
    s.playbackSpeed = doubleValue(object, "playbackSpeed").value_or(1.0);
    // If a usable transposition is present, "pitchAdjustment" is read as cents next to it.
    // Otherwise both parts come from the combined number, so "playbackPitchInSemitones" of 1.5
    // gives 2 semitones and -50 cents.
    if (const auto transposition = integerValue(object, "transpositionInterval")) {
        s.transpositionInterval = *transposition;
        s.pitchAdjustment = doubleValue(object, "pitchAdjustment").value_or(0.0);
    } else {
        const TeskPitchSplit split = splitCombinedPitchAdjustment(doubleValue(object, "playbackPitchInSemitones").value_or(0.0));
        s.transpositionInterval = split.semitones;
        s.pitchAdjustment = split.cents;
    }
    s.metronomeEnabled = boolValue(object, "metronomeEnabled").value_or(false);
    s.metronomeAccentsDownbeat = boolValue(object, "metronomeAccentsDownbeat").value_or(false);
    s.metronomeMutesAfterCountIn = boolValue(object, "metronomeMutesAfterCountIn").value_or(false);
    s.metronomeInstrumentIdentifier = integerValue(object, "metronomeInstrumentIdentifier").value_or(0);
    s.callAndResponseRegionPlaybackEnabled = boolValue(object, "callAndResponseRegionPlaybackEnabled").value_or(false);
    s.quietRegionPlaybackLevel = doubleValue(object, "quietRegionPlaybackLevel").value_or(0.0);
    s.callAndResponseNoteEntryPlaybackMode = integerValue(object, "callAndResponseNoteEntryPlaybackMode").value_or(0);
    s.countInMode = integerValue(object, "countInMode").value_or(0);
    s.countInDuration = integerValue(object, "countInDuration").value_or(0);
    s.currentFrame = integerValue(object, "currentFrame").value_or(0);
    s.transcriptionCursorEnabled = boolValue(object, "transcriptionCursorEnabled").value_or(false);
    s.transcriptionCursorFrame = integerValue(object, "transcriptionCursorFrame").value_or(0);
    // The values above are taken as found, so this last step is what brings them into range.
    return s.checked();
}

nlohmann::json TeskPlaybackSettings::JSONObject() const {
    // Checking first also removes NaN and infinity, which JSON numbers cannot express. Pitch is
    // written both combined and split, and fromJSONObject() prefers the split form when both are
    // there.
    const TeskPlaybackSettings s = checked();
    return nlohmann::json{
        {"playbackVolume", s.playbackVolume},
        {"noteEntryPlaybackVolume", s.noteEntryPlaybackVolume},
        {"metronomePlaybackVolume", s.metronomePlaybackVolume},
        {"playbackSpeed", s.playbackSpeed},
        {"playbackPitchInSemitones", s.combinedPitchAdjustment()},
        {"pitchAdjustment", s.pitchAdjustment},
        {"transpositionInterval", s.transpositionInterval},
        {"metronomeEnabled", s.metronomeEnabled},
        {"metronomeAccentsDownbeat", s.metronomeAccentsDownbeat},
        {"metronomeMutesAfterCountIn", s.metronomeMutesAfterCountIn},
        {"metronomeInstrumentIdentifier", s.metronomeInstrumentIdentifier},
        {"callAndResponseRegionPlaybackEnabled", s.callAndResponseRegionPlaybackEnabled},
        {"quietRegionPlaybackLevel", s.quietRegionPlaybackLevel},
        {"callAndResponseNoteEntryPlaybackMode", s.callAndResponseNoteEntryPlaybackMode},
        {"countInMode", s.countInMode},
        {"countInDuration", s.countInDuration},
        {"currentFrame", s.currentFrame},
        {"transcriptionCursorEnabled", s.transcriptionCursorEnabled},
        {"transcriptionCursorFrame", s.transcriptionCursorFrame},
    };
}

// Returns a corrected copy and leaves the original untouched. A bad value is replaced or limited
// on its own, without rejecting the other settings, and a second pass changes nothing.
TeskPlaybackSettings TeskPlaybackSettings::checked() const {
    TeskPlaybackSettings s = *this;
    s.playbackVolume = checkedVolume(playbackVolume);
    s.noteEntryPlaybackVolume = checkedVolume(noteEntryPlaybackVolume);
    s.metronomePlaybackVolume = checkedVolume(metronomePlaybackVolume);
    s.playbackSpeed = checkedSpeed(playbackSpeed);
    s.transpositionInterval = checkedTransposition(transpositionInterval);
    s.pitchAdjustment = checkedCents(pitchAdjustment);
    s.metronomeInstrumentIdentifier = knownOrZero(metronomeInstrumentIdentifier, kMaximumMetronomeInstrumentIdentifier);
    s.quietRegionPlaybackLevel = std::clamp(finiteOr(quietRegionPlaybackLevel, 0.0), 0.0, 1.0);
    s.callAndResponseNoteEntryPlaybackMode =
        knownOrZero(callAndResponseNoteEntryPlaybackMode, kMaximumCallAndResponseNoteEntryPlaybackMode);
    s.countInDuration = checkedCountInDuration(countInDuration);
    s.currentFrame = checkedFrame(currentFrame);
    s.transcriptionCursorFrame = checkedFrame(transcriptionCursorFrame);
    return s;
}

// ---- keyed archive ----

TeskArchivedPlaybackSettings TeskArchivedPlaybackSettings::decode(Platform::KeyedUnarchiver& coder) {
    // A value of the wrong type must not end the decoding of the keys after it.
    auto number = [&coder]<typename T>(const char* key, T*) -> std::optional<T> {
        return coder.decodeAllowingFailure([&] { return coder.decodeObjectOfClass<T>(key); });
    };
    auto real = [&](const char* key) { return number(key, static_cast<double*>(nullptr)); };
    auto integer = [&](const char* key) { return number(key, static_cast<std::int64_t*>(nullptr)); };
    auto boolean = [&](const char* key) { return number(key, static_cast<bool*>(nullptr)); };
    // Turns a NaN or infinity into a missing value. The caller's fallback then applies, where
    // checkedVolume() alone would have returned 1.0.
    auto finite = [](std::optional<double> value) -> std::optional<double> {
        if (value && !std::isfinite(*value)) return std::nullopt;
        return value;
    };

    TeskArchivedPlaybackSettings s;
    if (auto v = finite(real("playbackVolume"))) s.playbackVolume = checkedVolume(*v);
    if (auto v = finite(real("noteEntryPlaybackVolume"))) s.noteEntryPlaybackVolume = checkedVolume(*v);
    if (auto v = finite(real("metronomePlaybackVolume"))) s.metronomePlaybackVolume = checkedVolume(*v);
    // This number is the combined pitch in semitones, not cents as under the same key in JSON. It
    // is not limited here, because splitCombinedPitchAdjustment() does that when the caller splits
    // it.
    if (auto v = finite(real("pitchAdjustment"))) s.pitchAdjustment = *v;
    // A speed of zero or less counts as missing, so the controller keeps its current speed and is
    // not reset to 1.0.
    if (auto v = finite(real("playbackSpeed")); v && *v > 0) s.playbackSpeed = checkedSpeed(*v);
    s.metronomeEnabled = boolean("metronomeEnabled");
    s.metronomeAccentsDownbeat = boolean("metronomeAccentsDownbeat");
    s.metronomeMutesAfterCountIn = boolean("metronomeMutesAfterCountIn");
    // An unknown identifier is stored as 0, while a missing one stays empty and leaves the current
    // instrument in place.
    if (auto v = integer("metronomeInstrumentIdentifier"))
        s.metronomeInstrumentIdentifier = knownOrZero(*v, TeskPlaybackSettings::kMaximumMetronomeInstrumentIdentifier);
    s.loopEnabled = boolean("loopEnabled");
    s.countInMode = integer("countInMode");
    if (auto v = integer("countInDuration")) s.countInDuration = checkedCountInDuration(*v);
    if (auto v = integer("currentFrame")) s.currentFrame = checkedFrame(*v);
    s.transcriptionCursorEnabled = boolean("transcriptionCursorEnabled");
    if (auto v = integer("transcriptionCursorFrame")) s.transcriptionCursorFrame = checkedFrame(*v);
    return s;
}

void TeskArchivedPlaybackSettings::encode(const TeskPlaybackSettings& settings, Platform::KeyedArchiver& coder) {
    const TeskPlaybackSettings s = settings.checked();
    coder.encodeObject(s.playbackVolume, "playbackVolume");
    coder.encodeObject(s.noteEntryPlaybackVolume, "noteEntryPlaybackVolume");
    coder.encodeObject(s.playbackSpeed, "playbackSpeed");
    // Written as the single combined number that decodeSettings() splits again. Writing the cents
    // alone under this key would be read back as semitones.
    coder.encodeObject(s.combinedPitchAdjustment(), "pitchAdjustment");
    coder.encodeObject(s.metronomeEnabled, "metronomeEnabled");
    coder.encodeObject(s.metronomeAccentsDownbeat, "metronomeAccentsDownbeat");
    coder.encodeObject(s.metronomeMutesAfterCountIn, "metronomeMutesAfterCountIn");
    coder.encodeObject(s.metronomeInstrumentIdentifier, "metronomeInstrumentIdentifier");
    coder.encodeObject(s.countInMode, "countInMode");
    coder.encodeObject(s.countInDuration, "countInDuration");
    coder.encodeObject(s.transcriptionCursorEnabled, "transcriptionCursorEnabled");
    coder.encodeObject(s.transcriptionCursorFrame, "transcriptionCursorFrame");
}

}  // namespace TeskAudio
