#include "TeskFoundation/TeskChordTransposition.h"

namespace {

// Spelled pitch classes on the base-40 scale: each letter owns five codes (double
// flat to double sharp) around its natural's code, laid out so that adding an
// interval's size modulo 40 gives the pitch class that interval above, with its
// letter.
struct Letter {
    int code;   // the natural's code
    int value;  // the natural's pitch class
};
constexpr Letter kLetters[7] = {{2, 0}, {8, 2}, {14, 4}, {19, 5}, {25, 7}, {31, 9}, {37, 11}};

// Sizes of the intervals chosen for 0 … 11 semitones: unison, minor second,
// major second, minor third, major third, fourth, diminished fifth, fifth,
// minor sixth, major sixth, minor seventh, major seventh.
constexpr int kIntervalSizes[12] = {0, 5, 6, 11, 12, 17, 22, 23, 28, 29, 34, 35};

// The code of the pitch class a note spells: sharps for black keys unless the
// note is spelled flat.
int codeOf(const ZNote& note) {
    const int value = note.noteValue();
    for (const auto& letter : kLetters)
        if (letter.value == value) return letter.code;
    // A black key: the letter below with a sharp, or the letter above with a flat.
    for (int i = 0; i < 7; ++i) {
        if (note.isFlat() && kLetters[i].value == (value + 1) % 12) return kLetters[i].code - 1;
        if (!note.isFlat() && kLetters[i].value == value - 1) return kLetters[i].code + 1;
    }
    return kLetters[0].code;  // not reached: every pitch class is a natural or a black key
}

ZNote noteOfCode(int code) {
    for (const auto& letter : kLetters) {
        const int alteration = code - letter.code;
        if (alteration >= -2 && alteration <= 2) {
            const int value = ((letter.value + alteration) % 12 + 12) % 12;
            return *ZNote::noteWithValue(std::uint8_t(value), alteration == -1);
        }
    }
    // The five codes between letter blocks name no pitch class. Intervals of the
    // table added to naturals or single accidentals never land there.
    return *ZNote::noteWithValue(0);
}

}  // namespace

ZNote transposedNote(const ZNote& note, std::int8_t semitones) {
    const int k = ((int(semitones) % 12) + 12) % 12;
    return noteOfCode((codeOf(note) + kIntervalSizes[k]) % 40);
}

ZChord transposedBy(const ZChord& chord, std::int8_t semitones) {
    const ZNote root = transposedNote(chord.root(), semitones);
    if (chord.addedBase()) return chord.chordWithNewRoot(root, transposedNote(*chord.addedBase(), semitones));
    return chord.chordWithNewRoot(root, std::nullopt);
}
