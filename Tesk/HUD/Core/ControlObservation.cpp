/*
 * Turns the playback roles into value streams by pairing the key to watch with the getter that
 * reads the value. A null role gives a default signal, the same one latestControl uses for an
 * empty property, so callers need no check of their own.
 */
#include "ControlObservation.h"

using TeskAudio::TeskPlaybackKey;

Platform::Signal<bool> hasActiveRegionProducer(const std::shared_ptr<TeskAudio::RegionInfo>& regionInfo) {
    if (!regionInfo) return {};
    return TeskAudio::observeValue(regionInfo, TeskPlaybackKey::hasActiveRegion,
                                   [](const TeskAudio::RegionInfo& info) { return info.hasActiveRegion(); });
}

Platform::Signal<double> currentTimeProducer(const std::shared_ptr<TeskAudio::PlaybackControl>& control) {
    if (!control) return {};
    return TeskAudio::observeValue(control, TeskPlaybackKey::currentTime,
                                   [](const TeskAudio::PlaybackControl& c) { return c.currentTime(); });
}

Platform::Signal<TeskBarBeatIndexPath> barBeatIndexProducer(const std::shared_ptr<TeskAudio::PlaybackControl>& control) {
    if (!control) return {};
    return TeskAudio::observeValue(control, TeskPlaybackKey::barBeatIndex,
                                   [](const TeskAudio::PlaybackControl& c) { return c.barBeatIndex(); });
}

Platform::Signal<std::int64_t> timelineDisplayValues(const std::shared_ptr<ObservableTimelineDisplayControl>& control) {
    if (!control) return {};
    // A stored 7 or -1 comes out as 0, so the controls that follow this stream have only two cases
    // to handle.
    return control->timelineDisplayProducer().map([](std::int64_t value) { return value == 0 || value == 1 ? value : 0; });
}
