/*
 * Collects styled text as runs, then turns it into a line whose run positions, bounds and ink are
 * fixed once. append() is the path by which text enters AttributedText, and its merging keeps the
 * runs in a form the other methods rely on. TypesetLine copies the runs, so later edits to the
 * text do not reach it.
 */
#include "ZOLTChordDrawing/Core/AttributedText.h"

#include <algorithm>

#include "ZOLTChordDrawing/Core/internal/Utf8.h"

namespace ZOLTChordDrawing {

namespace {
bool sameAttributes(const TextRun& a, const TextAttributes& b) {
    return a.font == b.font && a.color == b.color && a.kern == b.kern && a.baselineOffset == b.baselineOffset;
}
}  // namespace

// Keeps two rules: no run is empty, and neighbouring runs differ in attributes. "C" then "m" in
// one style become the single run "Cm", so equality does not depend on how the pieces were added.
void AttributedText::append(std::string text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!runs_.empty() && sameAttributes(runs_.back(), attributes)) {
        runs_.back().text += text;
        return;
    }
    runs_.push_back({std::move(text), attributes.font, attributes.color, attributes.kern, attributes.baselineOffset});
}

void AttributedText::append(TextRun run) {
    append(std::move(run.text), TextAttributes{run.font, run.color, run.kern, run.baselineOffset});
}

void AttributedText::append(const AttributedText& other) {
    for (const auto& run : other.runs_) append(run);
}

// Builds a new text so that the joint is merged by append() too. append() does not carry the
// alignment over, so it is copied separately.
void AttributedText::prepend(std::string text, const TextAttributes& attributes) {
    AttributedText result(std::move(text), attributes);
    result.append(*this);
    result.alignment_ = alignment_;
    *this = std::move(result);
}

std::string AttributedText::string() const {
    std::string s;
    for (const auto& run : runs_) s += run.text;
    return s;
}

bool AttributedText::isEmpty() const { return runs_.empty(); }

// Counts code points, not bytes: "C♯" is 2 characters in 4 bytes.
std::size_t AttributedText::length() const {
    std::size_t n = 0;
    for (const auto& run : runs_) n += Utf8::toUtf32(run.text).size();
    return n;
}

// Takes each run's length off the index. With runs "Cm" and "7", index 2 becomes 0 and finds the
// second. The pointer lasts only until the text changes.
const TextRun* AttributedText::runAt(std::size_t characterIndex) const {
    for (const auto& run : runs_) {
        const std::size_t n = Utf8::toUtf32(run.text).size();
        if (characterIndex < n) return &run;
        characterIndex -= n;
    }
    return nullptr;
}

// By default, 3 characters at size 20 give an advance of 30, an ascent of 16, a descent of 4 and
// ink from -14 to 0.
RunMetrics FixedAdvanceTextMeasurer::measure(const FontSpec& font, std::string_view text) const {
    const double advance = double(Utf8::toUtf32(text).size()) * p_.advance * font.size;
    RunMetrics m{advance, p_.ascent * font.size, p_.descent * font.size, {}};
    if (advance > 0) m.ink = Rect(0, -p_.inkHeight * font.size, advance, p_.inkHeight * font.size);
    return m;
}

TypesetLine::TypesetLine(const AttributedText& text, const TextMeasurer& measurer) {
    double x = 0;
    auto place = [&](const TextRun& run) {
        const RunMetrics m = measurer.measure(run.font, run.text);
        placed_.push_back({run, x});
        // Raising a run adds to its ascent and takes from its descent; the ink's y falls, as y
        // runs downward. Both bounds start at 0, so neither turns negative.
        ascent_ = std::max(ascent_, m.ascent + run.baselineOffset);
        descent_ = std::max(descent_, m.descent - run.baselineOffset);
        if (!m.ink.isEmpty()) ink_ = ink_.united(m.ink.offsetBy(x, -run.baselineOffset));
        x += m.advance;
    };
    for (const auto& run : text.runs()) {
        if (run.kern == 0) {
            place(run);
            continue;
        }
        // Kerned text is placed a character at a time, each followed by its space.
        for (char32_t c : Utf8::toUtf32(run.text)) {
            TextRun one = run;
            one.text.clear();
            Utf8::append(one.text, c);
            // The space is added to x below, so the placed piece must not carry it again. The last
            // character gets its space too: two advances of 10 with a kern of 2 give a width of
            // 24.
            one.kern = 0;
            place(one);
            x += run.kern;
        }
    }
    width_ = x;
}

void TypesetLine::draw(GraphicsContext& context, Point origin) const {
    for (const auto& p : placed_)
        context.drawText(p.run, Point{origin.x + p.x, origin.y - p.run.baselineOffset});
}

}  // namespace ZOLTChordDrawing
