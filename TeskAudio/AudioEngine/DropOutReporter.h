#pragma once

// Turns the device's drop-out count, read now and then away from the render
// thread (which must not log), into log lines at a limited rate: the first
// drop-out at once, later ones at most once an interval, each line with how
// many came since the last one and in all. Whether the render thread got the
// real-time scheduling it asked for is told once, when it is known.
//
// A value; the owner's thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TeskAudio {

class DropOutReporter {
public:
    using Instant = std::chrono::nanoseconds;
    static constexpr std::chrono::seconds kDefaultInterval{10};

    // Counts below `baseline` (the device's count when playing began) are not reported.
    explicit DropOutReporter(std::uint64_t baseline = 0, std::chrono::nanoseconds interval = kDefaultInterval);

    struct Line {
        bool warning = false;  // a drop-out, or no real-time scheduling; else information
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The lines to log for what was read at `now`: the device's drop-out count
    // and its render thread's real-time request (0 granted, else the error
    // number; none while unknown).
    std::vector<Line> update(std::uint64_t dropOuts, std::optional<int> realtimeResult, Instant now);

private:
    std::chrono::nanoseconds interval_;
    std::uint64_t baseline_;
    std::uint64_t reported_;
    std::optional<Instant> lastLine_;
    bool realtimeTold_ = false;
};

}  // namespace TeskAudio
