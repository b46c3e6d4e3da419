/*
 * Checks that a settings controller and the engine it wraps agree: the controller takes its
 * starting values from the engine, and setting a property or loading JSON writes through to it.
 * The tests that change settings read the engine back through its C functions, so the controller's
 * own copy is not taken as proof. Where time matters it comes from a test clock, so the spectrum
 * stream fires when a test advances that clock. Engines have shared owners, and a raw pointer
 * taken from one is valid only while an owner remains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "TeskAudio/PlaybackController/MirethSettingsController.h"

using namespace TeskAudio;

namespace {

// The deleter travels with the pointer, so MirethDestroy runs when the last owner lets go, whether
// that is a test or a controller.
std::shared_ptr<MirethInstance> makeEngine(int rate = 44100) {
    return std::shared_ptr<MirethInstance>(MirethCreate(rate, 2, 8192), MirethDestroy);
}

// Members are initialised in declaration order, so the clock and the engine must stay above the
// controller that is built from them.
struct Fixture {
    std::shared_ptr<Platform::TestClock> clock = Platform::TestClock::make();
    std::shared_ptr<MirethInstance> engine = makeEngine();
    std::shared_ptr<MirethSettingsController> controller =
        std::make_shared<MirethSettingsController>(engine, Platform::Scheduler{clock, Platform::immediateExecutor()});
};

// One second of a 1 kHz tone on the left only, through the engine.
void play(MirethInstance* engine) {
    std::vector<float> left(44100), right(44100, 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 44100));
    // The block size divides the signal exactly: 44100 / 441 = 100 blocks, the last one starting
    // at 43659. A size that left a remainder would make the last block run past the end of the
    // vectors.
    for (std::size_t at = 0; at < left.size(); at += 441) {
        // The same pointers serve as input and output, so the engine works in place and overwrites
        // the tone as it goes.
        float* channels[2] = {left.data() + at, right.data() + at};
        MirethProcess(engine, channels, 441, channels, 441);
    }
}

}  // namespace

TEST(MirethSettingsController, StartsFromTheEnginesValues) {
    auto engine = makeEngine();
    MirethSetBypass(engine.get(), 1);
    MirethSetMute(engine.get(), 1);
    MirethSetPan(engine.get(), -0.75f);
    MirethSetPanWidth(engine.get(), 0.5f);
    MirethSetStartFrequencyHz(engine.get(), 90.0f);
    MirethSetEndFrequencyHz(engine.get(), 900.0f);
    // The engine must hold its unusual values before this line, because construction is the moment
    // at which the controller picks them up. No scheduler is passed, as nothing in this test waits
    // for time to pass.
    MirethSettingsController controller(engine);
    EXPECT_TRUE(controller.bypass().get());
    EXPECT_TRUE(controller.mute().get());
    EXPECT_EQ(controller.pan().get(), -0.75f);
    EXPECT_EQ(controller.panWidth().get(), 0.5f);
    EXPECT_EQ(controller.startFrequency().get(), 90.0f);
    EXPECT_EQ(controller.endFrequency().get(), 900.0f);
    EXPECT_EQ(controller.mireth(), engine.get());
    // Binding wrote the same values back.
    EXPECT_EQ(MirethPan(engine.get()), -0.75f);
    EXPECT_EQ(MirethGetBypass(engine.get()), 1);
}

TEST(MirethSettingsController, EverySetReachesTheEngine) {
    Fixture f;
    MirethInstance* engine = f.engine.get();
    f.controller->bypass().set(true);
    EXPECT_EQ(MirethGetBypass(engine), 1);
    f.controller->bypass().set(false);
    EXPECT_EQ(MirethGetBypass(engine), 0);
    f.controller->mute().set(true);
    EXPECT_EQ(MirethGetMute(engine), 1);
    f.controller->pan().set(0.4f);
    EXPECT_EQ(MirethPan(engine), 0.4f);
    f.controller->panWidth().set(0.9f);
    EXPECT_EQ(MirethPanWidth(engine), 0.9f);
    f.controller->startFrequency().set(250.0f);
    EXPECT_EQ(MirethGetStartFrequencyHz(engine), 250.0f);
    f.controller->endFrequency().set(2500.0f);
    EXPECT_EQ(MirethGetEndFrequencyHz(engine), 2500.0f);

    // Out of range: the engine keeps its range, and what is saved is clamped too.
    f.controller->pan().set(4.0f);
    EXPECT_EQ(MirethPan(engine), 1.0f);
    f.controller->endFrequency().set(std::nanf(""));
    // The NaN does not reach the engine, which stays at the 2500 set above, while the settings
    // read below give 20000 for it. After a NaN the two sides therefore hold different values.
    EXPECT_EQ(MirethGetEndFrequencyHz(engine), 2500.0f);
    const MirethSettings saved = f.controller->settings();
    EXPECT_EQ(saved.pan, 1.0);
    EXPECT_EQ(saved.endFrequency, 20000.0);
    // JSON has no way to write a NaN, so success here means that a number was written in its
    // place.
    EXPECT_TRUE(f.controller->JSONSettingsData());
}

TEST(MirethSettingsController, LoadsCheckedSettingsAndIgnoresBrokenOnes) {
    struct Case {
        std::string name;
        std::string json;
        MirethSettings expected;
    };
    // What a new controller holds: the engine's state after creation.
    const MirethSettings untouched{false, false, 0.0, 0.25, 20.0, 20000.0};
    // Loading is all or nothing: a missing key or one wrong type leaves even the good values
    // unused, which shows because those documents ask for bypass and mute while the untouched
    // state has both off. Out of range numbers are repaired instead: pan -3 becomes -1, width 2
    // becomes 1, and the band 5000 to 1 comes out as 20 to 5000, put in rising order with 1 raised
    // to 20.
    const std::vector<Case> cases = {
        {"valid", R"({"bypass":false,"mute":true,"pan":-0.5,"width":0.375,"startFrequency":100,"endFrequency":1000})",
         {false, true, -0.5, 0.375, 100, 1000}},
        {"out of range", R"({"bypass":true,"mute":false,"pan":-3,"width":2,"startFrequency":5000,"endFrequency":1})",
         {true, false, -1, 1, 20, 5000}},
        {"five keys", R"({"bypass":true,"mute":true,"pan":0.5,"width":0.4,"startFrequency":100})", untouched},
        {"a wrong type", R"({"bypass":true,"mute":true,"pan":"0.5","width":0.4,"startFrequency":100,"endFrequency":1000})",
         untouched},
        {"not JSON", "mireth", untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.controller->loadSettingsFromJSONData(c.json);
        EXPECT_EQ(f.controller->settings(), c.expected);
        EXPECT_EQ(MirethGetBypass(f.engine.get()) != 0, c.expected.bypass);
        EXPECT_EQ(MirethGetMute(f.engine.get()) != 0, c.expected.mute);
        // The settings hold doubles and the engine returns floats, so the expected value is
        // narrowed before an exact comparison.
        EXPECT_EQ(MirethPan(f.engine.get()), float(c.expected.pan));
        EXPECT_EQ(MirethPanWidth(f.engine.get()), float(c.expected.width));
        EXPECT_EQ(MirethGetStartFrequencyHz(f.engine.get()), float(c.expected.startFrequency));
        EXPECT_EQ(MirethGetEndFrequencyHz(f.engine.get()), float(c.expected.endFrequency));
    }
}

TEST(MirethSettingsController, SavedSettingsLoadBackIntoAnotherController) {
    Fixture first;
    first.controller->bypass().set(false);
    first.controller->mute().set(true);
    // Values such as 0.3 have no exact binary form, so the exact comparisons at the end fail if
    // the document is written with too few digits to restore the same float.
    first.controller->pan().set(0.3f);
    first.controller->panWidth().set(0.15f);
    first.controller->startFrequency().set(123.4f);
    first.controller->endFrequency().set(5678.9f);
    const auto data = first.controller->JSONSettingsData();
    ASSERT_TRUE(data);

    Fixture second;
    // This takes the byte overload of the load function, where the test above passes a string.
    const std::vector<std::uint8_t> bytes(data->begin(), data->end());
    second.controller->loadSettingsFromJSONData(std::span<const std::uint8_t>(bytes));
    EXPECT_FALSE(second.controller->bypass().get());
    EXPECT_TRUE(second.controller->mute().get());
    EXPECT_EQ(second.controller->pan().get(), 0.3f);
    EXPECT_EQ(second.controller->panWidth().get(), 0.15f);
    EXPECT_EQ(second.controller->startFrequency().get(), 123.4f);
    EXPECT_EQ(second.controller->endFrequency().get(), 5678.9f);
}

TEST(MirethSettingsController, SpectrumStreamRefillsOneSpectrumWhileObserved) {
    Fixture f;
    f.controller->bypass().set(true);  // the spectrum shows the input
    std::vector<std::shared_ptr<TeskSpectrumData>> received;
    auto subscription = f.controller->spectrumDataSignalProducer().observe(
        [&](const std::shared_ptr<TeskSpectrumData>& spectrum) { received.push_back(spectrum); });
    // The period is 67 ms: nothing arrives at 66, and one more millisecond brings the first
    // spectrum.
    f.clock->advance(std::chrono::milliseconds(66));
    EXPECT_TRUE(received.empty());
    f.clock->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(received.size(), 1u);
    // The music plays while the display is open.
    play(f.engine.get());
    // Nine more periods on top of the first delivery make ten.
    f.clock->advance(std::chrono::milliseconds(67 * 9));
    ASSERT_EQ(received.size(), 10u);
    // These are pointers, so equality means that one object was refilled ten times. The first
    // element therefore shows the tone too, although it was delivered before the tone was played.
    EXPECT_EQ(received.front(), received.back());
    const auto& spectrum = *received.front();
    EXPECT_EQ(spectrum.length(), 2048u);
    EXPECT_EQ(spectrum.sampleRate(), 44100u);
    // The left tone is there, the right channel is silent.
    const std::size_t bin = std::size_t(std::lround(1000.0 * 4096 / 44100));
    EXPECT_GT(spectrum.leftData()[bin], 100.0f);
    EXPECT_LT(spectrum.rightData()[bin], 1e-3f);

    subscription.cancel();
    // A second holds 14 full periods, so a subscription that survived the cancel would add to the
    // count.
    f.clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(received.size(), 10u);

    // A stream still observed when its controller goes ends at its next firing.
    auto orphan = f.controller->spectrumDataSignalProducer().observe(
        [&](const std::shared_ptr<TeskSpectrumData>& spectrum) { received.push_back(spectrum); });
    // This drops the fixture's ownership while orphan is still subscribed. The firing that is
    // already scheduled must deliver nothing and schedule no successor, hence the count of 0
    // below.
    f.controller.reset();
    f.clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(received.size(), 10u);
    EXPECT_EQ(f.clock->scheduledCount(), 0u);
}

TEST(MirethSettingsController, ReadsThePowerSpreadAndKeepsItsEngine) {
    auto clock = Platform::TestClock::make();
    auto engine = makeEngine();
    MirethInstance* raw = engine.get();
    MirethSettingsController controller(engine, Platform::Scheduler{clock, Platform::immediateExecutor()});
    engine.reset();  // the controller keeps it
    // The raw pointer still works here because the controller now owns the engine.
    play(raw);
    const MirethPannedPowerSpread spread = controller.powerSpread();
    ASSERT_EQ(spread.length(), 128);
    EXPECT_NEAR(spread.values()[0], 1.0f, 1e-3f);  // the tone is hard left
    // This compares the contents of two separate readings. No audio is processed between them, so
    // they must match.
    EXPECT_EQ(controller.powerSpread(), spread);    // a new reading of the same state
}
