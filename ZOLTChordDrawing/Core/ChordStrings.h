#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZOLTChordDrawing/Core/AttributedText.h"

class ZChord;

// Chord names as styled text: the letters and the quality in a text font, every
// accidental sign (𝄫 ♭ ♮ ♯ 𝄪) in a music font with a point of space on either
// side. The views, the chord chooser, the chord sheet and the lead sheets set
// chord names this way.

namespace ZOLTChordDrawing {

// The five accidental signs, as code points, in the order 𝄫 ♭ ♮ ♯ 𝄪.
const std::u32string& accidentalsCharacterSet();
bool isAccidental(char32_t c);

// The text in the base font and colour, each accidental in the accidental font,
// with a kerning of 1 on it and on the character before it.
AttributedText attributedChordString(std::string_view text, const FontSpec& baseFont, const FontSpec& accidentalFont,
                                     const std::optional<Color>& foregroundColor);

// The root typeset as above, followed by the modifier typeset the same way.
// Callers with a whole chord name pass it as the root and an empty modifier.
AttributedText stringForChord(std::string_view root, std::string_view modifier, const FontSpec& baseFont,
                              const FontSpec& accidentalFont, const std::optional<Color>& foregroundColor);
// The same in "CharisSIL" and "BravuraText" at 18 points, in the label colour.
AttributedText stringForChord(std::string_view root, std::string_view modifier);

// A copy that carries the alignment over its whole length.
AttributedText withParagraphAlignment(AttributedText text, TextAlignment alignment);

}  // namespace ZOLTChordDrawing

// The older interface on chords: root, quality and slash bass as styled text in
// text fonts, the accidental of a note name set one point smaller and raised by
// four. Attributes are built once per size, colour and font and shared (a
// process-wide cache that is never emptied; any thread).
struct ZChordDrawing {
    using AttributedText = ZOLTChordDrawing::AttributedText;
    using TextAttributes = ZOLTChordDrawing::TextAttributes;
    using Color = ZOLTChordDrawing::Color;

    // The colour and the size, or the size alone without a colour.
    struct CacheKey {
        double size = 0;
        std::optional<Color> color;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    static CacheKey keyForSize(double size, const std::optional<Color>& color);

    // The named font at the size (drawn in the system font where the name is not
    // available), with the colour when one is given.
    static const TextAttributes& textAttributesWithFontSize(double size, const std::optional<Color>& color,
                                                            const std::string& fontName);
    // In "HelveticaNeue".
    static const TextAttributes& textAttributesWithFontSize(double size, const std::optional<Color>& color);
    // Black at 0.7 opacity.
    static const TextAttributes& textAttributesWithFontSize(double size);
    // Size 15.
    static const TextAttributes& textAttributes();

    // "AppleSymbols" one point smaller, raised by 4 points.
    static const TextAttributes& modAttributesFromBaseSize(double baseSize, const std::optional<Color>& color);

    // The first character in the text attributes, the second in the modifier
    // attributes; any further characters in the default font.
    static AttributedText attributedStringForRoot(std::string_view noteText, double size,
                                                  const std::optional<Color>& color, const std::string& fontName);

    // Root, quality name and, with a slash bass, "/" and the bass.
    static AttributedText attributedStringDescription(const ZChord& chord, double size,
                                                      const std::optional<Color>& color, const std::string& fontName);
    static AttributedText attributedStringDescription(const ZChord& chord, double size,
                                                      const std::optional<Color>& color);
    static AttributedText attributedStringDescription(const ZChord& chord, double size);
    static AttributedText attributedStringDescription(const ZChord& chord);
};
