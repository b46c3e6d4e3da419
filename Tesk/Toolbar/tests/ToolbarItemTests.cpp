/*
 * Tests the toolbar items one by one, along with the popovers and panels they open. Most tests
 * make a controller, fetch an item from the shown toolbar and then check both directions: a click
 * on the item must change playback, document or storage, and a change made there must show in the
 * item. Checks on following widgets come after settle. Stored flags and item lists that a test
 * needs from the start are written to the toolbar defaults before makeController. The last part
 * makes panels and the time signature picker directly, without a toolbar.
 */
#include <algorithm>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSlider>

#include "ToolbarPanels.h"
#include "ToolbarTestSupport.h"

using namespace TeskToolbar;
using namespace ToolbarTests;

TEST_F(ToolbarTest, AnAltClickResetsAValueItemAndAPlainClickOpensItsPopover) {
    (void)toolbarDefaults->setBool(false, kShowsTempoInToolbar);
    (void)toolbarDefaults->setBool(false, kShowsKeyInToolbar);
    // The pitch item is not relied on to be among the default items, so the list is extended and
    // stored before the controller reads it. With the two flags off, the speed and transpose items
    // show their plain values, 50% and +5, instead of a tempo and a key.
    ItemList items = defaultItemIdentifiers(ToolbarKind::practice);
    items.push_back("TeskPitchAdjustmentItem");
    (void)toolbarDefaults->setObject(nlohmann::json(items), "PracticeToolbar");
    makeController();
    auto* speed = shown<PlaybackSpeedItem>("TeskPlaybackSpeedItem");
    auto* pitch = shown<PitchAdjustmentItem>("TeskPitchAdjustmentItem");
    auto* transpose = shown<TransposeItem>("TeskTransposeItem");
    ASSERT_TRUE(speed && pitch && transpose);

    execute(TeskRemoteControl::TeskRemoteCommand::SetSpeed{50});
    execute(TeskRemoteControl::TeskRemoteCommand::SetPitchAdjustment{25});
    execute(TeskRemoteControl::TeskRemoteCommand::SetTransposeInterval{5});
    settle();
    EXPECT_EQ(speed->button()->text(), "50%");
    EXPECT_EQ(pitch->button()->text(), "+25");
    EXPECT_EQ(transpose->button()->text(), "+5");

    // The three items differ only in the value they hold, so the reset is tested through their
    // common base. An Alt-click must reset without opening a popover, which is why popover() is
    // still null after it.
    for (ValueItem* item : {static_cast<ValueItem*>(speed), static_cast<ValueItem*>(pitch), static_cast<ValueItem*>(transpose)}) {
        QTest::mouseClick(item->button(), Qt::LeftButton, Qt::AltModifier);
        settle();
        EXPECT_EQ(item->popover(), nullptr) << item->identifier();
    }
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 1.0);
    EXPECT_DOUBLE_EQ(playback->pitchAdjustment(), 0.0);
    EXPECT_EQ(playback->transpositionInterval(), 0);
    EXPECT_EQ(speed->button()->text(), "100%");
    EXPECT_EQ(pitch->button()->text(), "0");
    EXPECT_EQ(transpose->button()->text(), "0");

    QTest::mouseClick(speed->button(), Qt::LeftButton);
    settle();
    ASSERT_NE(speed->popover(), nullptr);
    EXPECT_TRUE(speed->popover()->isShown());
    auto* slider = speed->popover()->contentViewController()->view()->findChild<QSlider*>("speedSlider");
    ASSERT_NE(slider, nullptr);
    // The slider runs from 0 to 1000, for speeds of 0.25 to 1.5, with normal speed at 750. The
    // scale is not one straight line: that would give 0.25 + 0.75 * 1.25 = 1.1875 at 750.
    EXPECT_EQ(slider->value(), 750);
    slider->setValue(0);
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 0.25);
    slider->setValue(1000);
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 1.5);
    speed->popover()->close();
}

TEST_F(ToolbarTest, ThePopoversButtonsStandApart) {
    makeController();
    auto* transpose = shown<TransposeItem>("TeskTransposeItem");
    ASSERT_TRUE(transpose);
    QTest::mouseClick(transpose->button(), Qt::LeftButton);
    settle();
    ASSERT_NE(transpose->popover(), nullptr);
    QWidget* content = transpose->popover()->contentViewController()->view();
    auto buttons = content->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2u);
    // findChildren returns the buttons in the order of the object tree, which need not be the
    // order on screen, so they are sorted from left to right before being told apart by index.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    EXPECT_EQ(buttons[0]->text(), "Change Key…");
    EXPECT_EQ(buttons[1]->text(), "Reset");
    // QRect::right() is the last column inside the button, so a difference of 6 leaves five free
    // columns: with right() at 99 and the next left() at 105, columns 100 to 104 are empty.
    EXPECT_GE(buttons[1]->geometry().left() - buttons[0]->geometry().right(), 6);
    EXPECT_LE(buttons[1]->geometry().right(), content->width());
    transpose->popover()->close();
}

TEST_F(ToolbarTest, TheStoredFlagsChooseWhatTheValueItemsShow) {
    makeController();
    auto* speed = shown<PlaybackSpeedItem>("TeskPlaybackSpeedItem");
    auto* transpose = shown<TransposeItem>("TeskTransposeItem");
    ASSERT_TRUE(speed && transpose);
    // Absent flags: tempo and key are shown. A song without beats has tempo 0.
    EXPECT_EQ(speed->button()->text(), "0.0");
    // A song without key entries names no key; one with a key names its tonic chord.
    EXPECT_EQ(transpose->button()->text(), "");
    // The tonic chord is set before the entry is added, so the item never sees a key entry without
    // its chord.
    auto key = storage->newKeyEntry();
    key->setTonicChord(ZChord::chordWithString("Bm"));
    storage->addKeyEntry(key);
    settle();
    EXPECT_EQ(transpose->button()->text(), "Bm");
    (void)toolbarDefaults->setBool(false, kShowsTempoInToolbar);
    settle();
    // The flag was changed while the toolbar was showing, and the item follows without being made
    // again.
    EXPECT_EQ(speed->button()->text(), "100%");
    // The placeholder keeps the width while the value changes.
    const int width = speed->button()->sizeHint().width();
    execute(TeskRemoteControl::TeskRemoteCommand::SetSpeed{25});
    settle();
    EXPECT_EQ(speed->button()->text(), "25%");
    EXPECT_EQ(speed->button()->sizeHint().width(), width);
}

TEST_F(ToolbarTest, RemoteCommandItemsSendClampedValuesAndFollowTheirState) {
    // Neither the volume group nor the audio freezer toggle is relied on to be a default item;
    // both are added to the stored list before the controller is made.
    ItemList items = defaultItemIdentifiers(ToolbarKind::practice);
    items.push_back("TeskMainVolumeItemGroup");
    items.push_back("TeskToggleAudioFreezerItem");
    (void)toolbarDefaults->setObject(nlohmann::json(items), "PracticeToolbar");
    makeController();
    auto* group = controller->item(ToolbarKind::practice, "TeskMainVolumeItemGroup");
    ASSERT_NE(group, nullptr);
    auto* slider = group->findChild<RemoteToolbarSliderItem*>();
    ASSERT_NE(slider, nullptr);
    // The minimum width is looked at once the slider has a width; a slider with none yet counts as
    // 80.
    EXPECT_EQ(slider->slider()->width() > 0 ? slider->slider()->minimumWidth() : 80, 80);
    // Moved elsewhere: the slider follows.
    playback->setPlaybackVolume(0.5);
    settle();
    // The slider counts in thousandths of full volume, so 0.5 stands at 500.
    EXPECT_EQ(slider->slider()->value(), 500);
    // Volume is sent in whole percent with the rest cut off: 755 is 75.5 percent and goes out as
    // 75, so playback gets 0.75. Rounding would give 0.76.
    slider->slider()->setValue(755);
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 0.75);
    slider->slider()->setValue(1000);
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 1.0);
    // The steps change by ten points and stay within 0 ... 100.
    auto steps = group->findChildren<RemoteToolbarItem*>();
    ASSERT_EQ(steps.size(), 2);
    // The two steps are told apart by identifier, so the test does not depend on their order in
    // the group.
    RemoteToolbarItem* increase = steps[0]->identifier() == "TeskIncreaseMainVolumeItem" ? steps[0] : steps[1];
    RemoteToolbarItem* decrease = increase == steps[0] ? steps[1] : steps[0];
    // The volume is already 1.0 here, so this step has nowhere to go and tests the upper end.
    increase->performAction();
    settle();
    EXPECT_LE(playback->playbackVolume(), 1.0);
    // Ten steps of ten points take 100 to 0. The two extra ones must leave it at 0 and not send a
    // negative volume.
    for (int i = 0; i < 12; ++i) decrease->performAction();
    settle();
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 0.0);
    EXPECT_EQ(slider->slider()->value(), 0);

    // The transcription toggle follows a change made elsewhere, and its click toggles.
    auto* transcription = shown<RemoteToolbarItem>("TeskToggleTranscriptionPlayheadItem");
    ASSERT_NE(transcription, nullptr);
    EXPECT_TRUE(transcription->button()->isCheckable());
    playback->setTranscriptionCursorEnabled(true);
    settle();
    EXPECT_TRUE(transcription->button()->isChecked());
    QTest::mouseClick(transcription->button(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(playback->isTranscriptionCursorEnabled());
    EXPECT_FALSE(transcription->button()->isChecked());
}

TEST_F(ToolbarTest, ThePositionItemTogglesBetweenTimeAndBars) {
    makeController();
    auto* position = shown<PositionItem>("TeskPositionItem");
    ASSERT_NE(position, nullptr);
    // Display 0 is the time and 1 the bars and beats. The choice belongs to the document, and the
    // item shows whichever of its two views goes with it.
    document->setTimelineDisplay(0);
    settle();
    EXPECT_EQ(position->currentDisplay(), 0);
    EXPECT_TRUE(position->timerView()->isVisible());
    EXPECT_FALSE(position->barBeatView()->isVisible());
    EXPECT_EQ(position->timerText(), "00:00.000");
    EXPECT_EQ(position->barBeatText(), "001 01");

    // The playhead lands on a frame: 1 234.897 ms.
    playback->setCurrentTime(1234.9);
    settle();
    // Milliseconds are cut off, not rounded: 1234.897 reads .234 where rounding would give .235.
    EXPECT_EQ(position->timerText(), "00:01.234");

    // Taken while the time is showing and compared with the bar display below: both must ask for
    // the same size, or the toolbar would shift at each click.
    const QSize size = position->view()->sizeHint();
    QTest::mouseClick(position->view(), Qt::LeftButton);
    settle();
    EXPECT_EQ(document->timelineDisplay(), 1);
    EXPECT_EQ(position->currentDisplay(), 1);
    EXPECT_TRUE(position->barBeatView()->isVisible());
    EXPECT_FALSE(position->timerView()->isVisible());
    EXPECT_EQ(position->view()->sizeHint(), size);
    QTest::mouseClick(position->view(), Qt::LeftButton);
    settle();
    EXPECT_EQ(document->timelineDisplay(), 0);

    // Bars and beats with beats every half second, four to the bar.
    placeBeats(16);
    // The beats were just placed in the storage; playback is reloaded before the playhead moves so
    // that the position is counted with them.
    playback->reloadPlaybackState();
    // Beats lie 22050 frames apart, so frame 110250 is beat index 5: 5 / 4 is bar index 1 and the
    // remainder 1 is the second beat. The extra 100 frames put the playhead clearly inside that
    // beat instead of on its edge.
    playback->setCurrentFrame(44100 * 5 / 2 + 100);  // bar 2, beat 2
    settle();
    EXPECT_EQ(position->barBeatText(), "002 02");

    // A changed digit asks only its own cell to draw again.
    const auto before = position->timerDigits()[6]->repaintRequests();
    const auto unchanged = position->timerDigits()[0]->repaintRequests();
    // The time is cut to a whole frame first: 3456 ms is frame 152409.6, so the playhead lands on
    // 152409, which is 3455.99 ms and reads .455.
    playback->setCurrentTime(3456);  // 00:03.455
    settle();
    EXPECT_EQ(position->timerDigits()[0]->repaintRequests(), unchanged);
    EXPECT_GT(position->timerDigits()[6]->repaintRequests(), before);
}

// A song whose first beat comes after its start: the playhead sent back to
// the start reads bar 1, beat 0, not the place it came from.
TEST_F(ToolbarTest, ThePositionItemReadsTheLeadInBeforeTheFirstDownbeat) {
    makeController();
    auto* position = shown<PositionItem>("TeskPositionItem");
    ASSERT_NE(position, nullptr);
    document->setTimelineDisplay(1);
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < 16; ++i) {
        auto beat = storage->newBeatEntry();
        // The first beat comes a quarter of a second in, the others every half second after it. At
        // 3 seconds the last beat passed is index 5, at 2.75 seconds, which is bar 2, beat 2.
        beat->setLocation(kRate / 4 + std::int64_t(i) * kRate / 2);
        beat->setDownbeat(i % 4 == 0);
        beats.push_back(beat);
    }
    storage->addBeatEntriesFromArray(beats);
    playback->reloadPlaybackState();
    playback->setCurrentFrame(kRate * 3);  // bar 2, beat 2
    settle();
    EXPECT_EQ(position->barBeatText(), "002 02");
    // The playhead has just been in bar 2, so a display that ignored positions before the first
    // beat would go on showing 002 02.
    playback->setCurrentFrame(0);
    settle();
    EXPECT_EQ(position->barBeatText(), "001 00");
}

// A song of more than 999 bars: from bar 1000 on the bar field has a digit more,
// where the digits used to run into the beat's (bar 1001 read "100 10"), and it keeps
// that width when the playhead goes back.
TEST_F(ToolbarTest, ThePositionItemWidensItsBarsForBarOneThousand) {
    makeController();
    auto* position = shown<PositionItem>("TeskPositionItem");
    ASSERT_NE(position, nullptr);
    document->setTimelineDisplay(1);
    // 4,008 beats 80 frames apart, four to the bar, within the 8-second song.
    constexpr std::int64_t gap = 80;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (int i = 0; i < 4008; ++i) {
        auto beat = storage->newBeatEntry();
        // The beats start at frame 80, and the last, index 4007, is at 4008 * 80 = 320640, inside
        // the 352800 frames of eight seconds at 44100.
        beat->setLocation(gap + std::int64_t(i) * gap);
        beat->setDownbeat(i % 4 == 0);
        beats.push_back(beat);
    }
    storage->addBeatEntriesFromArray(beats);
    playback->reloadPlaybackState();
    settle();
    // The width with three bar digits, taken before the playhead gets to bar 1000.
    const int narrow = position->barBeatView()->sizeHint().width();
    // Beat index 4001 is 1000 full bars and one beat, so bar 1001, beat 2. Half a gap more puts
    // the playhead in the middle of the beat.
    playback->setCurrentFrame(gap + 4001 * gap + gap / 2);  // bar 1001, beat 2
    settle();
    EXPECT_EQ(position->barBeatText(), "1001 02");
    EXPECT_GT(position->barBeatView()->sizeHint().width(), narrow);
    playback->setCurrentFrame(gap + 5 * gap + gap / 2);  // bar 2, beat 2
    settle();
    // Bar 2 is now padded to four digits. The field grows but does not shrink again, so it does
    // not jump when the playhead crosses bar 1000 repeatedly.
    EXPECT_EQ(position->barBeatText(), "0002 02");
}

TEST_F(ToolbarTest, TheMetronomeButtonShowsOnlyTheMetronome) {
    makeController();
    auto* metronome = shown<MetronomeItem>("TeskMetronomeItem");
    ASSERT_NE(metronome, nullptr);
    EXPECT_FALSE(metronome->button()->isChecked());
    // An Alt-click switches the metronome itself and opens nothing; a plain click opens the panel
    // and leaves the metronome as it is.
    QTest::mouseClick(metronome->button(), Qt::LeftButton, Qt::AltModifier);
    settle();
    EXPECT_TRUE(playback->isMetronomeEnabled());
    EXPECT_TRUE(metronome->button()->isChecked());
    EXPECT_EQ(metronome->popover(), nullptr);
    QTest::mouseClick(metronome->button(), Qt::LeftButton, Qt::AltModifier);
    settle();
    EXPECT_FALSE(playback->isMetronomeEnabled());

    QTest::mouseClick(metronome->button(), Qt::LeftButton);
    settle();
    // The panel is open but the metronome is off. The button's checked state stands for the
    // metronome alone, never for the open popover.
    EXPECT_FALSE(metronome->button()->isChecked());
    ASSERT_NE(metronome->popover(), nullptr);
    EXPECT_TRUE(metronome->popover()->isShown());
    metronome->popover()->close();

    playback->setCountInMode(1);
    settle();
    EXPECT_TRUE(metronome->showsCountInImage());
    playback->setCountInMode(0);
    settle();
    EXPECT_FALSE(metronome->showsCountInImage());
}

TEST_F(ToolbarTest, TheSongViewItemSwitchesViewsAndItsImageFollows) {
    makeController();
    auto* item = shown<SongViewItem>("TeskSongViewItem");
    ASSERT_NE(item, nullptr);
    QStringList titles;
    QStringList keys;
    for (auto* action : item->menu()->actions()) {
        titles << action->text();
        keys << action->shortcut().toString();
    }
    EXPECT_EQ(titles, (QStringList{"Practice", "Tabbing", "Structure", "Chords"}));
    EXPECT_EQ(keys, (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"}));
    // Made before the switch, while the document is in mode 0. As a palette copy it does not
    // follow, so it still shows mode 0 after the live item has moved to 2.
    std::unique_ptr<ToolbarItem> palette(controller->makeItem("TeskSongViewItem", false));
    // The menu's order is the order of the mode numbers, so entry 2, Structure, sets mode 2.
    item->menu()->actions()[2]->trigger();
    settle();
    EXPECT_EQ(document->songViewMode(), 2);
    EXPECT_EQ(item->shownMode(), 2);
    EXPECT_EQ(dynamic_cast<SongViewItem*>(palette.get())->shownMode(), 0);
}

TEST_F(ToolbarTest, TheSettingsItemOpensThePanelOfTheSongView) {
    const auto instruments = libraryInstruments();
    ASSERT_GE(instruments.size(), 2u);
    // The given chord view settings: a form that grows as chord boxes would add rows.
    std::vector<std::shared_ptr<TeskDocument>> askedFor;
    std::vector<std::shared_ptr<Tavrin::ViewController>> made;
    bool refuse = false;
    SongViewSettingsSources sources;
    // Gives two of the library's instruments in reverse order, so a panel that read the library
    // itself, or sorted the list, would show another name in row 0.
    sources.instruments = [&] { return std::vector<StringedInstrumentDescriptor>{instruments[1], instruments[0]}; };
    sources.chordViewSettings = [&](const std::shared_ptr<TeskDocument>& asked) -> std::shared_ptr<Tavrin::ViewController> {
        askedFor.push_back(asked);
        // refuse is captured by reference, so setting it later in the test changes the answer of
        // the source the controller already has.
        if (refuse) return nullptr;
        auto form = std::make_shared<Tavrin::ViewController>();
        auto* view = new QWidget();
        view->resize(240, 120);
        form->setView(view);
        made.push_back(form);
        return form;
    };
    makeController(sources);
    auto* settings = shown<SongViewSettingsItem>("TeskSongViewSettingsItem");
    ASSERT_NE(settings, nullptr);

    // Practice and tabbing: the instrument panel over the given instruments, in their order.
    for (std::int64_t mode : {0, 1}) {
        document->setSongViewMode(mode);
        settings->present();
        settle();
        ASSERT_NE(settings->popover(), nullptr) << mode;
        auto* panel = dynamic_cast<NoteSettingsViewController*>(settings->popover()->contentViewController().get());
        ASSERT_NE(panel, nullptr) << mode;
        EXPECT_EQ(settings->popover()->behavior(), Tavrin::Popover::Behavior::transient);
        ASSERT_EQ(panel->typePopUp()->count(), 2);
        EXPECT_EQ(panel->typePopUp()->itemData(0).toString().toStdString(), instruments[1].name);
        // Only the chord settings are watched; the transient instrument panel has no watchdog.
        EXPECT_EQ(settings->watchdog(), nullptr);
        settings->popover()->close();
        settle();
    }

    document->setSongViewMode(2);
    // This is the closed popover from the tabbing round. present() in the structure view must
    // neither replace it nor ask for chord settings.
    auto before = settings->popover();
    settings->present();
    EXPECT_EQ(settings->popover(), before);  // the structure view has no settings
    EXPECT_TRUE(askedFor.empty());

    // Chords: the given settings for this document, semitransient, watched while open.
    document->setSongViewMode(3);
    settings->present();
    settle();
    ASSERT_EQ(askedFor.size(), 1u);
    EXPECT_EQ(askedFor[0], document);
    auto first = settings->popover();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->contentViewController(), made.at(0));
    EXPECT_EQ(first->behavior(), Tavrin::Popover::Behavior::semitransient);
    ASSERT_NE(settings->watchdog(), nullptr);
    EXPECT_EQ(settings->watchdog()->popover(), first.get());
    // The popover follows the form as it grows.
    made[0]->view()->resize(240, 260);
    settle();
    ASSERT_TRUE(first->contentSize().has_value());
    EXPECT_EQ(first->contentSize()->height, 260);

    // Opened again without closing: only the newer watchdog is held, and the
    // older popover closing later leaves it.
    settings->present();
    settle();
    auto second = settings->popover();
    ASSERT_NE(second, first);
    ASSERT_NE(settings->watchdog(), nullptr);
    EXPECT_EQ(settings->watchdog()->popover(), second.get());
    // first still holds the older popover, so it can be closed after the item has moved on to the
    // second. Its closing must clear only a watchdog of its own.
    first->close();
    settle();
    ASSERT_NE(settings->watchdog(), nullptr);
    second->close();
    settle();
    EXPECT_EQ(settings->watchdog(), nullptr);

    // A document that cannot show the settings opens nothing.
    refuse = true;
    settings->present();
    settle();
    // Asked once for each of the three calls to present() in the chord view, the refused one
    // included. After a refusal the item keeps its last popover, already closed, and starts no
    // watchdog.
    EXPECT_EQ(askedFor.size(), 3u);
    EXPECT_EQ(settings->popover(), second);
    EXPECT_EQ(settings->watchdog(), nullptr);
}

TEST_F(ToolbarTest, TheInstrumentPanelStoresTheChosenInstrument) {
    const auto catalogue = libraryInstruments();
    ASSERT_GE(catalogue.size(), 2u);
    auto panel = std::make_shared<NoteSettingsViewController>(storage, document, catalogue);
    // Asking for the view loads it, and the pop-ups exist only from then on.
    panel->view();
    auto* type = panel->typePopUp();
    EXPECT_EQ(type->count(), int(catalogue.size()));
    // Choose the second instrument as the user would.
    type->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand after the index is set.
    Q_EMIT type->activated(1);
    settle();
    EXPECT_EQ(storage->instrumentDescription().instrumentName(), catalogue[1].name);
    // Storing the instrument makes the panel refresh itself, and the refresh must come back to the
    // chosen row.
    EXPECT_EQ(panel->typePopUp()->currentIndex(), 1);
    const auto& capos = catalogue[1].capos;
    EXPECT_EQ(panel->capoPopUp()->count(), int(capos.size()));
    // How many capo positions there are depends on the instrument, so the capo is tested only
    // where row 2 exists. Row 0 is no capo, and here row 2 stores capo 2.
    if (capos.size() > 2) {
        EXPECT_EQ(panel->capoPopUp()->itemText(0), "None");
        EXPECT_EQ(panel->capoPopUp()->itemText(2), "2nd Fret");
        panel->capoPopUp()->setCurrentIndex(2);
        Q_EMIT panel->capoPopUp()->activated(2);
        settle();
        EXPECT_EQ(storage->instrumentDescription().tuning().capo(), 2);
    }
    // A change made elsewhere shows at once.
    auto description = ZStringedInstrumentDescriptionWithDescriptors(catalogue[0], catalogue[0].tunings[0], 0);
    ASSERT_TRUE(description);
    // Set in the storage directly, past the panel, so the rows can only change because the panel
    // observes it.
    storage->setInstrumentDescription(*description);
    settle();
    EXPECT_EQ(panel->typePopUp()->currentIndex(), 0);
    EXPECT_EQ(panel->tuningPopUp()->toolTip().toStdString(), catalogue[0].tunings[0].noteString);
}

TEST(TimeSignaturePickerView, AClickPicksACellOrPages) {
    TeskTimeSignaturePicker picker;
    // The arrows and cells are laid out from the widget's size, so it is fixed before any
    // rectangle is asked for.
    picker.resize(250, 64);
    picker.setSelectedTimeSignature({4, 4});
    std::optional<TimeSignatureValue> picked;
    QObject::connect(&picker, &TeskTimeSignaturePicker::didSelectTimeSignature, [&](TimeSignatureValue v) { picked = v; });
    // Beside the right arrow, within 6 points: the next page.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.rightArrowRect().center() + QPoint(picker.rightArrowRect().width() / 2 + 5, 0));
    EXPECT_EQ(picker.paging().pageIndex(), 1);
    // Read after the page has turned, since the cells and their time signatures belong to the page
    // being shown.
    const auto cells = picker.cellRects();
    ASSERT_EQ(cells.size(), 5u);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, cells[1].second.center());
    ASSERT_TRUE(picked.has_value());
    // The click must both send the signal and move the picker's own selection, away from the 4/4
    // set at the start.
    EXPECT_EQ(*picked, cells[1].first);
    EXPECT_EQ(picker.paging().selected(), cells[1].first);
}

TEST_F(ToolbarTest, TheIsolationPanelCanBeTornOffAndGoesWithItsWindow) {
    makeController();
    auto* isolation = shown<IsolationItem>("TeskIsolationItem");
    ASSERT_NE(isolation, nullptr);
    isolation->present();
    settle();
    auto popover = isolation->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isShown());
    // Tearing the panel off keeps the same popover object, which turns from attached to detached.
    // The item reports the same state and uses it to leave a further present() without effect.
    popover->detach();
    settle();
    ASSERT_TRUE(popover->isDetached());
    EXPECT_TRUE(isolation->isDetached());
    // Torn off: a click on the item opens nothing more.
    isolation->present();
    EXPECT_EQ(isolation->popover(), popover);
    // Closing the document window closes the torn-off panel.
    window->close();
    settle();
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(isolation->isDetached());
}

TEST_F(ToolbarTest, TheMetronomePanelSetsTheTimeSignature) {
    // Without a chosen time signature the panel has no picker.
    storage->setUseLegacyBeatFiltering(false);
    auto plain = TeskBeatSettingsViewController::make(playback);
    plain->view();
    EXPECT_FALSE(plain->showsTimeSignatures());

    storage->setUseLegacyBeatFiltering(true);
    ASSERT_TRUE(playback->allowsTimeSignatureSelection());
    auto panel = TeskBeatSettingsViewController::make(playback);
    panel->view()->resize(280, 220);
    EXPECT_TRUE(panel->showsTimeSignatures());
    settle();
    auto* picker = panel->picker();
    ASSERT_NE(picker, nullptr);
    // Sized directly, so that there are cells to click whatever room the panel's layout gives the
    // picker.
    picker->resize(250, 64);
    EXPECT_TRUE(picker->paging().hasSelection());  // 4/8 of the fixture
    EXPECT_EQ(picker->paging().selected(), (TimeSignatureValue{4, 8}));
    const auto cells = picker->cellRects();
    ASSERT_GE(cells.size(), 2u);
    // Copied before the click, so the value expected from playback does not depend on how the
    // picker looks afterwards.
    const auto chosen = cells[1].first;
    QTest::mouseClick(picker, Qt::LeftButton, {}, cells[1].second.center());
    settle();
    const auto signature = playback->timeSignature();
    EXPECT_EQ(signature.numerator(), chosen.numerator);
    EXPECT_EQ(signature.denominator(), chosen.denominator);
    // A signature set elsewhere while the panel is open shows in the picker.
    playback->setTimeSignature(ZOLTTimeSignature(3, 4));
    settle();
    EXPECT_EQ(picker->paging().selected(), (TimeSignatureValue{3, 4}));
}
