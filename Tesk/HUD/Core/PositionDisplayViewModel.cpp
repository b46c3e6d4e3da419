#include "PositionDisplayViewModel.h"

Platform::Signal<double> PositionDisplayViewModel::currentTimeProducer() const {
    return latestControl(playbackControl, [](const auto& control) { return ::currentTimeProducer(control); });
}

Platform::Signal<TeskBarBeatIndexPath> PositionDisplayViewModel::barBeatIndexProducer() const {
    return latestControl(playbackControl, [](const auto& control) { return ::barBeatIndexProducer(control); });
}

Platform::Signal<std::int64_t> PositionDisplayViewModel::timelineDisplayProducer() const {
    return latestControl(timelineDisplayControl, [](const auto& control) { return timelineDisplayValues(control); });
}

void PositionDisplayViewModel::toggleTimelineDisplay() {
    if (auto control = timelineDisplayControl.get()) control->toggleTimelineDisplay();
}
