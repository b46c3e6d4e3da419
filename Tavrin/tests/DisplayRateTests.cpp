#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Tavrin/DisplayRate.h"

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(DisplayRate, WorkRunsAtOnceOnlyWhenAFrameHasPassedSinceItLastRan) {
    const auto t0 = steady_clock::time_point(10s);
    const nanoseconds period = 16'666'667ns;
    struct Case {
        std::optional<steady_clock::time_point> lastRun;
        steady_clock::time_point now;
        nanoseconds delay;
    };
    const Case cases[] = {
        {std::nullopt, t0, 0ns},             // never ran
        {t0, t0, period},                    // just ran: the whole frame is left
        {t0, t0 + 8'333'333ns, 8'333'334ns},  // a tick at twice the screen's rate waits
        {t0, t0 + 14'000'000ns, 2'666'667ns},  // too early for the next frame
        {t0, t0 + 15'000'000ns, 0ns},          // a screen-rate tick a little early
        {t0, t0 + period, 0ns},              // a frame has passed
        {t0, t0 + 1s, 0ns},                  // long idle
        {t0 + 1s, t0, 0ns},                  // a clock that went back does not hold work
    };
    for (const Case& c : cases) EXPECT_EQ(Tavrin::delayBeforeNextDisplayFrame(c.now, c.lastRun, period), c.delay);
}

TEST(DisplayRate, AsksWithinAFrameRunTheWorkOnceAtItsEnd) {
    QWidget owner;
    int runs = 0;
    Tavrin::DisplayRateGate gate(&owner, [&] {
        ++runs;
        return true;
    });
    gate.request();
    EXPECT_EQ(runs, 1) << "the first ask runs at once";
    for (int i = 0; i < 5; ++i) gate.request();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(gate.isPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 1000)) << "the held asks run once";
    QTest::qWait(2 * int(duration_cast<milliseconds>(Tavrin::displayFramePeriod(&owner)).count()));
    EXPECT_EQ(runs, 2) << "and only once";

    gate.request();
    gate.request();
    gate.runNow();
    EXPECT_FALSE(gate.isPending()) << "running now drops what waits";
    const int afterRunNow = runs;
    QTest::qWait(2 * int(duration_cast<milliseconds>(Tavrin::displayFramePeriod(&owner)).count()));
    EXPECT_EQ(runs, afterRunNow);
}

// Work that showed no change holds nothing back: the asks between two moves of
// a slow playhead run at once; the first that shows a change holds the next.
TEST(DisplayRate, WorkThatShowedNoChangeHoldsNothingBack) {
    QWidget owner;
    int runs = 0;
    bool shows = false;
    Tavrin::DisplayRateGate gate(&owner, [&] {
        ++runs;
        return shows;
    });
    for (int i = 0; i < 5; ++i) gate.request();
    EXPECT_EQ(runs, 5);
    EXPECT_FALSE(gate.isPending());
    shows = true;
    gate.request();
    EXPECT_EQ(runs, 6);
    gate.request();
    EXPECT_EQ(runs, 6) << "held after a change shown";
    EXPECT_TRUE(gate.isPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 7; }, 1000));
}
