#include "TeskSongStructure/Core/Observation.h"

#include <algorithm>
#include <utility>

namespace TeskSongStructure {

namespace detail {
struct TrackingState {
    std::function<void()> onChange;
    bool fired = false;
};

struct Recording {
    std::vector<std::pair<const ObservationRegistrar*, int>> reads;
};
thread_local Recording* currentRecording = nullptr;
}  // namespace detail

void ObservationRegistrar::access(int field) const {
    if (detail::currentRecording) detail::currentRecording->reads.emplace_back(this, field);
}

void ObservationRegistrar::willSet(int field) {
    std::vector<std::shared_ptr<detail::TrackingState>> due;
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.tracking->fired) return true;
        if (e.field != field) return false;
        due.push_back(e.tracking);
        return true;
    });
    for (auto& tracking : due) {
        if (tracking->fired) continue;
        tracking->fired = true;
        auto onChange = std::move(tracking->onChange);
        tracking->onChange = nullptr;
        if (onChange) onChange();
    }
}

void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange) {
    detail::Recording recording;
    detail::Recording* outer = std::exchange(detail::currentRecording, &recording);
    try {
        apply();
    } catch (...) {
        detail::currentRecording = outer;
        throw;
    }
    detail::currentRecording = outer;
    // Reads of a nested tracking are its own: an enclosing one does not see them.
    if (recording.reads.empty()) return;
    auto tracking = std::make_shared<detail::TrackingState>();
    tracking->onChange = std::move(onChange);
    // Each field once, however often the body read it. The tracking is new,
    // so no registrar knows it yet: nothing to look up, which kept a model
    // read by thousands of views (a bar each) from costing their square.
    auto& reads = recording.reads;
    const auto before = [](const auto& a, const auto& b) {
        if (a.first != b.first) return std::less<const ObservationRegistrar*>()(a.first, b.first);
        return a.second < b.second;
    };
    std::sort(reads.begin(), reads.end(), before);
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    for (const auto& [registrar, field] : reads) {
        auto& entries = registrar->entries_;
        // Trackings that fired elsewhere go whenever the list has doubled, so
        // that a field that never changes does not gather them.
        if (entries.size() >= registrar->purgeAt_) {
            std::erase_if(entries, [](const ObservationRegistrar::Entry& e) { return e.tracking->fired; });
            registrar->purgeAt_ = std::max<std::size_t>(16, 2 * entries.size());
        }
        entries.push_back({field, tracking});
    }
}

void withoutObservationTracking(const std::function<void()>& body) {
    detail::Recording* outer = std::exchange(detail::currentRecording, nullptr);
    try {
        body();
    } catch (...) {
        detail::currentRecording = outer;
        throw;
    }
    detail::currentRecording = outer;
}

}  // namespace TeskSongStructure
