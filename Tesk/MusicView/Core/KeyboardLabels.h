#pragma once

// The labels of the keyboard strip: the octaves C0 to C7 at their rows, and the
// pitch under the pointer (spelled in the song's key when there is one) in place
// of the octave label it would cover. y is the label's baseline in the note
// surface, from the bottom: one point below its row; the playback transposition
// does not move the labels.
//
// Pure functions: any thread.

#include <optional>
#include <string>
#include <vector>

#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "ZOLTMusic/ZKey.h"
#include "ZOLTMusic/ZPitch.h"

namespace TeskMusicView {

struct KeyboardLabel {
    // UTF-8, such as "C4" or "E♭3".
    std::string text;
    double y = 0;
    // The pitch under the pointer (drawn in the label colour).
    bool displayedPitch = false;
    // The text's second character is an accidental (set in the symbol font).
    bool hasAccidental = false;
    friend bool operator==(const KeyboardLabel&, const KeyboardLabel&) = default;
};

std::vector<KeyboardLabel> keyboardLabels(const MusicViewportManager& viewport, std::optional<ZPitch> displayedPitch,
                                          const std::optional<ZKey>& currentKey);

}  // namespace TeskMusicView
