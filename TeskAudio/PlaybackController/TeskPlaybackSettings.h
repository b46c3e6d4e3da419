#pragma once

// A song's playback settings as the document stores them: the "playback.json"
// member of the package (19 keys) and the keys the playback controller writes
// into the document's keyed archive. Both are read from outside, so every value
// is checked on the way in: a value of the wrong type counts as absent, numbers
// are kept to the ranges the engine plays (below), and nothing read reaches the
// player unchecked.
//
// Values. Threads: any.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "Platform/KeyedArchiver.h"

namespace TeskAudio {

// User defaults of playback. The three volumes are read back at the start of
// every document; the metronome and count-in choices are only remembered.
inline constexpr const char* kTeskPlaybackVolumeDefaultsKey = "TeskPlaybackVolume";
inline constexpr const char* kTeskNoteEntryPlaybackVolumeDefaultsKey = "TeskNoteEntryPlaybackVolume";
inline constexpr const char* kTeskMetronomePlaybackVolumeDefaultsKey = "TeskMetronomePlaybackVolume";
inline constexpr const char* kTeskMetronomeEnabledDefaultsKey = "metronomeEnabled";
inline constexpr const char* kTeskMetronomeAccentsDownbeatDefaultsKey = "metronomeAccentsDownbeat";
inline constexpr const char* kTeskMetronomeMutesAfterCountInDefaultsKey = "metronomeMutesAfterCountIn";
inline constexpr const char* kTeskMetronomeInstrumentIdentifierDefaultsKey = "metronomeInstrumentIdentifier";
inline constexpr const char* kTeskCountInModeDefaultsKey = "countInMode";
inline constexpr const char* kTeskCountInDurationDefaultsKey = "countInDuration";

// A pitch change in semitones split into whole semitones and cents.
struct TeskPitchSplit {
    std::int64_t semitones = 0;
    double cents = 0;
    friend bool operator==(const TeskPitchSplit&, const TeskPitchSplit&) = default;
};

// Whole semitones = the nearest integer (ties to even), cents = the rest × 100
// rounded the same way: 2.5 → 2 and +50, 3.5 → 4 and −50, −0.26 → 0 and −26.
// A value that is not finite gives no change; others are first kept to the
// transposition range.
TeskPitchSplit splitCombinedPitchAdjustment(double semitones);

// The bars a count-in lasts for a duration code: 2^code, the code kept to 0 … 2
// (1, 2 or 4 bars), so that no stored code can overflow the count.
std::int64_t countInBarsForDuration(std::int64_t code);

struct TeskPlaybackSettings {
    // The ranges kept on reading. Levels are linear gains (1.0 is unity; the
    // controller plays up to kMaximumVolume, +12 dB, and so they are saved); the
    // speed is the rate the stretcher plays; pitch and transposition stay within
    // its reach.
    static constexpr double kMaximumVolume = 4.0;
    static constexpr double kMinimumSpeed = 0.125;
    static constexpr double kMaximumSpeed = 8.0;
    static constexpr std::int64_t kMaximumTransposition = 24;
    static constexpr double kMaximumPitchAdjustment = 2400;
    static constexpr std::int64_t kMaximumMetronomeInstrumentIdentifier = 4;
    static constexpr std::int64_t kMaximumCountInDuration = 2;
    static constexpr std::int64_t kMaximumCallAndResponseNoteEntryPlaybackMode = 2;

    // The defaults are what an empty object reads as.
    double playbackVolume = 1.0;
    double noteEntryPlaybackVolume = 1.0;
    double metronomePlaybackVolume = 1.0;
    double playbackSpeed = 1.0;
    std::int64_t transpositionInterval = 0;  // semitones
    double pitchAdjustment = 0;              // cents
    bool metronomeEnabled = false;
    bool metronomeAccentsDownbeat = false;
    bool metronomeMutesAfterCountIn = false;
    std::int64_t metronomeInstrumentIdentifier = 0;
    bool callAndResponseRegionPlaybackEnabled = false;
    double quietRegionPlaybackLevel = 0;
    std::int64_t callAndResponseNoteEntryPlaybackMode = 0;
    std::int64_t countInMode = 0;  // 0: no count-in
    std::int64_t countInDuration = 0;
    std::int64_t currentFrame = 0;
    bool transcriptionCursorEnabled = false;
    std::int64_t transcriptionCursorFrame = 0;

    // Reads the object of "playback.json". A missing key, or one holding
    // neither a number nor a Boolean, takes the default above; numbers and
    // Booleans stand for each other (true is 1, a number other than 0 is true);
    // integers are read truncated toward zero. The pitch comes from
    // "transpositionInterval" and "pitchAdjustment" (cents) when the former is
    // there, otherwise from the combined "playbackPitchInSemitones". The result
    // is checked().
    static TeskPlaybackSettings fromJSONObject(const nlohmann::json& object);
    // The 19 keys, the checked values (so a level that is not a number is
    // saved as its default rather than failing the save).
    nlohmann::json JSONObject() const;

    // The values within the ranges above: a level, speed or pitch that is not a
    // finite number takes its default; a speed of 0 or below plays at 1.0; an
    // instrument or call-and-response mode outside the known ones takes 0;
    // frames below 0 become 0.
    TeskPlaybackSettings checked() const;

    double combinedPitchAdjustment() const { return double(transpositionInterval) + pitchAdjustment / 100.0; }

    friend bool operator==(const TeskPlaybackSettings&, const TeskPlaybackSettings&) = default;
};

// The settings a document's keyed archive holds: each present only when its key
// was there and held a number object. Read values are checked as above.
struct TeskArchivedPlaybackSettings {
    std::optional<double> playbackVolume;
    std::optional<double> noteEntryPlaybackVolume;
    std::optional<double> metronomePlaybackVolume;
    // Combined semitones ("pitchAdjustment" of the archive).
    std::optional<double> pitchAdjustment;
    // Present only when a usable speed (not 0) was stored.
    std::optional<double> playbackSpeed;
    std::optional<bool> metronomeEnabled;
    std::optional<bool> metronomeAccentsDownbeat;
    std::optional<bool> metronomeMutesAfterCountIn;
    std::optional<std::int64_t> metronomeInstrumentIdentifier;
    std::optional<bool> loopEnabled;
    std::optional<std::int64_t> countInMode;
    std::optional<std::int64_t> countInDuration;
    std::optional<std::int64_t> currentFrame;
    std::optional<bool> transcriptionCursorEnabled;
    std::optional<std::int64_t> transcriptionCursorFrame;

    // Reads the keys from the archive's current object. A key holding anything
    // but a number (an array, a string) counts as absent and does not stop the
    // keys after it.
    static TeskArchivedPlaybackSettings decode(Platform::KeyedUnarchiver& coder);

    // Writes "playbackVolume", "noteEntryPlaybackVolume", "playbackSpeed",
    // "pitchAdjustment" (combined semitones), "metronomeEnabled",
    // "metronomeAccentsDownbeat", "metronomeMutesAfterCountIn",
    // "metronomeInstrumentIdentifier", "countInMode", "countInDuration",
    // "transcriptionCursorEnabled" and "transcriptionCursorFrame" as number
    // objects, in that order. The archive carries no metronome volume, loop,
    // position or call-and-response settings.
    static void encode(const TeskPlaybackSettings& settings, Platform::KeyedArchiver& coder);
};

}  // namespace TeskAudio
