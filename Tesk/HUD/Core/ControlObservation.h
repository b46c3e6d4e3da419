#pragma once

// How the display's controls follow the document's roles. Each control keeps
// the roles it needs in an optional property; a value stream of a role is
// followed for the newest role only (values of a replaced role never arrive
// after those of its successor), and while the property is empty nothing is
// sent, so a control keeps showing the last value it had. An action whose
// state is an optional role is enabled exactly while the role is present.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Platform/Property.h"
#include "Platform/Signal.h"
#include "Tesk/App/Core/ObservationStreams.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

// A signal that sends one value when observed.
template <typename T>
Platform::Signal<T> just(T value) {
    return Platform::Signal<T>([value](typename Platform::Signal<T>::Observer observer) {
        observer(value);
        return Platform::Subscription();
    });
}

// Follows `makeStream(role)` for the property's latest role; nothing while empty.
template <typename Role, typename MakeStream>
auto latestControl(const Platform::Property<std::shared_ptr<Role>>& property, MakeStream makeStream)
    -> std::invoke_result_t<MakeStream&, const std::shared_ptr<Role>&> {
    using Stream = std::invoke_result_t<MakeStream&, const std::shared_ptr<Role>&>;
    return property.producer().flatMapLatest([makeStream](const std::shared_ptr<Role>& role) mutable {
        return role ? makeStream(role) : Stream();
    });
}

// Enabled while a role is present.
template <typename Role>
Platform::Signal<bool> presence(const Platform::Property<std::shared_ptr<Role>>& property) {
    return property.producer().map([](const std::shared_ptr<Role>& role) { return ObservedValue::isPresent(role); });
}

// The document's time-or-bars setting as the display reads and toggles it:
// 0 time, 1 bars and beats.
class ObservableTimelineDisplayControl {
public:
    virtual ~ObservableTimelineDisplayControl() = default;
    virtual Platform::Signal<std::int64_t> timelineDisplayProducer() const = 0;
    virtual void toggleTimelineDisplay() = 0;
};

// Key streams of the playback roles, each sending the current value at once.
Platform::Signal<bool> hasActiveRegionProducer(const std::shared_ptr<TeskAudio::RegionInfo>& regionInfo);
Platform::Signal<double> currentTimeProducer(const std::shared_ptr<TeskAudio::PlaybackControl>& control);
Platform::Signal<TeskBarBeatIndexPath> barBeatIndexProducer(const std::shared_ptr<TeskAudio::PlaybackControl>& control);
// 0 or 1 as they are; any other value reads as 0 (time).
Platform::Signal<std::int64_t> timelineDisplayValues(const std::shared_ptr<ObservableTimelineDisplayControl>& control);
