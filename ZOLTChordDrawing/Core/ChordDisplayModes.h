#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ZOLTChordDrawing {

// Regular or large chord views.
enum class ChordSize : std::int64_t { regular = 0, large = 1 };

// How the chord lane shows chords: names only, guitar chord boxes or simple pianos.
enum class ChordsViewDisplay : std::int64_t { names = 0, chordBoxes = 1, simplePiano = 2 };

// From a stored raw value; none outside the cases.
std::optional<ChordSize> chordSizeFromRawValue(std::int64_t raw);
std::optional<ChordsViewDisplay> chordsViewDisplayFromRawValue(std::int64_t raw);

inline constexpr std::array<ChordSize, 2> allChordSizes{ChordSize::regular, ChordSize::large};
inline constexpr std::array<ChordsViewDisplay, 3> allChordsViewDisplays{
    ChordsViewDisplay::names, ChordsViewDisplay::chordBoxes, ChordsViewDisplay::simplePiano};

inline std::int64_t rawValue(ChordSize size) { return static_cast<std::int64_t>(size); }
inline std::int64_t rawValue(ChordsViewDisplay display) { return static_cast<std::int64_t>(display); }

}  // namespace ZOLTChordDrawing
