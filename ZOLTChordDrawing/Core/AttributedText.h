#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZOLTChordDrawing/Core/Graphics.h"

// Styled one-line text, measured and drawn without a toolkit: runs of text with
// a font (a name the font map knows, and a size), a colour, a kerning and a
// baseline offset. A TextMeasurer says how wide and tall the fonts set a run;
// the views measure with Qt's font metrics, tests with fixed advances.

namespace ZOLTChordDrawing {

// A font by the name the drawings use ("CharisSIL", "BravuraText") and a size in points.
struct FontSpec {
    std::string name;
    double size = 0;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class TextAlignment { left, center, right, natural };

// Text in one font, colour, kerning and baseline offset.
struct TextRun {
    std::string text;  // UTF-8
    FontSpec font;
    // Drawn black when none.
    std::optional<Color> color;
    // Space added after each character, in points.
    double kern = 0;
    // How far the run is raised above the baseline, in points.
    double baselineOffset = 0;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The attributes that text is set with, without the text.
struct TextAttributes {
    FontSpec font;
    std::optional<Color> color;
    double kern = 0;
    double baselineOffset = 0;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// Runs of text in order, with an optional paragraph alignment for the whole.
// Equality compares the text and every attribute.
class AttributedText {
public:
    AttributedText() = default;
    AttributedText(std::string text, const TextAttributes& attributes) { append(std::move(text), attributes); }

    void append(std::string text, const TextAttributes& attributes);
    void append(TextRun run);
    void append(const AttributedText& other);
    // Inserts the text at the start.
    void prepend(std::string text, const TextAttributes& attributes);

    const std::vector<TextRun>& runs() const { return runs_; }
    std::string string() const;
    bool isEmpty() const;
    // Characters are Unicode code points.
    std::size_t length() const;
    // The run that holds the character, none past the end.
    const TextRun* runAt(std::size_t characterIndex) const;

    const std::optional<TextAlignment>& alignment() const { return alignment_; }
    void setAlignment(std::optional<TextAlignment> alignment) { alignment_ = alignment; }

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    std::vector<TextRun> runs_;
    std::optional<TextAlignment> alignment_;
};

// How a font sets a piece of text. Ink bounds are relative to the baseline
// origin, y downward (so the ink of capitals lies at negative y).
struct RunMetrics {
    double advance = 0;
    double ascent = 0;
    double descent = 0;
    Rect ink;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The run's text in its font, without kerning or baseline offset.
    virtual RunMetrics measure(const FontSpec& font, std::string_view text) const = 0;
};

using TextMeasurerRef = std::shared_ptr<const TextMeasurer>;

// Every character advances by a fixed share of the font size; ascent, descent and
// ink are fixed shares too. Results do not depend on any installed font.
class FixedAdvanceTextMeasurer : public TextMeasurer {
public:
    struct Proportions {
        double advance = 0.5;
        double ascent = 0.8;
        double descent = 0.2;
        double inkHeight = 0.7;  // ink from the baseline up
    };
    FixedAdvanceTextMeasurer() = default;
    explicit FixedAdvanceTextMeasurer(Proportions p) : p_(p) {}
    RunMetrics measure(const FontSpec& font, std::string_view text) const override;

private:
    Proportions p_;
};

// A line of text typeset once: where each run goes, the typographic bounds and
// the ink. Drawing does not measure again.
class TypesetLine {
public:
    TypesetLine() = default;
    TypesetLine(const AttributedText& text, const TextMeasurer& measurer);

    double width() const { return width_; }
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    // Relative to the baseline origin; empty for a line without ink.
    const Rect& inkBounds() const { return ink_; }

    struct PlacedRun {
        TextRun run;
        double x = 0;  // from the line's start
    };
    const std::vector<PlacedRun>& placedRuns() const { return placed_; }

    void draw(GraphicsContext& context, Point baselineOrigin) const;

private:
    std::vector<PlacedRun> placed_;
    double width_ = 0, ascent_ = 0, descent_ = 0;
    Rect ink_;
};

}  // namespace ZOLTChordDrawing
