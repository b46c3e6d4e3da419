/*
 * Drives the model behind the command list: adding, removing and moving commands, and the editors
 * that open for a single command. An edit starts by identifier, which puts an editor preset from
 * the stored command into the list's destination; a save builds a new command from that editor,
 * writes it back under the same identifier and closes the destination. Cancelling closes it
 * without writing, and an invalid range blocks the save and leaves it open. Several tests also
 * send the result through the text form of a bindings file, so what the editors build must be
 * printable and readable. The last tests look at the number fields alone: typed text, locales, and
 * values at the limits of 64 bits.
 */
#include <gtest/gtest.h>

#include <limits>

#include "EditorTestSupport.h"
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"
#include "TeskRemoteControl/TextFormat/BindingsFile.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using Dest = CommandListDestination;
using Filter = RemoteCommandChooserFilter;
using Form = ParameterForm;
using EditorTestSupport::ChangeCounter;

namespace {
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

D::Parameter<std::int64_t> integer(std::int64_t v) { return D::Parameter<std::int64_t>::constant(v); }
D::Parameter<std::int64_t> integerRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<std::int64_t>::variable(D::Ty::integerInRange({lo, hi}));
}
// Without a range of its own, such a variable takes the command's allowed range when an editor
// opens, and is saved with that range written out.
D::Parameter<std::int64_t> integerUnranged() { return D::Parameter<std::int64_t>::variable(D::Ty::integer()); }
D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
D::Parameter<D::Percentage> percentRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({lo, hi}));
}
D::Parameter<D::Boolean> on(bool v) { return D::Parameter<D::Boolean>::constant({v}); }
D::Parameter<D::Boolean> fromMessage() { return D::Parameter<D::Boolean>::variable(D::Ty::boolean()); }

CommandEditorDependencies testDependencies() {
    CommandEditorDependencies deps;
    deps.uuid = EditorTestSupport::countingUUIDs();
    deps.commandListClient.load = []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        // The add tests pick command 1 of group 0, the setSpeed to 50%, so this order must stay as
        // it is.
        return TeskRemoteCommandDescriptorCollection{{{"All", {D::TogglePlayback{}, D::SetSpeed{percent(50)}}}}};
    };
    return deps;
}

// A list of a MIDI binding (variables allowed) under the identifiers 1, 2, 3, ...
std::shared_ptr<ListOfRemoteCommandsModel> listOf(std::vector<D> commands, Filter filter = Filter::none) {
    // The filter is not applied to the commands given here; the list passes it on to the chooser
    // it opens for adding.
    return ListOfRemoteCommandsModel::make(commands, filter, testDependencies());
}

// The commands written into a bindings file and read back.
std::vector<D> throughBindingsFile(const std::vector<D>& commands) {
    // The commands travel inside one MIDI binding, because the file holds bindings and not bare
    // commands.
    std::vector<TeskRemoteCommandBindingDescriptor> bindings{
        TeskMIDICommandBindingDescriptor(MIDIMessageDescriptor::startSequence(), commands)};
    auto text = printCommandBindings(bindings);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().localizedDescription);
    // EXPECT does not stop the function, so each failed step must return before its result is
    // dereferenced. The empty vector then also fails the caller's comparison, as the callers
    // expect commands.
    if (!text.ok()) return {};
    auto read = parseCommandBindings(*text);
    EXPECT_TRUE(read.ok()) << *text;
    if (!read.ok() || read->size() != 1 || !(*read)[0].asMIDI()) return {};
    return (*read)[0].asMIDI()->commands;
}

// Gives the open destination as the expected kind. The reference is for immediate use: a test that
// goes on working with an editor copies the shared pointer out, since saving or cancelling clears
// the destination.
template <typename Case>
const Case& opened(const ListOfRemoteCommandsModel& list) {
    // ADD_FAILURE records the problem but does not return, and a reference has to refer to
    // something that outlives the call, hence the static empty case.
    static const Case none{};
    if (!list.destination() || !list.destination()->as<Case>()) {
        ADD_FAILURE() << "the expected editor is not open";
        return none;
    }
    return *list.destination()->as<Case>();
}

// Reads the identifier that stands at this position now. After a removal the same index names
// another command, so tests that edit many commands keep a copy of the identifiers instead.
CommandID idAt(const ListOfRemoteCommandsModel& list, std::size_t i) { return list.commands()[i].id; }

class CommandListEditor : public ::testing::Test {
protected:
    // Field texts such as "+500" and the reading of "+1,000" depend on the locale, so it is fixed
    // before each test.
    void SetUp() override { EditorTestSupport::useLocale("en_US"); }
};
}  // namespace

// ---- The list ------------------------------------------------------------------------------

TEST_F(CommandListEditor, VariableAndRelativeQuestions) {
    struct Case {
        std::vector<D> commands;
        bool variable, relative;
    };
    // The two questions are independent. A constant change by 5 is relative but not variable, a
    // variable setSpeed is variable but not relative, and a resize with a range is both. One
    // matching command is enough for the whole list, and an empty list answers no twice.
    const Case cases[] = {
        {{}, false, false},
        {{D::GoToSongBoundary{D::NavigableBoundary::end}, D::SetMetronomeCountIn{D::CountInAmount::off}, D::TogglePlayback{}},
         false, false},
        {{D::ChangeSpeed{percent(5)}}, false, true},
        {{D::SetSpeed{percentRange(10, 20)}}, true, false},
        {{D::ResizeRegion{D::RegionBoundary::end, integerRange(-1, 1), D::SnapGrid::none,
                          D::RegionNeighborCollisionRule::doNotMove}},
         true, true},
        {{D::TogglePlayback{}, D::SetMetronomeDownbeats{fromMessage()}}, true, false},
        {{D::MuteVolume{D::VolumeControllable::all}, D::ShiftRegion{integer(1), D::SnapGrid::bar, D::RegionNeighborCollisionRule::doNotMove}},
         false, true},
    };
    for (const Case& c : cases) {
        auto list = listOf(c.commands);
        EXPECT_EQ(list->containsVariableParameters(), c.variable) << c.commands.size();
        EXPECT_EQ(list->containsRelativeCompatibleCommands(), c.relative) << c.commands.size();
    }
}

TEST_F(CommandListEditor, AChooserPickIsAppendedUnderANewIdentifier) {
    auto list = listOf({D::ToggleFreezer{}}, Filter::noVariables);
    ChangeCounter commands(*list, ListOfRemoteCommandsField::commands);
    list->addCommandButtonTapped();
    auto chooser = opened<Dest::AddRemoteCommand>(*list).chooser;
    ASSERT_TRUE(chooser);
    // The chooser comes with the list's own filter, so a list that must not hold variables does
    // not offer them.
    EXPECT_EQ(chooser->filter(), Filter::noVariables);
    // The chooser arrives without having been loaded by the test, so its entries are loaded before
    // one is indexed.
    ASSERT_TRUE(chooser->loadEntries().ok());
    // Selecting in the chooser is the whole act of adding: its delegate call makes the list append
    // the command and close the sheet, with a single announced change.
    chooser->setSelectedId(chooser->entries()[0].commands[1].id);
    EXPECT_FALSE(list->destination().has_value());
    ASSERT_EQ(list->commands().size(), 2u);
    EXPECT_EQ(list->commands()[1].descriptor, D(D::SetSpeed{percent(50)}));
    EXPECT_EQ(commands.count, 1);

    // The same command picked again is a second command.
    list->addCommandButtonTapped();
    auto second = opened<Dest::AddRemoteCommand>(*list).chooser;
    ASSERT_TRUE(second->loadEntries().ok());
    second->setSelectedId(second->entries()[0].commands[1].id);
    ASSERT_EQ(list->commands().size(), 3u);
    EXPECT_EQ(list->commands()[1].descriptor, list->commands()[2].descriptor);
    // The chooser's identifiers are not what tells list entries apart: equal descriptors still get
    // different identifiers, so each copy can be edited or removed alone.
    EXPECT_NE(list->commands()[1].id, list->commands()[2].id);

    // The open chooser does not keep its list: the list goes when its editor
    // does, and a pick made after that finds nothing to add to (the sanitized
    // run would see it touch the freed list).
    list->addCommandButtonTapped();
    auto orphan = opened<Dest::AddRemoteCommand>(*list).chooser;
    ASSERT_TRUE(orphan->loadEntries().ok());
    // A weak pointer can watch the list without keeping it alive. If one of the choosers still
    // held by this test owned the list, it would not have expired after the reset.
    const std::weak_ptr<ListOfRemoteCommandsModel> gone = list;
    list.reset();
    EXPECT_TRUE(gone.expired());
    orphan->setSelectedId(orphan->entries()[0].commands[0].id);
}

TEST_F(CommandListEditor, CommandsWithoutEditorsOpenNothing) {
    auto list = listOf({D::GoToSongBoundary{D::NavigableBoundary::end}, D::SetMetronomeCountIn{D::CountInAmount::off},
                        D::TogglePlayback{}, D::SetSpeed{percent(80)}});
    // An editor is opened first so that a call that does nothing can be told from one that closes:
    // the percentage editor must still be there after each of the following calls.
    list->editCommand(idAt(*list, 3));
    ASSERT_TRUE(list->destination().has_value());
    for (std::size_t i = 0; i < 3; ++i) {
        list->editCommand(idAt(*list, i));
        EXPECT_TRUE(list->destination()->is<Dest::EditPercentageParameter>()) << i;
    }
    // An unknown identifier is ignored in the same way and leaves the open editor alone.
    list->editCommand(CommandID{EditorTestSupport::uuidNumber(99)});
    EXPECT_TRUE(list->destination()->is<Dest::EditPercentageParameter>());
    // The static question must agree with what editCommand just did: of these four only the
    // setSpeed at index 3 has an editor.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(ListOfRemoteCommandsModel::hasEditor(list->commands()[i].descriptor), i == 3) << i;
}

TEST_F(CommandListEditor, RemovingMovingAndReplacingTheList) {
    auto list = listOf({D::TogglePlayback{}, D::ToggleFreezer{}, D::ResetKey{}, D::ToggleMetronome{}});
    ChangeCounter commands(*list, ListOfRemoteCommandsField::commands);
    ChangeCounter selection(*list, ListOfRemoteCommandsField::selection);

    // Identifier 77 is not in the list. It is passed over without an announcement, which is why
    // three selected identifiers give only two changes.
    list->setSelection({idAt(*list, 0), idAt(*list, 2), CommandID{EditorTestSupport::uuidNumber(77)}});
    list->removeSelectedCommands();
    EXPECT_EQ(list->descriptors(), (std::vector<D>{D::ToggleFreezer{}, D::ToggleMetronome{}}));
    EXPECT_EQ(list->selection().size(), 3u);  // left as it was
    EXPECT_EQ(commands.count, 2);             // one change per removal

    // Position 0 now holds the freezer command, since the earlier removal took the one before it.
    const auto removed = list->removeCommand(idAt(*list, 0));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->descriptor, D(D::ToggleFreezer{}));
    // Removing an unknown identifier returns an empty optional and announces nothing, so the count
    // goes from 2 to 3 for the successful removal alone.
    EXPECT_FALSE(list->removeCommand(CommandID{EditorTestSupport::uuidNumber(77)}));
    EXPECT_EQ(commands.count, 3);

    // Equal lists are not announced; the same commands under other identifiers are.
    list->setCommands(list->commands());
    list->setSelection(list->selection());
    EXPECT_EQ(commands.count, 3);
    // The one change is the first setSelection; neither the removals nor setting an equal
    // selection added another.
    EXPECT_EQ(selection.count, 1);
    // The remaining command is also a metronome toggle, but under another identifier. Entries are
    // compared with their identifiers, so this counts as a change.
    list->setCommands({{CommandID{EditorTestSupport::uuidNumber(50)}, D::ToggleMetronome{}}});
    EXPECT_EQ(commands.count, 4);

    auto moving = listOf({D::TogglePlayback{}, D::ToggleFreezer{}, D::ResetKey{}, D::ToggleMetronome{}});
    const auto before = moving->commands();
    // The target is a gap counted in the list before the move. Taking item 0 to gap 3 puts it
    // before old item 3: 0 1 2 3 becomes 1 2 0 3.
    moving->moveCommands({0}, 3);  // the first before the last
    EXPECT_EQ(moving->commands(), (std::vector<IdentifiedCommand>{before[1], before[2], before[0], before[3]}));
    // The positions refer to the current order 1 2 0 3, so 1 and 3 pick the old items 2 and 3.
    // They keep their relative order at the front: 2 3 1 0.
    moving->moveCommands({1, 3}, 0);
    EXPECT_EQ(moving->commands(), (std::vector<IdentifiedCommand>{before[2], before[3], before[1], before[0]}));
    // A target equal to the size is valid and means the end of the list.
    moving->moveCommands({0}, 4);
    EXPECT_EQ(moving->commands().back(), before[2]);
}

// ---- Presets -------------------------------------------------------------------------------

TEST_F(CommandListEditor, IntegerAndPercentageEditorsArePresetFromTheCommand) {
    // What an editor should show for one command. The constant is checked even when the variable
    // form is selected, because switching the form must find a sensible value there.
    struct Case {
        D command;
        bool percentage;
        Form form;
        std::int64_t constant;
        IntegerRange bounds, allowed;
        std::string zeroShown;
    };
    // A constant command gets the allowed range as its bounds, and a variable one gets its lower
    // bound as the constant: a range of 50 to 100 presets 50, and a setSpeed without a range
    // presets 25 from 25 to 150. Commands that change a value show a sign, and so do setting the
    // transpose interval and the pitch.
    const Case cases[] = {
        {D::SetSpeed{percent(80)}, true, Form::constant, 80, {25, 150}, {25, 150}, "0%"},
        {D::SetSpeed{percentRange(50, 100)}, true, Form::variable, 50, {50, 100}, {25, 150}, "0%"},
        {D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentage())}, true, Form::variable, 25, {25, 150}, {25, 150}, "0%"},
        {D::ChangeSpeed{percentRange(-20, 20)}, true, Form::variable, -20, {-20, 20}, {-50, 50}, "+0%"},
        {D::SetTransposeInterval{integer(0)}, false, Form::constant, 0, {-12, 12}, {-12, 12}, "+0"},
        {D::ChangeTransposeInterval{integerRange(-2, 2)}, false, Form::variable, -2, {-2, 2}, {-12, 12}, "+0"},
        {D::SetPitchAdjustment{integerUnranged()}, false, Form::variable, -100, {-100, 100}, {-100, 100}, "+0"},
        {D::ChangePitchAdjustment{integer(7)}, false, Form::constant, 7, {-50, 50}, {-50, 50}, "+0"},
        // Nothing is clamped on the way in.
        {D::SetSpeed{percent(400)}, true, Form::constant, 400, {25, 150}, {25, 150}, "0%"},
    };
    for (const Case& c : cases) {
        auto list = listOf({c.command});
        list->editCommand(idAt(*list, 0));
        // Both destinations hold an editor that fits this one pointer type; they differ in the
        // destination case, and asking for the wrong one would record a failure.
        std::shared_ptr<EditIntegerParameterModel> editor =
            c.percentage ? opened<Dest::EditPercentageParameter>(*list).editor : opened<Dest::EditIntegerParameter>(*list).editor;
        ASSERT_TRUE(editor) << c.command.caseName();
        EXPECT_EQ(editor->selection(), c.form) << c.command.caseName();
        EXPECT_EQ(editor->constantValue()->value(), c.constant) << c.command.caseName();
        EXPECT_EQ(editor->variableValue()->bounds(), c.bounds) << c.command.caseName();
        EXPECT_EQ(editor->constantValue()->allowedRange(), c.allowed) << c.command.caseName();
        EXPECT_EQ(editor->variableValue()->allowedRange(), c.allowed) << c.command.caseName();
        // Zero is given directly to show the number format, whatever value the editor holds. It
        // lies outside 25 to 150 and is still shown as "0%", so showing a value does not limit it.
        EXPECT_EQ(editor->constantValue()->valueField().text(0), c.zeroShown) << c.command.caseName();
        const CommandID openedId =
            c.percentage ? opened<Dest::EditPercentageParameter>(*list).id : opened<Dest::EditIntegerParameter>(*list).id;
        // The destination carries the identifier of the command being edited, which is how a save
        // finds the entry to replace.
        EXPECT_EQ(openedId, idAt(*list, 0));
    }
}

TEST_F(CommandListEditor, OtherEditorsArePresetFromTheCommand) {
    auto list = listOf({
        D::SetMetronome{fromMessage()},
        D::MovePlayheadMilliseconds{integer(500)},
        D::MovePlayheadBars{integerUnranged()},
        D::GoToPreviousEntry{D::NavigableEntry::regionStarts},
        D::DeleteSelectedEntry{D::SelectableEntry::markers},
        D::CreateNewEntry{D::SelectableEntry::regions, D::SnapGrid::bar, true},
        D::ResizeRegion{D::RegionBoundary::end, integer(4), D::SnapGrid::beat, D::RegionNeighborCollisionRule::clipToNeighbor},
        D::ShiftRegion{integerRange(-10, 10), D::SnapGrid::none, D::RegionNeighborCollisionRule::deleteNeighbor},
        D::SetVolume{D::VolumeControllable::song, percent(40)},
        D::ChangeVolume{D::VolumeControllable::metronome, percentRange(-10, 10)},
        D::ToggleMute{D::VolumeControllable::all},
    });
    list->editCommand(idAt(*list, 0));
    auto boolean = opened<Dest::EditBooleanParameter>(*list).editor;
    EXPECT_EQ(boolean->selection(), Form::variable);
    // The message supplies the value, so the stored command has no constant to show and the editor
    // starts with true.
    EXPECT_TRUE(boolean->constantValue());

    // Opening the next command replaces the editor that is still open; no save or cancel is needed
    // in between.
    list->editCommand(idAt(*list, 1));
    auto ms = opened<Dest::EditMovePlayheadParameters>(*list).editor;
    EXPECT_EQ(ms->unit(), EditMovePlayheadParametersModel::Unit::milliseconds);
    EXPECT_EQ(ms->movementParameter()->constantValue()->allowedRange(), (IntegerRange{-1000, 1000}));
    EXPECT_EQ(ms->movementParameter()->constantValue()->valueField().text(500), "+500");

    list->editCommand(idAt(*list, 2));
    auto bars = opened<Dest::EditMovePlayheadParameters>(*list).editor;
    EXPECT_EQ(bars->movementParameter()->selection(), Form::variable);
    EXPECT_EQ(bars->movementParameter()->variableValue()->bounds(), (IntegerRange{-100, 100}));
    // The command has no range, so the bounds are the allowed -100 to 100 and the constant starts
    // at their lower end.
    EXPECT_EQ(bars->movementParameter()->constantValue()->value(), -100);

    list->editCommand(idAt(*list, 3));
    EXPECT_EQ(opened<Dest::EditNavigableEntry>(*list).editor->choice(), D::NavigableEntry::regionStarts);
    list->editCommand(idAt(*list, 4));
    EXPECT_EQ(opened<Dest::EditSelectableEntry>(*list).editor->choice(), D::SelectableEntry::markers);

    list->editCommand(idAt(*list, 5));
    auto create = opened<Dest::EditCreateNewEntryParameters>(*list).editor;
    EXPECT_EQ(create->entryType()->choice(), D::SelectableEntry::regions);
    EXPECT_EQ(create->grid()->choice(), D::SnapGrid::bar);
    EXPECT_TRUE(create->select());

    list->editCommand(idAt(*list, 6));
    auto resize = opened<Dest::EditRegionResizeParameters>(*list).editor;
    EXPECT_EQ(resize->boundary(), D::RegionBoundary::end);
    EXPECT_EQ(resize->movementParameter()->selection(), Form::constant);
    EXPECT_EQ(resize->movementParameter()->variableValue()->bounds(), (IntegerRange{-100, 100}));
    // Resizing shows its amount with a sign, while shifting, further down, shows a plain "5".
    EXPECT_EQ(resize->movementParameter()->constantValue()->valueField().text(4), "+4");
    EXPECT_EQ(resize->grid()->choice(), D::SnapGrid::beat);
    EXPECT_EQ(resize->collisionRule()->choice(), D::RegionNeighborCollisionRule::clipToNeighbor);

    list->editCommand(idAt(*list, 7));
    auto shift = opened<Dest::EditRegionShiftParameters>(*list).editor;
    EXPECT_EQ(shift->movementParameter()->variableValue()->bounds(), (IntegerRange{-10, 10}));
    // The lower end of the stored range, -10, again becomes the preset constant.
    EXPECT_EQ(shift->movementParameter()->constantValue()->value(), -10);
    EXPECT_EQ(shift->movementParameter()->constantValue()->valueField().text(5), "5");

    list->editCommand(idAt(*list, 8));
    auto setVolume = opened<Dest::EditVolumeParameters>(*list).editor;
    EXPECT_EQ(setVolume->controllableEditor()->choice(), D::VolumeControllable::song);
    // Setting and changing a volume share one destination but not their settings: setting allows 0
    // to 100 and shows "40%", changing shows signed values such as "+0%".
    EXPECT_EQ(setVolume->percentageEditor()->constantValue()->allowedRange(), (IntegerRange{0, 100}));
    EXPECT_EQ(setVolume->percentageEditor()->constantValue()->valueField().text(40), "40%");

    list->editCommand(idAt(*list, 9));
    auto changeVolume = opened<Dest::EditVolumeParameters>(*list).editor;
    EXPECT_EQ(changeVolume->percentageEditor()->selection(), Form::variable);
    EXPECT_EQ(changeVolume->percentageEditor()->variableValue()->bounds(), (IntegerRange{-10, 10}));
    EXPECT_EQ(changeVolume->percentageEditor()->variableValue()->minimumField().text(0), "+0%");

    list->editCommand(idAt(*list, 10));
    EXPECT_EQ(opened<Dest::EditSimpleVolumeCommand>(*list).editor->controllableEditor()->choice(), D::VolumeControllable::all);
}

// ---- Editing and saving, then the bindings file ----------------------------------------------

TEST_F(CommandListEditor, EachEditorSavesInPlaceAndTheResultReadsBackFromTheBindingsFile) {
    using Unit = EditMovePlayheadParametersModel::Unit;
    auto list = listOf({
        D::TogglePlayback{},
        D::SetSpeed{percent(80)},
        D::ChangeTransposeInterval{integer(1)},
        D::SetMetronomeDownbeats{fromMessage()},
        D::MovePlayheadSeconds{integer(10)},
        D::GoToNextEntry{D::NavigableEntry::chords},
        D::SelectNext{D::SelectableEntry::markers},
        D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true},
        D::ResizeRegion{D::RegionBoundary::start, integer(1), D::SnapGrid::bar, D::RegionNeighborCollisionRule::clipToNeighbor},
        D::ShiftRegion{integerUnranged(), D::SnapGrid::beat, D::RegionNeighborCollisionRule::doNotMove},
        D::ChangeVolume{D::VolumeControllable::song, percent(5)},
        D::MuteVolume{D::VolumeControllable::all},
        D::ToggleFreezer{},
    });
    // A copy taken before the edits. It serves to open each command and, at the end, to prove that
    // saving kept the identifiers and the order.
    const auto ids = list->commands();
    ChangeCounter commands(*list, ListOfRemoteCommandsField::commands);
    auto edit = [&](std::size_t i) { list->editCommand(ids[i].id); };

    edit(1);
    {
        auto editor = opened<Dest::EditPercentageParameter>(*list).editor;
        editor->setSelection(Form::variable);
        // The field turns the text into a value and the setter stores it; submit alone changes
        // nothing. "30%" is read as 30, and "200" in the next line is pulled down to 150, which
        // gives the saved range 30 to 150.
        editor->variableValue()->setLowerBound(editor->variableValue()->minimumField().submit("30%", 25));
        editor->variableValue()->setUpperBound(editor->variableValue()->maximumField().submit("200", 150));
    }
    // The general save picks the right one for the open editor; the following edits call the
    // specific saves so that each is covered by itself.
    list->saveDestination();
    edit(2);
    opened<Dest::EditIntegerParameter>(*list).editor->constantValue()->setValue(-3);
    list->saveIntegerParameter();
    edit(3);
    // The message value left the constant preset at true, so switching the form alone is enough to
    // save true.
    opened<Dest::EditBooleanParameter>(*list).editor->setSelection(Form::constant);
    list->saveBooleanParameter();
    edit(4);
    // The unit decides which command is built: the move by 10 seconds is saved as a move by 10
    // bars, with the number taken over and not converted.
    opened<Dest::EditMovePlayheadParameters>(*list).editor->setUnit(Unit::bars);
    list->saveMovePlayheadParameters();
    edit(5);
    opened<Dest::EditNavigableEntry>(*list).editor->setChoice(D::NavigableEntry::bars);
    list->saveNavigableEntry();
    edit(6);
    opened<Dest::EditSelectableEntry>(*list).editor->setChoice(D::SelectableEntry::chords);
    list->saveSelectableEntry();
    edit(7);
    {
        auto editor = opened<Dest::EditCreateNewEntryParameters>(*list).editor;
        editor->entryType()->setChoice(D::SelectableEntry::chords);
        editor->grid()->setChoice(D::SnapGrid::none);
        editor->setSelect(false);
    }
    list->saveCreateNewEntryParameters();
    edit(8);
    {
        auto editor = opened<Dest::EditRegionResizeParameters>(*list).editor;
        editor->setBoundary(D::RegionBoundary::end);
        // No bounds are typed, so the preset ones are saved, which are the allowed -100 to 100.
        editor->movementParameter()->setSelection(Form::variable);
        editor->collisionRule()->setChoice(D::RegionNeighborCollisionRule::deleteNeighbor);
    }
    list->saveRegionResizeParameters();
    edit(9);
    // Only the grid is edited, yet the saved amount differs too: the variable without a range is
    // written back with -100 to 100.
    opened<Dest::EditRegionShiftParameters>(*list).editor->grid()->setChoice(D::SnapGrid::bar);
    list->saveRegionShiftParameters();
    edit(10);
    {
        auto editor = opened<Dest::EditVolumeParameters>(*list).editor;
        editor->controllableEditor()->setChoice(D::VolumeControllable::metronome);
        // "-40" lies below what changing a volume allows and is pulled up to -25. The second
        // argument, 5, is the value to keep when the text cannot be read, so it plays no part
        // here.
        editor->percentageEditor()->constantValue()->setValue(
            editor->percentageEditor()->constantValue()->valueField().submit("-40", 5));
    }
    list->saveVolumeParameters();
    edit(11);
    opened<Dest::EditSimpleVolumeCommand>(*list).editor->controllableEditor()->setChoice(D::VolumeControllable::metronome);
    list->saveSimpleVolumeCommand();

    const std::vector<D> expected = {
        D::TogglePlayback{},
        D::SetSpeed{percentRange(30, 150)},
        D::ChangeTransposeInterval{integer(-3)},
        D::SetMetronomeDownbeats{on(true)},
        D::MovePlayheadBars{integer(10)},
        D::GoToNextEntry{D::NavigableEntry::bars},
        D::SelectNext{D::SelectableEntry::chords},
        D::CreateNewEntry{D::SelectableEntry::chords, D::SnapGrid::none, false},
        D::ResizeRegion{D::RegionBoundary::end, integerRange(-100, 100), D::SnapGrid::bar,
                        D::RegionNeighborCollisionRule::deleteNeighbor},
        D::ShiftRegion{integerRange(-100, 100), D::SnapGrid::bar, D::RegionNeighborCollisionRule::doNotMove},
        D::ChangeVolume{D::VolumeControllable::metronome, percent(-25)},
        D::MuteVolume{D::VolumeControllable::metronome},
        D::ToggleFreezer{},
    };
    EXPECT_EQ(list->descriptors(), expected);
    // Commands 1 to 11 were saved once each; the first and the last have no editor here and stay
    // untouched.
    EXPECT_EQ(commands.count, 11);  // one per save
    EXPECT_FALSE(list->destination().has_value());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list->commands()[i].id, ids[i].id) << i;
    // The expected commands, not the list's, are compared with what the file gives back, so a loss
    // in printing or parsing shows up by itself.
    EXPECT_EQ(throughBindingsFile(list->descriptors()), expected);
}

// Opens and saves each command without touching its editor. This finds a field that an editor
// fails to take over from the command or to write back.
TEST_F(CommandListEditor, SavingUnchangedReplacesTheCommandByAnEqualOne) {
    const std::vector<D> commands = {
        D::SetSpeed{percentRange(50, 100)},
        D::SetPitchAdjustment{integerUnranged()},
        D::SetPlayback{on(false)},
        D::MovePlayheadBeats{integerRange(-4, 4)},
        D::GoToPreviousEntry{D::NavigableEntry::markers},
        D::ClearSelection{D::SelectableEntry::regions},
        D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true},
        D::ResizeRegion{D::RegionBoundary::start, integer(-1), D::SnapGrid::beat, D::RegionNeighborCollisionRule::doNotMove},
        D::ShiftRegion{integer(2), D::SnapGrid::none, D::RegionNeighborCollisionRule::clipToNeighbor},
        D::SetVolume{D::VolumeControllable::all, D::Parameter<D::Percentage>::variable(D::Ty::percentage())},
        D::RestoreVolume{D::VolumeControllable::song},
    };
    auto list = listOf(commands);
    ChangeCounter changes(*list, ListOfRemoteCommandsField::commands);
    // The loop runs over a copy, because each save replaces an entry in the list that would
    // otherwise be iterated.
    for (const auto& c : std::vector<IdentifiedCommand>(list->commands())) {
        list->editCommand(c.id);
        EXPECT_TRUE(list->canSaveDestination()) << c.descriptor.caseName();
        list->saveDestination();
        EXPECT_FALSE(list->destination().has_value());
    }
    // A save is announced even when the new command equals the old one, unlike setting an equal
    // list as a whole, which is not.
    EXPECT_EQ(changes.count, int(commands.size()));
    std::vector<D> expected = commands;
    // A variable without a range comes back with the allowed range written out.
    expected[1] = D::SetPitchAdjustment{integerRange(-100, 100)};
    // The volume command has no range either and comes back with the 0 to 100 that setting a
    // volume allows.
    expected[9] = D::SetVolume{D::VolumeControllable::all, percentRange(0, 100)};
    EXPECT_EQ(list->descriptors(), expected);
    EXPECT_EQ(throughBindingsFile(expected), expected);
}

TEST_F(CommandListEditor, CancelLeavesTheCommandAndTheNextOpeningStartsAfresh) {
    auto list = listOf({D::SetMetronome{on(true)}});
    list->editCommand(idAt(*list, 0));
    // The change lives in the editor alone until a save, so cancelling has nothing to undo in the
    // list.
    opened<Dest::EditBooleanParameter>(*list).editor->setConstantValue(false);
    list->cancelDestination();
    EXPECT_FALSE(list->destination().has_value());
    EXPECT_EQ(list->descriptors(), (std::vector<D>{D::SetMetronome{on(true)}}));
    list->editCommand(idAt(*list, 0));
    // The editor is built again from the stored command, so it shows true and not the false
    // entered before the cancel.
    EXPECT_TRUE(opened<Dest::EditBooleanParameter>(*list).editor->constantValue());
}

TEST_F(CommandListEditor, TheRegionBoundaryEditorChangesOnlyTheBoundary) {
    const D::ResizeRegion stored{D::RegionBoundary::start, integerRange(-3, 3), D::SnapGrid::bar,
                                 D::RegionNeighborCollisionRule::clipToNeighbor};
    auto list = listOf({stored});
    // Editing a resize command opens the editor for all of its parameters, so the one for the
    // boundary alone is built by hand and set as the destination.
    auto editor = std::make_shared<EditRegionBoundaryModel>(D::RegionBoundary::start);
    editor->setChoice(D::RegionBoundary::end);
    list->setDestination(Dest{Dest::EditRegionBoundary{idAt(*list, 0), editor}});
    list->saveRegionBoundary();
    D::ResizeRegion expected = stored;
    // The expected command is the stored one with a single field changed, so a save that rebuilt
    // the amount, grid or collision rule from defaults would fail.
    expected.at = D::RegionBoundary::end;
    EXPECT_EQ(list->descriptors(), (std::vector<D>{expected}));
    EXPECT_FALSE(list->destination().has_value());
    EXPECT_EQ(throughBindingsFile(list->descriptors()), list->descriptors());
}

TEST_F(CommandListEditor, SavesThatBuildNothingStillCloseTheSheet) {
    // A percentage editor over a volume command, as only a programming error makes it.
    auto list = listOf({D::SetVolume{D::VolumeControllable::all, percent(10)}});
    // The identifier is valid, but a percentage alone does not say how to rebuild a volume
    // command, so the save has no command to write.
    list->setDestination(Dest{Dest::EditPercentageParameter{
        idAt(*list, 0), EditIntegerParameterModel::constant(90, {0, 100}, EditIntegerParameterModel::Flavor::percentage)}});
    ChangeCounter changes(*list, ListOfRemoteCommandsField::commands);
    list->savePercentageParameter();
    // This differs from an invalid range, where the sheet stays open: there the user can correct
    // the input, here no further input would help.
    EXPECT_FALSE(list->destination().has_value());
    EXPECT_EQ(changes.count, 0);
}

// ---- Ranges --------------------------------------------------------------------------------

TEST_F(CommandListEditor, ARangeWithEqualEndsCannotBeSaved) {
    auto list = listOf({D::SetSpeed{percentRange(30, 60)}, D::MovePlayheadBeats{integer(1)}});
    list->editCommand(idAt(*list, 0));
    auto editor = opened<Dest::EditPercentageParameter>(*list).editor;
    // The reference points into the editor, which the local shared pointer keeps alive even after
    // the save has closed the destination.
    auto& bounds = *editor->variableValue();
    int edits = 0;
    auto counting = editor->edits().observe([&](const Platform::Unit&) { ++edits; });

    // The fields limit each bound by the other, so they can meet but not cross.
    bounds.setLowerBound(bounds.minimumField().submit("80%", bounds.lowerBound()));
    // The minimum field reaches from 25 to the current upper bound, 60, so "80%" is pulled down to
    // 60 and the range becomes 60 to 60.
    EXPECT_EQ(bounds.lowerBound(), 60);
    // The bound was changed on the nested range model, and the outer editor still reports an edit,
    // so whoever watches the editor learns that its savable state may have changed.
    EXPECT_GT(edits, 0);
    EXPECT_FALSE(editor->canSave());
    EXPECT_FALSE(list->canSaveDestination());
    // The save checks the range itself and does not rely on the caller having asked
    // canSaveDestination first.
    list->savePercentageParameter();
    EXPECT_TRUE(list->destination().has_value());  // nothing written, the sheet stays
    EXPECT_EQ(list->descriptors()[0], D(D::SetSpeed{percentRange(30, 60)}));

    // The constant form does not care about the bounds.
    editor->setSelection(Form::constant);
    EXPECT_TRUE(list->canSaveDestination());
    // Switching forms keeps the bounds, so the range is still 60 to 60 here and has to be opened
    // up before it can be saved.
    editor->setSelection(Form::variable);
    bounds.setUpperBound(bounds.maximumField().submit("20", bounds.upperBound()));
    // The maximum field now starts at the lower bound, 60, so "20" is pulled up to 60.
    EXPECT_EQ(bounds.upperBound(), 60);
    bounds.setLowerBound(bounds.minimumField().submit("10", bounds.lowerBound()));
    // "10" is pulled up to 25, the lowest speed allowed. The ends differ again, 25 and 60, and the
    // save goes through.
    EXPECT_EQ(bounds.lowerBound(), 25);
    EXPECT_TRUE(list->canSaveDestination());
    list->savePercentageParameter();
    EXPECT_EQ(list->descriptors()[0], D(D::SetSpeed{percentRange(25, 60)}));

    // Compound editors ask their amount.
    list->editCommand(idAt(*list, 1));
    auto move = opened<Dest::EditMovePlayheadParameters>(*list).editor;
    move->movementParameter()->setSelection(Form::variable);
    // The setter is called without a field, so nothing limits the value beforehand. At 100 the
    // lower bound is no longer below the upper one, and the check in the nested amount has to
    // block the whole move command.
    move->movementParameter()->variableValue()->setLowerBound(100);
    EXPECT_FALSE(list->canSaveDestination());
    list->saveDestination();
    EXPECT_EQ(list->descriptors()[1], D(D::MovePlayheadBeats{integer(1)}));
}

TEST_F(CommandListEditor, FieldsReadTypedTextAndPullItIntoTheirRange) {
    const InlineValueField percentField{"Value", {25, 150}, IntegerFormat::percent()};
    const InlineValueField signedField{"Value", {-1000, 1000}, IntegerFormat::signedInteger()};
    struct Case {
        // The table holds references, so both fields must be declared before it and outlive it.
        const InlineValueField& field;
        const char* typed;
        std::int64_t current, expected;
    };
    // Text that cannot be read, such as "abc", an empty string, "1.5" or a percent sign in a plain
    // number field, gives back the current value. Readable text is pulled into the range: "10"
    // becomes 25. A number too long for 64 bits still counts as readable and ends at the limit on
    // its side, 1000 or -1000.
    const Case cases[] = {
        {percentField, "200%", 80, 150}, {percentField, "10", 80, 25},   {percentField, " 90 % ", 80, 90},
        {percentField, "abc", 80, 80},    {percentField, "", 80, 80},     {percentField, "1.5", 80, 80},
        {signedField, "+1,000", 0, 1000}, {signedField, "-12", 0, -12},   {signedField, "\u2212" "7", 0, -7},
        {signedField, "5%", 3, 3},        {signedField, "99999999999999999999999", 0, 1000},
        {signedField, "-99999999999999999999999", 0, -1000},
    };
    for (const Case& c : cases) EXPECT_EQ(c.field.submit(c.typed, c.current), c.expected) << c.typed;
    EXPECT_EQ(IntegerFormat::signedPercent().inLocale("en_US").format(0), "+0%");
    // German groups digits with a dot, so this is twelve hundred and not 1.2. Parsing by itself
    // applies no range; only the field does that.
    EXPECT_EQ(IntegerFormat::percent().inLocale("de_DE").parse("1.200 %"), 1200);
    // The smallest value has no positive counterpart in 64 bits, so a parser that reads the digits
    // first and negates afterwards would overflow here.
    EXPECT_EQ(IntegerFormat::integer().parse("-9223372036854775808"), int64Min);
}

// What a field shows in the user's locale reads back, and so do that locale's
// digits typed by hand.
TEST_F(CommandListEditor, FieldsReadTheLocalesOwnDigits) {
    // An empty expected value means that the text must be refused as a whole, not read in part.
    struct Case {
        const char* locale;
        const char* typed;
        std::optional<std::int64_t> expected;
    };
    // The percent sign may stand before or after the number, with or without a space, but only
    // once and not between digits: "5%0" must not become 5 or 50.
    const Case cases[] = {
        {"ar_EG", "\u0667\u0665", 75},                       // Arabic-Indic
        {"fa_IR", "\u06F1\u06F2\u06F0", 120},               // Persian
        {"bn_BD", "\u09EB\u09E6", 50},                       // Bengali
        {"tr_TR", "%50", 50},                                  // a leading percent sign
        {"tr_TR", "% 75", 75},
        {"en_US", "50%", 50},
        {"en_US", "5%0", std::nullopt},                        // digits on both sides
        {"en_US", "%%5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        EXPECT_EQ(IntegerFormat::percent().inLocale(c.locale).parse(c.typed), c.expected);
    }
    // Every locale reads what it shows.
    for (const char* locale : {"ar_EG", "fa_IR", "bn_BD", "tr_TR", "de_DE", "hi_IN", "he_IL", "en_US"}) {
        SCOPED_TRACE(locale);
        for (const auto& format : {IntegerFormat::percent(), IntegerFormat::signedPercent(), IntegerFormat::signedInteger()}) {
            const auto inLocale = format.inLocale(locale);
            // Zero and the positive values bring out the plus sign of the signed formats, -40 the
            // locale's minus sign, and 1250 its grouping.
            for (std::int64_t value : {0, 7, 85, -40, 1250}) {
                EXPECT_EQ(inLocale.parse(inLocale.format(value)), value) << inLocale.format(value);
            }
        }
    }
}

TEST_F(CommandListEditor, StoredValuesBeyondTheAllowedRangeAndTheWholeSixtyFourBits) {
    // A range set up under milliseconds and saved under bars, opened again.
    auto list = listOf({D::MovePlayheadBars{integerRange(500, 900)}, D::SetPitchAdjustment{integerRange(int64Min, int64Max)}});
    list->editCommand(idAt(*list, 0));
    auto bounds = opened<Dest::EditMovePlayheadParameters>(*list).editor->movementParameter()->variableValue();
    EXPECT_EQ(bounds->bounds(), (IntegerRange{500, 900}));
    // The minimum field goes from the allowed lower end to the current upper bound, here -100 to
    // 900, although 900 itself lies beyond the allowed 100.
    EXPECT_EQ(bounds->minimumField().range, (IntegerRange{-100, 900}));
    // The maximum field would go from the lower bound, 500, to the allowed 100, which is upside
    // down. It shrinks to 500 to 500, so the range handed to the field stays valid.
    EXPECT_EQ(bounds->maximumField().range, (IntegerRange{500, 500}));
    // The order matters. With the lower bound at 0 the maximum field becomes 0 to 100 and "900"
    // gives 100; entered first, "900" would have met the field of 500 to 500 and given 500.
    bounds->setLowerBound(bounds->minimumField().submit("0", bounds->lowerBound()));
    bounds->setUpperBound(bounds->maximumField().submit("900", bounds->upperBound()));
    EXPECT_EQ(bounds->bounds(), (IntegerRange{0, 100}));

    // Ends at the limits of 64 bits: nothing overflows, the range is valid and saves.
    list->editCommand(idAt(*list, 1));
    auto wide = opened<Dest::EditIntegerParameter>(*list).editor;
    // Valid means that the lower end is below the upper one. Testing this by subtracting the ends
    // would overflow for this range.
    EXPECT_TRUE(wide->canSave());
    EXPECT_EQ(wide->variableValue()->minimumField().range, (IntegerRange{-100, int64Max}));
    EXPECT_EQ(wide->variableValue()->maximumField().range, (IntegerRange{int64Min, 100}));
    // The result is only looked at and not stored, so the bounds keep their full width for the
    // save that follows.
    EXPECT_EQ(wide->variableValue()->minimumField().submit("-9223372036854775808", int64Min), -100);
    list->saveIntegerParameter();
    // Command 0 still holds 500 to 900, since opening the second editor dropped the first without
    // saving. Both ranges must survive the file unchanged, because neither printing nor parsing
    // may limit them to what the editors allow.
    EXPECT_EQ(throughBindingsFile(list->descriptors()), list->descriptors());
    EXPECT_EQ(list->descriptors()[1], D(D::SetPitchAdjustment{integerRange(int64Min, int64Max)}));
}
