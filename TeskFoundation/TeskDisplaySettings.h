#pragma once

// How chords and notation are shown: the chord display style, the chord label
// size and whether the notation lane is shown. Each setting is stored as its
// integer (user defaults, the document's viewport settings); reading an integer
// accepts exactly the listed values. Each has a process-wide default that
// starts at the value named below and that the application may change.
//
// The texts of the notation settings (display names, capo frets, instrument and
// tuning names) come from the string table "NotationSettings", keyed by their
// English text, which is also what a missing entry gives.
//
// Values are plain; the defaults may be read and set from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct StringedInstrumentDescriptor;
struct StringedInstrumentTuningDescriptor;

// A setting over the cases of `Traits::Case`, stored as their integers.
template <typename Traits>
class TeskDisplaySetting : public Traits {
public:
    using Case = typename Traits::Case;

    constexpr TeskDisplaySetting(Case value) : value_(value) {}

    // The setting stored as `rawValue`; none for any other number.
    static std::optional<TeskDisplaySetting> fromRawValue(std::int64_t rawValue) {
        for (auto value : Traits::allCases)
            if (std::int64_t(value) == rawValue) return TeskDisplaySetting(value);
        return std::nullopt;
    }

    constexpr Case value() const { return value_; }
    constexpr std::int64_t rawValue() const { return std::int64_t(value_); }

    static TeskDisplaySetting defaultValue() { return defaultStorage().load(); }
    static void setDefaultValue(TeskDisplaySetting value) { defaultStorage().store(value.value_); }

    // The display name, for the settings that have one.
    std::string localizedStringValue() const
        requires requires(Case value) { Traits::displayName(value); }
    {
        return notationSettingsString(Traits::displayName(value_));
    }

    friend constexpr bool operator==(TeskDisplaySetting a, TeskDisplaySetting b) { return a.value_ == b.value_; }

private:
    static std::string notationSettingsString(std::string_view key);
    static std::atomic<Case>& defaultStorage() {
        static std::atomic<Case> value{Traits::initialDefault};
        return value;
    }

    Case value_;
};

template <typename Traits>
struct std::hash<TeskDisplaySetting<Traits>> {
    std::size_t operator()(TeskDisplaySetting<Traits> setting) const {
        return std::hash<std::int64_t>()(setting.rawValue());
    }
};

struct TeskChordsDisplayCases {
    enum Case : std::int64_t { off = 0, chordNames = 1, chordBoxes = 2, simplePiano = 3 };
    static constexpr std::array allCases{off, chordNames, chordBoxes, simplePiano};
    static constexpr Case initialDefault = chordBoxes;
    static constexpr std::string_view displayName(Case value) {
        switch (value) {
            case off: return "Off";
            case chordNames: return "Chord Names";
            case chordBoxes: return "Chord Boxes";
            case simplePiano: return "Simple Piano";
        }
        return {};
    }
};
using TeskChordsDisplay = TeskDisplaySetting<TeskChordsDisplayCases>;

struct TeskChordsSizeCases {
    enum Case : std::int64_t { regular = 0, large = 1 };
    static constexpr std::array allCases{regular, large};
    static constexpr Case initialDefault = regular;
    static constexpr std::string_view displayName(Case value) { return value == large ? "Large" : "Regular"; }
};
using TeskChordsSize = TeskDisplaySetting<TeskChordsSizeCases>;

// Whether the notation (tablature) lane of the music view is shown.
struct TeskNotationDisplayCases {
    enum Case : std::int64_t { hidden = 0, visible = 1 };
    static constexpr std::array allCases{hidden, visible};
    static constexpr Case initialDefault = visible;
};
using TeskNotationDisplay = TeskDisplaySetting<TeskNotationDisplayCases>;

// The text for any key of "NotationSettings"; the key itself without an entry.
std::string NoteDisplaySettingsString(std::string_view key);

// "None" for fret 0; otherwise "%@ Fret" filled with the fret as an ordinal
// number of the locale (3rd Fret in English). `localeID` names an ICU locale
// ("de_DE"); none means the user's.
std::string NoteDisplayCapoString(std::int64_t fret, const std::optional<std::string>& localeID = std::nullopt);

// The catalogue's English names, looked up in "NotationSettings".
std::string localizedName(const StringedInstrumentDescriptor& instrument);
std::string localizedTuningName(const StringedInstrumentTuningDescriptor& tuning);

template <typename Traits>
std::string TeskDisplaySetting<Traits>::notationSettingsString(std::string_view key) {
    return NoteDisplaySettingsString(key);
}
