/*
 * Turns the integer a control publishes by key into a timeline mode: each std::any is unpacked to
 * 64 bits, then matched to a case, and a failure at either step ends as time.
 */
#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"

#include <cstdint>

std::optional<TeskTimelineDisplay> timelineDisplayFromRawValue(std::int64_t rawValue) {
    if (rawValue == 0) return TeskTimelineDisplay::time;
    if (rawValue == 1) return TeskTimelineDisplay::bars;
    return std::nullopt;
}

std::optional<std::int64_t> integerValue(const std::any& value) {
    // The pointer form of any_cast matches the exact stored type and gives null otherwise, so each
    // width needs its own test; a bool or double falls through to none.
    if (auto v = std::any_cast<std::int64_t>(&value)) return *v;
    if (auto v = std::any_cast<std::int32_t>(&value)) return *v;
    if (auto v = std::any_cast<std::int16_t>(&value)) return *v;
    if (auto v = std::any_cast<std::int8_t>(&value)) return *v;
    if (auto v = std::any_cast<long long>(&value)) return std::int64_t(*v);
    if (auto v = std::any_cast<std::uint32_t>(&value)) return std::int64_t(*v);
    if (auto v = std::any_cast<std::uint16_t>(&value)) return *v;
    if (auto v = std::any_cast<std::uint8_t>(&value)) return *v;
    if (auto v = std::any_cast<std::uint64_t>(&value)) {
        // Larger values would turn negative in the cast below.
        if (*v > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(*v);
    }
    return std::nullopt;
}

Platform::Signal<TeskTimelineDisplay> timelineDisplayProducer(
    const Platform::Property<std::shared_ptr<TimelineLaneDisplayControl>>& timelineDisplayControlProperty) {
    return flatMapWrapped(timelineDisplayControlProperty, [](const std::shared_ptr<TimelineLaneDisplayControl>& control) {
        // A stored 7 unpacks as 7, matches no case and is sent as time.
        return rawValueProducer<TeskTimelineDisplay>(control, TimelineDisplayKey, TeskTimelineDisplay::time,
                                                     timelineDisplayFromRawValue);
    });
}
