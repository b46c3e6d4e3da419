#pragma once

// The values that cross between the application and the song structure editor:
// bars and sections as the application pushes them, the section palettes and
// themes, the chord sheet's bar, chord and section items, and the shared,
// read-only waveform segments. Every type but WaveformSegment is a plain value;
// a WaveformSegment is immutable once made and may be shared between threads.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZOLTChordDrawing/Core/ChordDisplay.h"

namespace TeskSongStructure {

// An identifier typed to what it names, so that bar and section identifiers
// cannot be mixed up.
template <class Tag>
struct TypedID {
    std::uint64_t rawValue = 0;
    constexpr TypedID() = default;
    constexpr explicit TypedID(std::uint64_t raw) : rawValue(raw) {}
    friend constexpr bool operator==(TypedID, TypedID) = default;
    friend constexpr auto operator<=>(TypedID, TypedID) = default;
};

struct BarTag;
struct SectionTag;

// `count` values drawn uniformly from [0, 1], the last set to exactly 1. Count at least 1.
std::vector<double> placeholderWaveform(std::int64_t count);

struct Bar {
    using ID = TypedID<BarTag>;

    ID id;
    std::int64_t index = 0;  // the bar's number in the song, from 1
    std::vector<double> waveform;
    bool isSelected = false;

    Bar() = default;
    // With a placeholder waveform of 64 values.
    Bar(ID id, std::int64_t index);
    Bar(ID id, std::int64_t index, std::vector<double> waveform, bool isSelected = false)
        : id(id), index(index), waveform(std::move(waveform)), isSelected(isSelected) {}

    // "id: 12, {3, selected=false}" and a line break.
    std::string description() const;
    std::size_t hashValue() const;
    friend bool operator==(const Bar&, const Bar&) = default;
};

// ---- palettes and themes -------------------------------------------------------

// One of the six colour sets of a section's drawing. Each has a name and five
// named colours, "<name>Fill0" to "<name>Fill4", in the library's colour catalogue.
class SectionPalette {
public:
    enum class Kind { chorus, verse, bridge, unassigned, untracked, other };
    constexpr explicit SectionPalette(Kind kind) : kind_(kind) {}
    constexpr Kind kind() const { return kind_; }
    std::string_view name() const;
    // The catalogue name of fill 0 to 4.
    std::string fillName(int fill) const;
    friend constexpr bool operator==(SectionPalette, SectionPalette) = default;

private:
    Kind kind_;
};

namespace ColorSet {
inline constexpr SectionPalette Chorus{SectionPalette::Kind::chorus};
inline constexpr SectionPalette Verse{SectionPalette::Kind::verse};
inline constexpr SectionPalette Bridge{SectionPalette::Kind::bridge};
inline constexpr SectionPalette Unassigned{SectionPalette::Kind::unassigned};
inline constexpr SectionPalette Untracked{SectionPalette::Kind::untracked};
inline constexpr SectionPalette Other{SectionPalette::Kind::other};
}  // namespace ColorSet

class SectionTheme {
public:
    constexpr explicit SectionTheme(SectionPalette palette) : palette_(palette) {}
    constexpr SectionPalette palette() const { return palette_; }
    static const SectionTheme unassigned, chorus, verse, bridge, untracked, other;
    friend constexpr bool operator==(SectionTheme, SectionTheme) = default;
    std::size_t hashValue() const;

private:
    SectionPalette palette_;
};
inline constexpr SectionTheme SectionTheme::unassigned{ColorSet::Unassigned};
inline constexpr SectionTheme SectionTheme::chorus{ColorSet::Chorus};
inline constexpr SectionTheme SectionTheme::verse{ColorSet::Verse};
inline constexpr SectionTheme SectionTheme::bridge{ColorSet::Bridge};
inline constexpr SectionTheme SectionTheme::untracked{ColorSet::Untracked};
inline constexpr SectionTheme SectionTheme::other{ColorSet::Other};

// ---- sections ----------------------------------------------------------------

class Section {
public:
    using ID = TypedID<SectionTag>;

    struct Unassigned {
        ID id;
        std::vector<Bar::ID> bars;
        friend bool operator==(const Unassigned&, const Unassigned&) = default;
    };
    struct Assigned {
        ID id;
        std::string title;
        std::vector<Bar::ID> bars;
        SectionTheme theme = SectionTheme::other;
        friend bool operator==(const Assigned&, const Assigned&) = default;
    };

    static Section unassigned(ID id, std::vector<Bar::ID> bars) { return Section(Unassigned{id, std::move(bars)}); }
    static Section assigned(ID id, std::string title, std::vector<Bar::ID> bars, SectionTheme theme) {
        return Section(Assigned{id, std::move(title), std::move(bars), theme});
    }

    ID id() const;
    // The assigned section's theme; the unassigned theme for bars in no section.
    SectionTheme theme() const;
    const std::vector<Bar::ID>& bars() const;
    const Assigned* asAssigned() const { return std::get_if<Assigned>(&value_); }
    const Unassigned* asUnassigned() const { return std::get_if<Unassigned>(&value_); }

    std::size_t hashValue() const;
    friend bool operator==(const Section&, const Section&) = default;

private:
    template <class T>
    explicit Section(T value) : value_(std::move(value)) {}
    std::variant<Unassigned, Assigned> value_;
};

// ---- the chord sheet's items ----------------------------------------------------

struct BarItem {
    // One slot of a bar: the chord item of that id, or an empty slot.
    struct Content {
        enum class Kind { chord, spacer };
        Kind kind = Kind::spacer;
        std::uint64_t chordID = 0;
        static Content chord(std::uint64_t id) { return {Kind::chord, id}; }
        static Content spacer() { return {}; }
        friend bool operator==(const Content& a, const Content& b) {
            return a.kind == b.kind && (a.kind == Kind::spacer || a.chordID == b.chordID);
        }
        std::size_t hashValue() const;
    };

    std::uint64_t id = 0;
    std::string label;
    std::vector<Content> content;

    std::size_t hashValue() const;
    friend bool operator==(const BarItem&, const BarItem&) = default;
};

struct ChordItem {
    std::uint64_t id = 0;
    ZOLTChordDrawing::ChordDisplay display;

    // The chord's name.
    std::string title() const;
    std::size_t hashValue() const;
    friend bool operator==(const ChordItem&, const ChordItem&) = default;
};

// Hashing of a chord display: the chord, then the shape and the hand, or the key
// mask's root and flags; no case number.
std::size_t hashValue(const ZOLTChordDrawing::ChordDisplay& display);

// A section of the chord sheet: equal, and hashed, by id alone.
struct ChordSection {
    struct Color {
        double red = 0, green = 0, blue = 0, alpha = 1;
        friend bool operator==(const Color&, const Color&) = default;
    };
    std::uint64_t id = 0;
    std::string title;
    Color color;
    std::vector<std::uint64_t> bars;

    std::size_t hashValue() const { return std::hash<std::uint64_t>()(id); }
    friend bool operator==(const ChordSection& a, const ChordSection& b) { return a.id == b.id; }
};

// ---- waveform segments ------------------------------------------------------------

// Peak values made once and shared, read-only, between threads.
class WaveformSegment {
public:
    // `readValues` is called once, before this returns, with the count and the
    // first of `count` zeros to fill in place (also for a count of 0). Count not
    // negative.
    static std::shared_ptr<const WaveformSegment> make(std::int64_t count,
                                                       const std::function<void(std::int64_t, double*)>& readValues);
    // The one segment with no values.
    static const std::shared_ptr<const WaveformSegment>& empty();

    const std::vector<double>& waveform() const { return waveform_; }

private:
    explicit WaveformSegment(std::vector<double> values) : waveform_(std::move(values)) {}
    std::vector<double> waveform_;
};

}  // namespace TeskSongStructure

template <class Tag>
struct std::hash<TeskSongStructure::TypedID<Tag>> {
    std::size_t operator()(TeskSongStructure::TypedID<Tag> id) const { return std::hash<std::uint64_t>()(id.rawValue); }
};
template <>
struct std::hash<TeskSongStructure::Bar> {
    std::size_t operator()(const TeskSongStructure::Bar& v) const { return v.hashValue(); }
};
template <>
struct std::hash<TeskSongStructure::Section> {
    std::size_t operator()(const TeskSongStructure::Section& v) const { return v.hashValue(); }
};
template <>
struct std::hash<TeskSongStructure::SectionTheme> {
    std::size_t operator()(const TeskSongStructure::SectionTheme& v) const { return v.hashValue(); }
};
template <>
struct std::hash<TeskSongStructure::BarItem> {
    std::size_t operator()(const TeskSongStructure::BarItem& v) const { return v.hashValue(); }
};
template <>
struct std::hash<TeskSongStructure::ChordItem> {
    std::size_t operator()(const TeskSongStructure::ChordItem& v) const { return v.hashValue(); }
};
template <>
struct std::hash<TeskSongStructure::ChordSection> {
    std::size_t operator()(const TeskSongStructure::ChordSection& v) const { return v.hashValue(); }
};
