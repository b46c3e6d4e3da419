/*
 * Reads the chord out of whichever form is held, and turns stored integers back into enum values.
 */
#include "ZOLTChordDrawing/Core/ChordDisplay.h"

namespace ZOLTChordDrawing {

const ZChord& ChordDisplay::chord() const {
    // The explicit reference return type matters: plain deduction would copy the chord and leave
    // the caller a dangling reference.
    return std::visit([](const auto& form) -> const ZChord& { return form.chord; }, value_);
}

std::optional<ChordSize> chordSizeFromRawValue(std::int64_t raw) {
    if (raw == 0 || raw == 1) return ChordSize(raw);
    return std::nullopt;
}

std::optional<ChordsViewDisplay> chordsViewDisplayFromRawValue(std::int64_t raw) {
    // The range is tested before the cast, which would accept 3 as well.
    if (raw >= 0 && raw <= 2) return ChordsViewDisplay(raw);
    return std::nullopt;
}

}  // namespace ZOLTChordDrawing
