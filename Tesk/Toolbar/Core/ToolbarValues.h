#pragma once

// What the toolbar items show and send, without any widget: the speed and
// pitch slider mappings, the value texts, the position readout's digits, the
// volume slider's command, the previous/place/next groups' actions, capo
// titles and the time-signature picker's pages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TeskFoundation/TeskBeatLocator.h"
#include "TeskRemoteControl/TeskRemoteCommand.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskToolbar {

// ---- speed and pitch ----

// 0.25 ... 1.5 over 0 ... 1, the recording's own speed at 0.75.
double sliderPositionForSpeed(double speed);
double speedForSliderPosition(double position);
// The whole percentage sent for a speed (the fraction dropped).
std::int64_t speedPercent(double speed);
// -100 ... 100 cents over -1 ... 1.
inline double sliderValueForPitch(double cents) { return cents / 100; }
// The whole cents sent for a slider value (the fraction dropped).
std::int64_t pitchCentsForSliderValue(double value);

// "75%"; the speed factor rounded to whole percent.
std::string formattedSpeed(double speed);
// "120.0"
std::string formattedTempo(double tempo);
// "+25", "-10", "0", "+12.5" (up to three fraction digits).
std::string formattedPitch(double cents);
// "+3", "-5", "0"
std::string formattedSignedInteger(std::int64_t value);

// The command an Alt-click sends to reset each value item.
TeskRemoteControl::TeskRemoteCommand resetSpeedCommand();
TeskRemoteControl::TeskRemoteCommand resetPitchCommand();
TeskRemoteControl::TeskRemoteCommand resetTransposeCommand();

// ---- position ----

// The readout's two fields, each at least as many digits as its format gives and
// more for a larger value (100 minutes, bar 1000), which widens its field rather
// than run into the next.
struct PositionFields {
    std::string first, second;
    bool operator==(const PositionFields&) const = default;
};
// "%02d" of the minutes and "%02d%03d" of the seconds and thousandths (cut toward zero).
PositionFields timerFields(double milliseconds);
std::string timerText(double milliseconds);
// "%03d" of the bar and "%02d" of the beat, counted from one; none for an index
// that is not a place in a bar (the beat locator's not-found marker, a beat before
// its bar's downbeat), which leaves the readout as it was.
std::optional<PositionFields> barBeatFields(const TeskBarBeatIndexPath& index);
std::optional<std::string> barBeatText(const TeskBarBeatIndexPath& index);
// One value per character: a digit its value, anything else 0.
std::vector<int> digitValues(const std::string& text);

// ---- remote-command items ----

// The set-volume command of a slider at v (0 ... 1): a variable percentage
// takes v × 100 without the fraction, kept inside the descriptor's range; a
// constant one is sent as it stands.
TeskRemoteControl::TeskRemoteCommand volumeCommand(const TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume& descriptor,
                                                  float sliderValue);
// The main volume slider's descriptor: all volumes, a percentage over 0 ... 100.
TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume mainVolumeDescriptor();

// ---- previous / place / next groups ----

enum class GroupAction { selectPrevious, selectNext, place, remove };
// Segment 0 previous, 2 next, any other the middle one: remove while the
// group's flag (an active region, a selected marker or chord) is set.
GroupAction groupAction(int selectedSegment, bool flag);

// ---- instrument panel ----

// "None" for 0, then "1st Fret", "2nd Fret", "3rd Fret", "4th Fret", ... "11th Fret", "21st Fret".
std::string capoTitle(int index);
std::string ordinal(int value);

// ---- time-signature picker ----

struct TimeSignatureValue {
    int numerator = 0;
    int denominator = 0;
    friend bool operator==(const TimeSignatureValue&, const TimeSignatureValue&) = default;
};

// 2/4 ... 8/4, 2/8 ... 10/8, 12/8.
const std::vector<TimeSignatureValue>& offeredTimeSignatures();

// The picker's row (the offered signatures less the selected one) paged four
// at a time.
class TimeSignaturePaging {
public:
    static constexpr int kSignaturesPerPage = 4;
    TimeSignaturePaging(std::vector<TimeSignatureValue> offered, TimeSignatureValue selected);

    const std::vector<TimeSignatureValue>& row() const { return row_; }
    bool hasSelection() const { return hasSelection_; }
    int pageCount() const;
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int index);
    void nextPage() { setPageIndex(pageIndex_ + 1); }
    void previousPage() { setPageIndex(pageIndex_ - 1); }
    std::vector<TimeSignatureValue> page() const;
    bool showsLeftArrow() const { return pageIndex_ != 0; }
    bool showsRightArrow() const { return pageCount() > pageIndex_ + 1; }
    void select(TimeSignatureValue selected);
    const TimeSignatureValue& selected() const { return selected_; }

private:
    std::vector<TimeSignatureValue> offered_;
    std::vector<TimeSignatureValue> row_;
    TimeSignatureValue selected_;
    bool hasSelection_ = false;
    int pageIndex_ = 0;
};

// A number of a time signature as it is drawn: its decimal digits, empty for
// 0 and for anything outside 1 ... 99.
std::string timeSignatureNumberText(int number);

}  // namespace TeskToolbar
