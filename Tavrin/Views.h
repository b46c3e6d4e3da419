#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

class QFileDialog;

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "Tavrin/Geometry.h"
#include "Tavrin/Resources.h"

namespace Tavrin {

// No intrinsic size along an axis.
inline constexpr double noIntrinsicMetric = -1;

// The painter of the drawing under way (CustomView, RenderingView and
// ImageRenderer set it), or none outside a drawing.
QPainter* currentGraphicsContext();

// Runs the body with the painter's state saved, and restores it after.
template <class Body>
void inIsolatedContext(QPainter& painter, Body&& body) {
    painter.save();
    body();
    painter.restore();
}

// A transform changed in place.
inline void translateXBy(QTransform& t, double dx, double dy) { t.translate(dx, dy); }
inline void scaleXBy(QTransform& t, double sx, double sy) { t.scale(sx, sy); }

// A drawing kept in an image at a view's pixel ratio, so that a paint of a part
// (a strip scrolled in) copies that part instead of drawing the whole clipped.
class KeptDrawing {
public:
    static constexpr qint64 pixelsAtMost = 2048 * 1024;

    // Copies the image into `painter`, which is clipped to what is to be
    // painted, drawing it again through `draw` first when it is stale or the
    // view's size or pixel ratio changed. False, having drawn nothing, where an
    // image would not serve: a painter scaled or turned (a picture of another
    // resolution), a printer or vector file, a view over pixelsAtMost.
    bool paint(QPainter& painter, const QWidget& view, const std::function<void(QPainter&)>& draw);
    // What the drawing shows changed: drawn again at the next paint.
    void markStale() { stale_ = true; }
    // Lets the image go.
    void clear() {
        image_ = {};
        stale_ = true;
    }
    bool isEmpty() const { return image_.isNull(); }

private:
    QImage image_;
    QSize size_;
    bool stale_ = true;
};

// A view that draws itself: renderContents runs with an antialiased painter,
// origin top left and y downward, whenever the contents must be drawn.
// markContentsDirty asks for such a pass.
class CustomView : public QWidget {
public:
    explicit CustomView(QWidget* parent = nullptr);
    void markContentsDirty();

    // Keeps the drawing in an image at the view's pixel ratio, so that a paint
    // of a part (a strip scrolled in) copies that part instead of drawing the
    // whole clipped. Only for a view whose drawing depends on nothing but what
    // it marks dirty, its size, its palette and its pixel ratio. A hidden view
    // lets its image go; one larger than keptPixelsAtMost draws directly.
    void setKeepsDrawing(bool keeps);
    bool keepsDrawing() const { return keepsDrawing_; }
    bool hasKeptDrawing() const { return !kept_.isEmpty(); }
    static constexpr qint64 keptPixelsAtMost = KeptDrawing::pixelsAtMost;

    // Both axes may be noIntrinsicMetric.
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    virtual void renderContents(QPainter& context, const QRectF& dirtyRect) {}
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool keepsDrawing_ = false;
    KeptDrawing kept_;
};

// A view drawn by a function, at a fixed intrinsic size when one is given.
class RenderingView : public CustomView {
public:
    using RenderFunction = std::function<void(QPainter&, const QRectF&)>;
    explicit RenderingView(std::optional<Size> size, RenderFunction render, QWidget* parent = nullptr);
    void setRenderFunction(RenderFunction render) {
        render_ = std::move(render);
        markContentsDirty();
    }
    Size intrinsicContentSize() const override;

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    std::optional<Size> size_;
    RenderFunction render_;
};

// Text with runs of fonts and colours, set in one line.
class AttributedString {
public:
    struct Run {
        QString text;
        QFont font;
        std::optional<ColorRef> color;  // the label's colour when none
        double baselineOffset = 0;      // upward
    };
    AttributedString() = default;
    AttributedString(QString text, QFont font, std::optional<ColorRef> color = std::nullopt) {
        append(Run{std::move(text), std::move(font), std::move(color)});
    }
    void append(Run run) { runs_.push_back(std::move(run)); }
    void appendString(const AttributedString& other) {
        for (const auto& r : other.runs_) runs_.push_back(r);
    }
    const std::vector<Run>& runs() const { return runs_; }
    QString string() const;
    bool isEmpty() const { return string().isEmpty(); }

    // Typographic bounds: the advance width, and the line's ascent and descent.
    struct Metrics {
        double width = 0, ascent = 0, descent = 0;
        double height() const { return ascent + descent; }
    };
    Metrics metrics() const;
    // Draws the line with its baseline starting at the point.
    void draw(QPainter& painter, QPointF baselineOrigin, const QWidget* appearanceOf, const QColor& defaultColor) const;

private:
    std::vector<Run> runs_;
};

// A one-line label. Text that does not fit ends in an ellipsis.
class Label : public CustomView {
public:
    explicit Label(QWidget* parent = nullptr);
    Label(QFont font, ColorRef color, QWidget* parent = nullptr);

    QString text() const { return attributed_.string(); }
    void setText(const QString& text);
    const AttributedString& attributedText() const { return attributed_; }
    void setAttributedText(AttributedString text);
    ColorRef textColor() const { return color_; }
    void setTextColor(ColorRef color);
    QFont labelFont() const { return font_; }
    void setLabelFont(QFont font);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

    Size intrinsicContentSize() const override;

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    QFont font_;
    ColorRef color_;
    AttributedString attributed_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A rectangle filled with a colour.
class RectView : public CustomView {
public:
    explicit RectView(QWidget* parent = nullptr) : CustomView(parent) {}
    explicit RectView(ColorRef color, QWidget* parent = nullptr) : CustomView(parent), color_(std::move(color)) {}
    ColorRef color() const { return color_; }
    void setColor(ColorRef color) {
        color_ = std::move(color);
        markContentsDirty();
    }

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;
    ColorRef color_;
};

// A rounded rectangle of a given corner radius and intrinsic size.
class RoundRectView : public RectView {
public:
    explicit RoundRectView(double radius = 4, Size intrinsicSize = {noIntrinsicMetric, noIntrinsicMetric},
                           QWidget* parent = nullptr)
        : RectView(parent), radius_(radius), intrinsic_(intrinsicSize) {}
    void setCornerRadius(double r) {
        radius_ = r;
        markContentsDirty();
    }
    Size intrinsicContentSize() const override { return intrinsic_; }

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    double radius_;
    Size intrinsic_;
};

// A fully rounded rectangle: its short sides are half circles.
class PillView : public RectView {
public:
    explicit PillView(QWidget* parent = nullptr) : RectView(parent) {}

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;
};

// A filled path made from the view's bounds.
class ShapeView : public RectView {
public:
    using PathFunction = std::function<QPainterPath(const QRectF& bounds)>;
    explicit ShapeView(PathFunction path, QWidget* parent = nullptr) : RectView(parent), path_(std::move(path)) {}
    void setPathFunction(PathFunction path) {
        path_ = std::move(path);
        markContentsDirty();
    }

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    PathFunction path_;
};

// An image of a size drawn once by a function; flipped means y downward (the
// usual case here), otherwise y grows upward from the bottom.
QImage ImageRenderer(Size size, bool flipped, const std::function<void(QPainter&, const QRectF&)>& render,
                     double devicePixelRatio = 1.0);

// An image whose opaque parts take the colour (destination-in compositing at a fraction).
QImage tinted(const QImage& image, const QColor& color, QPainter::CompositionMode mode = QPainter::CompositionMode_DestinationIn,
              double fraction = 1.0);

// Runs the closure on the object and answers the object.
template <class T, class F>
T* configured(T* object, F&& configure) {
    configure(*object);
    return object;
}

// Puts a view into a parent just below a sibling.
void insertSubview(QWidget* parent, QWidget* view, QWidget* below);

// Animations are not run inside this (changes land at once).
void withAnimationsDisabled(const std::function<void()>& body);
bool animationsDisabled();

// Moves and sizes a widget to the frame over the duration, easing out (small
// state changes take 0.25 s); at once inside withAnimationsDisabled or for a
// zero duration. A later call for the same widget replaces a running one.
void animateGeometry(QWidget* widget, const QRect& to, std::chrono::milliseconds duration = std::chrono::milliseconds(250));

// Widens the places and the date column of Qt's own file dialog, whose sizes cut
// them ("Com…", "31 Dec …2:16:38"), and lets the name take the rest of the row; a
// native dialog is left as it is.
void fitFileDialogColumns(QFileDialog& dialog);

}  // namespace Tavrin
