#pragma once

// Looking at views in tests: grab a widget into an image, keep the picture in
// the test's output folder for a person to look at, and probe what matters
// (the colour where a dot must be, the bounds of what was drawn). Tests never
// compare whole pictures.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace TestSupport {

// Runs the event loop until the condition holds, at most `timeoutMs`; whether it
// held. For what the event loop finishes (animations, queued hand-overs): use
// as ASSERT_TRUE(waitFor(...)), so a test stops where the wait ran out.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// The widget as it draws now, at one pixel per point, laid out first.
QImage grab(QWidget* widget);

// Two views of one drawing, one keeping its drawing between paints and one
// drawing directly: after each change, made to both, they show the same
// picture, whole and in a strip painted alone, and a picture other than the
// one before the change (what a kept drawing not drawn again would show).
struct PictureChange {
    const char* name;
    std::function<void(QWidget* view)> apply;
};
void expectSamePicturesThroughChanges(QWidget* kept, QWidget* direct, const std::vector<PictureChange>& changes);

// Writes the image as <test-output>/<Suite>.<Test>/<name>.png and answers the path.
std::string savePicture(const QImage& image, const std::string& name);

// The colour at a point, as drawn (alpha included).
QColor pixel(const QImage& image, int x, int y);

// True when every channel (alpha included) is within the tolerance.
bool sameColor(const QColor& a, const QColor& b, int tolerance = 8);

// The smallest rectangle holding every pixel that differs from the
// background by more than the tolerance; none when nothing does.
std::optional<QRect> inkBounds(const QImage& image, const QColor& background, int tolerance = 24,
                               std::optional<QRect> within = std::nullopt);

// How many pixels of the rectangle are near the colour.
int countPixels(const QImage& image, const QColor& color, int tolerance = 8, std::optional<QRect> within = std::nullopt);

// The WCAG contrast ratio of two colours, from 1 (same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The highest contrast ratio between a pixel of the rectangle and the
// background: how well the strongest ink there reads.
double strongestContrast(const QImage& image, const QRect& within, const QColor& background);

}  // namespace TestSupport
