/*
 * Builds chord names as styled text in two independent ways. The namespace functions look at each
 * code point and restyle the accidentals wherever they occur, while ZChordDrawing styles a note
 * name by position, first character and then second. ZChordDrawing takes most of its attributes
 * from two maps that live as long as the process and share one mutex. Its shorter overloads fill
 * in a default and forward to the longer ones, so a change to a full version reaches them all.
 */
#include "ZOLTChordDrawing/Core/ChordStrings.h"

#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "ZOLTChordDrawing/Core/internal/Utf8.h"
#include "ZOLTMusic/ZChord.h"

namespace ZOLTChordDrawing {

const std::u32string& accidentalsCharacterSet() {
    // UTF-32 keeps each sign in a single element, which lets isAccidental search for one
    // character; the first and last signs would need two units in UTF-16.
    static const std::u32string set = U"\U0001D12B\u266D\u266E\u266F\U0001D12A";
    return set;
}

bool isAccidental(char32_t c) { return accidentalsCharacterSet().find(c) != std::u32string::npos; }

AttributedText attributedChordString(std::string_view text, const FontSpec& baseFont, const FontSpec& accidentalFont,
                                     const std::optional<Color>& foregroundColor) {
    const std::u32string characters = Utf8::toUtf32(text);
    // Attributes are settled for the whole text before anything is appended, because an accidental
    // also changes the character before it. In "B♭7" the B and the ♭ get a kern of 1, only the ♭
    // changes font, and the 7 keeps the base attributes.
    std::vector<TextAttributes> attributes(characters.size(), TextAttributes{baseFont, foregroundColor});
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!isAccidental(characters[i])) continue;
        if (i > 0) attributes[i - 1].kern = 1;
        attributes[i].kern = 1;
        attributes[i].font = accidentalFont;
    }
    AttributedText result;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        std::string one;
        Utf8::append(one, characters[i]);
        result.append(std::move(one), attributes[i]);
    }
    return result;
}

AttributedText stringForChord(std::string_view root, std::string_view modifier, const FontSpec& baseFont,
                              const FontSpec& accidentalFont, const std::optional<Color>& foregroundColor) {
    AttributedText result = attributedChordString(root, baseFont, accidentalFont, foregroundColor);
    // The modifier is styled on its own, so an accidental at its start adds no kern to the last
    // character of the root. Passing the whole name as the root does add it.
    result.append(attributedChordString(modifier, baseFont, accidentalFont, foregroundColor));
    return result;
}

AttributedText stringForChord(std::string_view root, std::string_view modifier) {
    return stringForChord(root, modifier, FontSpec{"CharisSIL", 18}, FontSpec{"BravuraText", 18},
                          Color::named("Tavrin", "labelColor"));
}

AttributedText withParagraphAlignment(AttributedText text, TextAlignment alignment) {
    text.setAlignment(alignment);
    return text;
}

}  // namespace ZOLTChordDrawing

namespace {

using ZOLTChordDrawing::Color;
using ZOLTChordDrawing::FontSpec;
using ZOLTChordDrawing::TextAttributes;

// A named colour is identified by bundle, name and alpha, any other by its four components, and
// "-" stands for no colour. Whatever makes two colours differ in the drawn text has to be part of
// this key, or they would share one cache entry.
std::string colorKey(const std::optional<Color>& color) {
    if (!color) return "-";
    const auto& c = color->components();
    if (color->isNamed()) return fmt::format("{}/{}@{}", color->bundle(), color->name(), c.alpha);
    return fmt::format("{},{},{},{}", c.red, c.green, c.blue, c.alpha);
}

// Attributes are shared once built: the maps hold them by pointer so that a
// reference handed out stays valid while the cache grows.
struct AttributeCaches {
    // Guards both maps; cached takes it for lookup as well as insertion.
    std::mutex lock;
    std::map<std::string, std::unique_ptr<const TextAttributes>> text;
    // Kept apart from the text map because the same size and colour mean a different font and
    // baseline here.
    std::map<std::string, std::unique_ptr<const TextAttributes>> modifier;
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe.
AttributeCaches& caches() {
    static AttributeCaches c;
    return c;
}

// The lock is held while make runs, so make must not call back into cached: std::mutex is not
// recursive. The returned reference is used after the lock is released, which works because
// entries are const and are never erased or replaced.
template <class Make>
const TextAttributes& cached(std::map<std::string, std::unique_ptr<const TextAttributes>>& map, const std::string& key,
                             Make&& make) {
    std::lock_guard guard(caches().lock);
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, std::make_unique<const TextAttributes>(make())).first;
    return *it->second;
}

std::string keyText(const ZChordDrawing::CacheKey& key) { return fmt::format("{}|{}", key.size, colorKey(key.color)); }

}  // namespace

ZChordDrawing::CacheKey ZChordDrawing::keyForSize(double size, const std::optional<Color>& color) {
    return CacheKey{size, color};
}

const TextAttributes& ZChordDrawing::textAttributesWithFontSize(double size, const std::optional<Color>& color,
                                                                const std::string& fontName) {
    // The font name is part of the key since callers choose it. Size 12.5 without a colour in
    // HelveticaNeue gives "12.5|-|HelveticaNeue".
    const std::string key = keyText(keyForSize(size, color)) + "|" + fontName;
    return cached(caches().text, key, [&] { return TextAttributes{FontSpec{fontName, size}, color}; });
}

const TextAttributes& ZChordDrawing::textAttributesWithFontSize(double size, const std::optional<Color>& color) {
    return textAttributesWithFontSize(size, color, "HelveticaNeue");
}

const TextAttributes& ZChordDrawing::textAttributesWithFontSize(double size) {
    return textAttributesWithFontSize(size, Color::white(0, 0.7));
}

const TextAttributes& ZChordDrawing::textAttributes() { return textAttributesWithFontSize(15); }

const TextAttributes& ZChordDrawing::modAttributesFromBaseSize(double baseSize, const std::optional<Color>& color) {
    // No font name is needed in this key, as the font is fixed and its size follows from baseSize:
    // a base of 15 gives 14.
    return cached(caches().modifier, keyText(keyForSize(baseSize, color)), [&] {
        return TextAttributes{FontSpec{"AppleSymbols", baseSize - 1}, color, 0, 4};
    });
}

ZOLTChordDrawing::AttributedText ZChordDrawing::attributedStringForRoot(std::string_view noteText, double size,
                                                                       const std::optional<Color>& color,
                                                                       const std::string& fontName) {
    using namespace ZOLTChordDrawing;
    const std::u32string characters = Utf8::toUtf32(noteText);
    AttributedText result;
    // Position alone decides the style, and nothing checks that the second character is an
    // accidental. "E♭" gives a text E and a raised ♭, and an empty note name gives empty text.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        std::string one;
        Utf8::append(one, characters[i]);
        if (i == 0)
            result.append(std::move(one), textAttributesWithFontSize(size, color, fontName));
        else if (i == 1)
            result.append(std::move(one), modAttributesFromBaseSize(size, color));
        else
            result.append(std::move(one), TextAttributes{FontSpec{"", 12}, std::nullopt});
    }
    return result;
}

ZOLTChordDrawing::AttributedText ZChordDrawing::attributedStringDescription(const ZChord& chord, double size,
                                                                           const std::optional<Color>& color,
                                                                           const std::string& fontName) {
    AttributedText result = attributedStringForRoot(chord.root().description(), size, color, fontName);
    const char* quality = chord.chordIntervals().mDisplayModifier;
    // Both a null and an empty quality are skipped. The quality and the slash use the overload
    // without a font name, so fontName reaches only the first letters of root and bass.
    if (quality && *quality) result.append(quality, textAttributesWithFontSize(size, color));
    // A chord without an added bass ends after its quality. With root C, quality "m" and bass G
    // the pieces are "C", "m", "/" and "G".
    if (const auto& bass = chord.addedBase()) {
        result.append("/", textAttributesWithFontSize(size, color));
        result.append(attributedStringForRoot(bass->description(), size, color, fontName));
    }
    return result;
}

ZOLTChordDrawing::AttributedText ZChordDrawing::attributedStringDescription(const ZChord& chord, double size,
                                                                           const std::optional<Color>& color) {
    return attributedStringDescription(chord, size, color, "HelveticaNeue");
}

ZOLTChordDrawing::AttributedText ZChordDrawing::attributedStringDescription(const ZChord& chord, double size) {
    return attributedStringDescription(chord, size, Color::white(0, 0.7));
}

// Passes through each shorter overload in turn, ending with size 15, black at 0.7 opacity and
// HelveticaNeue.
ZOLTChordDrawing::AttributedText ZChordDrawing::attributedStringDescription(const ZChord& chord) {
    return attributedStringDescription(chord, 15);
}
