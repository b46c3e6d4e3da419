#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ZOLTChordDrawing/Core/ChordBoxRenderer.h"
#include "ZOLTChordDrawing/Core/Graphics.h"
#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"

class ZChord;

// The simple piano: one octave from C to B with a chord's pitch classes marked,
// the bass note (the slash bass, or the root) drawn as a filled key shape on a
// white key or an outlined black key, the other chord notes as dots or holes.
//
// Keys: white keys w = 0 ... 6 are C D E F G A B; black keys b = 0, 1, 3, 4, 5
// are C♯ D♯ F♯ G♯ A♯ (there is no black key 2).

namespace ZOLTChordDrawing {

struct PianoKeyMask {
    int rootIndex = 0;  // pitch class of the emphasised key, 0 (C) to 11 (B)
    std::array<bool, 12> mask{};

    PianoKeyMask() = default;
    PianoKeyMask(const std::array<bool, 12>& mask, int rootIndex) : rootIndex(rootIndex), mask(mask) {}

    static int pitchClassOfWhiteKey(int whiteKey) { return whiteKey <= 2 ? 2 * whiteKey : 2 * whiteKey - 1; }
    static int pitchClassOfBlackKey(int blackKey) { return blackKey <= 2 ? 2 * blackKey + 1 : 2 * blackKey; }

    bool pressedWhiteKey(int whiteKey) const { return mask[std::size_t(pitchClassOfWhiteKey(whiteKey))]; }
    bool pressedBlackKey(int blackKey) const { return mask[std::size_t(pitchClassOfBlackKey(blackKey))]; }
    bool isRootWhiteKey(int whiteKey) const { return rootIndex == pitchClassOfWhiteKey(whiteKey); }
    bool isRootBlackKey(int blackKey) const { return rootIndex == pitchClassOfBlackKey(blackKey); }

    // The twelve flags only: masks of one chord over different basses are equal.
    friend bool operator==(const PianoKeyMask& a, const PianoKeyMask& b) { return a.mask == b.mask; }
    // Agrees with equality: the flags only.
    std::uint64_t hash() const;
};

// The chord's pitch classes, with the slash bass (or the root) as the root index.
PianoKeyMask pianoKeyMask(const ZChord& chord);

struct PianoDrawingStyle {
    // The catalogue's "pianoForeground" and "pianoBackground".
    PianoDrawingStyle();
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    bool drawsBackground = false;
    friend bool operator==(const PianoDrawingStyle&, const PianoDrawingStyle&) = default;
};

struct PianoDrawingMetrics {
    double keyboardWidth = 71;  // nominal; the drawing is 7 × keyWidth + 1 wide
    double keyboardHeight = 39;
    double feltHeight = 3;
    double keyWidth = 10;
    double keyMargin = 2;
    double blackKeyWidth = 7;
    double blackKeyHeight = 25;
    double pressedIndicatorDiameter = 5;

    static PianoDrawingMetrics regular() { return {}; }
    static PianoDrawingMetrics large() { return {127, 65, 6, 15, 2, 11, 43, 7}; }
    // (7 × keyWidth + 1, keyboardHeight).
    Size drawingSize() const { return {7 * keyWidth + 1, keyboardHeight}; }

    friend bool operator==(const PianoDrawingMetrics&, const PianoDrawingMetrics&) = default;
};

Renderer pianoRenderer(int rootIndex, const std::array<bool, 12>& mask, const PianoDrawingMetrics& metrics,
                       const PianoDrawingStyle& style);

// The keyboard as a layout result of its drawing size.
LayoutResult keyboardElement(const PianoDrawingMetrics& metrics, const PianoKeyMask& keyMask,
                             const PianoDrawingStyle& style);

}  // namespace ZOLTChordDrawing
