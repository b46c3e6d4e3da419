#pragma once

// The numeric readouts of the display: digits cut from one sprite of ten
// columns, in groups, with separator images between groups and small labels
// under them. This part describes a readout and places its pieces; the views
// only show them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TeskFoundation/TeskBeatLocator.h"

struct DigitMetrics {
    double width = 0, height = 0, leadingInset = 0, trailingInset = 0;
};
struct SeparatorMetrics {
    double width = 0, height = 0, leadingInset = 0, bottomInset = 0;
};

// What a readout consists of. Asking for a group, separator or label it does
// not have is a programming error ("Invalid invocation of ...").
class DigitDisplayDataSource {
public:
    virtual ~DigitDisplayDataSource() = default;
    virtual std::int64_t numberOfGroups() const = 0;
    virtual std::int64_t numberOfDigits(std::int64_t group) const = 0;
    virtual std::int64_t numberOfSeparators() const = 0;
    // The separator's image name.
    virtual std::string imageForSeparator(std::int64_t separator) const = 0;
    virtual std::int64_t numberOfLabels() const = 0;
    // The untranslated key of the label's text; shown translated.
    virtual std::string textKeyForLabel(std::int64_t label) const = 0;
    virtual std::string accessibilityLabel(std::int64_t label) const = 0;

    // Where things go; a readout may move its groups and labels.
    virtual DigitMetrics digitMetrics(std::int64_t digit, std::int64_t group) const;
    virtual double horizontalOffsetForGroup(std::int64_t group) const;
    virtual SeparatorMetrics separatorMetrics(std::int64_t separator) const;
    virtual double horizontalOffsetForSeparator(std::int64_t separator) const;
    virtual double labelRise(std::int64_t label) const;
    virtual double horizontalOffsetForLabel(std::int64_t label) const;
};

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The readout placed: frames in the readout's coordinates (y down).
struct DigitDisplayGeometry {
    double width = 0, height = 0;
    std::vector<Frame> digits;       // group after group, left to right
    std::vector<Frame> separators;
    // A label's leading edge and the top it hangs from (its height is its own).
    struct LabelPlace {
        double x = 0, top = 0;
    };
    std::vector<LabelPlace> labels;
};
DigitDisplayGeometry layOutDigitDisplay(const DigitDisplayDataSource& dataSource);

// Three digits of bar and two of beat, both counted from 1; a wider bar or
// beat takes more digits, and what follows it moves right by as many.
class BarBeatDisplayDataSource : public DigitDisplayDataSource {
public:
    explicit BarBeatDisplayDataSource(std::int64_t barDigits = 3, std::int64_t beatDigits = 2);
    std::int64_t numberOfGroups() const override { return 2; }
    std::int64_t numberOfDigits(std::int64_t group) const override;
    std::int64_t numberOfSeparators() const override { return 0; }
    std::string imageForSeparator(std::int64_t separator) const override;
    std::int64_t numberOfLabels() const override { return 2; }
    std::string textKeyForLabel(std::int64_t label) const override;
    std::string accessibilityLabel(std::int64_t label) const override { return textKeyForLabel(label); }
    double horizontalOffsetForGroup(std::int64_t group) const override;
    double horizontalOffsetForLabel(std::int64_t label) const override { return horizontalOffsetForGroup(label); }

private:
    std::int64_t barDigits_, beatDigits_;
};

// Minutes, seconds and milliseconds with a colon and a dot; 100 minutes or
// more take more minute digits, and the rest moves right by as many.
class TimeDisplayDataSource : public DigitDisplayDataSource {
public:
    explicit TimeDisplayDataSource(std::int64_t minuteDigits = 2);
    std::int64_t numberOfGroups() const override { return 3; }
    std::int64_t numberOfDigits(std::int64_t group) const override;
    std::int64_t numberOfSeparators() const override { return 2; }
    std::string imageForSeparator(std::int64_t separator) const override;
    std::int64_t numberOfLabels() const override { return 2; }
    std::string textKeyForLabel(std::int64_t label) const override;
    std::string accessibilityLabel(std::int64_t label) const override { return textKeyForLabel(label); }
    double horizontalOffsetForGroup(std::int64_t group) const override;
    double horizontalOffsetForSeparator(std::int64_t separator) const override;
    double horizontalOffsetForLabel(std::int64_t label) const override { return horizontalOffsetForGroup(label); }

private:
    double extra() const;
    std::int64_t minuteDigits_;
};

// The digits of each group a bar and beat show ("005", "03" for bar index 4,
// beat index 2): "%03d" and "%02d", longer for a larger number; none for a
// location that is not two indexes or that cannot be shown (the not-found marker).
std::optional<std::vector<std::string>> barBeatDigits(const std::vector<std::int64_t>& location);
std::optional<std::vector<std::string>> barBeatDigits(const TeskBarBeatIndexPath& location);
// The digits of each group a time in milliseconds shows ("01", "23", "456" for
// 83,456.7): "%02d%02d%03d", more minute digits from 100 minutes; none for a
// negative or non-finite time.
std::optional<std::vector<std::string>> timeDigits(double milliseconds);

// One text for digit views in groups of the given widths: each group's digits
// at the end of its width, zeros before them; a group wider than its width is
// cut to its last digits, which only a readout not yet widened for it shows.
std::string fitDigits(const std::vector<std::string>& groups, const std::vector<std::int64_t>& widths);

// The digit each view shows after a text is put on them: text characters in
// turn, a non-digit as 0, stopping at the end of the text or of the views.
std::vector<int> assignDigits(std::string_view text, std::vector<int> current);
