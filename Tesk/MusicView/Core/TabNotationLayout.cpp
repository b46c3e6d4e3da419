/*
 * Turns notes into fret numbers placed on tablature lines, and spaces the letters of the clef
 * beside them. The layout first sorts notes into strings, then places each string's numbers,
 * working out the sounding pitch the same way in both steps from the same tuning and
 * transposition, so these must not differ between the two. Each number is measured when built and
 * again when it gains an ellipsis, since its frame decides which neighbours it covers. Nothing is
 * kept between calls.
 */
#include "Tesk/MusicView/Core/TabNotationLayout.h"

#include <algorithm>
#include <cmath>

#include "Tesk/MusicView/Core/NoteEntryLayers.h"

namespace TeskMusicView {

TeskTabNotationEntry::TeskTabNotationEntry(std::string text, double x, double y, Measure measure)
    : text_(std::move(text)), x_(x), y_(y), measure_(std::move(measure)) {
    // This call does the first measurement: size_ is still zero, so the setter goes on although
    // the flag is already false.
    setHasOverlapModifier(false);
}

void TeskTabNotationEntry::setHasOverlapModifier(bool value) {
    // A zero width or height counts as not measured yet, so an unchanged flag returns early just
    // when a real size exists.
    const bool measured = size_.width > 0 && size_.height > 0;
    if (measured && value == hasOverlapModifier_) return;
    hasOverlapModifier_ = value;
    // Without a measure function the text counts as 0 × 0, which leaves a size of 4 × 0 and so
    // still unmeasured.
    const TextSize text = measure_ ? measure_(renderString()) : TextSize{};
    size_ = {text.width + 4, text.height};
}

ViewportRect TeskTabNotationEntry::frame() const {
    // Half the width is floored before it is subtracted, so a whole x gives a whole left edge. A
    // 11 × 17 number at (100, 73) gets x = 100 − 5 = 95 and y = floor(73 − 8.5 + 3) = 67.
    return {x_ - std::floor(size_.width * 0.5), std::floor(y_ - size_.height * 0.5 + 3), size_.width, size_.height};
}

double TabNotationLayout::tabLineSpacing(std::uint8_t stringCount) {
    return stringCount == 4 || stringCount == 5 ? 13 : 11;
}

double TabNotationLayout::topMargin(std::uint8_t stringCount) {
    switch (stringCount) {
        case 4: return 27;
        case 5: return 14;
        default: return 22;
    }
}

double TabNotationLayout::tabLineStartY(double boundsHeight, std::uint8_t stringCount) {
    // With no strings the count minus one would be −1 and shift the line up by a spacing, hence
    // the zero.
    const double lines = stringCount > 0 ? double(stringCount - 1) : 0.0;
    return boundsHeight - lines * tabLineSpacing(stringCount) - topMargin(stringCount);
}

namespace {

ZPitch soundingPitch(const TeskNoteEntry& entry, std::int64_t transposition) {
    // The offset is narrowed to eight bits, so a transposition has to lie within −128 to 127. A
    // missing pitch reads as pitch 0.
    return entry.pitch().value_or(ZPitch(0)).pitchAtOffset(std::int8_t(transposition));
}

}  // namespace

std::vector<std::vector<std::shared_ptr<TeskNoteEntry>>> TabNotationLayout::noteEntriesGroupedByString(
    const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, const ZStringedInstrumentTuning& tuning,
    std::int64_t transposition) {
    // One group per string, empty ones included, so that the index stays the string number.
    std::vector<std::vector<std::shared_ptr<TeskNoteEntry>>> groups(tuning.stringCount());
    for (const auto& note : notes) {
        if (!note || !note->pitch()) continue;
        std::uint8_t string = 0;
        const std::int8_t fret = fretWithTuning(soundingPitch(*note, transposition), tuning,
                                                std::int8_t(note->fretSelection()), &string);
        // A negative fret means no playable position. As `string` starts at 0, dropping this test
        // could put such a note on the top string.
        if (fret < 0 || string >= groups.size()) continue;
        groups[string].push_back(note);
    }
    return groups;
}

std::vector<TeskTabNotationEntry> TabNotationLayout::tabNotationEntriesForNoteEntries(
    const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, std::uint8_t string, const ZStringedInstrumentTuning& tuning,
    std::int64_t transposition, const MusicViewportManager& viewport, double boundsHeight,
    const TeskTabNotationEntry::Measure& measure) {
    const std::uint8_t n = tuning.stringCount();
    // String 0 lies n − 1 spacings above the lowest line. With six strings and a height of 94 the
    // lowest line is at 17, so string 0 gets 17 + 1 + 55 = 73 and string 5 gets 18.
    const double y = tabLineStartY(boundsHeight, n) + 1 + tabLineSpacing(n) * double(n - 1 - string);
    std::vector<TeskTabNotationEntry> entries;
    entries.reserve(notes.size());
    for (const auto& note : notes) {
        // The fret is not checked here: the notes must be non-null and playable on this string, as
        // the grouping leaves them.
        const int fret = fretForString(soundingPitch(*note, transposition), string, tuning);
        entries.emplace_back(std::to_string(fret), viewport.pointFromSample(note->location()), y, measure);
    }
    // The pass below looks only to the right, so it needs this order. Being stable, the sort lets
    // the first of several notes at one x be the one that stays.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.x() < b.x(); });

    std::vector<bool> hidden(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A hidden number covers nothing itself, so a chain of touching numbers is not swallowed
        // whole by its first.
        if (hidden[i]) continue;
        bool touches = false;
        for (std::size_t j = i + 1; j < entries.size() && !touches; ++j)
            touches = rectsIntersect(rectInset(entries[i].frame(), -1, -1), entries[j].frame());
        if (!touches) continue;
        entries[i].setHasOverlapModifier(true);
        // The frame is read again because the ellipsis widened it. With 7-point characters, "0" at
        // 100 spans 95 to 106 and "0…" spans 91 to 109, so the wider one may reach numbers the
        // plain one did not.
        const ViewportRect grown = rectInset(entries[i].frame(), -1, -1);
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (rectsIntersect(grown, entries[j].frame())) hidden[j] = true;
    }
    std::vector<TeskTabNotationEntry> shown;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!hidden[i]) shown.push_back(std::move(entries[i]));
    return shown;
}

std::vector<std::vector<TeskTabNotationEntry>> TabNotationLayout::layout(
    const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, const ZStringedInstrumentTuning& tuning,
    std::int64_t transposition, const MusicViewportManager& viewport, double boundsHeight,
    const TeskTabNotationEntry::Measure& measure) {
    const auto groups = noteEntriesGroupedByString(notes, tuning, transposition);
    std::vector<std::vector<TeskTabNotationEntry>> strings;
    strings.reserve(groups.size());
    for (std::size_t s = 0; s < groups.size(); ++s)
        strings.push_back(tabNotationEntriesForNoteEntries(groups[s], std::uint8_t(s), tuning, transposition, viewport,
                                                           boundsHeight, measure));
    return strings;
}

double tabHeaderLetterSpacing(double height, std::int64_t textSize) {
    return textSize == 0 ? (height - 16) / 3 : (height - 4) / 3;
}

TabHeaderLetters tabHeaderLetters(double width, double height, std::int64_t textSize) {
    const double spacing = tabHeaderLetterSpacing(height, textSize);
    TabHeaderLetters letters;
    letters.x = std::floor(width / 2);
    // A at the middle (one point up in the drawing's own upward axis), T above, B below.
    letters.aY = std::floor(height / 2) + 1;
    // These y values count down from the top, unlike those of the fret numbers. For 40 × 112 at
    // text size 0, A is at 57, T at 25 and B at 89.
    letters.tY = letters.aY - spacing;
    letters.bY = letters.aY + spacing;
    return letters;
}

}  // namespace TeskMusicView
