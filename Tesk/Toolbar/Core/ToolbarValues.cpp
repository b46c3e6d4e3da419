/*
 * Converts between the numbers behind the toolbar and what its items show or send: slider
 * positions, value texts, readout digits, remote commands and picker pages. The free functions
 * keep no state, so they can be called in any order. Numbers headed for a command go through
 * truncated, while texts do their own rounding and treat non-finite input as 0.
 * TimeSignaturePaging is the one stateful part: select rebuilds its row and setPageIndex keeps the
 * page within it.
 */
#include "ToolbarValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace TeskToolbar {

using TeskRemoteControl::TeskRemoteCommand;

// Two straight pieces meet at speed 1, where both give 0.75. Above it the slope halves: 1.25 gives
// 0.25 * 2 * 0.25 + 0.75 = 0.875. Nothing is clamped here.
double sliderPositionForSpeed(double speed) {
    if (speed <= 1) return speed - 0.25;
    return (speed - 1) * 2 * 0.25 + 0.75;
}

// Exact inverse of the mapping above, split at the same point: 0.875 gives 0.125 * 4 * 0.5 + 1 =
// 1.25. Change both together.
double speedForSliderPosition(double position) {
    if (position <= 0.75) return position + 0.25;
    return (position - 0.75) * 4 * 0.5 + 1;
}

namespace {
// The clamp comes before the cast because converting a double outside the int64 range is
// undefined; NaN and infinities become 0 for the same reason.
std::int64_t truncated(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 1e15;
    return std::int64_t(std::trunc(std::clamp(value, -limit, limit)));
}
}  // namespace

std::int64_t speedPercent(double speed) { return truncated(speed * 100); }
std::int64_t pitchCentsForSliderValue(double value) { return truncated(value * 100); }

std::string formattedSpeed(double speed) {
    const double percent = std::isfinite(speed) ? std::nearbyint(speed * 100) : 0;
    char text[48];
    // Rounding a tiny negative value gives -0.0, which would print as "-0%"; the comparison
    // replaces it with plain 0.
    std::snprintf(text, sizeof text, "%.0f%%", percent == 0 ? 0.0 : percent);
    return text;
}

std::string formattedTempo(double tempo) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(tempo) ? tempo : 0.0);
    return text;
}

std::string formattedPitch(double cents) {
    if (!std::isfinite(cents)) cents = 0;
    // Rounding to thousandths first lets a value such as -0.0001 compare equal to 0 and print "0"
    // instead of a signed zero.
    const double rounded = std::nearbyint(cents * 1000) / 1000;
    if (rounded == 0) return "0";
    char text[48];
    std::snprintf(text, sizeof text, "%+.3f", rounded);
    // Trailing zeros go first, then a bare point: "+12.500" becomes "+12.5" and "+25.000" becomes
    // "+25". The point stops the loop, so "+100.000" keeps its whole zeros.
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string formattedSignedInteger(std::int64_t value) {
    if (value == 0) return "0";
    // The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
    // overflow. For -7, 0 - uint64(-7) wraps round to 7.
    return (value > 0 ? "+" : "-") + std::to_string(value > 0 ? std::uint64_t(value) : std::uint64_t(0) - std::uint64_t(value));
}

TeskRemoteCommand resetSpeedCommand() { return TeskRemoteCommand::SetSpeed{100}; }
TeskRemoteCommand resetPitchCommand() { return TeskRemoteCommand::SetPitchAdjustment{0}; }
TeskRemoteCommand resetTransposeCommand() { return TeskRemoteCommand::SetTransposeInterval{0}; }

PositionFields timerFields(double milliseconds) {
    if (!std::isfinite(milliseconds)) milliseconds = 0;
    // Beyond this the text no longer fits any field a window has room for.
    milliseconds = std::clamp(milliseconds, -1e12, 1e12);
    // Whole seconds are floored before they are split, so 59999.9 ms stays at 59 seconds. 83456.7
    // ms gives 83 s, then 1 minute and 23 seconds.
    const double s = std::floor(milliseconds / 1000);
    const double minutes = std::floor(s / 60);
    const double seconds = s - 60 * minutes;
    const double thousandths = std::fmod(milliseconds, 1000);
    char first[32], second[32];
    std::snprintf(first, sizeof first, "%02lld", (long long)minutes);
    // Truncation keeps 999.9 at 999; rounding would print 1000 and add a digit to the field.
    std::snprintf(second, sizeof second, "%02lld%03lld", (long long)seconds, (long long)std::trunc(thousandths));
    return {first, second};
}

std::string timerText(double milliseconds) {
    const auto fields = timerFields(milliseconds);
    return fields.first + fields.second;
}

std::optional<PositionFields> barBeatFields(const TeskBarBeatIndexPath& index) {
    // Far beyond any song; what is larger is a marker, not a place.
    constexpr std::uint64_t limit = 1'000'000'000;
    // A frame before its bar's downbeat has the beat all ones: beat 0, as the
    // heads-up display reads it, rather than the place the playhead came from.
    const bool beforeDownbeat = index.beat == ~std::uint64_t(0);
    // Both indices are checked before one is added below, so neither marker values nor wrapped
    // sums reach the text. {11, 2} passes and reads "012" and "03".
    if (index.bar >= limit || (index.beat >= limit && !beforeDownbeat)) return std::nullopt;
    char first[32], second[32];
    std::snprintf(first, sizeof first, "%03llu", (unsigned long long)(index.bar + 1));
    std::snprintf(second, sizeof second, "%02llu", (unsigned long long)(beforeDownbeat ? 0 : index.beat + 1));
    return PositionFields{first, second};
}

std::optional<std::string> barBeatText(const TeskBarBeatIndexPath& index) {
    const auto fields = barBeatFields(index);
    if (!fields) return std::nullopt;
    return fields->first + fields->second;
}

std::vector<int> digitValues(const std::string& text) {
    std::vector<int> values;
    values.reserve(text.size());
    // The result keeps the length of the text, so position i in one is position i in the other.
    for (char c : text) values.push_back(c >= '0' && c <= '9' ? c - '0' : 0);
    return values;
}

TeskRemoteCommand volumeCommand(const TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume& descriptor, float sliderValue) {
    // A constant parameter wins outright, and the slider value is not read.
    if (const auto* constant = descriptor.to.constantValue()) {
        return TeskRemoteCommand::SetVolume{descriptor.of, constant->rawValue};
    }
    std::int64_t percent = truncated(double(sliderValue) * 100);
    if (const auto* type = descriptor.to.variableType();
        type && type->kind == TeskRemoteControl::TeskRemoteCommandDescriptor::Ty::Kind::percentageInRange) {
        // Clamping follows truncation: 1.7 gives 170, then 100 with an upper bound of 100.
        percent = std::clamp(percent, type->integerRange.lowerBound, type->integerRange.upperBound);
    }
    return TeskRemoteCommand::SetVolume{descriptor.of, percent};
}

TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume mainVolumeDescriptor() {
    using D = TeskRemoteControl::TeskRemoteCommandDescriptor;
    return D::SetVolume{D::VolumeControllable::all,
                        D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({0, 100}))};
}

GroupAction groupAction(int selectedSegment, bool flag) {
    if (selectedSegment == 0) return GroupAction::selectPrevious;
    if (selectedSegment == 2) return GroupAction::selectNext;
    return flag ? GroupAction::remove : GroupAction::place;
}

std::string ordinal(int value) {
    // 11, 12 and 13 take "th" despite their last digit, also past a hundred: 111 leaves 11. 21
    // falls through to its last digit and takes "st".
    const int lastTwo = std::abs(value) % 100;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13) {
        switch (std::abs(value) % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return std::to_string(value) + suffix;
}

std::string capoTitle(int index) {
    if (index == 0) return "None";
    return ordinal(index) + " Fret";
}

const std::vector<TimeSignatureValue>& offeredTimeSignatures() {
    // Built once at the first call and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<TimeSignatureValue> list{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4},
                                                      {8, 4}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8},
                                                      {7, 8}, {8, 8}, {9, 8}, {10, 8}, {12, 8}};
    return list;
}

TimeSignaturePaging::TimeSignaturePaging(std::vector<TimeSignatureValue> offered, TimeSignatureValue selected)
    : offered_(std::move(offered)) {
    select(selected);
}

// The value is taken by copy, so a caller may pass an element of row() although the row is cleared
// here. A signature that is not offered leaves the whole list in the row.
void TimeSignaturePaging::select(TimeSignatureValue selected) {
    selected_ = selected;
    row_.clear();
    hasSelection_ = false;
    for (const auto& signature : offered_) {
        if (signature == selected) hasSelection_ = true;
        else row_.push_back(signature);
    }
    // The row may have shrunk: going from 17 cells to 16 drops the fifth page, so index 4 becomes
    // 3.
    setPageIndex(pageIndex_);
}

int TimeSignaturePaging::pageCount() const {
    // Rounds up: 16 cells make 4 pages, 17 make 5, and an empty row makes 0.
    return int((row_.size() + kSignaturesPerPage - 1) / kSignaturesPerPage);
}

void TimeSignaturePaging::setPageIndex(int index) {
    // The inner max keeps the upper bound at 0 for an empty row, as clamp needs bounds in order.
    // nextPage and previousPage rely on this to stop at the ends.
    pageIndex_ = std::clamp(index, 0, std::max(0, pageCount() - 1));
}

std::vector<TimeSignatureValue> TimeSignaturePaging::page() const {
    const std::size_t start = std::size_t(pageIndex_) * kSignaturesPerPage;
    if (start >= row_.size()) return {};
    // The last page may be short: with 17 cells page 4 runs from 16 to 17.
    const std::size_t end = std::min(row_.size(), start + kSignaturesPerPage);
    return {row_.begin() + std::ptrdiff_t(start), row_.begin() + std::ptrdiff_t(end)};
}

std::string timeSignatureNumberText(int number) {
    if (number <= 0 || number > 99) return {};
    return std::to_string(number);
}

}  // namespace TeskToolbar
