/*
 * Drives the HUD's view models with real controllers made from test songs, and with two fakes
 * where a test needs to count calls or send flags itself. The control-set tests share a path:
 * roles are set on a model, the controller or fake changes state, and the test checks which
 * actions are enabled and what a press does. Observed values are read right after each change with
 * no waiting, so the tests depend on signals delivering synchronously. The remaining tests cover
 * the isolation effect down to rendered audio, the band geometry, the remembered panel frame and
 * the song view tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ControlSetModels.h"
#include "CountInSettingsViewModel.h"
#include "HUDTestSupport.h"
#include "IsolationModels.h"
#include "Platform/Dispatch.h"
#include "SongViewSelectionModels.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

using HUDTests::Song;

TEST(MarkerControls, EnablingFollowsTheRolesAndTheSelection) {
    Song song("markers");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    MarkerControlsViewModel model;
    for (auto* action : {model.placeMarkerAction.get(), model.removeMarkerAction.get(), model.jumpToPreviousMarkerAction.get(),
                         model.jumpToNextMarkerAction.get()})
        EXPECT_FALSE(action->isEnabled().get()) << "no document: all disabled";
    // One controller fills both roles: the first serves placing and removing, the second the
    // jumps.
    model.markerControl.set(controller);
    model.markerMovement.set(controller);
    EXPECT_TRUE(model.placeMarkerAction->isEnabled().get());
    EXPECT_TRUE(model.jumpToNextMarkerAction->isEnabled().get());
    EXPECT_FALSE(model.removeMarkerAction->isEnabled().get());
    // apply() on a disabled action must report false, so a press with nothing selected is refused
    // and not just hidden by the button's look.
    EXPECT_FALSE(model.removeMarkerAction->apply());

    // Both presses below happen at frame 22050. Only the first one's result is checked; for the
    // second, the marker count staying at 1 is what matters.
    controller->seekToFrame(22050);
    EXPECT_TRUE(model.placeMarkerAction->apply());
    ASSERT_EQ(controller->noteEntryStorage()->markerEntries().size(), 1u);
    EXPECT_FALSE(model.removeMarkerAction->isEnabled().get()) << "a placed marker is not selected";
    model.placeMarkerAction->apply();  // a second marker at the same frame: none
    EXPECT_EQ(controller->noteEntryStorage()->markerEntries().size(), 1u);

    // Selecting the stored marker is what enables removal. The removal must empty the storage and
    // also drop the selection, or the button would stay enabled for a marker that no longer
    // exists.
    controller->setSelectedMarker(controller->noteEntryStorage()->markerEntries().front());
    EXPECT_TRUE(model.removeMarkerAction->isEnabled().get());
    EXPECT_TRUE(model.removeMarkerAction->apply());
    EXPECT_TRUE(controller->noteEntryStorage()->markerEntries().empty());
    EXPECT_FALSE(model.removeMarkerAction->isEnabled().get()) << "the removal clears the selection";

    controller->seekToFrame(30000);
    model.jumpToPreviousMarkerAction->apply();  // no markers: to the start
    EXPECT_EQ(controller->currentFrame(), 0);
    model.jumpToNextMarkerAction->apply();
    // Frames count from zero, so the last one is totalFrames() - 1. With no marker ahead, the jump
    // ends there.
    EXPECT_EQ(controller->currentFrame(), controller->totalFrames() - 1);

    // The control goes: nothing is selected any more, so remove is disabled and does nothing.
    controller->placeMarker();
    controller->setSelectedMarker(controller->noteEntryStorage()->markerEntries().front());
    EXPECT_TRUE(model.removeMarkerAction->isEnabled().get());
    // The controller still has its marker selected here; only the role is withdrawn. The model
    // therefore has to reset its own selection state and cannot wait for the controller to report
    // a change.
    model.markerControl.set(nullptr);
    EXPECT_EQ(model.hasSelectedMarker.get().first, nullptr);
    EXPECT_FALSE(model.hasSelectedMarker.get().second);
    EXPECT_FALSE(model.removeMarkerAction->isEnabled().get());
    EXPECT_FALSE(model.removeMarkerAction->apply());
    // The marker is still in the storage, which shows that the refused press never reached the
    // controller.
    EXPECT_EQ(controller->noteEntryStorage()->markerEntries().size(), 1u);
    EXPECT_FALSE(model.placeMarkerAction->isEnabled().get());
}

TEST(RegionControls, PlaceRemoveAndStep) {
    Song song("regions", 4);
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    RegionControlsViewModel model;
    EXPECT_FALSE(model.placeRegionAction->isEnabled().get());
    model.regionControl.set(controller);
    model.regionMovement.set(controller);
    EXPECT_TRUE(model.placeRegionAction->isEnabled().get());
    EXPECT_TRUE(model.jumpToPreviousRegionAction->isEnabled().get());
    EXPECT_FALSE(model.removeRegionAction->isEnabled().get());
    auto storage = controller->noteEntryStorage();
    // The region is built by hand to cover 44100 frames from frame 44100, so it ends at 88200. It
    // gets its location and length before it is added to the storage.
    auto region = storage->newMarkerRegionEntry();
    region->setLocation(44100);
    region->setLength(44100);
    storage->addRegionEntry(region);
    const auto regions = storage->regionEntries();
    ASSERT_EQ(regions.size(), 1u);
    // Making the stored region active enables removal. Removing it has to empty the storage and
    // disable the button again.
    controller->setActiveRegion(regions.front());
    EXPECT_TRUE(model.removeRegionAction->isEnabled().get());
    model.removeRegionAction->apply();
    EXPECT_TRUE(controller->noteEntryStorage()->regionEntries().empty());
    EXPECT_FALSE(model.removeRegionAction->isEnabled().get());
}

// Stands in for the chord role by counting calls and letting the test choose the selection.
// Removal clears the selection, so a test can see the remove button go disabled as a result of its
// own press.
class FakeChordControl : public ChordControl {
public:
    void addDetectedChordAtCurrentFrame() override { ++placed; }
    void removeSelectedChordEntry() override {
        ++removed;
        selected.set(nullptr);
    }
    Platform::Signal<std::shared_ptr<TeskChordEntry>> selectedChordEntryProducer() const override { return selected.producer(); }
    Platform::Property<std::shared_ptr<TeskChordEntry>> selected;
    int placed = 0, removed = 0;
};

TEST(ChordControls, RemoveFollowsTheChordSelection) {
    Song song("chords");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    ChordControlsViewModel model;
    // Placing and removing go to the fake while the jumps go to the real controller, so each
    // action can be traced to the role it uses.
    auto chords = std::make_shared<FakeChordControl>();
    model.chordControl.set(chords);
    model.chordMovement.set(controller);
    EXPECT_TRUE(model.placeChordAction->isEnabled().get());
    EXPECT_TRUE(model.jumpToNextChordAction->isEnabled().get());
    EXPECT_FALSE(model.removeChordAction->isEnabled().get());
    // The entry serves only as a selection and is not passed to the storage for adding; the jumps
    // further down still count on a song without chords.
    chords->selected.set(controller->noteEntryStorage()->newChordEntry());
    EXPECT_TRUE(model.removeChordAction->isEnabled().get());
    model.removeChordAction->apply();
    // The counter shows that the press reached the control exactly once. It must still read 1 at
    // the end of the test, after a press with the control gone.
    EXPECT_EQ(chords->removed, 1);
    EXPECT_FALSE(model.removeChordAction->isEnabled().get());
    model.placeChordAction->apply();
    EXPECT_EQ(chords->placed, 1) << "one press, one call";
    controller->seekToFrame(1000);
    model.jumpToNextChordAction->apply();  // no chords: to the end
    EXPECT_EQ(controller->currentFrame(), controller->totalFrames() - 1);
    model.jumpToPreviousChordAction->apply();
    EXPECT_EQ(controller->currentFrame(), 0);
    // A chord selected, then the control cleared: Remove Chord goes disabled with it.
    chords->selected.set(controller->noteEntryStorage()->newChordEntry());
    ASSERT_TRUE(model.removeChordAction->isEnabled().get());
    model.chordControl.set(nullptr);
    EXPECT_FALSE(model.placeChordAction->isEnabled().get());
    EXPECT_FALSE(model.removeChordAction->isEnabled().get());
    EXPECT_FALSE(model.removeChordAction->apply());
    EXPECT_EQ(chords->removed, 1);
}

// Records each editing call as a word in one log, so a test can check both which calls came and
// their order. The three flags are sources the test sends by hand, independent of any real
// selection.
class FakeEditing : public TeskSongStructure::SongStructureEditing {
public:
    void createNewSection() override { log.push_back("create"); }
    void deleteSection() override { log.push_back("delete"); }
    void editSelectedBar() override { log.push_back("bar"); }
    void editBeatCountForSelectedBar() override { log.push_back("count"); }
    Platform::Signal<bool> hasSingleBarSelection() const override { return singleBar.signal(); }
    Platform::Signal<bool> canCreateSection() const override { return canCreate.signal(); }
    Platform::Signal<bool> isSectionSelected() const override { return section.signal(); }
    Platform::SignalSource<bool> singleBar, canCreate, section;
    std::vector<std::string> log;
};

TEST(StructureControls, BarAndSectionButtonsFollowTheEditor) {
    Song song("structure");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    ModifyBeatsViewModel bars;
    ModifySectionsViewModel sections;
    EXPECT_FALSE(bars.editSelectedBarAction->isEnabled().get());
    EXPECT_FALSE(sections.createSectionAction->isEnabled().get());
    auto editor = std::make_shared<FakeEditing>();
    // Both models get the same editor, so presses on either land in one log and their order across
    // the models can be compared.
    bars.songStructureEditing.set(editor);
    sections.songStructureEditing.set(editor);
    EXPECT_FALSE(bars.editSelectedBarAction->isEnabled().get()) << "the editor's flags start false until sent";
    editor->singleBar.send(true);
    editor->canCreate.send(true);
    EXPECT_TRUE(bars.editSelectedBarAction->isEnabled().get());
    EXPECT_TRUE(bars.editBeatCountAction->isEnabled().get());
    EXPECT_TRUE(sections.createSectionAction->isEnabled().get());
    // The section flag has not been sent yet, so delete stays disabled although create is already
    // enabled: the two section buttons follow separate flags.
    EXPECT_FALSE(sections.deleteSectionAction->isEnabled().get());
    bars.editSelectedBarAction->apply();
    bars.editBeatCountAction->apply();
    sections.createSectionAction->apply();
    EXPECT_EQ(editor->log, (std::vector<std::string>{"bar", "count", "create"}));
    // The flags move in opposite directions here, which would expose a bar button that followed
    // the section flag or the other way round.
    editor->singleBar.send(false);
    editor->section.send(true);
    EXPECT_FALSE(bars.editSelectedBarAction->isEnabled().get());
    EXPECT_TRUE(sections.deleteSectionAction->isEnabled().get());

    // Recording needs storage and control, and playback stopped.
    std::vector<bool> canRecord;
    auto s = bars.recordBeatsState().observe([&](const auto& st) { canRecord.push_back(ModifyBeatsViewModel::canRecord(st)); });
    bars.noteEntryStorage.set(controller->noteEntryStorage());
    bars.playbackControl.set(controller);
    // Guards the back() calls below, which are undefined on an empty vector.
    ASSERT_FALSE(canRecord.empty());
    EXPECT_TRUE(canRecord.back());
    // Playback starts and stops on the controller, not through the model, so the state has to
    // follow the control itself.
    controller->startFilePlaying();
    EXPECT_FALSE(canRecord.back());
    controller->stopFilePlaying();
    EXPECT_TRUE(canRecord.back());
}

TEST(PlaybackControls, ButtonStatesFollowTheRoles) {
    Song song("playback-set");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    PlaybackControlsViewModel model;
    std::vector<bool> transcription, metronome, mireth, mixer;
    std::vector<std::int64_t> countIn;
    auto a = model.isTranscriptionCursorEnabledValues().observe([&](bool v) { transcription.push_back(v); });
    auto b = model.isMetronomeEnabledValues().observe([&](bool v) { metronome.push_back(v); });
    auto c = model.isMirethActiveValues().observe([&](bool v) { mireth.push_back(v); });
    auto d = model.isMixerActiveValues().observe([&](bool v) { mixer.push_back(v); });
    auto e = model.countInModeValues().observe([&](std::int64_t v) { countIn.push_back(v); });
    // With no control set, the transcription signal has sent nothing, whereas the isolation and
    // mixer signals have each sent a single false.
    EXPECT_TRUE(transcription.empty());
    EXPECT_EQ(mireth, std::vector<bool>{false});
    EXPECT_EQ(mixer, std::vector<bool>{false});
    EXPECT_FALSE(model.toggleTranscriptionCursorAction->isEnabled().get());

    model.transcriptionCursorControl.set(controller);
    model.metronomeControl.set(controller);
    model.playbackControl.set(controller);
    auto isolation = controller->spectrumManager()->mirethSettingsController();
    ASSERT_TRUE(isolation);
    model.mirethSettingsController.set(isolation);

    // Both directions are tested: a change on the controller must reach the observer, and a press
    // on the action must write back to the controller and then show up in the observer too.
    controller->setTranscriptionCursorEnabled(true);
    EXPECT_TRUE(transcription.back());
    model.toggleTranscriptionCursorAction->apply();
    EXPECT_FALSE(controller->isTranscriptionCursorEnabled());
    EXPECT_FALSE(transcription.back());

    controller->setMetronomeEnabled(true);
    EXPECT_TRUE(metronome.back());
    controller->setCountInMode(2);
    EXPECT_EQ(countIn.back(), 2);

    // The flag is the inverse of bypass: isolation counts as active while bypass is false.
    isolation->bypass().set(false);
    EXPECT_TRUE(mireth.back());
    isolation->bypass().set(true);
    EXPECT_FALSE(mireth.back());

    // 0.99 is barely below full volume, yet it already marks the mixer as active; only a return to
    // 1.0 clears it.
    controller->setPlaybackVolume(0.99);
    EXPECT_TRUE(mixer.back());
    controller->setPlaybackVolume(1.0);
    EXPECT_FALSE(mixer.back());
    controller->setPlaybackMuted(true);  // muting alone is not turning down
    EXPECT_FALSE(mixer.back());
    // Playback volume is back at 1.0 and muting does not count, so the metronome's volume alone
    // must turn the mixer on here.
    controller->setMetronomePlaybackVolume(0.5);
    EXPECT_TRUE(mixer.back());

    // The role goes: the transcription button keeps its last look but is disabled.
    const auto seen = transcription.size();
    model.transcriptionCursorControl.set(nullptr);
    // An unchanged count means that nothing at all was sent when the role went, not even a repeat
    // of the last value.
    EXPECT_EQ(transcription.size(), seen);
    EXPECT_FALSE(model.toggleTranscriptionCursorAction->isEnabled().get());
}

// The tag folds mode and duration into one number: 0 whenever the mode is 0, otherwise 1, 2 or 4
// for durations 0, 1 and 2. The first half goes through a model and its controller, the table near
// the end through the static conversion.
TEST(CountInSettings, TagsAndWrites) {
    Song song("count-in");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    controller->setCountInMode(0);
    // A duration is set while the mode is 0, so the tag of 0 below shows that the mode outranks
    // the duration.
    controller->setCountInDuration(2);
    TeskCountInSettingsViewModel model(controller);
    EXPECT_EQ(model.countInDurationTag().get(), 0);
    EXPECT_FALSE(model.metronomeCountInSettingsEnabled().get());
    // Tag 4 stands for duration 2, which the controller already has, so only the mode changes
    // here. Tag 2 below then moves the duration to 1.
    model.setCountInDurationTag(4);
    EXPECT_EQ(controller->countInMode(), 1);
    EXPECT_EQ(controller->countInDuration(), 2);
    EXPECT_TRUE(model.metronomeCountInSettingsEnabled().get());
    model.setCountInDurationTag(2);
    EXPECT_EQ(controller->countInDuration(), 1);
    model.setCountInDurationTag(0);
    EXPECT_EQ(controller->countInMode(), 0);
    EXPECT_EQ(controller->countInDuration(), 1) << "no count-in keeps the length";
    EXPECT_FALSE(model.metronomeCountInSettingsEnabled().get());

    std::vector<bool> settingsEnabled;
    auto s = model.metronomeSettingsEnabled().signal().observe([&](bool v) { settingsEnabled.push_back(v); });
    model.setIsMetronomeEnabled(true);
    EXPECT_TRUE(controller->isMetronomeEnabled());
    model.setIsMetronomeEnabled(false);
    EXPECT_FALSE(controller->isMetronomeEnabled());
    // Exactly two entries, one per change: observing signal() must not send the current value
    // first, or the list would have a third.
    EXPECT_EQ(settingsEnabled, (std::vector<bool>{true, false}));
    model.setMetronomeSettingsEnabled(true);  // the panel's own flag only
    EXPECT_FALSE(controller->isMetronomeEnabled());
    model.setMetronomeSoundTag(3);
    EXPECT_EQ(controller->metronomeInstrumentIdentifier(), 3);
    model.setMetronomeAccentsDownbeat(!controller->metronomeAccentsDownbeat());
    EXPECT_EQ(controller->metronomeAccentsDownbeat(), model.metronomeAccentsDownbeat().get());
    model.setMetronomeMutesAfterCountIn(true);
    EXPECT_TRUE(controller->metronomeMutesAfterCountIn());

    struct Case {
        std::int64_t mode, duration, tag;
    };
    // Mode 2 with duration 1 gives 2, so a mode other than 1 still yields the duration's tag.
    // Duration 7 has no tag of its own and falls back to 1.
    for (auto c : {Case{0, 0, 0}, Case{0, 2, 0}, Case{1, 0, 1}, Case{2, 1, 2}, Case{1, 2, 4}, Case{1, 7, 1}})
        EXPECT_EQ(TeskCountInSettingsViewModel::countInDurationTag(c.mode, c.duration), c.tag);
    // Tag 3 lies between the valid 2 and 4 and matches no duration. The death test runs the call
    // in a child process, so the abort does not end this test run.
    EXPECT_DEATH(model.setCountInDurationTag(3), "Unexpected count-in duration tag");
}

// The count-in plays on the metronome: the model says when one is chosen
// with the metronome off, from the start and after each change of either.
TEST(CountInSettings, ACountInWaitsForTheMetronome) {
    Song song("count-in-waits");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    // Set before the model exists, so the first check covers the value computed at construction
    // and not a reaction to a change.
    controller->setMetronomeEnabled(false);
    controller->setCountInMode(1);
    TeskCountInSettingsViewModel model(controller);
    EXPECT_TRUE(model.countInWaitsForMetronome().get()) << "as the popover opens";
    model.setIsMetronomeEnabled(true);
    EXPECT_FALSE(model.countInWaitsForMetronome().get());
    // The count-in goes first and the metronome second, so when the metronome is off again only
    // the missing count-in can explain the false.
    model.setCountInDurationTag(0);
    model.setIsMetronomeEnabled(false);
    EXPECT_FALSE(model.countInWaitsForMetronome().get()) << "no count-in, nothing waits";
    // The same condition is now reached from the other side: the metronome is already off and
    // choosing a count-in makes it true.
    model.setCountInDurationTag(2);
    EXPECT_TRUE(model.countInWaitsForMetronome().get());
}

TEST(Isolation, EffectStateWritesBypassAndMute) {
    Song song("isolation-state");
    auto controller = song.makeController();
    ASSERT_TRUE(controller);
    auto settings = controller->spectrumManager()->mirethSettingsController();
    // Bypass and mute both true match none of the three states in the table below. Constructing
    // the view data has to settle this as off and clear the mute.
    settings->bypass().set(true);
    settings->mute().set(true);
    MirethViewData data(settings);
    EXPECT_EQ(data.effect.get(), MirethEffectState::off);
    EXPECT_FALSE(settings->mute().get()) << "off writes mute false at once";
    struct Case {
        MirethEffectState state;
        bool bypass, mute;
    };
    // Starting from off, the order solo, mute, off makes each step a real change. Off comes last,
    // so bypass has to be switched back on and mute cleared.
    for (auto c : {Case{MirethEffectState::solo, false, false}, Case{MirethEffectState::mute, false, true},
                   Case{MirethEffectState::off, true, false}}) {
        data.effect.set(c.state);
        EXPECT_EQ(settings->bypass().get(), c.bypass);
        EXPECT_EQ(settings->mute().get(), c.mute);
        EXPECT_EQ(settings->mireth()->bypass(), c.bypass) << "the engine itself";
    }
    // A number that names no state gives an empty optional, not a default state.
    EXPECT_EQ(mirethEffectState(5), std::nullopt);
    std::string text;
    auto s = data.frequencyRangeText().observe([&](const std::string& t) { text = t; });
    data.startFrequency().set(20);
    data.endFrequency().set(20000);
    EXPECT_EQ(text, "20.0Hz to 20000.0Hz");
    // 440.25 is exact in binary, so rounding to one decimal is a tie. The expected text takes the
    // even digit, 440.2 and not 440.3.
    data.startFrequency().set(440.25f);
    EXPECT_EQ(text, "440.2Hz to 20000.0Hz");
}

// Measures how strongly one frequency is present by correlating the samples with a cosine and a
// sine and taking the length of the pair, so the tone's phase does not matter. A steady sine of
// amplitude A gives about A / 2. The caller must supply at least from + count samples at 44100 Hz,
// with count above zero.
double toneLevel(const std::vector<float>& x, std::size_t from, std::size_t count, double hertz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2 * std::numbers::pi * hertz * double(i) / 44100;
        re += x[from + i] * std::cos(phase);
        im += x[from + i] * std::sin(phase);
    }
    return std::hypot(re, im) / double(count);
}

// Solo on a band keeps the tone inside it and takes away the one outside it.
TEST(Isolation, SoloOnABandIsolatesItInTheEngine) {
    Song song("isolation-render", 3, "sine 200 synth 3 sine mix 5000");
    auto render = [&](bool solo) {
        // Each render gets its own controller, so the solo run starts without the playback
        // position or settings of the run before it.
        auto controller = song.makeController();
        controller->player()->fileReader()->setWaitsForAudio(true);
        MirethViewData data(controller->spectrumManager()->mirethSettingsController());
        data.pan().set(0);
        data.width().set(1);
        // The band runs from 2000 to 20000 Hz, leaving the song's 200 Hz tone below it and the
        // 5000 Hz tone inside.
        data.startFrequency().set(2000);
        data.endFrequency().set(20000);
        data.effect.set(solo ? MirethEffectState::solo : MirethEffectState::off);
        std::vector<float> out, left(512), right(512);
        controller->startFilePlaying();
        // 200 blocks of 512 give 102400 frames, enough for the 88200 that the measurement reads.
        // Only the left channel is kept.
        for (int i = 0; i < 200; ++i) {
            song.output->renderManually(left.data(), right.data(), 512);
            out.insert(out.end(), left.begin(), left.end());
        }
        controller->stopFilePlaying();
        // The first 44100 frames are skipped so the start of playback does not affect the level.
        // Another 44100 frames hold whole cycles of both tones, which keeps one from leaking into
        // the other's reading.
        return std::make_pair(toneLevel(out, 44100, 44100, 200), toneLevel(out, 44100, 44100, 5000));
    };
    const auto off = render(false), solo = render(true);
    // Both tones must be clearly present without the effect: these levels are the divisors below,
    // and a ratio to near silence would say nothing.
    ASSERT_GT(off.first, 0.01);
    ASSERT_GT(off.second, 0.01);
    // In decibels, -30 means that less than about 3.2% of the tone's level remains. The 1.5 dB
    // allowed for the other tone is a factor between about 0.84 and 1.19.
    EXPECT_LT(20 * std::log10(solo.first / off.first), -30) << "the 200 Hz tone outside the band";
    EXPECT_NEAR(20 * std::log10(solo.second / off.second), 0, 1.5) << "the 5 kHz tone inside it";
}

TEST(Isolation, BandGeometryAndDrags) {
    FrequencyRangeGeometry g;
    // The scale is logarithmic: 20 to 20000 Hz is three decades over 300 points, or 100 points for
    // each factor of ten. The middle is therefore the geometric mean of the ends, not their
    // average.
    g.setBounds(0, 0, 300, 100);
    EXPECT_NEAR(g.pointForFrequency(20), 0, 1e-3);
    EXPECT_NEAR(g.pointForFrequency(20000), 300, 1e-3);
    EXPECT_NEAR(g.frequencyForPoint(150), std::sqrt(20.0 * 20000.0), 0.5);  // about 632.5 Hz in the middle

    g.lowFrequency = 100;
    g.highFrequency = 5000;
    // At these bounds the edges lie near x = 69.9 and 239.8. The first probe is one point outside
    // the low handle's rectangle and must still grab it; 700 Hz falls near 154.4, well inside the
    // band.
    EXPECT_EQ(g.hitTest(g.lowFrequencyRect().x - 1, 50), FrequencyRangeGeometry::Hit::lowHandle);
    EXPECT_EQ(g.hitTest(g.highFrequencyRect().x + 5, 50), FrequencyRangeGeometry::Hit::highHandle);
    EXPECT_EQ(g.hitTest(g.pointForFrequency(700), 50), FrequencyRangeGeometry::Hit::band);
    EXPECT_EQ(g.hitTest(290, 50), FrequencyRangeGeometry::Hit::outside);

    g.setLowFrequencyWithPoint(g.pointForFrequency(5000));  // toward the high edge: stops 20 points before it
    // The high edge is near 239.8, so the low edge stops near 219.8, which is about 3155 Hz.
    EXPECT_NEAR(g.pointForFrequency(5000) - g.pointForFrequency(g.lowFrequency), 20, 0.01);
    // Points beyond the view, -50 here and 400 below, are clamped to the ends of the scale.
    g.setLowFrequencyWithPoint(-50);
    EXPECT_DOUBLE_EQ(g.lowFrequency, 20);
    g.setHighFrequencyWithPoint(400);
    EXPECT_DOUBLE_EQ(g.highFrequency, 20000);

    // A narrow band has no middle: a click between its edges grabs the low handle.
    g.lowFrequency = 1000;
    // 1000 Hz lies near x = 169.9, which puts the high edge near 191.9 and the click near 180.9.
    // The band is 22 points wide, just above the 20 points a drag leaves between the edges.
    g.highFrequency = g.frequencyForPoint(g.pointForFrequency(1000) + 22);
    const double mid = g.pointForFrequency(1000) + 11;
    EXPECT_EQ(g.hitTest(mid, 50), FrequencyRangeGeometry::Hit::lowHandle);

    // A shift meets 20 kHz: that edge stops and the band narrows.
    g.lowFrequency = 1000;
    // The band spans 100 points, from about 169.9 to 269.9. Moving it by 100 would take the high
    // edge to 369.9, past the end at 300.
    g.highFrequency = 10000;
    const double width = g.pointForFrequency(10000) - g.pointForFrequency(1000);
    g.shift(1000, 10000, 100);
    EXPECT_DOUBLE_EQ(g.highFrequency, 20000);
    EXPECT_LT(g.pointForFrequency(g.highFrequency) - g.pointForFrequency(g.lowFrequency), width);

    // Sweeping to the left makes the click the high edge.
    g.create(200, 100);
    // On this scale x = 100 is 200 Hz and x = 200 is 2000 Hz, so the edges must come out in rising
    // order although the sweep ran downwards.
    EXPECT_NEAR(g.lowFrequency, g.frequencyForPoint(100), 0.5);
    EXPECT_NEAR(g.highFrequency, g.frequencyForPoint(200), 1);
    const auto before = std::make_pair(g.lowFrequency, g.highFrequency);
    // A sweep that ends where it began has no width and must leave the previous band untouched.
    g.create(150, 150);
    EXPECT_EQ(std::make_pair(g.lowFrequency, g.highFrequency), before);
}

TEST(Isolation, DetachedPanelFrameIsRemembered) {
    // An in-memory store starts empty, so the first load has to find nothing, and the user's real
    // settings are not touched.
    auto defaults = Platform::UserDefaults::inMemory();
    EXPECT_EQ(DetachedPanelFrame::load(*defaults), std::nullopt);
    DetachedPanelFrame{120, 80, 450, 430}.save(*defaults);
    EXPECT_EQ(DetachedPanelFrame::load(*defaults), (DetachedPanelFrame{120, 80, 450, 430}));
    (void)defaults->setObject(nlohmann::json::array({1, 2, 0, 5}), DetachedPanelFrame::kDefaultsKey);
    // The array was stored directly under the key without save(), so load() itself has to turn
    // down the zero in it.
    EXPECT_EQ(DetachedPanelFrame::load(*defaults), std::nullopt) << "an empty frame is not a place";
}

TEST(SongViewSelection, ListAndControls) {
    // No localize function is passed, so the titles and descriptions can be compared with the
    // built-in English text.
    auto list = SongViewListDataSource::allSongViews();
    ASSERT_EQ(list.numberOfSongViews(), 4);
    const char* ids[] = {"practice", "tabbing", "structure", "chords"};
    for (std::int64_t i = 0; i < 4; ++i) {
        // Row and mode are equal only because of the order in the table; reordering the rows would
        // break this check.
        EXPECT_EQ(list.songViewAtIndex(i), i);
        EXPECT_EQ(list.identifierForSongViewAtIndex(i), ids[i]);
    }
    // There is no mode 7, so the title comes from the practice row.
    EXPECT_EQ(list.titleForSongView(7), "PRACTICE");
    EXPECT_EQ(list.descriptionForSongViewAtIndex(1), "Waveform, Spectrogram, & Notation");
    // The chords row has a single settings entry, at index 0, and it opens settings 1.
    EXPECT_EQ(list.settings(0, 3), 1);
    EXPECT_DEATH(list.songViewAtIndex(4), "Invalid invocation of ");
    EXPECT_EQ(songViewControlsForMode(0), SongViewControls::practice);
    EXPECT_EQ(songViewControlsForMode(1), SongViewControls::practice);
    EXPECT_EQ(songViewControlsForMode(2), SongViewControls::none);
    EXPECT_EQ(songViewControlsForMode(3), SongViewControls::chords);
    // Modes 2 and 9 both give none: the structure view has no control set, and an unknown mode is
    // treated the same way.
    EXPECT_EQ(songViewControlsForMode(9), SongViewControls::none);
    EXPECT_EQ(noteDisplayRowsForChordsDisplay(0), (NoteDisplayRows{false, false}));
    EXPECT_EQ(noteDisplayRowsForChordsDisplay(1), (NoteDisplayRows{false, true}));
    EXPECT_EQ(noteDisplayRowsForChordsDisplay(2), (NoteDisplayRows{true, true}));
    EXPECT_EQ(noteDisplayRowsForChordsDisplay(3), (NoteDisplayRows{false, true}));
    // A display outside 0 to 3 becomes 2, chord boxes.
    EXPECT_EQ(shownChordsDisplay(9), 2);
}

}  // namespace
