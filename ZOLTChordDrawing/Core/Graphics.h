#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Tavrin/Geometry.h"

// What the chord diagrams and lead sheets draw with, free of any toolkit: colours
// (fixed, or named in a library's colour catalogue and resolved for the
// appearance they are drawn in), paths, and a graphics context. The views and
// printing draw through a context over QPainter; tests record what is drawn.
//
// Coordinates are points, origin top left, y growing downward.

namespace ZOLTChordDrawing {

using Tavrin::EdgeInsets;
using Tavrin::Point;
using Tavrin::Rect;
using Tavrin::Size;

// sRGB components from 0 to 1.
struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A colour: fixed components, or a name in a library's colour catalogue (with an
// opacity), which the context resolves for its appearance when it draws.
class Color {
public:
    Color() = default;
    static Color rgb(double red, double green, double blue, double alpha = 1) {
        return Color(RGBA{red, green, blue, alpha});
    }
    // A grey: 0 is black, 1 white.
    static Color white(double level, double alpha = 1) { return rgb(level, level, level, alpha); }
    static Color black() { return white(0); }
    static Color named(std::string bundle, std::string name, double alpha = 1) {
        Color c;
        c.bundle_ = std::move(bundle);
        c.name_ = std::move(name);
        c.components_.alpha = alpha;
        return c;
    }

    bool isNamed() const { return !name_.empty(); }
    const std::string& bundle() const { return bundle_; }
    const std::string& name() const { return name_; }
    // The components of a fixed colour; for a named one only the alpha counts.
    const RGBA& components() const { return components_; }
    double alpha() const { return components_.alpha; }
    // The same colour with its opacity multiplied by the factor.
    Color withAlphaFactor(double factor) const {
        Color c = *this;
        c.components_.alpha *= factor;
        return c;
    }

    friend bool operator==(const Color&, const Color&) = default;

private:
    explicit Color(RGBA components) : components_(components) {}
    RGBA components_;
    std::string bundle_, name_;
};

enum class FillRule { winding, evenOdd };
enum class LineCap { butt, round };

// A path of rectangles, rounded rectangles, ellipses and line segments. The
// shapes are kept as shapes so that what was drawn can be read back.
class Path {
public:
    struct Element {
        enum class Kind { rect, roundedRect, ellipse, moveTo, lineTo, close };
        Kind kind = Kind::rect;
        Rect rect;          // rect, roundedRect, ellipse
        double radius = 0;  // roundedRect
        Point point;        // moveTo, lineTo
        friend bool operator==(const Element&, const Element&) = default;
    };

    static Path rect(const Rect& r) { return Path().addRect(r); }
    static Path roundedRect(const Rect& r, double radius) { return Path().addRoundedRect(r, radius); }
    static Path ellipse(const Rect& r) { return Path().addEllipse(r); }

    Path& addRect(const Rect& r) { return add(Element::Kind::rect, r); }
    Path& addRoundedRect(const Rect& r, double radius) { return add(Element::Kind::roundedRect, r, radius); }
    Path& addEllipse(const Rect& r) { return add(Element::Kind::ellipse, r); }
    Path& moveTo(Point p) { return add(Element::Kind::moveTo, Rect(), 0, p); }
    Path& lineTo(Point p) { return add(Element::Kind::lineTo, Rect(), 0, p); }
    Path& close() { return add(Element::Kind::close); }
    Path& addPath(const Path& other) {
        elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
        return *this;
    }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // The smallest rectangle holding every element (a shape's rectangle, a point).
    Rect bounds() const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    Path& add(Element::Kind kind, Rect rect = Rect(), double radius = 0, Point point = Point()) {
        Element e;
        e.kind = kind;
        e.rect = rect;
        e.radius = radius;
        e.point = point;
        elements_.push_back(e);
        return *this;
    }
    std::vector<Element> elements_;
};

struct TextRun;
class TextMeasurer;

// Where drawing goes. State (transform, clip) is saved and restored in pairs.
class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;

    virtual void saveGState() = 0;
    virtual void restoreGState() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    // Later drawing is limited to the path (intersected with the clip so far).
    virtual void clip(const Path& path, FillRule rule = FillRule::winding) = 0;

    virtual void fillPath(const Path& path, const Color& color, FillRule rule = FillRule::winding) = 0;
    virtual void strokePath(const Path& path, const Color& color, double lineWidth, LineCap cap = LineCap::butt) = 0;
    // One run of text (its kerning and baseline offset already applied by the
    // caller, see TypesetLine) with its baseline starting at the point.
    virtual void drawText(const TextRun& run, Point baselineOrigin) = 0;

    // How the fonts of this context measure text.
    virtual const TextMeasurer& textMeasurer() const = 0;
};

// Runs the body with the context's state saved, and restores it after.
template <class Body>
void inIsolatedContext(GraphicsContext& context, Body&& body) {
    context.saveGState();
    body();
    context.restoreGState();
}

}  // namespace ZOLTChordDrawing
