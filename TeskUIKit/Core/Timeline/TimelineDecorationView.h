#pragma once

// The decoration kinds of the timeline's collection view: one, the content
// background that covers the lane beyond either end of the song.

#include <optional>
#include <string_view>

class TimelineDecorationView {
public:
    enum Case { contentBackground };

    constexpr TimelineDecorationView(Case value) : value_(value) {}
    static std::optional<TimelineDecorationView> fromRawValue(std::string_view rawValue) {
        if (rawValue == "contentBackground") return TimelineDecorationView(contentBackground);
        return std::nullopt;
    }
    constexpr std::string_view rawValue() const { return "contentBackground"; }
    constexpr Case value() const { return value_; }
    friend constexpr bool operator==(TimelineDecorationView, TimelineDecorationView) = default;
    friend constexpr auto operator<=>(TimelineDecorationView a, TimelineDecorationView b) {
        return a.value_ <=> b.value_;
    }

private:
    Case value_;
};
