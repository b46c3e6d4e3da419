/*
 * Compares each drop-out count with the last one reported and writes a line once it has grown and
 * the interval has passed.
 */
#include "TeskAudio/AudioEngine/DropOutReporter.h"

#include <cstring>

#include <fmt/format.h>

namespace TeskAudio {

DropOutReporter::DropOutReporter(std::uint64_t baseline, std::chrono::nanoseconds interval)
    : interval_(interval), baseline_(baseline), reported_(baseline) {}

std::vector<DropOutReporter::Line> DropOutReporter::update(std::uint64_t dropOuts, std::optional<int> realtimeResult,
                                                           Instant now) {
    std::vector<Line> lines;
    // An unknown result leaves the flag unset, so the line can still come with a later update.
    if (realtimeResult && !realtimeTold_) {
        realtimeTold_ = true;
        if (*realtimeResult == 0) {
            lines.push_back({false, "The audio render thread runs with real-time scheduling."});
        } else {
            lines.push_back({true, fmt::format("The audio render thread runs at normal priority: real-time "
                                               "scheduling is not allowed ({}). Playback may drop out on a busy system.",
                                               std::strerror(*realtimeResult))});
        }
    }
    // Also keeps the unsigned subtraction below from wrapping when the count is lower than the one
    // reported.
    if (dropOuts <= reported_) return lines;
    // `reported_` is left alone, so held-back drop-outs join the next line. With a 10 s interval,
    // 3 told at 0 s, 5 read at 4 s and 6 at 10 s give a second line saying 3.
    if (lastLine_ && now - *lastLine_ < interval_) return lines;
    const std::uint64_t fresh = dropOuts - reported_;
    lines.push_back({true, fmt::format("Audio dropped out: {} late or missed render callback{} ({} since playing began).",
                                       fresh, fresh == 1 ? "" : "s", dropOuts - baseline_)});
    reported_ = dropOuts;
    lastLine_ = now;
    return lines;
}

}  // namespace TeskAudio
