#pragma once

// What the picture tools share: the light picture and the dark one side by
// side in one file, and the set-up of the application they draw in.

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStyleFactory>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <unicode/locid.h>

#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"

namespace PicturePair {

// Fusion at the interface's font, the main queue on the event loop, English numbers.
inline void prepareApplication() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
}

inline bool write(const QString& path, const std::function<QImage(Tavrin::Appearance)>& make) {
    const QImage light = make(Tavrin::Appearance::light), dark = make(Tavrin::Appearance::dark);
    QImage pair(light.width() + dark.width() + 24, std::max(light.height(), dark.height()) + 16, QImage::Format_ARGB32);
    pair.fill(QColor(128, 128, 128));
    QPainter painter(&pair);
    painter.drawImage(8, 8, light);
    painter.drawImage(light.width() + 16, 8, dark);
    painter.end();
    const bool ok = pair.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

}  // namespace PicturePair
