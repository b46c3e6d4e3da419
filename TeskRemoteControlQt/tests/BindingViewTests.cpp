#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/UndoManager.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "TeskRemoteControl/Editor/BindingLists.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlQt/BindingViews.h"
#include "TeskRemoteControlQt/CommandSentenceView.h"
#include "TeskRemoteControlQt/FormSection.h"
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"
#include "TeskRemoteControlQt/RemoteCommandChooserView.h"
#include "TeskRemoteControlQt/TriggerEditorViews.h"
#include "TeskRemoteControlQt/TriggerViews.h"

using namespace TeskRemoteControl;
using namespace TeskRemoteControlQt;
using D = TeskRemoteCommandDescriptor;
using MD = MIDIMessageDescriptor;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct FakeMIDIInput {
    std::vector<std::shared_ptr<MIDIMessageStream>> streams;
    MIDIMessageProvider provider() {
        MIDIMessageProvider p = MIDIMessageProvider::testValue();
        p.incomingMIDIMessages = [this]() -> Platform::Result<std::shared_ptr<MIDIMessageStream>> {
            streams.push_back(MIDIMessageStream::make());
            return streams.back();
        };
        return p;
    }
};

KeyboardKey letter(const char* l, std::set<KeyboardModifier> m = {}) {
    return {std::move(m), CharacterKey(*AlphaNumericLabel::fromRawValue(l))};
}

class BindingViews : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        dependencies = BindingEditorDependencies::test();
        dependencies.undoManager.getUndoManager = [undo = undo] { return undo; };
        dependencies.midiMessageProvider = input.provider();
    }
    void TearDown() override {
        window.reset();
        settle();
    }
    template <typename View>
    View* show(View* view, QSize size = {720, 480}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view->setParent(window.get());
        layout->addWidget(view);
        window->show();
        settle();
        return view;
    }

    std::shared_ptr<Platform::UndoManager> undo = Platform::UndoManager::create();
    FakeMIDIInput input;
    BindingEditorDependencies dependencies;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(BindingViews, CtrlShiftAIsLearnedAsTheKeystroke) {
    auto model = std::make_shared<EditKeyboardMessageModel>(EditKeyboardCommandBindingModel::defaultMessage());
    auto* view = show(new EditKeyboardMessageView(model), {380, 260});
    EXPECT_FALSE(view->learningView()->isVisible());
    QTest::mouseClick(view->learnButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model->isLearning());
    EXPECT_TRUE(view->learningView()->isVisible());

    // Escape gives no key: learning goes on.
    QTest::keyClick(view->learningView(), Qt::Key_Escape);
    EXPECT_TRUE(model->isLearning());
    // Ctrl is the command key here.
    QTest::keyClick(view->learningView(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_FALSE(model->isLearning());
    EXPECT_FALSE(view->learningView()->isVisible());
    EXPECT_EQ(model->message(), KeyboardMessage::keyDown(letter("a", {KeyboardModifier::shift, KeyboardModifier::command})));
    EXPECT_EQ(view->keyText(), "Ctrl+Shift+A");
    // The boxes name the keys as the menus do.
    for (const auto& [modifier, name] : {std::pair{KeyboardModifier::control, "Super"}, {KeyboardModifier::command, "Ctrl"},
                                         {KeyboardModifier::option, "Alt"}, {KeyboardModifier::shift, "Shift"}})
        EXPECT_EQ(view->modifierBox(modifier)->text(), name);
    EXPECT_TRUE(view->modifierBox(KeyboardModifier::shift)->isChecked());
    EXPECT_TRUE(view->modifierBox(KeyboardModifier::command)->isChecked());
    EXPECT_FALSE(view->modifierBox(KeyboardModifier::control)->isChecked());

    // The kind picker decides key down or up; the boxes change one modifier.
    view->kindPicker()->setCurrentIndex(1);
    Q_EMIT view->kindPicker()->activated(1);
    view->modifierBox(KeyboardModifier::option)->click();
    EXPECT_EQ(model->message(), KeyboardMessage::keyUp(letter("a", {KeyboardModifier::shift, KeyboardModifier::command,
                                                                  KeyboardModifier::option})));
}

// Tab and Shift+Tab, like Escape, are no key a binding takes: learning goes on
// and keeps the focus, where they would have moved it to the next field.
TEST_F(BindingViews, TabDuringLearningKeepsTheCapture) {
    auto model = std::make_shared<EditKeyboardMessageModel>(EditKeyboardCommandBindingModel::defaultMessage());
    auto* view = show(new EditKeyboardMessageView(model), {380, 260});
    QTest::mouseClick(view->learnButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(model->isLearning());
    ASSERT_TRUE(view->learningView()->hasFocus());
    QTest::keyClick(view->learningView(), Qt::Key_Tab);
    QTest::keyClick(view->learningView(), Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(model->isLearning());
    EXPECT_TRUE(view->learningView()->hasFocus());
    QTest::keyClick(view->learningView(), Qt::Key_B, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(model->isLearning());
    EXPECT_EQ(model->message(), KeyboardMessage::keyDown(letter("b", {KeyboardModifier::command})));
}

TEST_F(BindingViews, MIDILearnKeepsEightSelectsTheLatestAndShowsEveryPitch) {
    auto learn = std::make_shared<LearnMIDIMessageModel>(dependencies.uuid, input.provider());
    auto* view = show(new LearnMIDIMessageView(learn), {380, 400});
    settle();
    ASSERT_EQ(input.streams.size(), 1u);  // listening since it showed
    EXPECT_TRUE(view->waitingView()->isVisible());
    const std::vector<MIDIMessage> sent = {
        MIDIMessage::controlChange(1, 1, 1), MIDIMessage::noteOn(1, 5, 100),   MIDIMessage::noteOn(2, 125, 90),
        MIDIMessage::noteOff(3, 60, 64),     MIDIMessage::programChange(4, 7), MIDIMessage::controlChange(5, 74, 0),
        MIDIMessage::startSequence(),        MIDIMessage::stopSequence(),      MIDIMessage::noteOn(10, 127, 1),
    };
    for (const auto& m : sent) input.streams.back()->yield(m);
    for (int i = 0; i < 20 && learn->messages().size() < 8; ++i) settle();
    settle();
    ASSERT_EQ(view->list()->count(), 8);
    EXPECT_FALSE(view->waitingView()->isVisible());
    auto chipAt = [&](int row) { return dynamic_cast<MessageChipView*>(view->list()->itemWidget(view->list()->item(row))); };
    ASSERT_NE(chipAt(0), nullptr);
    EXPECT_EQ(chipAt(0)->kindText(), "Note On");
    EXPECT_TRUE(chipAt(0)->parameterText().contains("Pitch: F-1"));
    EXPECT_TRUE(chipAt(1)->parameterText().contains("Pitch: F9"));
    EXPECT_TRUE(chipAt(7)->parameterText().contains("Pitch: G9"));
    EXPECT_TRUE(view->list()->item(7)->isSelected());
    EXPECT_EQ(chipAt(5)->parameterText(), QString());  // start: the kind line alone

    // On the selected row the kind line turns white; the parameter line keeps
    // its colours (no white text on the highlight), unlike the kind.
    view->list()->scrollToItem(view->list()->item(7));
    settle();
    const QImage rows = TestSupport::grab(view->list()->viewport());
    TestSupport::savePicture(rows, "rows");
    const auto lines = chipAt(7)->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 2);
    auto inRows = [&](const QLabel* line) { return QRect(line->mapTo(view->list()->viewport(), QPoint(0, 0)), line->size()); };
    EXPECT_GT(TestSupport::countPixels(rows, Qt::white, 30, inRows(lines[0])), 10);
    EXPECT_EQ(TestSupport::countPixels(rows, Qt::white, 30, inRows(lines[1])), 0);
    EXPECT_GT(TestSupport::strongestContrast(rows, inRows(lines[1]), Tavrin::systemColor("selectedContentBackgroundColor")), 3);

    // A click selects another row; Save hands that one over.
    std::optional<LearnedMessage> handed;
    learn->setDelegate({[&](const LearnedMessage& m) { handed = m; }, [] {}});
    view->list()->item(1)->setSelected(true);
    settle();
    learn->saveButtonTapped();
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, *LearnedMessage::from(MIDIMessage::noteOn(2, 125, 90)));
}

TEST_F(BindingViews, TheMIDITriggerEditorShowsThePickersOfItsKind) {
    auto model = std::make_shared<EditMIDIMessageModel>(dependencies.uuid, input.provider());
    auto* view = show(new EditMIDIMessageView(model), {400, 520});
    ASSERT_NE(view->picker("Pitch"), nullptr);
    EXPECT_EQ(view->picker("Pitch")->count(), 88);
    EXPECT_EQ(view->picker("Pitch")->currentText(), "C4");
    EXPECT_EQ(view->picker("Channel")->currentText(), "Any");
    EXPECT_FALSE(view->picker("Channel =")->isVisible());

    Q_EMIT view->kindPicker()->activated(2);  // Control Change
    settle();
    ASSERT_NE(view->picker("Number"), nullptr);
    EXPECT_EQ(view->picker("Number")->count(), 128);
    EXPECT_EQ(view->picker("Value")->currentText(), "Variable");
    ASSERT_NE(view->relativeBox(), nullptr);
    EXPECT_TRUE(view->relativeBox()->isVisible());
    view->relativeBox()->click();
    EXPECT_EQ(model->messageDescriptor(),
              MD::controlChange({MD::OptionalConstantParameter<MD::ChannelValue>::ignored(), {1},
                                 MD::RequiredVariableParameter<MD::UInt8Value>::variable(MD::Ty::uint8Relative)}));
    Q_EMIT view->picker("Value")->activated(1);  // Constant
    settle();
    EXPECT_FALSE(view->relativeBox()->isVisible());
    EXPECT_TRUE(view->picker("Value =")->isVisible());
    Q_EMIT view->picker("Channel")->activated(1);
    Q_EMIT view->picker("Channel =")->activated(11);
    EXPECT_EQ(model->controlChange()->channel(), IgnorableParameter<Int>::matches(12));

    // Learn opens its sheet; a learned control change closes it and shows its values.
    QTest::mouseClick(view->learnButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(view->learnSheet(), nullptr);
    EXPECT_GE(view->learnSheet()->minimumWidth(), 350);
    EXPECT_GE(view->learnSheet()->minimumHeight(), 250);
    input.streams.back()->yield(MIDIMessage::controlChange(3, 21, 99));
    for (int i = 0; i < 10 && model->destination()->model->messages().empty(); ++i) settle();
    QTest::mouseClick(view->learnSheet()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->learnSheet(), nullptr);
    EXPECT_EQ(view->picker("Number")->currentText(), "21");
    EXPECT_EQ(view->picker("Value =")->currentText(), "99");
}

TEST_F(BindingViews, TheConfigurationWindowAddsUndoesAndCounts) {
    auto keyboard = ListOfKeyboardCommandBindingsModel::make({}, dependencies);
    auto midi = ListOfMIDICommandBindingsModel::make(
        {{MIDIBindingID{Platform::UUID()}, {MD::startSequence(), {D::TogglePlayback{}}}}}, dependencies);
    auto* window = new RemoteControlConfigurationWindow(keyboard, midi, undo);
    this->window.reset(window);
    window->show();
    settle();
    ConfigureRemoteControlsView* content = window->content();
    EXPECT_GE(content->minimumWidth(), 600);
    EXPECT_EQ(content->selection(), ConfigureRemoteControlsView::Selection::keyboard);
    EXPECT_EQ(content->detail(), content->keyboardPage());
    EXPECT_EQ(content->countText(ConfigureRemoteControlsView::Selection::keyboard), "0 bindings");
    EXPECT_TRUE(content->keyboardPage()->placeholder()->isVisible());

    // Add a binding through its sheet: Save is enabled once it has a command.
    QTest::mouseClick(content->keyboardPage()->addButton(), Qt::LeftButton);
    settle();
    ModelSheet* sheet = content->keyboardPage()->editorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(sheet->minimumWidth(), 500);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    auto* editorView = dynamic_cast<EditKeyboardCommandBindingView*>(sheet->content());
    ASSERT_NE(editorView, nullptr);
    EXPECT_EQ(editorView->messageBar()->text(), "Add one or more commands");
    keyboard->destination()->editor->commandList()->setCommands({{CommandID{Platform::UUID()}, D::TogglePlayback{}}});
    settle();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(editorView->messageBar()->isVisible());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(content->keyboardPage()->editorSheet(), nullptr);
    ASSERT_EQ(keyboard->bindings().size(), 1u);
    EXPECT_EQ(content->countText(ConfigureRemoteControlsView::Selection::keyboard), "1 bindings");
    EXPECT_TRUE(content->keyboardPage()->list()->isVisible());
    EXPECT_EQ(content->keyboardPage()->rows()->rowCount(), 1);

    window->undoAction()->trigger();
    settle();
    EXPECT_TRUE(keyboard->bindings().empty());
    EXPECT_TRUE(content->keyboardPage()->placeholder()->isVisible());
    window->redoAction()->trigger();
    settle();
    EXPECT_EQ(keyboard->bindings().size(), 1u);

    // The MIDI page groups by channel; its menu offers the other groupings.
    content->setSelection(ConfigureRemoteControlsView::Selection::midi);
    settle();
    EXPECT_EQ(content->detail(), content->midiPage());
    ASSERT_EQ(content->midiPage()->rows()->rowCount(), 2);  // "Any Channel", then the binding
    EXPECT_EQ(content->midiPage()->rows()->index(0, 0).data(BindingRowDelegate::rowRole).value<BindingRowData>().header,
              QString("Any Channel"));
    midi->setGrouping(ListOfMIDICommandBindingsModel::Grouping::none);
    EXPECT_EQ(content->midiPage()->rows()->rowCount(), 1);
    EXPECT_EQ(content->midiPage()->contextMenuActions(std::nullopt, window).size(), 0);
    const auto actions = content->midiPage()->contextMenuActions(midi->bindings()[0].id.rawValue, window);
    ASSERT_EQ(actions.size(), 2);
    actions[1]->trigger();  // Delete
    settle();
    EXPECT_TRUE(midi->bindings().empty());
    EXPECT_TRUE(content->midiPage()->placeholder()->isVisible());

    content->setSelection(std::nullopt);
    settle();
    EXPECT_NE(content->detail(), content->keyboardPage());
    EXPECT_NE(content->detail(), content->midiPage());
}

TEST_F(BindingViews, TheMIDIBindingEditorTakesItsTriggerFromItsSheet) {
    auto midi = ListOfMIDICommandBindingsModel::make({}, dependencies);
    auto* page = show(new ListOfMIDICommandBindingsView(midi));
    midi->addButtonTapped();
    settle();
    auto* editorView = dynamic_cast<EditMIDICommandBindingView*>(page->editorSheet()->content());
    ASSERT_NE(editorView, nullptr);
    EXPECT_EQ(editorView->triggerButton()->text(), "Set…");
    EXPECT_TRUE(editorView->placeholder()->isVisible());
    EXPECT_EQ(editorView->messageBar()->text(), "Select a MIDI message");
    QTest::mouseClick(editorView->triggerButton(), Qt::LeftButton);
    settle();
    ModelSheet* trigger = editorView->triggerSheet();
    ASSERT_NE(trigger, nullptr);
    EXPECT_GE(trigger->minimumHeight(), 200);
    QTest::mouseClick(trigger->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editorView->triggerSheet(), nullptr);
    EXPECT_EQ(editorView->triggerButton()->text(), "Edit…");
    EXPECT_EQ(editorView->triggerTitle()->text().contains("C4"), true);
    EXPECT_EQ(editorView->messageBar()->text(), "Add one or more commands");
}

namespace {

// The window the application opens (`makeRemoteControlConfigurationWindow`)
// over a remote controller whose bindings file lives in a folder of the test.
class ShellsWindow : public BindingViews {
protected:
    void start(const std::vector<TeskRemoteCommandBindingDescriptor>& stored) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("tesk-bindings-" + std::to_string(::getpid()) + "-" + test->name());
        std::filesystem::remove_all(folder);
        file = TeskRemoteControlBindingsStorageClient::live(folder);
        ASSERT_TRUE(file.save(stored).ok());
        auto dependencies = TeskRemoteControlDependencies::test();
        dependencies.undoManager.getUndoManager = [undo = undo] { return undo; };
        dependencies.initialization.initialize = [] { return Platform::Status(); };
        dependencies.bindingsStorage.load = file.load;
        dependencies.bindingsStorage.save = [save = file.save, saves = saves](const auto& bindings) {
            auto saved = save(bindings);
            ++*saves;
            return saved;
        };
        dependencies.commandList.load = []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
            return TeskRemoteCommandDescriptorCollection{{{"Playback", {D::TogglePlayback{}, D::ToggleFreezer{}}}}};
        };
        clock = Platform::TestClock::make();
        dependencies.clock = clock;
        controller = std::make_unique<TeskRemoteController>(TeskRemoteControlClient::testValue(), dependencies);
        ASSERT_TRUE(TestSupport::waitFor([&] {
            Platform::mainQueue().drain();
            return controller->keyboardBindings()->bindings().size() + controller->midiBindings()->bindings().size() ==
                   stored.size();
        }));
        configuration = makeRemoteControlConfigurationWindow(*controller);
        configuration->show();
        settle();
    }
    void TearDown() override {
        if (!controller) return BindingViews::TearDown();
        delete configuration.data();
        settle();
        // The save still waiting holds the dispatcher: let it finish.
        clock->advance(std::chrono::seconds(1));
        TestSupport::waitFor([&] {
            Platform::mainQueue().drain();
            return clock->scheduledCount() == 0;
        });
        controller.reset();
        settle();
        BindingViews::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The bindings file once the dispatcher's delayed save is done.
    std::vector<TeskRemoteCommandBindingDescriptor> savedFile() {
        const int before = *saves;
        clock->advance(std::chrono::seconds(1));
        EXPECT_TRUE(TestSupport::waitFor([&] {
            Platform::mainQueue().drain();
            return *saves > before;
        })) << "nothing was saved";
        auto loaded = file.load();
        EXPECT_TRUE(loaded.ok());
        return loaded.ok() ? *loaded : std::vector<TeskRemoteCommandBindingDescriptor>{};
    }
    ListOfKeyboardCommandBindingsView* keyboardPage() const { return configuration->content()->keyboardPage(); }
    // Opens the binding on the page's row with a double-click; its editor.
    EditKeyboardCommandBindingView* doubleClickRow(int row) {
        QListView* list = keyboardPage()->list();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        settle();
        ModelSheet* sheet = keyboardPage()->editorSheet();
        return sheet ? dynamic_cast<EditKeyboardCommandBindingView*>(sheet->content()) : nullptr;
    }

    std::filesystem::path folder;
    TeskRemoteControlBindingsStorageClient file;
    std::shared_ptr<std::atomic<int>> saves = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Platform::TestClock> clock;
    std::unique_ptr<TeskRemoteController> controller;
    QPointer<RemoteControlConfigurationWindow> configuration;
};

TeskKeyboardCommandBindingDescriptor keyBinding(KeyboardMessage trigger, std::vector<D> commands) {
    return {std::move(trigger), std::move(commands)};
}

// A drag as the mouse makes it: a press on `from`, a move past the drag
// distance and on to `to`, a release there. Once past that distance Qt runs
// the drag in a loop of its own until the release, so the rest of the gesture
// comes from timers in that loop.
void dragWithTheMouse(QWidget* viewport, QPoint from, QPoint to) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    const QPointer<QWidget> target = viewport;
    const QPoint halfway = (from + to) / 2;
    QTimer::singleShot(30, viewport, [target, halfway] { QTest::mouseMove(target, halfway); });
    QTimer::singleShot(60, viewport, [target, to] { QTest::mouseMove(target, to); });
    QTimer::singleShot(90, viewport, [target, to] { QTest::mouseMove(target, to + QPoint(0, 1)); });
    QTimer::singleShot(120, viewport, [target, to] { QTest::mouseRelease(target, Qt::LeftButton, {}, to + QPoint(0, 1)); });
    // The first move makes the press a drag; the next one past the distance starts it.
    QTest::mouseMove(viewport, from + QPoint(0, 1));
    QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 4));
    QTest::qWait(150);
    settle();
}

}  // namespace

// The application's window edits the controller's own lists: what its Undo
// leaves is what the bindings file keeps.
TEST_F(ShellsWindow, TheShellsWindowEditsTheControllersLists) {
    start({});
    EXPECT_EQ(configuration->content()->keyboardPage()->model(), controller->keyboardBindings());
    EXPECT_EQ(configuration->content()->midiPage()->model(), controller->midiBindings());
    controller->keyboardBindingsModel().addButtonTapped();
    auto editor = controller->keyboardBindingsModel().destination()->editor;
    editor->commandList()->setCommands({{CommandID{Platform::UUID()}, D::TogglePlayback{}}});
    controller->keyboardBindingsModel().saveNewBinding();
    settle();
    EXPECT_EQ(controller->dispatcher()->keyboardBindings().size(), 1u);
    configuration->undoAction()->trigger();
    settle();
    EXPECT_TRUE(controller->dispatcher()->keyboardBindings().empty());
    EXPECT_TRUE(savedFile().empty());
    configuration->close();
    settle();
    EXPECT_TRUE(configuration.isNull());  // deleted when closed; the lists stay with the controller
    EXPECT_TRUE(controller->keyboardBindings()->bindings().empty());
}

// The global rectangle a widget takes on screen.
QRect onScreen(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

// Add, with Space taken: the new binding starts with no key, not on a
// conflict. Each sheet lies over the whole window it opens from, so that no
// strip of the list, no second Save and Cancel and no label cut by a sheet's
// edge shows beside it; what the sheets make is what Save writes.
TEST_F(ShellsWindow, AddStartsFreeOfConflictsAndEachSheetCoversTheOneItOpensFrom) {
    start({keyBinding(EditKeyboardCommandBindingModel::defaultMessage(), {D::TogglePlayback{}})});
    QTest::mouseClick(keyboardPage()->addButton(), Qt::LeftButton);
    settle();
    ModelSheet* sheet = keyboardPage()->editorSheet();
    ASSERT_NE(sheet, nullptr);
    auto* editor = dynamic_cast<EditKeyboardCommandBindingView*>(sheet->content());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->messageBar()->text(), "Select a keyboard message");
    EXPECT_EQ(editor->triggerButton()->text(), "Set…");
    EXPECT_TRUE(editor->placeholder()->isVisible());
    EXPECT_TRUE(sheet->frameGeometry().contains(configuration->frameGeometry()));

    QTest::mouseClick(editor->triggerButton(), Qt::LeftButton);
    settle();
    ModelSheet* trigger = editor->triggerSheet();
    ASSERT_NE(trigger, nullptr);
    for (const QWidget* below : {static_cast<const QWidget*>(sheet->saveButton()), static_cast<const QWidget*>(sheet->cancelButton()),
                                 static_cast<const QWidget*>(editor->commandsView()->hint()),
                                 static_cast<const QWidget*>(editor->commandsView()->addButton())})
        EXPECT_TRUE(trigger->frameGeometry().contains(onScreen(below))) << below->metaObject()->className();
    // The trigger sheet's own texts have the room they ask for.
    for (const QWidget* shown : trigger->findChildren<QWidget*>()) {
        if (!shown->isVisible() || !(qobject_cast<const QAbstractButton*>(shown) || qobject_cast<const QLabel*>(shown))) continue;
        if (auto* label = qobject_cast<const QLabel*>(shown); label && label->wordWrap()) continue;
        EXPECT_GE(shown->width(), shown->sizeHint().width()) << shown->metaObject()->className();
    }

    // A key learned, the trigger saved: the bar asks for a command.
    auto* keys = dynamic_cast<EditKeyboardMessageView*>(trigger->content());
    ASSERT_NE(keys, nullptr);
    QTest::mouseClick(keys->learnButton(), Qt::LeftButton);
    settle();
    QTest::keyClick(keys->learningView(), Qt::Key_P, Qt::ControlModifier);
    settle();
    QTest::mouseClick(trigger->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editor->triggerSheet(), nullptr);
    EXPECT_EQ(editor->triggerTitle()->text().contains("Ctrl+P"), true) << editor->triggerTitle()->text().toStdString();
    EXPECT_EQ(editor->messageBar()->text(), "Add one or more commands");

    // A command picked in the chooser, which covers the binding sheet too.
    QTest::mouseClick(editor->commandsView()->addButton(), Qt::LeftButton);
    settle();
    auto* chooser = dynamic_cast<CommandChooserSheet*>(editor->commandsView()->presentedSheet());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->frameGeometry().contains(onScreen(sheet->saveButton())));
    QListView* offered = chooser->chooserView()->list();
    ASSERT_EQ(offered->model()->rowCount(), 3);  // the header, then two commands
    QTest::mouseClick(offered->viewport(), Qt::LeftButton, {}, offered->visualRect(offered->model()->index(2, 0)).center());
    settle();
    EXPECT_EQ(editor->commandsView()->presentedSheet(), nullptr);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], TeskRemoteCommandBindingDescriptor(keyBinding(
                            KeyboardMessage::keyDown(letter("p", {KeyboardModifier::command})), {D::ToggleFreezer{}})));
}

// A selected command row of the active window stands on the highlight with
// its sentence, values too, in the highlighted-text colour, never indigo on
// blue; unselected rows show their values in indigo, and a selection in an
// inactive window stands on the unemphasised grey.
TEST_F(ShellsWindow, ASelectedCommandRowDrawsItsValuesInTheHighlightedTextColour) {
    start({keyBinding(KeyboardMessage::keyDown(letter("p")),
                      {D::SetSpeed{D::Parameter<D::Percentage>::constant({80})},
                       D::ChangeSpeed{D::Parameter<D::Percentage>::constant({5})}})});
    EditKeyboardCommandBindingView* editor = doubleClickRow(0);
    ASSERT_NE(editor, nullptr);
    ModelSheet* sheet = keyboardPage()->editorSheet();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QListView* list = editor->commandsView()->list();
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    settle();
    ASSERT_EQ(editor->commandsView()->model()->selection().size(), 1u);

    const QColor indigo = Tavrin::systemColor("systemIndigo", list);
    const QColor highlight = Tavrin::systemColor("selectedContentBackgroundColor", list);
    const QColor highlightedText = list->palette().color(QPalette::Active, QPalette::HighlightedText);
    QImage active = TestSupport::grab(list->viewport());
    TestSupport::savePicture(active, "active");
    EXPECT_GT(TestSupport::countPixels(active, highlight, 8, first), first.width() * first.height() / 2);
    EXPECT_EQ(TestSupport::countPixels(active, indigo, 40, first), 0);
    EXPECT_GT(TestSupport::countPixels(active, highlightedText, 40, first), 20);
    EXPECT_GT(TestSupport::countPixels(active, indigo, 40, second), 5);

    QApplication::setActiveWindow(nullptr);
    settle();
    QImage inactive = TestSupport::grab(list->viewport());
    TestSupport::savePicture(inactive, "inactive");
    EXPECT_EQ(TestSupport::countPixels(inactive, highlight, 8, first), 0);
    EXPECT_GT(TestSupport::countPixels(inactive, Tavrin::systemColor("unemphasizedSelectedContentBackgroundColor", list), 8, first),
              first.width() * first.height() / 2);
}

// In Arabic the number fields of a command's sheet, opened with double-clicks
// from the application's window, draw their numbers at the right and in the
// middle of their height, as in every other locale: the right-to-left mark of
// the locale's signs must not turn the field's alignment.
TEST_F(ShellsWindow, InArabicTheValueFieldsDrawTheirNumbersAtTheRight) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("ar_EG"), status);
    struct Restore {
        ~Restore() {
            UErrorCode ignored = U_ZERO_ERROR;
            icu::Locale::setDefault(icu::Locale("en_US"), ignored);
        }
    } restore;
    start({keyBinding(KeyboardMessage::keyDown(letter("p")),
                      {D::MovePlayheadBeats{D::Parameter<std::int64_t>::constant(-1)},
                       D::SetSpeed{D::Parameter<D::Percentage>::constant({80})}})});
    EditKeyboardCommandBindingView* editor = doubleClickRow(0);
    ASSERT_NE(editor, nullptr);
    QListView* list = editor->commandsView()->list();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        settle();
        auto* sheet = dynamic_cast<ParameterEditorSheet*>(editor->commandsView()->presentedSheet());
        ASSERT_NE(sheet, nullptr);
        InlineValueEditor* field = nullptr;
        for (auto* candidate : sheet->findChildren<InlineValueEditor*>())
            if (candidate->isVisible()) field = candidate;
        ASSERT_NE(field, nullptr);
        SCOPED_TRACE(field->text().toStdString());
        ASSERT_TRUE(field->text().contains(row == 0 ? QChar(0x0661) : QChar(0x0668))) << "the locale's digits";
        // Where the field's text is drawn: the pixels that stand out from its base.
        field->clearFocus();
        settle();
        const QImage shot = TestSupport::grab(field);
        const QColor base = field->palette().color(QPalette::Base);
        const QRect inside = field->rect().adjusted(4, 3, -4, -3);
        QRect ink;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (TestSupport::contrastRatio(shot.pixelColor(x, y), base) > 3) ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isEmpty()) << TestSupport::savePicture(shot, "arabic-field");
        EXPECT_GT(ink.left(), field->width() / 2) << "at the right" << TestSupport::savePicture(shot, "arabic-field");
        EXPECT_LE(std::abs(ink.center().y() - field->height() / 2), field->height() / 4) << "in the middle of its height";
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        settle();
    }
}

// Drags with the mouse need a platform with drag and drop, and the platform's
// key bindings a platform that gives them: Qt's offscreen one has no drag and
// drop and gives Windows' keys, so these run again on a virtual X server
// (TeskRemoteControlQt.OnX).
class ShellsWindowOnX : public ShellsWindow {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "these need a display";
        ShellsWindow::SetUp();
    }
};

// A command row dragged below the last one moves there and stays in sight,
// and Save writes the commands in the order the list shows.
TEST_F(ShellsWindowOnX, ADraggedCommandMovesInTheListAndSaveWritesTheOrderShown) {
    const auto p = KeyboardMessage::keyDown(letter("p"));
    start({keyBinding(p, {D::TogglePlayback{}, D::ToggleFreezer{}, D::ResetKey{}})});
    EditKeyboardCommandBindingView* editor = doubleClickRow(0);
    ASSERT_NE(editor, nullptr);
    QListView* list = editor->commandsView()->list();
    ASSERT_EQ(list->model()->rowCount(), 3);
    auto shown = [list] {
        std::vector<D> commands;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (auto command = CommandSentenceDelegate::command(list->model()->index(row, 0))) commands.push_back(*command);
        return commands;
    };
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect last = list->visualRect(list->model()->index(2, 0));
    dragWithTheMouse(list->viewport(), first.center(), QPoint(last.center().x(), last.bottom() - 2));

    const std::vector<D> moved = {D::ToggleFreezer{}, D::ResetKey{}, D::TogglePlayback{}};
    EXPECT_EQ(list->model()->rowCount(), 3);  // the dragged row is still there
    EXPECT_EQ(shown(), moved);
    EXPECT_EQ(editor->commandsView()->model()->descriptors(), moved);

    QTest::mouseClick(keyboardPage()->editorSheet()->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(keyboardPage()->editorSheet(), nullptr);
    const auto saved = savedFile();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], TeskRemoteCommandBindingDescriptor(keyBinding(p, moved)));
}

// Undo and Redo by their keys, as the platform gives them (on X, Ctrl+Shift+Z
// is its own Redo), and Ctrl+Y: a binding deleted with its key comes back and
// goes again, and the bindings file keeps what the list shows.
TEST_F(ShellsWindowOnX, TheWindowUndoesAndRedoesWithTheEditMenusKeys) {
    const auto p = KeyboardMessage::keyDown(letter("p")), q = KeyboardMessage::keyDown(letter("q"));
    start({keyBinding(p, {D::TogglePlayback{}}), keyBinding(q, {D::ToggleFreezer{}})});
    configuration->activateWindow();
    QApplication::setActiveWindow(configuration);
    ASSERT_TRUE(QTest::qWaitForWindowActive(configuration));
    QListView* list = keyboardPage()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(configuration->windowHandle(), key, modifiers);
        settle();
    };
    press(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_EQ(controller->keyboardBindings()->bindings().size(), 1u);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
                                        std::pair{Qt::Key_Y, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(controller->keyboardBindings()->bindings().size(), 2u) << "undone";
        press(key, modifiers);
        EXPECT_EQ(controller->keyboardBindings()->bindings().size(), 1u) << "redone";
    }
    EXPECT_EQ(savedFile().size(), 1u);
}

TEST_F(BindingViews, TheInlineValueEditorKeepsItsValueInRange) {
    std::int64_t value = 20;
    int writes = 0;
    InlineValueField field{"Value", {-50, 50}, IntegerFormat::integer()};
    auto* editor = show(new InlineValueEditor([&] { return field; }, [&] { return value; },
                                              [&](std::int64_t v) {
                                                  ++writes;
                                                  value = v;
                                              }),
                        {200, 40});
    struct Case {
        const char* typed;
        std::int64_t expected;
    };
    for (const Case& c : {Case{"75", 50}, Case{"-80", -50}, Case{"20", 20}, Case{"abc", 20}}) {
        editor->setText(c.typed);
        editor->submit();
        EXPECT_EQ(value, c.expected) << c.typed;
        EXPECT_EQ(editor->text().toStdString(), std::to_string(c.expected));
    }
    // A value set elsewhere after the field is up is pulled in once.
    field.range = {0, 100};
    value = 500;
    writes = 0;
    editor->refresh();
    EXPECT_EQ(value, 100);
    EXPECT_EQ(writes, 1);
    editor->refresh();
    EXPECT_EQ(writes, 1);

    // The locale's own digits, typed into the field as the user types them.
    struct Typed {
        const char* locale;
        const char* text;
        std::int64_t expected;
    };
    for (const Typed& t : {Typed{"ar_EG", "\u0664\u0662", 42}, Typed{"fa_IR", "\u06F9\u06F0", 90},
                           Typed{"bn_BD", "\u09ED", 7}, Typed{"tr_TR", "%35", 35}}) {
        SCOPED_TRACE(t.locale);
        field = InlineValueField{"Value", {0, 100}, IntegerFormat::percent().inLocale(t.locale)};
        value = 0;
        editor->refresh();
        editor->setFocus();
        editor->selectAll();
        // Typed one character at a time, as a keyboard of that script sends them.
        for (const QChar ch : QString::fromUtf8(t.text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &release);
        }
        EXPECT_EQ(editor->text(), QString::fromUtf8(t.text));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(value, t.expected) << editor->text().toStdString();
        EXPECT_EQ(editor->text().toStdString(), IntegerFormat::percent().inLocale(t.locale).format(t.expected));
    }
    // Equal bounds turn every entry into that number.
    field.range = {7, 7};
    editor->setText("3");
    editor->submit();
    EXPECT_EQ(value, 7);
    window.reset();  // the field reads the locals above until it goes
}
