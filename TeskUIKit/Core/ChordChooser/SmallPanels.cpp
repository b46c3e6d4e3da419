/*
 * Supplies the key lists and lookups for choosing a key, and the rectangles of a frequency band
 * with its handles. The lookups return positions in the two fixed circles, so list order is part
 * of their result.
 */
#include "TeskUIKit/Core/ChordChooser/SmallPanels.h"

#include "ZOLTMusic/ZChord.h"

namespace {
CircleOfFifths makeCircle(std::initializer_list<const char*> names) {
    CircleOfFifths circle;
    for (const char* name : names) {
        // A name that does not parse is left out and would shift the entries after it, while the
        // pairing of major and minor entries by index needs both lists complete.
        if (const auto chord = ZChord::chordWithString(name)) circle.keys.emplace_back(*chord);
    }
    return circle;
}

const std::vector<ZKey>& keysOf(KeyOverrideTab tab) {
    return tab == KeyOverrideTab::major ? CircleOfFifths::major().keys : CircleOfFifths::minor().keys;
}
}  // namespace

const CircleOfFifths& CircleOfFifths::major() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const CircleOfFifths circle = makeCircle({"Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B"});
    return circle;
}

const CircleOfFifths& CircleOfFifths::minor() {
    static const CircleOfFifths circle =
        makeCircle({"Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m", "G#m"});
    return circle;
}

std::optional<KeyOverrideSelection> keyOverrideSelection(const ZKey& key) {
    std::optional<KeyOverrideSelection> found;
    for (const KeyOverrideTab tab : {KeyOverrideTab::major, KeyOverrideTab::minor}) {
        const auto& keys = keysOf(tab);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].isEqualToKey(key)) {
                found = KeyOverrideSelection{tab, std::int64_t(i)};
                // This leaves only the inner loop; the minor list is still searched, and a match
                // there replaces one from the major list.
                break;
            }
        }
    }
    return found;
}

std::optional<std::int64_t> relativeKeyIndex(const ZKey& key, KeyOverrideTab tab) {
    const auto& keys = keysOf(tab);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Compares signatures and ignores the mode: G major, entry 7 with one sharp, finds Em,
        // entry 7 of the minor list.
        if (keys[i].fifths() == key.fifths()) return std::int64_t(i);
    }
    return std::nullopt;
}

TeskUIKit::FrequencyRangeGeometry TeskUIKit::FrequencyRangeGeometry::forRect(const Tavrin::Rect& r) {
    TeskUIKit::FrequencyRangeGeometry g;
    g.outer = r;
    // A 100 × 40 rectangle at the origin gives an inner band at (10, 1.5) of 80 × 37.
    g.inner = Tavrin::Rect(r.minX() + handleWidth, r.minY() + frameHeight, r.width() - 2 * handleWidth,
                           r.height() - 2 * frameHeight);
    g.leftHandle = Tavrin::Rect(r.minX(), r.minY(), handleWidth, r.height());
    g.rightHandle = Tavrin::Rect(r.maxX() - handleWidth, r.minY(), handleWidth, r.height());
    const auto left = gripsOfHandle(g.leftHandle);
    const auto right = gripsOfHandle(g.rightHandle);
    // Order matters to users of the array: the left handle's two bars come first, then the right
    // handle's.
    g.grips = {left[0], left[1], right[0], right[1]};
    return g;
}

std::array<Tavrin::Rect, 2> TeskUIKit::FrequencyRangeGeometry::gripsOfHandle(const Tavrin::Rect& h) {
    const double top = h.midY() - gripHeight / 2;
    // Offsets count from the handle's left edge on both handles, so the right pair is not
    // mirrored. In a 40-point-high handle at y 0 the bars start at 20 - 12 = 8.
    return {Tavrin::Rect(h.minX() + 2.5, top, 1, gripHeight), Tavrin::Rect(h.minX() + 5.5, top, 1, gripHeight)};
}
