/*
 * Builds the whole list anew from its arguments on each call: octave labels from low to high, then
 * the pointer's pitch last.
 */
#include "Tesk/MusicView/Core/KeyboardLabels.h"

namespace TeskMusicView {

namespace {

// Code points, not bytes: an accidental is one character of three bytes.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "E♭3", five bytes long,
    // counts as three characters.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

std::vector<KeyboardLabel> keyboardLabels(const MusicViewportManager& viewport, std::optional<ZPitch> displayedPitch,
                                          const std::optional<ZKey>& currentKey) {
    std::vector<KeyboardLabel> labels;
    for (int midi = 12; midi <= 96; midi += 12) {
        if (displayedPitch && displayedPitch->midiNote() == midi) continue;
        labels.push_back({ZPitch::pitchWithMIDINote(std::uint8_t(midi)).description(),
                          viewport.pointFromNote(midi, false) - 1, false, false});
    }
    if (displayedPitch) {
        // The key changes only the spelling. The row below still comes from the pitch passed in,
        // and a spelling that yields no pitch leaves the name unchanged.
        ZPitch shown = *displayedPitch;
        if (currentKey) {
            if (auto spelled = ZPitch::pitchWithNote(currentKey->scaleNormalizedNote(displayedPitch->note()),
                                                     displayedPitch->octave()))
                shown = *spelled;
        }
        std::string text = shown.description();
        const bool accidental = characterCount(text) > 2;
        labels.push_back({std::move(text), viewport.pointFromNote(displayedPitch->midiNote(), false) - 1, true,
                          accidental});
    }
    return labels;
}

}  // namespace TeskMusicView
