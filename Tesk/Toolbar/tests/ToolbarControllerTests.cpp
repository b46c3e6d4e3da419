#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>

#include "TeskSongStructure/ChordsController.h"
#include "TeskSongStructure/TapBeatsViews.h"
#include "ToolbarTestSupport.h"

using namespace TeskToolbar;
using namespace ToolbarTests;
using TeskRemoteControl::TeskRemoteCommand;

namespace {

// Notes the name of each action in the order it arrives, so one comparison of calls shows which
// buttons reached the editor, how often and in what order. canCreate starts false, which lets a
// test tell an insert button disabled by the editor's answer from one disabled because no editor
// is set.
class RecordingStructure : public TeskToolbarStructureActions {
public:
    void editSelectedBar() override { calls.push_back("editSelectedBar"); }
    void editBeatCountForSelectedBar() override { calls.push_back("editBeatCount"); }
    void createNewSection() override { calls.push_back("createNewSection"); }
    bool canCreateSectionValue() const override { return canCreate; }
    std::vector<std::string> calls;
    bool canCreate = false;
};

}  // namespace

TEST_F(ToolbarTest, EachSongViewShowsItsToolbarWithItsDefaultItems) {
    // The mode is set before the controller exists, so the structure toolbar must be the first one
    // shown, without a call to setToolbarForMode.
    document->setSongViewMode(2);
    makeController();
    ASSERT_EQ(controller->currentToolbar(), controller->toolbar(ToolbarKind::structure));
    EXPECT_EQ(controller->currentToolbar()->objectName(), "StructureToolbar");
    const auto structure = controller->shownIdentifiers(ToolbarKind::structure);
    EXPECT_EQ(structure.size(), 16u);
    EXPECT_EQ(structure, defaultItemIdentifiers(ToolbarKind::structure));
    // The structure view has no settings to open, so its toolbar must not hold the settings item.
    EXPECT_EQ(controller->item(ToolbarKind::structure, "TeskSongViewSettingsItem"), nullptr);
    for (auto kind : {ToolbarKind::practice, ToolbarKind::tabbing, ToolbarKind::chords}) {
        EXPECT_EQ(controller->shownIdentifiers(kind), defaultItemIdentifiers(kind));
    }
    // Every item of the defaults was made (spaces are widgets of their own).
    for (const auto& identifier : structure) {
        if (!isSpace(identifier)) {
            EXPECT_NE(controller->item(ToolbarKind::structure, identifier), nullptr) << identifier;
        }
    }

    // Switching song views swaps the toolbar, which keeps its items.
    auto* play = controller->item(ToolbarKind::practice, "TeskPlayButtonItem");
    EXPECT_TRUE(controller->setToolbarForMode(0, window.get()));
    EXPECT_EQ(controller->currentToolbar(), controller->toolbar(ToolbarKind::practice));
    // The toolbar swapped out must no longer be a child of the window, otherwise two would be
    // found here.
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 1);
    // The same pointer as before the swap: items are kept and not made anew, so pointers to them
    // stay good across song views.
    EXPECT_EQ(controller->item(ToolbarKind::practice, "TeskPlayButtonItem"), play);
    // There are four song views, 0 to 3. Mode 4 is refused with false and leaves the practice
    // toolbar of the last valid call in place.
    EXPECT_FALSE(controller->setToolbarForMode(4, window.get()));
    EXPECT_EQ(controller->currentToolbar(), controller->toolbar(ToolbarKind::practice));
    // A toolbar the controller does not know, here null, counts as the practice one.
    EXPECT_EQ(controller->kindOfToolbar(nullptr), ToolbarKind::practice);
}

TEST_F(ToolbarTest, TheFactoryMakesWhatTheListsName) {
    makeController();
    // The two volume steps exist only inside the main volume group, so asking for them on their
    // own gives null, the same answer as for an unknown name or a space. The slider of that group
    // can be made alone.
    EXPECT_EQ(controller->makeItem("TeskIncreaseMainVolumeItem", true), nullptr);
    EXPECT_EQ(controller->makeItem("TeskDecreaseMainVolumeItem", true), nullptr);
    EXPECT_EQ(controller->makeItem("Nonsense", true), nullptr);
    EXPECT_EQ(controller->makeItem(kFlexibleSpace, true), nullptr);
    std::unique_ptr<ToolbarItem> slider(controller->makeItem("TeskMainVolumeSliderItem", true));
    ASSERT_NE(dynamic_cast<RemoteToolbarSliderItem*>(slider.get()), nullptr);
    for (auto kind : {ToolbarKind::practice, ToolbarKind::structure, ToolbarKind::chords}) {
        for (const auto& identifier : allowedItemIdentifiers(kind)) {
            // Spaces are among the allowed identifiers but the factory makes no item for them, so
            // they would fail the null check below.
            if (isSpace(identifier)) continue;
            std::unique_ptr<ToolbarItem> item(controller->makeItem(identifier, false));
            ASSERT_NE(item, nullptr) << identifier;
            EXPECT_EQ(item->identifier(), identifier);
            EXPECT_FALSE(item->label().isEmpty()) << identifier;
        }
    }
    // A palette copy follows nothing: the play button shows the play image.
    playback->startFilePlaying();
    // Made while the file is playing: an item that followed playback would be checked and show the
    // pause image, so the two checks below tell a palette copy from a live item.
    std::unique_ptr<ToolbarItem> palettePlay(controller->makeItem("TeskPlayButtonItem", false));
    auto* button = qobject_cast<QAbstractButton*>(palettePlay->view());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->property("imageName").toString(), "play.fill");
    playback->stopFilePlaying();
}

TEST_F(ToolbarTest, ACustomizedToolbarSurvivesARestart) {
    makeController();
    std::unique_ptr<QDialog> made(controller->makeCustomizationDialog(ToolbarKind::chords));
    auto* dialog = dynamic_cast<ToolbarCustomizationDialog*>(made.get());
    ASSERT_NE(dialog, nullptr);
    // Add the mixer after the play button, take the metronome away, try to take the song view away.
    auto rowOf = [](QListWidget* list, const char* identifier) {
        // Rows shift with each add and remove, so a row is looked up again by the identifier in
        // its user role just before it is used. The result is -1 when the item is not in the list.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == identifier) return row;
        }
        return -1;
    };
    // Adding takes the current rows of both lists: the one here gives the place to insert after,
    // the one in the available list gives the item. Both must be set before addSelected.
    dialog->toolbarList()->setCurrentRow(rowOf(dialog->toolbarList(), "TeskPlayButtonItem"));
    dialog->availableList()->setCurrentRow(rowOf(dialog->availableList(), "TeskMixerItem"));
    dialog->addSelected();
    // An item on the toolbar is not offered a second time; the metronome below goes the other way
    // and turns up among the available items once removed.
    EXPECT_EQ(rowOf(dialog->availableList(), "TeskMixerItem"), -1);
    dialog->toolbarList()->setCurrentRow(rowOf(dialog->toolbarList(), "TeskMetronomeItem"));
    dialog->removeSelected();
    EXPECT_NE(rowOf(dialog->availableList(), "TeskMetronomeItem"), -1);
    dialog->toolbarList()->setCurrentRow(rowOf(dialog->toolbarList(), "TeskSongViewItem"));
    dialog->removeSelected();
    // The song view item is still selected because its removal was refused. Moving it down by one
    // is refused as well, so it keeps row 0.
    dialog->moveSelected(1);
    EXPECT_EQ(rowOf(dialog->toolbarList(), "TeskSongViewItem"), 0);
    dialog->accept();
    made.reset();
    settle();

    // The expected list is built from the defaults, so the test holds when their order changes, as
    // long as the metronome and the play button stay among them: the erase and the insert both
    // need their find to succeed.
    ItemList expected = defaultItemIdentifiers(ToolbarKind::chords);
    expected.erase(std::find(expected.begin(), expected.end(), "TeskMetronomeItem"));
    expected.insert(std::find(expected.begin(), expected.end(), "TeskPlayButtonItem") + 1, "TeskMixerItem");
    EXPECT_EQ(controller->shownIdentifiers(ToolbarKind::chords), expected);
    EXPECT_NE(controller->item(ToolbarKind::chords, "TeskMixerItem"), nullptr);

    // A new window (and a new run) over the same user defaults.
    controller.reset();
    // The controller goes before its window is replaced, so it is never left with a window already
    // destroyed. What the new controller shows can then only come from the stored defaults.
    window = std::make_unique<QMainWindow>();
    makeController();
    EXPECT_EQ(controller->shownIdentifiers(ToolbarKind::chords), expected);
    // Each toolbar is stored on its own: customizing the chords one leaves the practice one at its
    // defaults.
    EXPECT_EQ(controller->shownIdentifiers(ToolbarKind::practice), defaultItemIdentifiers(ToolbarKind::practice));

    // Restoring the defaults in the dialog brings the defaults back.
    std::unique_ptr<QDialog> again(controller->makeCustomizationDialog(ToolbarKind::chords));
    dynamic_cast<ToolbarCustomizationDialog*>(again.get())->restoreDefaults();
    again->accept();
    again.reset();
    // There is no settle between accept and this check, so the toolbar must have its new items by
    // the time accept returns.
    EXPECT_EQ(controller->shownIdentifiers(ToolbarKind::chords), defaultItemIdentifiers(ToolbarKind::chords));
}

TEST_F(ToolbarTest, ThePlayItemSendsTogglePlaybackAndFollowsTheController) {
    makeController();
    auto* item = controller->item(ToolbarKind::practice, "TeskPlayButtonItem");
    auto* button = qobject_cast<QAbstractButton*>(item->view());
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isChecked());
    // The click goes out as a command and the button does not check itself; its state comes back
    // from playback. That is why the checks wait for settle and why the stop below, made without
    // the button, shows just the same.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->property("imageName").toString(), "pause.fill") << "a press now pauses";
    EXPECT_EQ(button->toolTip(), "Pause");
    // Stopped elsewhere: the button follows.
    playback->stopFilePlaying();
    settle();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->property("imageName").toString(), "play.fill");
    EXPECT_EQ(button->toolTip(), "Play");
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(playback->isPlaying());
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_FALSE(button->isChecked());

    // With a region and call and response the image and tool tip change.
    placeRegion<TeskRegionEntry>(44100, 44100);
    // Placing a region is not enough, it has to be the active one. Playback is stopped here, so
    // the repeat image comes from the region alone.
    playback->setActiveRegion(storage->regionEntries().front());
    settle();
    EXPECT_EQ(button->property("imageName").toString(), "repeat");
    EXPECT_EQ(button->toolTip(), "Repeat selected region");
    playback->setCallAndResponseRegionPlaybackEnabled(true);
    settle();
    EXPECT_EQ(button->property("imageName").toString(), "symbol/custom.repeat.badge.pause");
    EXPECT_EQ(button->toolTip(), "Call & Response");

    // A long press opens the region playback settings below the button, without playing.
    QTest::mousePress(button, Qt::LeftButton);
    // Holds the button beyond the long press time. The release that follows must not count as a
    // click, or playback would start and the isPlaying check below would fail.
    QTest::qWait(650);
    QTest::mouseRelease(button, Qt::LeftButton);
    settle();
    ASSERT_NE(controller->playbackSettingsPopover(), nullptr);
    EXPECT_TRUE(controller->playbackSettingsPopover()->isShown());
    EXPECT_FALSE(playback->isPlaying());
    controller->playbackSettingsPopover()->close();
}

TEST_F(ToolbarTest, ALongPressWithoutARegionDoesNothing) {
    makeController();
    // Called directly instead of through a held mouse button. The popover sets up the playback of
    // a region, so with no active region it is not even created.
    controller->playButtonLongPressed();
    EXPECT_EQ(controller->playbackSettingsPopover(), nullptr);
}

TEST_F(ToolbarTest, GroupsPlaceAndDeleteAndStep) {
    makeController();
    auto* markers = shown<GroupItem>("TeskMarkersItemGroup");
    auto* regions = shown<GroupItem>("TeskRegionsItemGroup");
    ASSERT_TRUE(markers && regions);
    // The middle segment, number 1, has two roles. With nothing selected it places at the
    // playhead; with a marker selected, or a region active, it deletes that one. Its text and tool
    // tip change with the role.
    EXPECT_FALSE(markers->isDeleting());
    EXPECT_EQ(markers->segment(1)->text(), "Place");
    playback->setCurrentFrame(44100);
    QTest::mouseClick(markers->segment(1), Qt::LeftButton);
    settle();
    ASSERT_EQ(storage->markerEntries().size(), 1u);
    // Placing a marker does not select it as far as this test relies on, so it is selected here to
    // bring the segment into its delete role.
    playback->setSelectedMarker(storage->markerEntries().front());
    settle();
    EXPECT_TRUE(markers->isDeleting());
    EXPECT_EQ(markers->segment(1)->text(), "Delete");
    EXPECT_EQ(markers->segment(1)->toolTip(), "Delete selected marker");
    QTest::mouseClick(markers->segment(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(storage->markerEntries().empty());
    EXPECT_FALSE(markers->isDeleting());

    // Next and previous select markers as the remote commands do.
    placeMarkers({22050, 88200});
    playback->setCurrentFrame(0);
    // Segment 2 steps forward. From frame 0 with markers at 22050 and 88200 the next one is 22050,
    // and the step selects it.
    QTest::mouseClick(markers->segment(2), Qt::LeftButton);
    settle();
    ASSERT_NE(playback->selectedMarker(), nullptr);
    EXPECT_EQ(playback->selectedMarker()->location(), 22050);

    // An active region turns the middle segment into Delete, which removes it.
    placeRegion<TeskRegionEntry>(44100, 44100);
    ASSERT_EQ(storage->regionEntries().size(), 1u);
    playback->setActiveRegion(storage->regionEntries().front());
    settle();
    EXPECT_TRUE(regions->isDeleting());
    QTest::mouseClick(regions->segment(1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(storage->regionEntries().empty());
    EXPECT_FALSE(regions->isDeleting());

}

TEST_F(ToolbarTest, StructureButtonsNeedTheStructureEditor) {
    document->setSongViewMode(2);
    makeController();
    auto* insert = controller->item(ToolbarKind::structure, "TeskInsertNewSectionItem");
    auto* edit = controller->item(ToolbarKind::structure, "TeskEditBeatLocationItem");
    ASSERT_TRUE(insert && edit);
    // Insert depends on the editor's answer and is disabled while there is no editor to ask.
    EXPECT_FALSE(insert->view()->isEnabled());
    // Without the editor the buttons do nothing (and nothing fails).
    QTest::mouseClick(static_cast<QAbstractButton*>(edit->view()), Qt::LeftButton);

    auto structure = std::make_shared<RecordingStructure>();
    controller->setSongStructureController(structure);
    // The editor is there now but answers false, so the button stays disabled.
    EXPECT_FALSE(insert->view()->isEnabled());
    structure->canCreate = true;
    // The changed flag announces nothing by itself. Validation asks the editor again, and only
    // then is the button enabled; a click on it before that would be lost.
    controller->validateToolbarItems();
    EXPECT_TRUE(insert->view()->isEnabled());
    QTest::mouseClick(static_cast<QAbstractButton*>(edit->view()), Qt::LeftButton);
    QTest::mouseClick(static_cast<QAbstractButton*>(controller->item(ToolbarKind::structure, "TeskEditBeatCountItem")->view()),
                      Qt::LeftButton);
    QTest::mouseClick(static_cast<QAbstractButton*>(insert->view()), Qt::LeftButton);
    // One entry for each click, in order. The click on edit made before the editor was set has
    // left no entry: it was dropped, not kept for later.
    EXPECT_EQ(structure->calls, (std::vector<std::string>{"editSelectedBar", "editBeatCount", "createNewSection"}));
}

TEST_F(ToolbarTest, TheTapSheetComesAndGoes) {
    document->setSongViewMode(2);
    makeController();
    controller->dismissTapBeatsView();  // nothing shown: nothing changes
    EXPECT_EQ(controller->tapBeatsSheet(), nullptr);
    playback->setCurrentFrame(4410);
    QTest::mouseClick(static_cast<QAbstractButton*>(controller->item(ToolbarKind::structure, "TeskTapBeatsItem")->view()),
                      Qt::LeftButton);
    settle();
    ASSERT_NE(controller->tapBeatsSheet(), nullptr);
    EXPECT_TRUE(controller->tapBeatsSheet()->isVisible());
    ASSERT_NE(controller->tapBeatsController(), nullptr);
    // It comes down under the toolbar: the position and the button stay in sight.
    QToolBar* toolbar = window->findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    // The toolbar is a child widget and the sheet a window of its own, so the toolbar's corner is
    // mapped to the screen before the two rectangles are compared.
    const QRect toolbarOnScreen(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
    EXPECT_FALSE(controller->tapBeatsSheet()->frameGeometry().intersects(toolbarOnScreen));
    // QRect::bottom() is the last row inside the rectangle, so the first row below the toolbar is
    // one more. For a toolbar from row 100 with height 40 bottom() is 139, and the sheet may start
    // at 140.
    EXPECT_GE(controller->tapBeatsSheet()->frameGeometry().top(), toolbarOnScreen.bottom() + 1);
    controller->dismissTapBeatsView();
    settle();
    EXPECT_EQ(controller->tapBeatsSheet(), nullptr);
    EXPECT_EQ(controller->tapBeatsController(), nullptr);
}

// Bars are tapped only in a song counted in quarter notes: in 6/8 the taps are
// refused, and the sheet says so instead of closing over nothing.
TEST_F(ToolbarTest, TheTapSheetSaysWhyTapsInASongNotInQuartersWereNotTaken) {
    auto storage = document->noteEntryStorage();
    ASSERT_TRUE(storage->setTimeSignature(6, 8).ok());
    auto beatLocations = [&] {
        std::vector<std::int64_t> locations;
        for (const auto& beat : storage->beatEntries()) locations.push_back(beat->location());
        return locations;
    };
    // Read after the change to 6/8, so that any difference found later comes from the taps and not
    // from the new time signature.
    const auto before = beatLocations();
    document->setSongViewMode(2);
    makeController();
    QTest::mouseClick(static_cast<QAbstractButton*>(controller->item(ToolbarKind::structure, "TeskTapBeatsItem")->view()),
                      Qt::LeftButton);
    settle();
    ASSERT_NE(controller->tapBeatsSheet(), nullptr);
    QDialog* sheet = controller->tapBeatsSheet();
    auto* refusal = sheet->findChild<QLabel*>("tapBeatsRefusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_FALSE(refusal->isVisible());
    TeskSongStructure::TapBeatsView* panel = nullptr;
    // Goes through the sheet's widgets and casts each one, keeping the match. The pointer stays
    // null if there is none, which the assertion below catches before it is used.
    for (auto* widget : sheet->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<TeskSongStructure::TapBeatsView*>(widget)) panel = found;
    ASSERT_NE(panel, nullptr);

    // Returns nothing because ASSERT_TRUE leaves its function with a plain return. A failed
    // assertion in here therefore ends only this attempt, and the loop below still goes on.
    auto attempt = [&] {
        QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
        // A new attempt clears the message until its own answer.
        settle();
        EXPECT_FALSE(refusal->isVisible());
        // Recording does not start within the click. The wait has to serve both the main queue,
        // which drainUntil drains, and Qt's events, which the condition processes, and it gives up
        // after 20 seconds.
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] {
                QApplication::processEvents();
                return controller->tapBeatsController()->model()->isRecording();
            },
            std::chrono::seconds(20)));
        for (int tap = 0; tap < 3; ++tap) {
            QTest::mouseClick(panel->waveformView(), Qt::LeftButton);
            QTest::qWait(120);
        }
        // The same button ends the recording, and only then is the answer to the taps given, again
        // with a wait.
        QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
        ASSERT_TRUE(Platform::mainQueue().drainUntil(
            [&] {
                QApplication::processEvents();
                return refusal->isVisible();
            },
            std::chrono::seconds(20)));
    };
    // The second round starts with the message of the first still showing, so only there does the
    // check after the record click prove that a new attempt hides it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        attempt();
        EXPECT_NE(refusal->text().indexOf("only in a song in x/4"), -1) << refusal->text().toStdString();
        EXPECT_EQ(beatLocations(), before) << "the beats were left as they were";
        EXPECT_TRUE(sheet->isVisible());
    }
    controller->dismissTapBeatsView();
    settle();
}
