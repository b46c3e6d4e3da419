/*
 * Drives widgets offscreen and turns what they paint into images and numbers that a test can
 * assert on. Pictures come from grab, which lays the widget out and converts it to ARGB32, so that
 * two grabs can be compared directly; the picture comparison builds on it. The pixel probes rest
 * on sameColor, and those that take a rectangle clip it to the image first, so a rectangle
 * reaching outside reads no pixel that is not there. waitFor stands apart: it runs the event loop
 * on the calling thread until a condition holds.
 */
#include "TestSupport/Qt/WidgetProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TestSupport {

// The condition is tested before the deadline, so one that already holds answers true even with a
// timeout of 0.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone can leave deleteLater() objects alive when no outer event loop runs,
        // so their deletion is sent by hand; a condition that waits for an object to go would
        // otherwise time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

QImage grab(QWidget* widget) {
    if (widget->layout()) widget->layout()->activate();
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

namespace {
// What a paint of only that part of the widget draws, the rest left clear.
QImage paintedStrip(QWidget* widget, const QRect& strip) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(strip));
    return image.convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

void expectSamePicturesThroughChanges(QWidget* kept, QWidget* direct, const std::vector<PictureChange>& changes) {
    QImage before = grab(kept);
    ASSERT_EQ(before, grab(direct)) << "before any change";
    for (const auto& change : changes) {
        change.apply(kept);
        change.apply(direct);
        const QImage shown = grab(kept);
        EXPECT_EQ(shown, grab(direct)) << change.name;
        EXPECT_NE(shown, before) << change.name << ": the picture changes";
        // A strip a third of the way in, as a scroll step paints it.
        const QRect strip(kept->width() / 3, 0, std::max(1, kept->width() / 8), kept->height());
        // The grab above has already painted the kept view whole, so this strip tests a partial
        // paint from its kept drawing. At a width of 300 the strip starts at 100 and is 37 wide.
        EXPECT_EQ(paintedStrip(kept, strip), paintedStrip(direct, strip)) << change.name << ", in a strip";
        before = shown;
    }
}

std::string savePicture(const QImage& image, const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = TESK_TEST_OUTPUT_DIR;
    // An environment variable that is set but empty counts as not set.
    if (const char* override = std::getenv("TESK_TEST_OUTPUT"); override && *override) folder = override;
    if (info) folder += std::string("/") + info->test_suite_name() + "." + info->name();
    QDir().mkpath(QString::fromStdString(folder));
    const std::string path = folder + "/" + name + ".png";
    image.save(QString::fromStdString(path));
    return path;
}

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

bool sameColor(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

std::optional<QRect> inkBounds(const QImage& image, const QColor& background, int tolerance, std::optional<QRect> within) {
    // A rectangle wholly outside the image leaves an empty area, whose loops run not once.
    const QRect area = within.value_or(image.rect()).intersected(image.rect());
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!sameColor(image.pixelColor(x, y), background, tolerance)) bounds = bounds.united(QRect(x, y, 1, 1));
    if (bounds.isEmpty()) return std::nullopt;
    return bounds;
}

int countPixels(const QImage& image, const QColor& color, int tolerance, std::optional<QRect> within) {
    const QRect area = within.value_or(image.rect()).intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (sameColor(image.pixelColor(x, y), color, tolerance)) ++count;
    return count;
}

double contrastRatio(const QColor& a, const QColor& b) {
    // Relative luminance: each channel is made linear, then weighted. Alpha plays no part.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

double strongestContrast(const QImage& image, const QRect& within, const QColor& background) {
    // 1 is the lowest ratio there is, so an empty area answers 1.
    double best = 1.0;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

}  // namespace TestSupport
