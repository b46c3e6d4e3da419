#include "Tavrin/Screenshot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace Tavrin {

namespace {
void takeScreenshot(const QString& path) {
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) area = area.united(w->frameGeometry());
    QPixmap shot;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        shot = screen->grabWindow(0);
        if (!shot.isNull() && !area.isEmpty())
            shot = shot.copy(area.adjusted(-8, -8, 8, 8).intersected(screen->geometry()));
    }
    if (shot.isNull()) {
        // Platforms without a screen to read (offscreen): the active window as it draws itself.
        if (QWidget* w = QApplication::activeWindow() ? QApplication::activeWindow() : QApplication::topLevelWidgets().value(0))
            shot = w->grab();
    }
    const bool written = !shot.isNull() && shot.save(path);
    if (!written) std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(path));
    QCoreApplication::exit(written ? 0 : 1);
}
}  // namespace

void installScreenshotHook(QApplication& app) {
    const QString path = qEnvironmentVariable("TESK_SCREENSHOT");
    if (path.isEmpty()) return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("TESK_SCREENSHOT_DELAY", &ok);
    if (!ok) delay = 1500;
    // Counted from the start of the event loop, when the first window shows.
    QTimer::singleShot(delay, &app, [path] { takeScreenshot(path); });
}

}  // namespace Tavrin
