/*
 * Turns a chord into the twelve key flags and the bass index of a small piano, working on the
 * display form so that the keys match the chord the user reads.
 */
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"

#include "Platform/Assert.h"

ZOLTChordDrawing::PianoKeyMask pianoKeyMask(const TeskChordManager& manager, const ZChord& chord) {
    std::array<bool, 12> flags{};
    const ZChord shown = manager.transposedChordForDisplay(chord);
    // Octaves fold onto one flag: MIDI notes 2 and 14 both light index 2.
    for (const ZPitch& pitch : shown.pitchesAtOctave(-1)) flags[std::size_t(pitch.midiNote() % 12)] = true;
    const ZNote& bass = shown.addedBase() ? *shown.addedBase() : shown.root();
    // A pitch at octave 0 is 12 + the note's value: its pitch class.
    const auto root = ZPitch::pitchWithNote(bass, 0);
    return ZOLTChordDrawing::PianoKeyMask(flags, root ? int(root->midiNote() % 12) : int(bass.noteValue()));
}

ZOLTChordDrawing::PianoKeyMask pianoKeyMaskForChordEntry(const TeskChordManager& manager, const TeskChordEntry& entry) {
    if (!entry.chord()) PLATFORM_FATAL("A chord entry without a chord has no keys");
    return pianoKeyMask(manager, *entry.chord());
}
