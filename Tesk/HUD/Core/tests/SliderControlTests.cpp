/*
 * Checks the slider models for speed, transposition and pitch, then the geometry of the slider
 * itself. A model works in positions from 0 to 1 and converts them to and from the unit of its
 * setting. A drag goes through `snappedValue` and then `valueDidChange`, which writes to the
 * playback controller, and the controller's changes come back through `changes()`. The static
 * conversions and texts are tested without a controller, while the steps, the change signals and
 * the rendered sound use a real one over a generated song, driven by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HUDTestSupport.h"
#include "Platform/Dispatch.h"
#include "SliderControlModels.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

using HUDTests::Song;

TEST(SliderControls, SpeedPositionsBothWays) {
    struct Case {
        double position, speed;
    };
    // The track: 25..100 % over the left three quarters, 100..150 % over the rest.
    for (auto c : {Case{0, 0.25}, Case{0.25, 0.5}, Case{0.5, 0.75}, Case{0.75, 1.0}, Case{0.875, 1.25}, Case{1.0, 1.5}}) {
        EXPECT_DOUBLE_EQ(SpeedControlModel::speedForPosition(c.position), c.speed) << c.position;
        EXPECT_DOUBLE_EQ(SpeedControlModel::positionForSpeed(c.speed), c.position) << c.speed;
    }
    // Speeds outside the track stop at its ends. NaN needs a case of its own, because it compares
    // false with both limits; it goes to the low end.
    EXPECT_DOUBLE_EQ(SpeedControlModel::positionForSpeed(3.0), 1.0);
    EXPECT_DOUBLE_EQ(SpeedControlModel::positionForSpeed(0.1), 0.0);
    EXPECT_DOUBLE_EQ(SpeedControlModel::positionForSpeed(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(SpeedControlModel::speedForPosition(std::nan("")), 0.25);
}

TEST(SliderControls, SpeedSnapsAtHalfThreeQuartersAndNormal) {
    struct Case {
        double speed, snapped;
    };
    // The snap reaches two percent to each side, limits included: 0.48 and 0.52 become 0.5, while
    // 0.479 and 0.53 stay as they are. 1.25 has no snap.
    for (auto c : {Case{0.479, 0.479}, Case{0.48, 0.5}, Case{0.49, 0.5}, Case{0.51, 0.5}, Case{0.52, 0.5}, Case{0.53, 0.53},
                   Case{0.73, 0.75}, Case{0.77, 0.75}, Case{0.78, 0.78}, Case{0.98, 1.0}, Case{1.02, 1.0}, Case{1.03, 1.03},
                   Case{1.25, 1.25}}) {
        EXPECT_DOUBLE_EQ(SpeedControlModel::snappedSpeed(c.speed), c.snapped) << c.speed;
    }
    SpeedControlModel model;
    // Through positions, as a drag sees them: 49..51 % all land on exactly 50 %.
    for (double percent = 49; percent <= 51; percent += 0.5)
        EXPECT_DOUBLE_EQ(SpeedControlModel::speedForPosition(model.snappedValue(SpeedControlModel::positionForSpeed(percent / 100))),
                         0.5)
            << percent;
    // Position 0.229 is speed 0.479, just outside the snap, so it must come back unchanged apart
    // from rounding in the two conversions.
    EXPECT_NEAR(SpeedControlModel::speedForPosition(model.snappedValue(0.229)), 0.479, 1e-12);
}

TEST(SliderControls, TransposeAndPitchTables) {
    struct TCase {
        double position;
        std::int64_t interval;
    };
    // The interval is (position - 0.5) × 24, rounded: 0.52 gives 0.48 and so 0, while 0.53 gives
    // 0.72 and so 1. Positions off the track stop at -12 and 12.
    for (auto c : {TCase{0, -12}, TCase{0.25, -6}, TCase{0.5, 0}, TCase{0.52, 0}, TCase{0.53, 1}, TCase{0.75, 6}, TCase{1, 12},
                   TCase{1.3, 12}, TCase{-0.2, -12}})
        EXPECT_EQ(TransposeControlModel::intervalForPosition(c.position), c.interval) << c.position;
    TransposeControlModel transpose;
    // Between the primary tick and the fourth: +3.
    EXPECT_DOUBLE_EQ(transpose.snappedValue(0.625), TransposeControlModel::positionForInterval(3));

    struct PCase {
        double position, cents;
    };
    // Cents are (position - 0.5) × 200, rounded: 0.5024 gives 0.48 and so 0, and 0.5026 gives 0.52
    // and so 1.
    for (auto c : {PCase{0.75, 50}, PCase{0.25, -50}, PCase{1, 100}, PCase{0, -100}, PCase{0.5, 0}, PCase{0.5024, 0},
                   PCase{0.5026, 1}})
        EXPECT_DOUBLE_EQ(PitchControlModel::centsForPosition(c.position), c.cents) << c.position;
    PitchControlModel pitch;
    EXPECT_DOUBLE_EQ(pitch.snappedValue(0.5024), 0.5);
    // 0.7512 is 50.24 cents, which rounds to 50 and so goes back to exactly 0.75.
    EXPECT_DOUBLE_EQ(pitch.snappedValue(0.7512), 0.75);
}

TEST(SliderControls, TextsWithoutAControl) {
    // A model must answer before a controller is attached. The knob then rests at the neutral
    // place, 0.75 for speed and 0.5 for the other two, and the texts are built from zeros and
    // placeholders.
    SpeedControlModel speed;
    EXPECT_DOUBLE_EQ(speed.value(), 0.75);
    EXPECT_EQ(speed.calloutText(), "0%");
    EXPECT_EQ(speed.valueLabelValue(), "0");
    speed.valueDidChange(0.2);  // nothing to write to, nothing breaks
    TransposeControlModel transpose;
    EXPECT_DOUBLE_EQ(transpose.value(), 0.5);
    EXPECT_EQ(transpose.calloutText(), "+0");
    EXPECT_EQ(transpose.valueLabelValue(), "");
    EXPECT_EQ(*transpose.accessibilityValue(), "+0, key of key");
    PitchControlModel pitch;
    EXPECT_EQ(pitch.calloutText(), "+0");
    EXPECT_EQ(pitch.valueLabelValue(), "+0 cents");
    EXPECT_EQ(*pitch.accessibilityValue(), "+0 cents");
    // Rules that hold for all three models: at least two ticks, one for each end of the slot, and
    // a primary tick that is one of them.
    for (const SliderControlModel* m : std::initializer_list<const SliderControlModel*>{&speed, &transpose, &pitch}) {
        EXPECT_GE(m->numberOfTicks(), 2);
        EXPECT_LT(m->primaryTickIndex(), m->numberOfTicks());
    }
}

TEST(SliderControls, StepsRoundFirstAndStopAtTheEnds) {
    Song song("slider-steps");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    SpeedControlModel speed;
    speed.playbackControl.set(controller);
    struct Case {
        double from;
        double up, down;
    };
    // Whole percents after a step; ties to even.
    for (auto c : {Case{0.874, 0.88, 0.86}, Case{0.875, 0.89, 0.87}, Case{0.996, 1.01, 0.99}, Case{1.5, 1.5, 1.49},
                   Case{0.25, 0.26, 0.25}}) {
        // The speed is rounded to a whole percent before the step. 0.874 rounds to 87 and steps to
        // 88 or 86; 0.875 is a tie, goes to the even 88 and steps to 89 or 87. At 1.5 and 0.25 the
        // outward step stays put.
        controller->setPlaybackSpeed(c.from);
        EXPECT_NEAR(SpeedControlModel::speedForPosition(*speed.incrementedValue()), c.up, 1e-9) << c.from;
        EXPECT_NEAR(SpeedControlModel::speedForPosition(*speed.decrementedValue()), c.down, 1e-9) << c.from;
    }
    controller->setPlaybackSpeed(1.01);
    // Above normal speed one percent takes half as much track: 0.75 + 0.01 / 2 = 0.755.
    EXPECT_NEAR(speed.value(), 0.755, 1e-12);

    PitchControlModel pitch;
    pitch.pitchAdjustmentControl.set(controller);
    struct PCase {
        double from, up;
        const char* label;
        const char* callout;
    };
    // Steps round to whole cents with ties to even: 2.5 goes to 2 and then 3, 3.5 to 4 and then 5,
    // -12.5 to -12 and then -11. The labels show the unrounded setting, so a fraction set
    // elsewhere stays visible.
    for (auto c : {PCase{2.5, 3, "+2.5 cents", "+2.5"}, PCase{3.5, 5, "+3.5 cents", "+3.5"},
                   PCase{-12.5, -11, "-12.5 cents", "-12.5"}, PCase{100, 100, "+100 cents", "+100"}}) {
        controller->setPitchAdjustment(c.from);
        EXPECT_DOUBLE_EQ(PitchControlModel::centsForPosition(*pitch.incrementedValue()), c.up) << c.from;
        EXPECT_EQ(pitch.valueLabelValue(), c.label);
        EXPECT_EQ(pitch.calloutText(), c.callout);
    }
    controller->setPitchAdjustment(-100);
    EXPECT_DOUBLE_EQ(PitchControlModel::centsForPosition(*pitch.decrementedValue()), -100);

    TransposeControlModel transpose;
    transpose.transpositionControl.set(controller);
    // The model writes straight through to the controller: (0.625 - 0.5) × 24 = 3.
    transpose.valueDidChange(0.625);
    EXPECT_EQ(controller->transpositionInterval(), 3);
    EXPECT_EQ(transpose.calloutText(), "+3");
    controller->setTranspositionInterval(12);
    // Already at the top interval, so the step up returns the end of the track and not a position
    // beyond it.
    EXPECT_DOUBLE_EQ(*transpose.incrementedValue(), 1.0);
    controller->setTranspositionInterval(-2);
    EXPECT_EQ(transpose.calloutText(), "-2");
}

TEST(SliderControls, FollowTheDocumentsChangesFromAnywhere) {
    Song song("slider-follow");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    SpeedControlModel speed;
    int reloads = 0;
    auto s = speed.changes().observe([&](bool) { ++reloads; });
    EXPECT_EQ(reloads, 0) << "nothing without a control";
    speed.playbackControl.set(controller);
    // Attaching a control counts as one change, so a view loads its values without waiting for the
    // user to move anything.
    EXPECT_EQ(reloads, 1);
    controller->setPlaybackSpeed(0.75);  // as the toolbar or a remote command would
    Platform::drainMainQueue();
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(speed.calloutText(), "75%");
    EXPECT_DOUBLE_EQ(speed.value(), 0.5);
    speed.valueDidChange(speed.snappedValue(1.0));
    EXPECT_DOUBLE_EQ(controller->playbackSpeed(), 1.5);
    // The model's own write comes back as a change too. That makes three: the attached control,
    // the speed set from outside and this drag.
    EXPECT_EQ(reloads, 3);

    PitchControlModel pitch;
    int pitchReloads = 0;
    auto p = pitch.changes().observe([&](bool) { ++pitchReloads; });
    pitch.pitchAdjustmentControl.set(controller);
    controller->setPitchAdjustment(12);
    // One change for attaching the controller and one for the new pitch, both delivered without
    // draining the main queue.
    EXPECT_EQ(pitchReloads, 2);
    EXPECT_EQ(*pitch.accessibilityValue(), "+12 cents");
}

TEST(SliderControls, TransposeNamesTheTransposedKey) {
    Song song("slider-key");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    auto key = controller->noteEntryStorage()->newKeyEntry();
    key->setTonicChord(ZChord::chordWithString("Am"));
    controller->noteEntryStorage()->addKeyEntry(key);
    // Runs what the new key entry may have put on the main queue, so the key is settled before the
    // model is connected.
    Platform::drainMainQueue();
    TransposeControlModel transpose;
    transpose.transpositionControl.set(controller);
    // The controller plays two parts here: it takes the interval and supplies the key. The label
    // needs both, as "Am" moved up by 3 is "Cm".
    transpose.keyInfo.set(controller);
    int reloads = 0;
    auto s = transpose.changes().observe([&](bool) { ++reloads; });
    transpose.valueDidChange(TransposeControlModel::positionForInterval(3));
    Platform::drainMainQueue();
    EXPECT_EQ(transpose.valueLabelValue(), "Cm");
    EXPECT_EQ(transpose.calloutText(), "+3");
    // Just a lower bound, so the test doesn't depend on how many changes the interval and the key
    // cause between them.
    EXPECT_GT(reloads, 2);
    EXPECT_NE(transpose.accessibilityValue()->find("+3, key of "), std::string::npos);
    // "key of key" is the text of a model without key information, so its absence shows that a
    // real key name was filled in.
    EXPECT_EQ(transpose.accessibilityValue()->find("key of key"), std::string::npos);
}

// The speed the slider sets is the speed the engine plays at: the one-second
// tone, rendered offline, sounds for twice as long at 50 % as at 100 %. The
// sounding frames are counted, not the frames until playback reports its end,
// which a loaded machine delays.
TEST(SliderControls, SpeedSliderChangesHowLongTheEngineTakes) {
    Song song("slider-render", 1.0);
    auto renderedFrames = [&](double position) {
        // `makeController` also replaces `song.output`, so the controller must be made before the
        // loop below renders from that output. Each run thus gets an engine and an output of its
        // own.
        auto controller = song.makeController();
        controller->player()->fileReader()->setWaitsForAudio(true);
        SpeedControlModel speed;
        speed.playbackControl.set(controller);
        speed.valueDidChange(speed.snappedValue(position));
        std::vector<float> left(512), right(512);
        controller->startFilePlaying();
        std::int64_t sounding = 0;
        // The limit stops a playback that fails to end from hanging the test. 2000 buffers of 512
        // frames are about 23 seconds at 44,100 Hz, far more than the two seconds the slow run
        // needs.
        for (int i = 0; i < 2000 && controller->isPlaying(); ++i) {
            song.output->renderManually(left.data(), right.data(), 512);
            // The tone peaks near 0.1, so a sample above 0.01 counts as sounding. A sine stays
            // below a tenth of its peak for about 6 percent of the time, which leaves some 41,300
            // of the 44,100 frames.
            for (float sample : left)
                if (std::abs(sample) > 0.01f) ++sounding;
            // Nothing else runs the main queue inside this loop, so work posted there between
            // buffers would otherwise wait.
            Platform::drainMainQueue();
        }
        // Tells a playback that ended from a loop that merely ran out of passes.
        EXPECT_FALSE(controller->isPlaying());
        return std::make_pair(sounding, controller->playbackSpeed());
    };
    const auto normal = renderedFrames(0.75);
    const auto half = renderedFrames(0.26);  // 51 %: caught by the 50 % snap
    EXPECT_DOUBLE_EQ(normal.second, 1.0);
    EXPECT_DOUBLE_EQ(half.second, 0.5);
    // Near zero crossings a sample is quiet, so a few percent of the frames do not count.
    EXPECT_NEAR(double(normal.first), 44100 * 0.95, 44100 * 0.06);
    // Both runs lose the same share of quiet samples, so it cancels out in the ratio and leaves
    // the stretch in time, 1 / 0.5 = 2.
    EXPECT_NEAR(double(half.first) / double(normal.first), 2.0, 0.1);
}

}  // namespace

#include "SliderGeometry.h"

namespace {

TEST(SliderGeometry, TicksTargetsAndDragGate) {
    // 300 points wide, five ticks, with tick 3 as the primary one. The slot runs from 40 to 260,
    // so it is 220 wide. The outer ticks lie flush with its ends, not centred on them.
    SliderGeometry g(300, 5, 3);
    // The slot lies between the accessories with their margins.
    EXPECT_DOUBLE_EQ(g.slot.x, 40);
    EXPECT_DOUBLE_EQ(g.slot.maxX(), 260);
    ASSERT_EQ(g.ticks.size(), 5u);
    EXPECT_DOUBLE_EQ(g.ticks[0].x, g.slot.x);
    EXPECT_DOUBLE_EQ(g.ticks[4].maxX(), g.slot.maxX());
    EXPECT_DOUBLE_EQ(g.ticks[3].height, 10) << "the primary tick";
    EXPECT_DOUBLE_EQ(g.ticks[2].height, 5);
    // Eight points to the right of tick 2 would be about 0.54 along the slot. The tick wins and
    // gives exactly 2 / 4 = 0.5.
    const double tickY = g.ticks[2].midY();
    // Within 10 points of a middle tick: exactly that tick.
    EXPECT_EQ(g.clickPosition(g.ticks[2].midX() + 8, tickY), 0.5);
    // 3 points left of the slot selects tick 0; 7 points left hits nothing.
    EXPECT_EQ(g.clickPosition(g.slot.x - 3, g.slot.midY()), 0.0);
    // The slot's catch area ends between 3 and 7 points outside it. A miss gives no position,
    // which is different from position 0.
    EXPECT_EQ(g.clickPosition(g.slot.x - 7, g.slot.midY()), std::nullopt);
    // Between ticks on the slot: the point itself.
    EXPECT_NEAR(*g.clickPosition(g.slot.x + g.slot.width * 0.375, g.slot.midY()), 0.375, 1e-9);
    // Far above the slot and away from ticks: ignored.
    EXPECT_EQ(g.clickPosition(g.slot.x + g.slot.width * 0.375, g.slot.y - 15), std::nullopt);
    // A drag may begin further from the slot than a click may land: 19 points above it still
    // works, while a click 15 points above was ignored. At 22 points the drag is refused as well.
    EXPECT_TRUE(g.dragCanBegin(g.slot.x + 10, g.slot.y - 19));
    EXPECT_FALSE(g.dragCanBegin(g.slot.x + 10, g.slot.y - 22));
    EXPECT_DOUBLE_EQ(g.knob(0.5).midX(), g.slot.midX());
    // A drag that runs past the right end holds the knob at 1 and doesn't leave the track.
    EXPECT_DOUBLE_EQ(g.positionForX(1000), 1.0);

    // Two ticks are the fewest a model may have. With no middle ticks, they must still lie flush
    // with both ends of the slot.
    SliderGeometry two(200, 2, 0);
    EXPECT_DOUBLE_EQ(two.ticks[0].x, two.slot.x);
    EXPECT_DOUBLE_EQ(two.ticks[1].maxX(), two.slot.maxX());
}

}  // namespace
