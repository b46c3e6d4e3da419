/*
 * Stands in for a real drawing surface and keeps each fill, stroke and text in a list. State
 * changes work on a current transform and clip list, and each fill takes a copy of both, so later
 * changes do not alter what was recorded. Paths stay in the coordinates they were given in and are
 * mapped when read through rects() or points(), while clips and text positions are mapped at once.
 * Saves and restores must pair up as on a real context.
 */
#pragma once

// A graphics context that records what is drawn, in page coordinates (the
// translations and scales in force applied), for tests to read back.

#include <memory>
#include <string>
#include <vector>

#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTChordDrawing/Core/Graphics.h"

namespace ZOLTChordDrawing::Testing {

// Scale first, then offset, each axis on its own; rotation cannot be expressed.
struct Transform {
    double sx = 1, sy = 1, tx = 0, ty = 0;
    Point map(Point p) const { return {p.x * sx + tx, p.y * sy + ty}; }
    Rect map(const Rect& r) const {
        // Two opposite corners are mapped and sorted again, so a negative scale still gives a
        // positive size: with sx = -1, x from 10 to 15 becomes -15 with width 5.
        const Point a = map(r.origin), b = map(Point{r.maxX(), r.maxY()});
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    }
};

class RecordingContext : public GraphicsContext {
public:
    struct Fill {
        Path path;  // as given
        Transform transform;
        Color color;
        FillRule rule;
        std::vector<Rect> clips;  // in page coordinates
        // The path's shapes in page coordinates.
        std::vector<Rect> rects() const {
            // Keeps one bounding rectangle for each closed shape, in path order, so a rounded
            // rectangle or an ellipse reads the same as a plain one.
            std::vector<Rect> out;
            for (const auto& e : path.elements())
                if (e.kind != Path::Element::Kind::moveTo && e.kind != Path::Element::Kind::lineTo &&
                    e.kind != Path::Element::Kind::close)
                    out.push_back(transform.map(e.rect));
            return out;
        }
    };
    struct Stroke {
        Path path;
        Transform transform;
        Color color;
        // Stored as passed in, without the scale in force.
        double lineWidth;
        LineCap cap;
        std::vector<Point> points() const {
            std::vector<Point> out;
            for (const auto& e : path.elements())
                if (e.kind == Path::Element::Kind::moveTo || e.kind == Path::Element::Kind::lineTo)
                    out.push_back(transform.map(e.point));
            return out;
        }
    };
    struct Text {
        TextRun run;
        Point baseline;  // page coordinates
    };

    explicit RecordingContext(std::shared_ptr<const TextMeasurer> measurer = std::make_shared<FixedAdvanceTextMeasurer>())
        : measurer_(std::move(measurer)) {}

    void saveGState() override { stack_.push_back({transform_, clips_}); }
    // Needs an earlier saveGState without its restore, since it reads the top of the stack.
    void restoreGState() override {
        transform_ = stack_.back().transform;
        clips_ = stack_.back().clips;
        stack_.pop_back();
        ++restores;
    }
    void translate(double dx, double dy) override {
        // The shift is in current units: after scale(2, 2), translate(10, 0) moves by 20 on the
        // page. Called in the other order it moves by 10.
        transform_.tx += dx * transform_.sx;
        transform_.ty += dy * transform_.sy;
    }
    void scale(double sx, double sy) override {
        transform_.sx *= sx;
        transform_.sy *= sy;
    }
    // A clip is reduced to its bounds and appended, not intersected with the earlier ones, so the
    // last entry is the innermost clip and the length gives the nesting.
    void clip(const Path& path, FillRule) override { clips_.push_back(transform_.map(path.bounds())); }
    void fillPath(const Path& path, const Color& color, FillRule rule) override {
        fills.push_back({path, transform_, color, rule, clips_});
    }
    void strokePath(const Path& path, const Color& color, double lineWidth, LineCap cap) override {
        strokes.push_back({path, transform_, color, lineWidth, cap});
    }
    void drawText(const TextRun& run, Point origin) override { texts.push_back({run, transform_.map(origin)}); }
    const TextMeasurer& textMeasurer() const override { return *measurer_; }

    std::string drawnText() const {
        std::string s;
        for (const auto& t : texts) s += t.run.text;
        return s;
    }
    // Zero after a drawing means that each save was matched by a restore.
    int depth() const { return int(stack_.size()); }

    std::vector<Fill> fills;
    std::vector<Stroke> strokes;
    std::vector<Text> texts;
    int restores = 0;

private:
    struct State {
        Transform transform;
        std::vector<Rect> clips;
    };
    std::shared_ptr<const TextMeasurer> measurer_;
    Transform transform_;
    std::vector<Rect> clips_;
    std::vector<State> stack_;
};

}  // namespace ZOLTChordDrawing::Testing
