#include "TeskTimingTrace.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include "Core/TeskDocumentController.h"
#include "Platform/NotificationCenter.h"
#include "TeskApplication.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"

namespace {

void printMilestone(const char* what) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "tesk-timing: %s %.3f\n", what,
                 std::chrono::duration<double, std::milli>(now).count());
    std::fflush(stderr);
}

bool hasPlayableDocument(TeskApplication& application) {
    const auto& controller = application.documentController();
    if (!controller) return false;
    for (const auto& document : controller->documents()) {
        const auto song = std::dynamic_pointer_cast<TeskDocument>(document);
        if (song && song->playbackController()) return true;
    }
    return false;
}

class TimingTrace : public QObject {
public:
    // Owned by the application, so that it never outlives it.
    TimingTrace(QApplication& app, TeskApplication& application) : QObject(&application), application_(application) {
        analysisFinished_ = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskMusicInformationRetrievalDidFinishProcessingNotification, nullptr,
            [](const Platform::Notification&) { printMilestone("analysis finished"); });
        app.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) return false;
        // Printed once the paint that shows the window is done.
        if (!windowShown_) {
            windowShown_ = true;
            QTimer::singleShot(0, this, [] { printMilestone("first window shown"); });
        }
        if (!documentPlayable_ && widget->objectName() == "TeskDocumentWindow" && hasPlayableDocument(application_)) {
            documentPlayable_ = true;
            QTimer::singleShot(0, this, [] { printMilestone("document playable"); });
        }
        return false;
    }

private:
    TeskApplication& application_;
    Platform::Subscription analysisFinished_;
    bool windowShown_ = false;
    bool documentPlayable_ = false;
};

}  // namespace

void installTimingTrace(QApplication& app, TeskApplication& application) {
    if (qEnvironmentVariableIsEmpty("TESK_TRACE_TIMING")) return;
    new TimingTrace(app, application);
}
