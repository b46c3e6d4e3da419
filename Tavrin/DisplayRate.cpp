#include "Tavrin/DisplayRate.h"

#include <QScreen>

#include <algorithm>
#include <cmath>

namespace Tavrin {

std::chrono::nanoseconds displayFramePeriod(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    double rate = screen ? screen->refreshRate() : 0;
    if (!std::isfinite(rate) || rate < 1) rate = 60;
    return std::chrono::nanoseconds(std::llround(1e9 / rate));
}

std::chrono::nanoseconds delayBeforeNextDisplayFrame(std::chrono::steady_clock::time_point now,
                                                     std::optional<std::chrono::steady_clock::time_point> lastRun,
                                                     std::chrono::nanoseconds period) {
    if (!lastRun || now < *lastRun) return std::chrono::nanoseconds(0);
    const auto since = now - *lastRun;
    // A tick of a timer at the screen's own rate comes a little early as often
    // as late: held, it would wait for a timer of its own for a millisecond.
    if (since >= period - period / 8) return std::chrono::nanoseconds(0);
    return period - since;
}

DisplayRateGate::DisplayRateGate(QWidget* owner, std::function<bool()> work)
    : owner_(owner), work_(std::move(work)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, owner_, [this] { run(); });
}

void DisplayRateGate::request() {
    if (timer_.isActive()) return;
    const auto now = std::chrono::steady_clock::now();
    const auto delay = delayBeforeNextDisplayFrame(now, lastShown_, displayFramePeriod(owner_));
    if (delay.count() == 0) {
        run();
        return;
    }
    // Rounded up: a timer that fires early would only wait again.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
    timer_.start(int(std::max<std::int64_t>(1, milliseconds.count())));
}

void DisplayRateGate::runNow() {
    timer_.stop();
    run();
}

void DisplayRateGate::run() {
    // Stamped before the work, so that an ask the work itself brings about is
    // held; taken back when the work showed nothing.
    const auto before = lastShown_;
    const auto now = std::chrono::steady_clock::now();
    lastShown_ = now;
    if (!work_() && lastShown_ == now) lastShown_ = before;
}

}  // namespace Tavrin
