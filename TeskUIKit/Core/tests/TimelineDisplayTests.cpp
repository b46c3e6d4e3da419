/*
 * Checks how a lane follows the display mode, time or bars, of the control it holds at the moment.
 * The control keeps the mode as a raw number and publishes it by key; timelineDisplayProducer
 * listens to the held control, changes over when another is set, and turns each number into a
 * mode. Control stands for a document that can be observed, PlainControl for one that cannot, and
 * Follower records what arrives. The last two tests take the general helpers that read or write
 * through a held object which may be null.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"

namespace {

// A document's side of the mode: a stored raw value published by key.
class Control final : public TimelineLaneDisplayControl, public KeyValueObservable {
public:
    explicit Control(std::int64_t initial = 0) : display_(initial) {}
    std::int64_t timelineDisplay() const override { return display_.get(); }
    void setTimelineDisplay(std::int64_t value) override { display_.set(value); }
    void toggleTimelineDisplay() override { userDidChangeTimelineDisplay(display_.get() == 0 ? 1 : 0); }
    void userDidChangeTimelineDisplay(std::int64_t value) override { setTimelineDisplay(value); }
    std::optional<Platform::Signal<std::any>> valueProducer(std::string_view key) const override {
        if (key != TimelineDisplayKey) return std::nullopt;
        // Boxed as std::int64_t, the exact type a reader has to ask for, since std::any does not
        // convert on the way out.
        return display_.producer().map([](const std::int64_t& v) { return std::any(v); });
    }

private:
    Platform::Property<std::int64_t> display_;
};

// A control that cannot be observed by key.
class PlainControl final : public TimelineLaneDisplayControl {
public:
    // Reports bars, so a follower that fell back on reading the getter would be found out by its
    // entry.
    std::int64_t timelineDisplay() const override { return 1; }
    void setTimelineDisplay(std::int64_t) override {}
    void toggleTimelineDisplay() override {}
    void userDidChangeTimelineDisplay(std::int64_t) override {}
};

struct Follower {
    Platform::Property<std::shared_ptr<TimelineLaneDisplayControl>> control;
    std::vector<TeskTimelineDisplay> received;
    // Has to stay the last member: observing can call the closure at once, when received must
    // already exist, and on destruction it goes before the vector it writes to. The closure holds
    // this, so a Follower must not be copied or moved to another place.
    Platform::Subscription subscription =
        timelineDisplayProducer(control).observe([this](const TeskTimelineDisplay& d) { received.push_back(d); });
};

using Display = TeskTimelineDisplay;

}  // namespace

TEST(TimelineDisplay, RawValuesMakeOnlyTheTwoModes) {
    EXPECT_EQ(timelineDisplayFromRawValue(0), Display::time);
    EXPECT_EQ(timelineDisplayFromRawValue(1), Display::bars);
    for (std::int64_t raw : std::initializer_list<std::int64_t>{-1, 2, 7, INT64_MIN})
        EXPECT_FALSE(timelineDisplayFromRawValue(raw)) << raw;
    EXPECT_EQ(rawValue(TeskTimelineDisplayBars), 1);
}

TEST(TimelineDisplay, FollowsTheControlItHoldsNow) {
    Follower follower;
    EXPECT_TRUE(follower.received.empty()) << "no control, no mode";

    auto document = std::make_shared<Control>(1);
    follower.control.set(document);
    EXPECT_EQ(follower.received, (std::vector{Display::bars})) << "the current mode at once";

    document->toggleTimelineDisplay();
    document->toggleTimelineDisplay();
    EXPECT_EQ(follower.received, (std::vector{Display::bars, Display::time, Display::bars}));

    follower.control.set(nullptr);
    document->toggleTimelineDisplay();
    EXPECT_EQ(follower.received.size(), 3u) << "the former control is no longer followed";

    auto other = std::make_shared<Control>(0);
    follower.control.set(other);
    // This toggles the former control again; the one new entry is time, the mode of other when it
    // was set.
    document->toggleTimelineDisplay();
    EXPECT_EQ(follower.received, (std::vector{Display::bars, Display::time, Display::bars, Display::time}));
}

TEST(TimelineDisplay, AValueThatIsNoModeShowsTime) {
    Follower follower;
    auto document = std::make_shared<Control>(1);
    follower.control.set(document);
    // Each invalid number is passed on as time, and the second entry is not dropped for being
    // equal to the first.
    document->setTimelineDisplay(7);
    document->setTimelineDisplay(-1);
    EXPECT_EQ(follower.received, (std::vector{Display::bars, Display::time, Display::time}));
}

TEST(TimelineDisplay, AControlThatCannotBeObservedSendsNothing) {
    Follower follower;
    follower.control.set(std::make_shared<PlainControl>());
    EXPECT_TRUE(follower.received.empty());
}

TEST(TimelineDisplay, WrappedHelpersSeeTheObjectOrNone) {
    Platform::Property<std::shared_ptr<Control>> property;
    std::vector<std::optional<std::int64_t>> mapped;
    // The closure can use c unchecked, since mapWrapped sends nullopt itself while the property
    // holds null.
    auto a = mapWrapped(property, [](const std::shared_ptr<Control>& c) {
                 return c->timelineDisplay();
             }).observe([&](const std::optional<std::int64_t>& v) { mapped.push_back(v); });
    std::vector<std::optional<std::int64_t>> optional;
    auto b = flatMapWrappedOptional(property, [](const std::shared_ptr<Control>& c) {
                 return optionalValueProducer<std::int64_t>(c, TimelineDisplayKey);
             }).observe([&](const std::optional<std::int64_t>& v) { optional.push_back(v); });
    auto document = std::make_shared<Control>(1);
    property.set(document);
    property.set(nullptr);
    EXPECT_EQ(mapped, (std::vector<std::optional<std::int64_t>>{std::nullopt, 1, std::nullopt}));
    EXPECT_EQ(optional, (std::vector<std::optional<std::int64_t>>{std::nullopt, 1, std::nullopt}));

    std::vector<std::optional<double>> wrongType;
    // The number is published as std::int64_t, so asking for double yields nullopt rather than a
    // converted 1.0.
    auto c = optionalValueProducer<double>(document, TimelineDisplayKey).observe([&](const std::optional<double>& v) {
        wrongType.push_back(v);
    });
    EXPECT_EQ(wrongType, (std::vector<std::optional<double>>{std::nullopt}));
}

TEST(TimelineDisplay, BindingTargetWritesThroughTheHeldObjectOnly) {
    auto property = std::make_shared<Platform::Property<std::shared_ptr<Control>>>();
    auto target = wrappedBindingTarget<std::int64_t>(
        std::shared_ptr<const Platform::Property<std::shared_ptr<Control>>>(property),
        [](Control& control, const std::int64_t& value) { control.setTimelineDisplay(value); });
    Platform::SignalSource<std::int64_t> values;
    auto binding = target.consume(values.signal());
    values.send(1);  // nothing held: nothing happens
    auto document = std::make_shared<Control>(0);
    property->set(document);
    values.send(1);
    EXPECT_EQ(document->timelineDisplay(), 1);
    // Drops the only owner here. The target must not keep the property alive, or the 0 would still
    // reach the document.
    property.reset();
    values.send(0);
    EXPECT_EQ(document->timelineDisplay(), 1) << "the property is gone";
}
