#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace Tavrin {

// The screen's frame period: 1 / its refresh rate, 60 Hz where it tells none.
std::chrono::nanoseconds displayFramePeriod(const QWidget* widget);

// When work asked for at `now` may run, given when it last ran: at once
// (zero) when a display frame has passed since, else after what is left of
// that frame. Work that never ran runs at once.
std::chrono::nanoseconds delayBeforeNextDisplayFrame(std::chrono::steady_clock::time_point now,
                                                     std::optional<std::chrono::steady_clock::time_point> lastRun,
                                                     std::chrono::nanoseconds period);

// Holds work asked for more often than the screen shows frames (a playhead
// moved 120 times a second) to one run a display frame: an ask runs the work
// at once when a frame has passed since it last ran; asks within the frame run
// it once at the frame's end, with what is latest then.
class DisplayRateGate {
public:
    DisplayRateGate(QWidget* owner, std::function<void()> work);

    void request();
    // Runs the work now, whatever the rate (a seek, a resize), and drops what waits.
    void runNow();
    bool isPending() const { return timer_.isActive(); }

private:
    void run();

    QWidget* owner_;
    std::function<void()> work_;
    QTimer timer_;
    std::optional<std::chrono::steady_clock::time_point> lastRun_;
};

}  // namespace Tavrin
