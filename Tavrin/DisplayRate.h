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
// (zero) when a display frame has passed since, or all but an eighth of one,
// else after what is left of that frame. Work that never ran runs at once.
std::chrono::nanoseconds delayBeforeNextDisplayFrame(std::chrono::steady_clock::time_point now,
                                                     std::optional<std::chrono::steady_clock::time_point> lastRun,
                                                     std::chrono::nanoseconds period);

// Holds work asked for more often than the screen shows frames (a playhead
// moved about a hundred times a second) to one change shown a display frame:
// an ask runs the work at once when a frame has passed since it last showed a
// change; asks within the frame run it once at the frame's end, with what is
// latest then. The work answers whether it showed a change: one that showed
// none (a playhead that moves a point every few asks) holds nothing back, so
// that the asks between two moves do not each wait for a timer.
class DisplayRateGate {
public:
    DisplayRateGate(QWidget* owner, std::function<bool()> work);

    void request();
    // Runs the work now, whatever the rate (a seek, a resize), and drops what waits.
    void runNow();
    bool isPending() const { return timer_.isActive(); }

private:
    void run();

    QWidget* owner_;
    std::function<bool()> work_;
    QTimer timer_;
    std::optional<std::chrono::steady_clock::time_point> lastShown_;
};

}  // namespace Tavrin
