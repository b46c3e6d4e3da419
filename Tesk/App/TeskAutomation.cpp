#include "TeskAutomation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QWidget* visibleWidget(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) return top;
        for (QWidget* child : top->findChildren<QWidget*>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "automation: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(3);
}

struct Runner {
    QStringList steps;
    int index = 0;
    QElapsedTimer stepTimer;

    void next() {
        if (index >= steps.size()) return;
        const QString step = steps[index].trimmed();
        const QString verb = step.section(':', 0, 0);
        const QString argument = step.section(':', 1);
        bool done = true;
        if (step.isEmpty()) {
        } else if (verb == "click" || verb == "check") {
            QWidget* widget = visibleWidget(argument);
            if (!widget || !widget->isEnabled()) {
                done = false;
            } else if (auto* box = qobject_cast<QCheckBox*>(widget); box && verb == "check") {
                box->setChecked(true);
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->click();
            } else {
                const QPointF centre = QRectF(widget->rect()).center();
                QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(widget, &press);
                QApplication::sendEvent(widget, &release);
            }
        } else if (verb == "expect") {
            done = visibleWidget(argument) != nullptr;
        } else if (verb == "absent") {
            done = visibleWidget(argument) == nullptr;
        } else if (verb == "wait") {
            done = stepTimer.elapsed() >= argument.toLongLong();
        } else if (verb == "shot") {
            QWidget* window = QApplication::activeWindow();
            if (!window)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && top->isWindow()) window = top;
            if (!window || !window->grab().save(argument)) fail("no picture written for " + step);
        } else if (verb == "quit") {
            QApplication::closeAllWindows();
            QApplication::exit(0);
            return;
        } else {
            fail("unknown step " + step);
        }
        if (!done) {
            if (stepTimer.elapsed() > 10000) fail("timed out at " + step);
            return;
        }
        ++index;
        stepTimer.restart();
    }
};

}  // namespace

void installAutomation(QApplication& app) {
    const QString script = qEnvironmentVariable("TESK_AUTOMATION");
    if (script.isEmpty()) return;
    auto runner = std::make_shared<Runner>();
    runner->steps = script.split(';');
    runner->stepTimer.start();
    auto* timer = new QTimer(&app);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [runner] { runner->next(); });
    timer->start();
}
