#include "TeskTimingTrace.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <glib.h>

#include <time.h>

#include <chrono>
#include <cstdio>

#include "Core/TeskDocumentController.h"
#include "Platform/NotificationCenter.h"
#include "TeskApplication.h"
#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"

namespace {

double nowMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void printValue(const char* what, double milliseconds) {
    std::fprintf(stderr, "tesk-timing: %s %.3f\n", what, milliseconds);
    std::fflush(stderr);
}

void printMilestone(const char* what) { printValue(what, nowMilliseconds()); }

double threadCpuMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The main thread's stretches between two waits of its event loop: Qt's loop on
// GLib polls its sources once a turn, so the time from one poll's return to the
// next poll is all the work of that turn (every posted event and paint in it).
// The CPU time the thread spent in the longest tells its work from its waits for
// a core on a busy machine. Counted once a document window has painted: the
// turns that make and first draw it are the start-up's wait, not a freeze of a
// window the user sees. Only the main thread touches these.
bool documentWindowPainted = false;
struct Stretches {
    bool watching = false;
    double lastReturn = 0;
    double lastReturnCpu = 0;
    double longest = 0;
    double longestBegan = 0;
    double longestCpu = 0;
};
Stretches stretches;

gint timedPoll(GPollFD* descriptors, guint count, gint timeout) {
    if (stretches.watching && documentWindowPainted && stretches.lastReturn > 0) {
        const double length = nowMilliseconds() - stretches.lastReturn;
        if (length > stretches.longest) {
            stretches.longest = length;
            stretches.longestBegan = stretches.lastReturn;
            stretches.longestCpu = threadCpuMilliseconds() - stretches.lastReturnCpu;
        }
    }
    const gint ready = g_poll(descriptors, count, timeout);
    stretches.lastReturn = nowMilliseconds();
    stretches.lastReturnCpu = threadCpuMilliseconds();
    return ready;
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
        auto& center = Platform::NotificationCenter::defaultCenter();
        analysisFinished_ = center.addObserver(TeskMusicInformationRetrievalDidFinishProcessingNotification, nullptr,
                                               [this](const Platform::Notification&) {
                                                   printMilestone("analysis finished");
                                                   // What the views do with the last results counts too.
                                                   QTimer::singleShot(1000, this, [] { printLongestStretch(); });
                                               });
        // Another event loop than GLib's is not measured.
        const auto* dispatcher = QAbstractEventDispatcher::instance();
        const bool timesTurns = dispatcher && dispatcher->inherits("QEventDispatcherGlib");
        if (timesTurns) g_main_context_set_poll_func(g_main_context_default(), timedPoll);
        analysisBegan_ = center.addObserver(TeskMusicInformationRetrievalDidBeginProcessingNotification, nullptr,
                                            [timesTurns](const Platform::Notification&) {
                                                printMilestone("analysis began");
                                                if (timesTurns && !stretches.watching)
                                                    stretches = Stretches{true, nowMilliseconds(), threadCpuMilliseconds()};
                                            });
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
        if (!documentWindowPainted && widget->objectName() == "TeskDocumentWindow") {
            documentWindowPainted = true;
            stretches.lastReturn = 0;  // the turn that painted it is not counted
        }
        if (!documentPlayable_ && widget->objectName() == "TeskDocumentWindow" && hasPlayableDocument(application_)) {
            documentPlayable_ = true;
            QTimer::singleShot(0, this, [] { printMilestone("document playable"); });
        }
        return false;
    }

private:
    static void printLongestStretch() {
        if (!stretches.watching) return;
        stretches.watching = false;
        printValue("longest stretch began", stretches.longestBegan);
        printValue("longest stretch cpu", stretches.longestCpu);
        printValue("longest stretch", stretches.longest);
    }

    TeskApplication& application_;
    Platform::Subscription analysisBegan_;
    Platform::Subscription analysisFinished_;
    bool windowShown_ = false;
    bool documentPlayable_ = false;
};

}  // namespace

void installTimingTrace(QApplication& app, TeskApplication& application) {
    if (qEnvironmentVariableIsEmpty("TESK_TRACE_TIMING")) return;
    new TimingTrace(app, application);
}
