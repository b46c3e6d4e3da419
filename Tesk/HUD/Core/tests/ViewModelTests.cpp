/*
 * Checks how the display's view models follow observable properties, from a single playback
 * control up to a whole document. The tests put controllers made by Song and a TestDocument into
 * the models' properties, then compare the values and roles that come out. Where values are
 * collected, a subscription held in a local appends them to a vector, and
 * Platform::drainMainQueue() runs before the check when the change came through a controller. The
 * last test sends its changes through a TeskDocument whose user defaults live in memory.
 */
#include <gtest/gtest.h>

#include "DigitDisplayLayout.h"
#include "HUDTestSupport.h"
#include "PositionDisplayViewModel.h"
#include "Tesk/Document/TeskDocument.h"
#include "TransportControlsViewModel.h"

namespace {

using HUDTests::Song;
using HUDTests::TestDocument;
using Button = TransportControlsViewModel::Button;

// Gives its id as both title and identifier and has no subheading, so a list of strips can be
// built from bare names.
struct Strip : ControlStripElement {
    explicit Strip(std::string id) : id(std::move(id)) {}
    std::optional<std::string> title() const override { return id; }
    std::optional<std::string> stripIdentifier() const override { return id; }
    std::optional<std::string> subheading() const override { return std::nullopt; }
    std::string id;
};

// Each call makes a fresh in-memory store, shared by the three sources it returns, so no selection
// carries over between tests. The results are matched by position: practice, structure, chords.
HeadsUpDisplayViewModel::DataSources dataSources() {
    auto prefs = std::make_shared<UserDefaultsPreferences>(Platform::UserDefaults::inMemory());
    auto make = [&](const char* id, std::vector<const char*> names) {
        std::vector<std::shared_ptr<ControlStripElement>> list;
        for (auto n : names) list.push_back(std::make_shared<Strip>(n));
        return std::make_shared<ControlStripDataSource>(ControlStripDataSource::ID{id}, list, prefs);
    };
    return {make("practice", {"markers", "speed"}), make("structure", {"sections", "speed"}), make("chords", {"speed"})};
}

TEST(ControlObservation, FollowsTheLatestControlOnly) {
    Song song("latest");
    // Two controllers of one song, so only the position tells whose values arrive.
    auto a = song.makeController(), b = song.makeController();
    ASSERT_TRUE(a && b);
    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> property;
    std::vector<double> times;
    auto s = latestControl(property, [](const auto& c) { return currentTimeProducer(c); }).observe([&](double t) {
        times.push_back(t);
    });
    EXPECT_TRUE(times.empty());  // no control: nothing
    // 44100 frames are the 1000 ms expected below, so one frame lasts 1/44100 second.
    a->seekToFrame(44100);
    property.set(a);  // a control whose value is already there: it arrives at once
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NEAR(times.back(), 1000, 0.5);
    property.set(b);
    const auto count = times.size();
    a->seekToFrame(22050);  // the replaced control is no longer heard
    Platform::drainMainQueue();
    // Repeats of b's own position, 0, may still arrive after the count was taken. A value from a
    // would be 22050 frames, or 500 ms, and fail here.
    for (std::size_t i = count; i < times.size(); ++i) EXPECT_NEAR(times[i], 0, 0.5);
    b->seekToFrame(4410);
    Platform::drainMainQueue();
    EXPECT_NEAR(times.back(), 100, 0.5);
    property.set(nullptr);  // none: nothing more, and nothing for the change itself
    const auto afterNone = times.size();
    // b stands at frame 4410, so this seek is a real change that a surviving subscription would
    // report.
    b->seekToFrame(0);
    Platform::drainMainQueue();
    EXPECT_EQ(times.size(), afterNone);
}

TEST(TransportControlsViewModel, PlayDrivesTheRealControllerAndTheLookFollowsIt) {
    Song song("transport");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    TransportControlsViewModel model;
    std::vector<Button> looks;
    // Collects each look in order, so the checks can tell a missing look from a repeated one.
    auto s = model.playbackButton().observe([&](Button b) { looks.push_back(b); });
    EXPECT_FALSE(model.isPlayActionEnabled());
    model.play();  // no control: nothing happens
    model.playbackControl.set(controller);
    EXPECT_TRUE(looks.empty());  // not until the region info has reported too
    // The same controller fills both properties. The look is worked out from the two together, so
    // exactly one arrives, now that the second is there.
    model.regionInfo.set(controller);
    ASSERT_EQ(looks, std::vector<Button>{Button::play});
    EXPECT_TRUE(model.isPlayActionEnabled());

    model.play();
    Platform::drainMainQueue();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(looks.back(), Button::pause);
    // play() toggles: called while playing, it pauses, and the look goes back to play.
    model.play();
    Platform::drainMainQueue();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(looks.back(), Button::play);

    // An active region shows the loop look, and playing takes precedence over it.
    auto region = controller->noteEntryStorage()->newMarkerRegionEntry();
    // The region covers frames 0 to 22050, the first half second. It joins the storage before it
    // is made the active one.
    region->setLocation(0);
    region->setLength(22050);
    controller->noteEntryStorage()->addRegionEntry(region);
    controller->setActiveRegion(region);
    Platform::drainMainQueue();
    EXPECT_EQ(looks.back(), Button::loop);
    EXPECT_TRUE(model.regionPlaybackControlForLongPress());
    model.play();
    Platform::drainMainQueue();
    EXPECT_EQ(looks.back(), Button::pause);
    // Pauses again and drains, so that no late look can arrive between the count taken below and
    // the check on it.
    model.play();
    Platform::drainMainQueue();

    // Removing the control disables the action and keeps the last look.
    const auto count = looks.size();
    model.playbackControl.set(nullptr);
    EXPECT_FALSE(model.isPlayActionEnabled());
    EXPECT_EQ(looks.size(), count);
    // regionInfo still holds the controller with its active region, so the missing playback
    // control alone empties this.
    EXPECT_FALSE(model.regionPlaybackControlForLongPress());
}

TEST(PositionDisplayViewModel, TimeBarsAndTheToggle) {
    Song song("position", 90);
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    auto document = std::make_shared<TestDocument>();
    PositionDisplayViewModel model;
    std::vector<std::int64_t> displays;
    std::vector<double> times;
    auto s1 = model.timelineDisplayProducer().observe([&](std::int64_t d) { displays.push_back(d); });
    auto s2 = model.currentTimeProducer().observe([&](double t) { times.push_back(t); });
    model.toggleTimelineDisplay();  // without a document: nothing
    EXPECT_TRUE(displays.empty());
    model.timelineDisplayControl.set(document);
    model.playbackControl.set(controller);
    // The test document starts with display 1, which arrives as soon as the document is set, with
    // no drain.
    EXPECT_EQ(displays, std::vector<std::int64_t>{1});
    model.toggleTimelineDisplay();
    model.toggleTimelineDisplay();
    // Two toggles go from 1 to 0 and back, and each result comes round through the document's
    // property before it is collected.
    EXPECT_EQ(displays, (std::vector<std::int64_t>{1, 0, 1}));
    document->timelineDisplay.set(7);  // anything else reads as time
    EXPECT_EQ(displays.back(), 0);

    // The product is cut to frame 3680440, about 83456.69 ms: 1 minute, 23 seconds and 456 ms. The
    // digits are cut off, not rounded, as rounding would show 457.
    controller->seekToFrame(std::int64_t(83.4567 * 44100));
    Platform::drainMainQueue();
    EXPECT_EQ(timeDigits(times.back()), (std::vector<std::string>{"01", "23", "456"}));
}

TEST(HeadsUpDisplayViewModel, NoDocumentLeavesEveryRoleEmpty) {
    Song song("roles");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    HeadsUpDisplayViewModel model(dataSources());
    // A reference, so that allEmpty reads the roles as they are at each call.
    auto& r = model.roles;
    auto allEmpty = [&] {
        return !r.playbackControl.get() && !r.transcriptionCursorControl.get() && !r.beatsSettings.get() &&
               !r.metronomeControl.get() && !r.regionInfo.get() && !r.regionControl.get() && !r.regionMovement.get() &&
               !r.markerControl.get() && !r.markerMovement.get() && !r.chordMovement.get() && !r.keyInfo.get() &&
               !r.transpositionControl.get() && !r.pitchAdjustmentControl.get() && !r.timelineDisplayControl.get() &&
               !r.noteEntryStorage.get() && !r.songStructureEditing.get();
    };
    EXPECT_TRUE(allEmpty());
    EXPECT_FALSE(model.controlStripDataSource.get());

    auto document = std::make_shared<TestDocument>();
    model.document.set(document);
    EXPECT_FALSE(r.playbackControl.get());  // a document still without a playback controller
    // The timeline display comes from the document itself and is there before any controller is.
    EXPECT_TRUE(r.timelineDisplayControl.get());
    document->controller.set(controller);
    // The role holds the controller as its PlaybackControl base, whose address can differ from the
    // controller's own, so the cast comes before the comparison.
    EXPECT_EQ(r.playbackControl.get().get(), static_cast<TeskAudio::PlaybackControl*>(controller.get()));
    EXPECT_TRUE(r.markerMovement.get() && r.pitchAdjustmentControl.get() && r.keyInfo.get());
    EXPECT_EQ(r.noteEntryStorage.get(), controller->noteEntryStorage());
    // The test document's initial song view mode selects the practice strips.
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().practice);

    // A replaced document: the old one's changes are no longer heard.
    auto other = std::make_shared<TestDocument>();
    // Mode 3 is set before the document is handed over, so the chords strips must come from
    // reading its current value, not from hearing a change.
    other->songViewMode.set(3);
    model.document.set(other);
    EXPECT_FALSE(r.playbackControl.get());
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().chords);
    // Mode 2 would bring the structure strips if the old document were still heard.
    document->songViewMode.set(2);
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().chords);

    model.document.set(nullptr);
    EXPECT_TRUE(allEmpty());
    // The strips of the last song view stay named.
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().chords);
}

TEST(HeadsUpDisplayViewModel, SongViewModesChooseTheirStrips) {
    struct Case {
        std::int64_t mode;
        ControlStripFamily family;
    };
    // Modes 0 and 1 share the practice strips; 2 and 3 each have a family of their own.
    const Case cases[] = {{0, ControlStripFamily::practice},
                          {1, ControlStripFamily::practice},
                          {2, ControlStripFamily::structure},
                          {3, ControlStripFamily::chords}};
    for (const auto& c : cases) EXPECT_EQ(controlStripFamilyForSongViewMode(c.mode), c.family);
    // A death test runs the call in a child process, so the abort doesn't end the test run. 4 and
    // -1 are the nearest values outside the accepted 0 to 3.
    EXPECT_DEATH(controlStripFamilyForSongViewMode(4), "Unsupported mode!");
    EXPECT_DEATH(controlStripFamilyForSongViewMode(-1), "Unsupported mode!");
}

TEST(HeadsUpDisplayViewModel, FollowsTheSongDocumentsSettings) {
    TeskDocumentEnvironment environment;
    // The environment keeps its pointer to this store, so the last check can read what the
    // document wrote there.
    environment.userDefaults = Platform::UserDefaults::inMemory();
    auto document = TeskDocument::make(environment);
    HeadsUpDisplayViewModel model(dataSources());
    model.document.set(headsUpDisplayDocument(document));
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().practice);
    document->userDidChangeSongViewMode(2);
    EXPECT_EQ(model.controlStripDataSource.get(), model.dataSources().structure);

    PositionDisplayViewModel position;
    // Takes the role's present value once; a later change of document would not reach this model.
    position.timelineDisplayControl.set(model.roles.timelineDisplayControl.get());
    std::vector<std::int64_t> displays;
    auto s = position.timelineDisplayProducer().observe([&](std::int64_t d) { displays.push_back(d); });
    // The starting value is read, not assumed. As it is 0 or 1, 1 - before is the other display.
    const auto before = document->timelineDisplay();
    position.toggleTimelineDisplay();
    EXPECT_EQ(document->timelineDisplay(), 1 - before);
    // The first entry is the value delivered on subscribing, the second the result of the toggle.
    EXPECT_EQ(displays, (std::vector<std::int64_t>{before, 1 - before}));
    EXPECT_EQ(environment.userDefaults->integerForKey("TeskDefaultTimelinePositionDisplay"), 1 - before);
}

}  // namespace
