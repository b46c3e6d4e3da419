#pragma once

// The tablature's layout without a toolkit: which string plays each note (the
// n-th playable position of its sounding pitch, n the note's fret choice), the
// fret numbers at the notes' start times on the strings' lines, and numbers
// that would touch an earlier one hidden behind an ellipsis on that one.
//
// y grows upward from the bottom of the tablature view; string 0 is the top
// line. Text is measured by the caller.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tesk/MusicView/Core/MusicViewportManager.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace TeskMusicView {

struct TextSize {
    double width = 0, height = 0;
};

// One fret number as laid out.
class TeskTabNotationEntry {
public:
    using Measure = std::function<TextSize(const std::string&)>;
    static constexpr const char* overlapModifierString = "…";

    TeskTabNotationEntry(std::string text, double x, double y, Measure measure);

    const std::string& text() const { return text_; }
    // The number, followed by the overlap modifier when it has one.
    std::string renderString() const { return hasOverlapModifier_ ? text_ + overlapModifierString : text_; }
    double x() const { return x_; }
    double y() const { return y_; }
    bool hasOverlapModifier() const { return hasOverlapModifier_; }
    void setHasOverlapModifier(bool value);
    // The measured render string, 2 points wider on each side.
    TextSize stringSize() const { return size_; }
    // Centred on x; its y is where the text's baseline goes.
    ViewportRect frame() const;

private:
    std::string text_;
    double x_, y_;
    bool hasOverlapModifier_ = false;
    Measure measure_;
    TextSize size_;
};

class TabNotationLayout {
public:
    static double tabLineSpacing(std::uint8_t stringCount);
    static double topMargin(std::uint8_t stringCount);
    // The y of the lowest line in a view of this height.
    static double tabLineStartY(double boundsHeight, std::uint8_t stringCount);

    // The notes of each string (index = string), by the notes' sounding pitch
    // (their pitch moved by `transposition`) and fret choice; notes no string can
    // play are left out.
    static std::vector<std::vector<std::shared_ptr<TeskNoteEntry>>> noteEntriesGroupedByString(
        const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, const ZStringedInstrumentTuning& tuning,
        std::int64_t transposition);

    // The fret numbers of one string, sorted by x, the touching ones resolved.
    static std::vector<TeskTabNotationEntry> tabNotationEntriesForNoteEntries(
        const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, std::uint8_t string,
        const ZStringedInstrumentTuning& tuning, std::int64_t transposition, const MusicViewportManager& viewport,
        double boundsHeight, const TeskTabNotationEntry::Measure& measure);

    // The whole song, string by string.
    static std::vector<std::vector<TeskTabNotationEntry>> layout(
        const std::vector<std::shared_ptr<TeskNoteEntry>>& notes, const ZStringedInstrumentTuning& tuning,
        std::int64_t transposition, const MusicViewportManager& viewport, double boundsHeight,
        const TeskTabNotationEntry::Measure& measure);
};

// ---- the "TAB" clef at the left of the lines ----

// The distance between the letters' centres: (height − 16) ÷ 3 normally,
// (height − 4) ÷ 3 for the small text of four-string instruments.
double tabHeaderLetterSpacing(double height, std::int64_t textSize);
// Centres of T, A and B from the top of a view W × H: A at the middle, T above, B below.
struct TabHeaderLetters {
    double x = 0;
    double tY = 0, aY = 0, bY = 0;
};
TabHeaderLetters tabHeaderLetters(double width, double height, std::int64_t textSize);

}  // namespace TeskMusicView
