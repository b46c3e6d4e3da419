/*
 * Drives the command chooser model over a small fixed list: loading, filtering, searching and
 * picking. Loading puts each group and command under a numbered identifier, the filter and the
 * search string narrow what is visible, and a selected identifier is turned back into a command
 * for the delegate. Tests on the shared fixture start with the list loaded under an English
 * locale, because the search runs over localized text. The final test checks the free functions
 * that tell whether a command takes a value from the message and whether it is a relative one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EditorTestSupport.h"
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"
#include "TeskRemoteControl/Editor/RemoteCommandChooser.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using Filter = RemoteCommandChooserFilter;

namespace {
D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
D::Parameter<D::Percentage> percentFromMessage() {
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({-10, 10}));
}

// Tests address this list by position, so its order matters: Speed is group 2 and its command 2 is
// the constant change by 5. The Empty group shows whether a step keeps or drops groups without
// commands, and Speed holds a constant and a variable form of both its commands so that filters
// have something to separate.
TeskRemoteCommandDescriptorCollection sampleList() {
    return {{
        {"Playback", {D::TogglePlayback{}, D::SetPlayback{D::Parameter<D::Boolean>::variable(D::Ty::boolean())}}},
        {"Empty", {}},
        {"Speed",
         {D::SetSpeed{percent(100)}, D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentage())},
          D::ChangeSpeed{percent(5)}, D::ChangeSpeed{percentFromMessage()}}},
        {"Navigation",
         {D::GoToNextEntry{D::NavigableEntry::markers}, D::MuteVolume{D::VolumeControllable::song},
          D::SetMetronomeCountIn{D::CountInAmount::oneBar}}},
    }};
}

CommandEditorDependencies dependenciesWith(TeskRemoteCommandDescriptorCollection list) {
    CommandEditorDependencies deps;
    deps.uuid = EditorTestSupport::countingUUIDs();
    // The list is captured by value, so the loader stays valid after the argument is gone and
    // gives equal commands on each load.
    deps.commandListClient.load = [list]() -> Platform::Result<TeskRemoteCommandDescriptorCollection> { return list; };
    return deps;
}

// The groups as labels and the commands' case names, for comparing at a glance.
std::vector<std::pair<std::string, std::vector<std::string>>> shape(const std::vector<RemoteCommandChooserModel::Group>& groups) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& g : groups) {
        std::vector<std::string> names;
        // The case name leaves out the parameters, so the constant and the variable setSpeed look
        // alike here; a test that must tell them apart compares descriptors.
        for (const auto& c : g.commands) names.emplace_back(c.descriptor.caseName());
        result.emplace_back(g.label, names);
    }
    return result;
}

class CommandChooser : public ::testing::Test {
protected:
    void SetUp() override {
        EditorTestSupport::useLocale("en_US");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may index into the
        // entries without checking the load again.
        ASSERT_TRUE(chooser.loadEntries().ok());
    }
    RemoteCommandChooserModel chooser{dependenciesWith(sampleList())};
};
}  // namespace

TEST_F(CommandChooser, LoadingGivesEveryGroupAndCommandAFreshIdentifier) {
    ASSERT_EQ(chooser.entries().size(), 4u);
    EXPECT_EQ(chooser.entries()[0].id.rawValue, EditorTestSupport::uuidNumber(1));
    EXPECT_EQ(chooser.entries()[0].commands[0].id.rawValue, EditorTestSupport::uuidNumber(2));
    // Numbers are given group by group: group 0 takes 1, its two commands take 2 and 3, so the
    // next group gets 4 although it is empty.
    EXPECT_EQ(chooser.entries()[1].id.rawValue, EditorTestSupport::uuidNumber(4));
    // A second load (a second chooser) gives the same commands other identifiers.
    const auto first = chooser.entries();
    ASSERT_TRUE(chooser.loadEntries().ok());
    // The copy taken before the reload still holds the old identifiers, which makes the two loads
    // comparable: new identifiers, equal descriptors.
    EXPECT_NE(first[2].commands[0].id, chooser.entries()[2].commands[0].id);
    EXPECT_EQ(first[2].commands[0].descriptor, chooser.entries()[2].commands[0].descriptor);
}

TEST_F(CommandChooser, AFailingLoadKeepsTheEntries) {
    CommandEditorDependencies failing;
    failing.commandListClient.load = []() -> Platform::Result<TeskRemoteCommandDescriptorCollection> {
        return Platform::Error("test", 1, "no list");
    };
    // This chooser has never loaded anything, so keeping the entries means here that the list
    // stays empty while the error comes back in the result.
    RemoteCommandChooserModel empty(failing);
    EXPECT_FALSE(empty.loadEntries().ok());
    EXPECT_TRUE(empty.entries().empty());
}

TEST_F(CommandChooser, FiltersKeepOrderAndDropEmptyGroups) {
    using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        Filter filter;
        Shape expected;
    };
    // With no filter even the Empty group stays; the other filters drop a group once nothing in it
    // passes. The relative filter asks for two things at once: the constant change by 5 fails for
    // lack of a message value, the variable setSpeed because it sets instead of changing.
    const Case cases[] = {
        {Filter::none,
         {{"Playback", {"togglePlayback", "setPlayback"}},
          {"Empty", {}},
          {"Speed", {"setSpeed", "setSpeed", "changeSpeed", "changeSpeed"}},
          {"Navigation", {"goToNextEntry", "muteVolume", "setMetronomeCountIn"}}}},
        {Filter::noVariables,
         {{"Playback", {"togglePlayback"}},
          {"Speed", {"setSpeed", "changeSpeed"}},
          {"Navigation", {"goToNextEntry", "muteVolume", "setMetronomeCountIn"}}}},
        {Filter::variable, {{"Playback", {"setPlayback"}}, {"Speed", {"setSpeed", "changeSpeed"}}}},
        // Only a relative command whose value comes from the message.
        {Filter::relative, {{"Speed", {"changeSpeed"}}}},
    };
    for (const Case& c : cases) {
        chooser.setFilter(c.filter);
        EXPECT_EQ(shape(chooser.filteredEntries()), c.expected) << int(c.filter);
        // No search string is set, so the visible entries must equal the filtered ones.
        EXPECT_EQ(shape(chooser.visibleEntries()), c.expected) << int(c.filter);
    }
    chooser.setFilter(Filter::relative);
    // The shape only says changeSpeed; the descriptor proves that the variable one was kept and
    // not the constant change by 5.
    EXPECT_EQ(chooser.visibleEntries()[0].commands[0].descriptor, D(D::ChangeSpeed{percentFromMessage()}));
}

TEST_F(CommandChooser, SearchIgnoresCaseAndReadsTheMarkdownSource) {
    struct Case {
        const char* search;
        std::vector<std::string> commands;
    };
    // The phrase with "by" tells changing from setting, and the placeholder finds just the three
    // commands with a variable parameter. A trailing space after playback leaves out
    // togglePlayback, so the search string must not be trimmed.
    const Case cases[] = {
        {"speed", {"setSpeed", "setSpeed", "changeSpeed", "changeSpeed"}},
        {"SPEED", {"setSpeed", "setSpeed", "changeSpeed", "changeSpeed"}},
        {"sPeEd BY", {"changeSpeed", "changeSpeed"}},
        // The link target and the placeholder are part of the searched text.
        {"$VALUE", {"setPlayback", "setSpeed", "changeSpeed"}},
        {"editParameterValue",
         {"setSpeed", "setSpeed", "changeSpeed", "changeSpeed", "goToNextEntry", "muteVolume", "setMetronomeCountIn"}},
        // Spaces count where they stand.
        {" playback", {"togglePlayback", "setPlayback"}},
        {"playback ", {"setPlayback"}},
        {"nothing like this", {}},
    };
    for (const Case& c : cases) {
        chooser.setSearchString(c.search);
        std::vector<std::string> found;
        for (const auto& group : chooser.visibleEntries()) {
            // Unlike the unfiltered list, a search result must not contain the Empty group.
            EXPECT_FALSE(group.commands.empty()) << c.search << ": an empty group is listed";
            for (const auto& command : group.commands) found.emplace_back(command.descriptor.caseName());
        }
        EXPECT_EQ(found, c.commands) << c.search;
    }
    // The sharp s matches two letters, so the comparison needs full case folding; lowering
    // character by character would fail because the lengths differ.
    EXPECT_TRUE(containsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(containsIgnoringCase("ÄRGER", "ärger"));
}

TEST(CommandChooserOnTheShippedList, PlayheadFindsTheMovesAndTheTranscriptionPlayhead) {
    // This test does not use the fixture, so it must set the locale itself before it searches for
    // an English word.
    EditorTestSupport::useLocale("en_US");
    RemoteCommandChooserModel chooser(CommandEditorDependencies::test());
    ASSERT_TRUE(chooser.loadEntries().ok());
    chooser.setSearchString("PlayHead");
    // A set merges commands that differ only in their parameters and makes the check independent
    // of the list's order.
    std::set<std::string> kinds;
    for (const auto& group : chooser.visibleEntries())
        for (const auto& command : group.commands) kinds.insert(std::string(command.descriptor.caseName()));
    EXPECT_EQ(kinds, (std::set<std::string>{"movePlayheadMilliseconds", "movePlayheadSeconds", "movePlayheadBeats",
                                            "movePlayheadBars", "setTranscriptionPlayhead", "toggleTranscriptionPlayhead",
                                            "placeTranscriptionPlayhead"}));
}

TEST_F(CommandChooser, SelectingPicksFromAllEntriesAtOnce) {
    std::vector<D> picked;
    chooser.setDelegate(RemoteCommandChooserModel::Delegate{[&](const D& d) { picked.push_back(d); }});
    chooser.setSearchString("toggle");  // the pick looks in all entries, not only the visible ones
    const CommandID speed = chooser.entries()[2].commands[2].id;
    EditorTestSupport::ChangeCounter selections(chooser, RemoteCommandChooserField::selectedId);
    chooser.setSelectedId(speed);
    // The pick is reported for each call, the selection change only when the value differs: two
    // picks, one change.
    chooser.setSelectedId(speed);  // again: no change, but picked again
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0], D(D::ChangeSpeed{percent(5)}));
    EXPECT_EQ(selections.count, 1);

    // An identifier that is not in the list and an empty selection both reach no delegate call, so
    // the count stays at 2.
    chooser.setSelectedId(CommandID{EditorTestSupport::uuidNumber(200)});
    chooser.setSelectedId(std::nullopt);
    EXPECT_EQ(picked.size(), 2u);
    chooser.setDelegate(std::nullopt);
    // Selecting without a delegate is allowed and reports to nobody.
    chooser.setSelectedId(speed);
    EXPECT_EQ(picked.size(), 2u);
}

TEST(CommandTraits, VariableAndRelativeKinds) {
    // A variable without a range counts as well, and it is found among the command's other, fixed
    // fields.
    EXPECT_TRUE(hasVariableParameter(D::ResizeRegion{
        D::RegionBoundary::end, D::Parameter<std::int64_t>::variable(D::Ty::integer()), D::SnapGrid::bar,
        D::RegionNeighborCollisionRule::doNotMove}));
    EXPECT_FALSE(hasVariableParameter(D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::bar, true}));
    // The kind of command decides, not its value: a constant change is relative, while setting a
    // volume is not, even with a message range of -10 to 10.
    EXPECT_TRUE(isRelativeCompatible(D::ChangeVolume{D::VolumeControllable::all, percent(1)}));
    EXPECT_FALSE(isRelativeCompatible(D::SetVolume{D::VolumeControllable::all, percentFromMessage()}));
}
