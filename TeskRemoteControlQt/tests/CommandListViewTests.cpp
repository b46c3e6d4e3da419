/*
 * Drives a list of remote commands, its chooser and its editors with simulated clicks and key
 * presses, then checks the widgets and the model behind them. The fixture tests start with make(),
 * because model and view are null until then. Input goes to either the view or the model; an open
 * sheet goes with a set destination in the model, and a pick or a save comes back as a change in
 * the model's commands. Closing a sheet or loading the chooser finishes in queued events, so
 * settle() runs before the results are read. Two tests at the end need no list and examine a
 * single sentence label.
 */
#include <QAction>
#include <QApplication>
#include <QGraphicsEffect>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"
#include "TeskRemoteControlQt/CommandSentenceView.h"
#include "TeskRemoteControlQt/FormSection.h"
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"
#include "TeskRemoteControlQt/RemoteCommandChooserView.h"

using namespace TeskRemoteControl;
using namespace TeskRemoteControlQt;
using D = TeskRemoteCommandDescriptor;
using Dest = CommandListDestination;

namespace {
D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
// Both ends are kept in the parameter, so percentRange(30, 60) and percentRange(40, 60) compare as
// different commands. The sheet test relies on this to see an edited minimum.
D::Parameter<D::Percentage> percentRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({lo, hi}));
}

CommandEditorDependencies dependencies() {
    CommandEditorDependencies deps;
    // The order here fixes the chooser's rows: Playback header, TogglePlayback, ToggleFreezer,
    // Speed header, SetSpeed, ChangeSpeed. Tests address rows by index and count them, so adding
    // or moving an entry changes their expected numbers.
    deps.commandListClient.load = []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        return TeskRemoteCommandDescriptorCollection{{{"Playback", {D::TogglePlayback{}, D::ToggleFreezer{}}},
                                                      {"Speed", {D::SetSpeed{percent(100)}, D::ChangeSpeed{percent(5)}}}}};
    };
    return deps;
}

class CommandListView : public ::testing::Test {
protected:
    void SetUp() override {
        // The ICU default locale belongs to the whole process and another test switches it to
        // Arabic. Setting it before each fixture test keeps texts such as "30%" predictable.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    // Can be given an empty list, which is the state that shows the hint. The window is really
    // shown and its events are processed, since isVisible() is false under a hidden parent and row
    // rectangles need a finished layout.
    void make(std::vector<D> commands) {
        model = ListOfRemoteCommandsModel::make(commands, RemoteCommandChooserFilter::none, dependencies());
        window = std::make_unique<QWidget>();
        window->resize(480, 360);
        auto* layout = new QVBoxLayout(window.get());
        // The window is the parent and deletes the view, so the fixture holds only a plain
        // pointer. The 54 comes back in the tests as the least width of the add button, and as 108
        // once the font is 20 points.
        view = new ListOfRemoteCommandsView(model, 54, window.get());
        layout->addWidget(view);
        window->show();
        QApplication::processEvents();
    }
    ~CommandListView() override {
        // Destroys the window, and the view with it, while the model still exists. Events queued
        // by that teardown then run before the next test starts.
        window.reset();
        QApplication::processEvents();
    }
    // Lets deferred deletions and queued work run.
    static void settle() {
        // One round can queue work for the next, hence three. Deferred deletions are sent by hand
        // because processEvents() does not deliver them when no event loop is running.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The rectangle is in viewport coordinates, so clicks at its center must be sent to
    // list()->viewport() and not to the list itself.
    QRect rowRect(int row) const { return view->list()->visualRect(view->list()->model()->index(row, 0)); }

    std::shared_ptr<ListOfRemoteCommandsModel> model;
    std::unique_ptr<QWidget> window;
    ListOfRemoteCommandsView* view = nullptr;
};
}  // namespace

TEST_F(CommandListView, TheHintGivesWayToTheFirstCommandPickedInTheChooser) {
    make({});
    EXPECT_TRUE(view->hint()->isVisible());
    EXPECT_FALSE(view->list()->isVisible());
    EXPECT_GE(view->addButton()->minimumWidth(), 54);

    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    // The cast gives null both when no sheet is open and when it is of another kind, so the
    // assertion below covers both before the pointer is used.
    auto* sheet = dynamic_cast<CommandChooserSheet*>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_GE(sheet->minimumWidth(), 300);
    EXPECT_GE(sheet->minimumHeight(), 400);
    settle();  // the chooser loads once it is on screen
    RemoteCommandChooserView* chooser = sheet->chooserView();
    ASSERT_EQ(chooser->list()->model()->rowCount(), 6);  // two headers, four commands

    // Search ignores case; a click on a row picks at once.
    QTest::keyClicks(chooser->searchField(), "SPEED");
    // What remains is the Speed header, SetSpeed and ChangeSpeed, so row 2 is ChangeSpeed by 5%,
    // the command expected in the model after the click.
    ASSERT_EQ(chooser->list()->model()->rowCount(), 3);
    const QRect row = chooser->list()->visualRect(chooser->list()->model()->index(2, 0));
    QTest::mouseClick(chooser->list()->viewport(), Qt::LeftButton, {}, row.center());
    settle();
    EXPECT_EQ(view->presentedSheet(), nullptr);
    EXPECT_EQ(model->descriptors(), (std::vector<D>{D::ChangeSpeed{percent(5)}}));
    EXPECT_TRUE(view->list()->isVisible());
    EXPECT_FALSE(view->hint()->isVisible());

    (void)model->removeCommand(model->commands()[0].id);
    EXPECT_TRUE(view->hint()->isVisible());
    EXPECT_NE(view->hint()->graphicsEffect(), nullptr);  // fading in
    // qWait() runs the event loop, which lets the fade advance. The wait ends as soon as the
    // effect is gone and gives up after about 5 seconds, so a stuck fade fails the next check
    // instead of hanging the run.
    for (int waited = 0; view->hint()->graphicsEffect() && waited < 5000; waited += 20) QTest::qWait(20);
    EXPECT_EQ(view->hint()->graphicsEffect(), nullptr);  // and done
}

TEST_F(CommandListView, TheArrowKeysPickTheFirstCommandTheyReach) {
    make({});
    // Opens the chooser through the model, without a click. The sheet is read on the next line
    // with no events processed in between, so the view has to present it during this call.
    model->addCommandButtonTapped();
    auto* sheet = dynamic_cast<CommandChooserSheet*>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    settle();
    QListView* list = sheet->chooserView()->list();
    list->setFocus();
    // The first row is the group's header, which picks nothing.
    for (int i = 0; i < 3 && model->commands().empty(); ++i) {
        // The loop tests for a command before pressing again, because a pick closes the sheet that
        // holds this list and the pointer may not be used after that.
        QTest::keyClick(list, Qt::Key_Down);
        settle();
    }
    EXPECT_EQ(model->descriptors(), (std::vector<D>{D::TogglePlayback{}}));
    EXPECT_EQ(view->presentedSheet(), nullptr);
}

TEST_F(CommandListView, ClosingTheChooserAddsNothing) {
    make({D::TogglePlayback{}});
    model->addCommandButtonTapped();
    ASSERT_NE(view->presentedSheet(), nullptr);
    // Escape is sent to the sheet, yet the check below is on the model: dismissing the sheet must
    // also clear the destination.
    QTest::keyClick(view->presentedSheet(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model->destination().has_value());
    EXPECT_EQ(model->commands().size(), 1u);
}

TEST_F(CommandListView, AFailedLoadSaysSoAndLeavesTheListEmpty) {
    make({});
    model->addCommandButtonTapped();
    auto* sheet = dynamic_cast<CommandChooserSheet*>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    // A chooser over a client that fails, shown on its own.
    CommandEditorDependencies failing;
    failing.commandListClient.load = []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        return Platform::Error("test", 1, "The list is gone.");
    };
    // Capturing starts before the chooser exists and ends after settle(), since the load only runs
    // once the widget is shown and its message has to fall inside that span.
    testing::internal::CaptureStdout();
    RemoteCommandChooserView chooser(std::make_shared<RemoteCommandChooserModel>(failing));
    chooser.show();
    settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to load default command entries. The list is gone."), std::string::npos) << out;
    // Not even group headers may appear after a failure.
    EXPECT_EQ(chooser.list()->model()->rowCount(), 0);
}

TEST_F(CommandListView, ContextMenuAndPrimaryActionActOnOneCommandOnly) {
    make({D::SetSpeed{percent(80)}, D::TogglePlayback{}, D::ToggleFreezer{}});
    QObject owner;
    // These actions are kept until the end of the test, where Delete is triggered. That is why
    // owner is a local of the whole test and not a temporary.
    const auto single = view->contextMenuActions({model->commands()[0].id}, &owner);
    ASSERT_EQ(single.size(), 2);
    EXPECT_EQ(single[0]->text(), "Edit…");
    EXPECT_EQ(single[1]->text(), "Delete");
    EXPECT_TRUE(view->contextMenuActions({}, &owner).isEmpty());

    // Two selected rows: the menu over one of them acts on both and has no items.
    model->setSelection({model->commands()[1].id, model->commands()[2].id});
    // The row asked about decides the result: row 1 belongs to the selection, so rows 1 and 2 are
    // both returned, while row 0 further down is outside it and is returned alone.
    EXPECT_EQ(view->commandsActedOn(1).size(), 2u);
    EXPECT_TRUE(view->contextMenuActions(view->commandsActedOn(1), &owner).isEmpty());
    view->performPrimaryAction(1);
    EXPECT_FALSE(model->destination().has_value());
    // Over a row outside the selection, it acts on that row.
    EXPECT_EQ(view->commandsActedOn(0), (std::set<CommandID>{model->commands()[0].id}));

    // A double-click on a command without values opens nothing; on setSpeed its editor.
    model->setSelection({});
    QTest::mouseDClick(view->list()->viewport(), Qt::LeftButton, {}, rowRect(1).center());
    EXPECT_EQ(view->presentedSheet(), nullptr);
    QTest::mouseDClick(view->list()->viewport(), Qt::LeftButton, {}, rowRect(0).center());
    ASSERT_NE(dynamic_cast<ParameterEditorSheet*>(view->presentedSheet()), nullptr);
    EXPECT_TRUE(model->destination()->is<Dest::EditPercentageParameter>());
    model->cancelDestination();
    settle();

    // The action was built before the selection changed and an editor came and went, and it still
    // removes the command whose id it was given.
    single[1]->trigger();
    EXPECT_EQ(model->descriptors(), (std::vector<D>{D::TogglePlayback{}, D::ToggleFreezer{}}));
}

TEST_F(CommandListView, TheDeleteKeyRemovesEverySelectedRowAndDraggingReorders) {
    make({D::TogglePlayback{}, D::ToggleFreezer{}, D::ResetKey{}, D::ToggleMetronome{}});
    // A copy, so ids and commands can still be compared after rows are deleted. Rows 0 and 3 go,
    // which leaves before[1] and before[2].
    const auto before = model->commands();
    view->list()->setFocus();
    // The Select flag adds to the selection without clearing it, so the second call leaves rows 0
    // and 3 both selected. They are not adjacent, so removing one shifts the index of the other.
    view->list()->selectionModel()->select(view->list()->model()->index(0, 0), QItemSelectionModel::Select);
    view->list()->selectionModel()->select(view->list()->model()->index(3, 0), QItemSelectionModel::Select);
    EXPECT_EQ(model->selection(), (std::set<CommandID>{before[0].id, before[3].id}));
    QTest::keyClick(view->list(), Qt::Key_Delete);
    EXPECT_EQ(model->descriptors(), (std::vector<D>{D::ToggleFreezer{}, D::ResetKey{}}));

    // Calls the reordering step directly, with no drag events. Row 1 moves in front of row 0,
    // turning ToggleFreezer, ResetKey into ResetKey, ToggleFreezer.
    view->moveRows({1}, 0);
    EXPECT_EQ(model->commands(), (std::vector<IdentifiedCommand>{before[2], before[1]}));
    auto* items = view->list()->model();
    EXPECT_EQ(CommandSentenceDelegate::command(items->index(0, 0)), std::optional<D>(D::ResetKey{}));
}

TEST_F(CommandListView, TheSheetSavesInPlaceAndRefusesARangeWithEqualEnds) {
    make({D::TogglePlayback{}, D::SetSpeed{percentRange(30, 60)}});
    const CommandID id = model->commands()[1].id;
    model->editCommand(id);
    auto* sheet = dynamic_cast<ParameterEditorSheet*>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->minimumWidth(), 300);
    EXPECT_GE(sheet->minimumHeight(), 200);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // The fields are told apart by position alone, so this depends on the order in which the
    // editor adds them as children. findChildren() returns hidden widgets too.
    auto fields = sheet->editorView()->findChildren<InlineValueEditor*>();
    ASSERT_EQ(fields.size(), 3);  // Value, Minimum, Maximum
    InlineValueEditor* minimum = fields[1];
    EXPECT_EQ(minimum->text(), "30%");
    // Selecting the old text first makes the typed digits replace "30%" instead of being added to
    // it.
    minimum->selectAll();
    QTest::keyClicks(minimum, "80");
    QTest::keyClick(minimum, Qt::Key_Return);
    EXPECT_EQ(minimum->text(), "60%");  // held at the maximum
    // With the minimum held at 60 the range is 60 to 60, which cannot be saved. The click that
    // follows lands on a disabled button and must leave the sheet open.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(view->presentedSheet(), sheet);

    minimum->selectAll();
    // Typed with the percent sign this time, while 80 was typed without it; the field takes both
    // forms. A range of 40 to 60 has distinct ends, so saving is possible again.
    QTest::keyClicks(minimum, "40%");
    QTest::keyClick(minimum, Qt::Key_Return);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // Return only took the value: the sheet stays, showing what was kept.
    settle();
    EXPECT_EQ(view->presentedSheet(), sheet);
    EXPECT_EQ(minimum->text(), "40%");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->presentedSheet(), nullptr);
    // The id is compared along with the command: saving replaces the value at the same place and
    // does not add a new entry.
    EXPECT_EQ(model->commands()[1], (IdentifiedCommand{id, D::SetSpeed{percentRange(40, 60)}}));
}

TEST_F(CommandListView, CancelKeepsTheCommandAndEachKindOpensItsOwnEditor) {
    make({D::SetMetronome{D::Parameter<D::Boolean>::constant({true})},
          D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true},
          D::ToggleMute{D::VolumeControllable::all}});
    model->editCommand(model->commands()[0].id);
    auto* sheet = dynamic_cast<ParameterEditorSheet*>(view->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    auto* enabled = sheet->editorView()->findChild<QCheckBox*>();
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->text(), "Enabled");
    // Changes the editor but not the command. After Cancel the model must still hold true, which
    // shows that edits stay in the sheet until Save.
    enabled->setChecked(false);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(model->destination().has_value());
    EXPECT_EQ(model->descriptors()[0], D(D::SetMetronome{D::Parameter<D::Boolean>::constant({true})}));

    // Choosing "Variable" hides the toggle.
    model->editCommand(model->commands()[0].id);
    // Fetched again after each editCommand(), because the earlier sheet was closed and its pointer
    // no longer counts. The pickers found in it go stale in the same way.
    sheet = dynamic_cast<ParameterEditorSheet*>(view->presentedSheet());
    auto pickers = sheet->editorView()->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 1);
    pickers[0]->setCurrentIndex(1);
    // isVisibleTo(sheet) asks whether the box would show whenever the sheet does, so the answer
    // does not depend on the sheet being on screen.
    EXPECT_FALSE(sheet->editorView()->findChild<QCheckBox*>()->isVisibleTo(sheet));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->descriptors()[0], D(D::SetMetronome{D::Parameter<D::Boolean>::variable(D::Ty::boolean())}));

    // The create-entry editor: entry kind, grid and the selection toggle.
    model->editCommand(model->commands()[1].id);
    sheet = dynamic_cast<ParameterEditorSheet*>(view->presentedSheet());
    pickers = sheet->editorView()->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[0]->currentText(), "Markers");
    EXPECT_EQ(pickers[1]->currentText(), "Nearest Beat");
    // Index 2 is chords and index 0 of the grid picker is no grid. The selection toggle is left
    // alone, so the saved command must keep its true.
    pickers[0]->setCurrentIndex(2);
    pickers[1]->setCurrentIndex(0);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model->descriptors()[1], D(D::CreateNewEntry{D::SelectableEntry::chords, D::SnapGrid::none, true}));

    // The volume target shows "Master" for the whole mix.
    model->editCommand(model->commands()[2].id);
    sheet = dynamic_cast<ParameterEditorSheet*>(view->presentedSheet());
    pickers = sheet->editorView()->findChildren<QComboBox*>();
    ASSERT_EQ(pickers.size(), 1);
    EXPECT_EQ(pickers[0]->currentText(), "Master");
    QStringList titles;
    for (int i = 0; i < pickers[0]->count(); ++i) titles << pickers[0]->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Master", "Song", "Notes and Chords", "Metronome"}));
    model->cancelDestination();
    settle();
}

TEST_F(CommandListView, TheAddButtonGrowsWithTheTextSize) {
    make({});
    const int normal = view->addButton()->minimumWidth();
    QFont large = view->font();
    large.setPointSizeF(20);
    view->setFont(large);
    // Read without settle(): the width has to follow the font change at once. The comparison with
    // normal after it makes sure the button was narrower before.
    EXPECT_EQ(view->addButton()->minimumWidth(), 108);
    EXPECT_GT(view->addButton()->minimumWidth(), normal);
}

TEST(CommandOverview, ValuesAreIndigoOrWhiteWhenProminent) {
    UErrorCode status = U_ZERO_ERROR;
    // There is no fixture here to set the locale, and the sentence below is compared in English.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    CommandOverviewLabel label;
    label.setPalette(Tavrin::palette(Tavrin::Appearance::light));
    label.setCommand(D::SetSpeed{percent(80)});
    // Without a layout the label has no useful size of its own, so it takes its size hint and the
    // whole sentence fits in the grabbed picture.
    label.resize(label.sizeHint());
    EXPECT_EQ(label.plainText(), "Set speed to 80%");
    const QColor indigo = Tavrin::systemColor("systemIndigo", &label);
    QImage plain = TestSupport::grab(&label);
    TestSupport::savePicture(plain, "plain");
    EXPECT_GT(TestSupport::countPixels(plain, indigo, 40), 5);
    label.setProminent(true);
    QImage prominent = TestSupport::grab(&label);
    // The same sentence is painted again with only the prominent flag changed, so the missing
    // indigo can be put down to that flag.
    EXPECT_EQ(TestSupport::countPixels(prominent, indigo, 40), 0);
    // Narrow rows wrap the sentence onto more lines.
    EXPECT_GT(label.heightForWidth(40), label.heightForWidth(400));
}

// In Arabic the sentence still reads left to right, and Qt lays a negative
// number out with its sign before its digits ("-١", not "١-").
TEST(CommandOverview, ANegativeNumberKeepsItsSignBeforeItsDigitsInArabic) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("ar_EG"), status);
    CommandOverviewLabel label;
    label.setCommand(D::MovePlayheadBars{D::Parameter<std::int64_t>::constant(-1)});
    const QString text = label.plainText();
    // Put back as soon as the text is taken, ahead of the assertions, since a failing ASSERT
    // returns from the test and would leave Arabic set for later tests.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // U+0661 is the Arabic-Indic digit one. indexOf() gives -1 when nothing is found, which the
    // two assertions rule out before the values serve as cursor positions.
    const auto minus = text.indexOf('-'), digit = text.indexOf(QChar(0x0661));
    ASSERT_GE(minus, 0);
    ASSERT_GE(digit, 0);
    QTextLayout layout(text, label.font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the sentence on one line, so both characters lie in it and their x
    // positions can be compared.
    line.setLineWidth(2000);
    layout.endLayout();
    // Compares positions on screen and not in the string, because bidirectional layout may draw
    // characters in another order than they are stored.
    EXPECT_LT(line.cursorToX(int(minus)), line.cursorToX(int(digit))) << text.toStdString();
    EXPECT_LT(line.cursorToX(0), line.cursorToX(int(minus)));  // "Move playhead by" first
}
