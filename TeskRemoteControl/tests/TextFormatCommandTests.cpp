/*
 * Checks the text grammar for remote commands in both directions, reading text into a descriptor
 * and printing a descriptor back. Two tables hold commands in the printer's exact form, and the
 * round-trip test passes them through the parsed and printed helpers, so an entry must match the
 * printer character for character. The other tests cover the values read, looser spellings,
 * rejected text with its reported column, and descriptors the printer must refuse. A new command
 * needs an entry in the constant table, because the round-trip test compares the cases it saw with
 * the descriptor's case count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "TeskRemoteControl/TextFormat/CommandGrammar.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using Ty = D::Ty;
using ::testing::HasSubstr;

namespace {

// Every command in the form the printer writes: constants first, then the
// variable forms of every command that has a constant-or-variable parameter.
const std::vector<std::string> constantForms = {
    "setPlayback(active: true)",
    "togglePlayback()",
    "setFreezer(active: false)",
    "toggleFreezer()",
    "movePlayheadMilliseconds(delta: -250)",
    "movePlayheadSeconds(delta: 5)",
    "movePlayheadBeats(delta: 1)",
    "movePlayheadBars(delta: -4)",
    "setSpeed(to: 75%)",
    "changeSpeed(by: -10%)",
    "setTransposeInterval(to: 2)",
    "changeTransposeInterval(by: -12)",
    "resetKey()",
    "setPitchAdjustment(to: 0)",
    "changePitchAdjustment(by: 10)",
    "resetPitchAdjustment()",
    "setTranscriptionPlayhead(active: false)",
    "toggleTranscriptionPlayhead()",
    "placeTranscriptionPlayhead()",
    "goToNextEntry(in: regionBoundaries)",
    "goToPreviousEntry(in: bars)",
    "goToSongBoundary(at: beginning)",
    "selectNext(in: chords)",
    "selectPrevious(in: regions)",
    "clearSelection(in: markers)",
    "deleteSelectedEntry(in: regions)",
    "createNewEntry(in: markers, snapTo: beat, select: true)",
    "resizeRegion(at: end, by: 1, snapTo: bar, onCollision: clipToNeighbor)",
    "shiftRegion(by: 2, snapTo: none, onCollision: doNotMove)",
    "setVolume(of: song, to: 80%)",
    "changeVolume(of: notesAndChords, by: 5%)",
    "muteVolume(of: all)",
    "restoreVolume(of: metronome)",
    "toggleMute(of: metronome)",
    "toggleMetronome()",
    "setMetronome(active: true)",
    "toggleMetronomeAccentsDownbeat()",
    "setMetronomeDownbeats(accented: true)",
    "setMetronomeCountIn(to: twoBars)",
};

// Holds one entry per command: the round-trip test expects as many distinct cases as there are
// entries, so a second form of the same command here would fail it. Numeric parameters appear bare
// in some entries and with a range in others, while Boolean ones stay bare because a range on them
// is rejected. Arguments such as of, at and snapTo stay constants.
const std::vector<std::string> variableForms = {
    "setPlayback(active: $value)",
    "setFreezer(active: $value)",
    "movePlayheadMilliseconds(delta: $value[-1000:1000])",
    "movePlayheadSeconds(delta: $value)",
    "movePlayheadBeats(delta: $value[-4:4])",
    "movePlayheadBars(delta: $value)",
    "setSpeed(to: $value[25:150])",
    "changeSpeed(by: $value)",
    "setTransposeInterval(to: $value[-12:12])",
    "changeTransposeInterval(by: $value)",
    "setPitchAdjustment(to: $value[-50:50])",
    "changePitchAdjustment(by: $value)",
    "setTranscriptionPlayhead(active: $value)",
    "resizeRegion(at: start, by: $value[-8:8], snapTo: beat, onCollision: deleteNeighbor)",
    "shiftRegion(by: $value, snapTo: bar, onCollision: clipToNeighbor)",
    "setVolume(of: all, to: $value)",
    "changeVolume(of: song, by: $value[-20:20])",
    "setMetronome(active: $value)",
    "setMetronomeDownbeats(accented: $value)",
};

// A failed parse is recorded with the parser's message but does not stop the test. The caller then
// gets a togglePlayback descriptor in place of a result, so loops can carry on with their
// remaining texts.
D parsed(const std::string& text) {
    auto result = parseCommand(text);
    EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().localizedDescription);
    return result ? *result : D(D::TogglePlayback{});
}

// Follows the same policy as parsed: a refusal is recorded and an empty string comes back, which
// equals none of the texts the tests expect.
std::string printed(const D& command) {
    auto result = printCommand(command);
    EXPECT_TRUE(result) << (result ? "" : result.error().localizedDescription);
    return result ? *result : std::string();
}

}  // namespace

// Ties the two tables to the descriptor type. A command without a constant form, or one whose
// printed text differs from its entry by a single space, fails here.
TEST(TextFormatCommands, EveryCommandRoundTripsInConstantAndVariableForm) {
    // Sets of case indices, so two entries for one command count once. The 39 constant forms must
    // therefore cover caseCount distinct cases, and the 19 variable forms must give 19.
    std::set<std::size_t> constantCases, variableCases;
    for (const auto* forms : {&constantForms, &variableForms}) {
        for (const auto& text : *forms) {
            const D command = parsed(text);
            // Text equality fixes the printed form; the next check parses that output again and
            // compares descriptors, which shows that nothing in the value was lost on the way.
            EXPECT_EQ(printed(command), text);
            EXPECT_EQ(parsed(printed(command)), command) << text;
            // The opening parenthesis belongs to the prefix: without it, a case name of
            // setMetronome would also match text that starts with setMetronomeDownbeats.
            EXPECT_TRUE(text.starts_with(std::string(command.caseName()) + "(")) << text;
            (forms == &constantForms ? constantCases : variableCases).insert(command.caseIndex());
        }
    }
    // Fails when the descriptor gains a case that has no constant form in the table above.
    EXPECT_EQ(constantCases.size(), D::caseCount);
    EXPECT_EQ(variableCases.size(), variableForms.size());
}

TEST(TextFormatCommands, ValuesReadIntoTheDescriptor) {
    // Percentages are held as whole numbers, so 75% is 75 and not 0.75.
    EXPECT_EQ(parsed("setSpeed(to: 75%)"), D(D::SetSpeed{D::Parameter<D::Percentage>::constant({75})}));
    // The parser puts no 100% ceiling on a constant: 500 arrives unchanged.
    EXPECT_EQ(parsed("setSpeed(to: 500%)"), D(D::SetSpeed{D::Parameter<D::Percentage>::constant({500})}));
    EXPECT_EQ(parsed("changeSpeed(by: -10%)"), D(D::ChangeSpeed{D::Parameter<D::Percentage>::constant({-10})}));
    // Range bounds carry no percent sign, yet the kind read is a percentage range, because the
    // kind follows from the parameter. In the same way a bare $value becomes a percentage for
    // setSpeed and an integer for setTransposeInterval.
    EXPECT_EQ(parsed("setSpeed(to: $value[25:150])"),
              D(D::SetSpeed{D::Parameter<D::Percentage>::variable(Ty::percentageInRange({25, 150}))}));
    EXPECT_EQ(parsed("setSpeed(to: $value)"), D(D::SetSpeed{D::Parameter<D::Percentage>::variable(Ty::percentage())}));
    EXPECT_EQ(parsed("setTransposeInterval(to: $value)"),
              D(D::SetTransposeInterval{D::Parameter<std::int64_t>::variable(Ty::integer())}));
    EXPECT_EQ(parsed("setTransposeInterval(to: $value[-12:12])"),
              D(D::SetTransposeInterval{D::Parameter<std::int64_t>::variable(Ty::integerInRange({-12, 12}))}));
    EXPECT_EQ(parsed("setPlayback(active: $value)"), D(D::SetPlayback{D::Parameter<D::Boolean>::variable(Ty::boolean())}));
    EXPECT_EQ(parsed("setPlayback(active: false)"), D(D::SetPlayback{D::Parameter<D::Boolean>::constant({false})}));
    EXPECT_EQ(parsed("createNewEntry(in: regions, snapTo: none, select: false)"),
              D(D::CreateNewEntry{D::SelectableEntry::regions, D::SnapGrid::none, false}));
    EXPECT_EQ(parsed("goToNextEntry(in: regionStarts)"), D(D::GoToNextEntry{D::NavigableEntry::regionStarts}));
    EXPECT_EQ(parsed("goToSongBoundary(at: end)"), D(D::GoToSongBoundary{D::NavigableBoundary::end}));
    EXPECT_EQ(parsed("resizeRegion(at: end, by: 1, snapTo: bar, onCollision: deleteNeighbor)"),
              D(D::ResizeRegion{D::RegionBoundary::end, D::Parameter<std::int64_t>::constant(1), D::SnapGrid::bar,
                                D::RegionNeighborCollisionRule::deleteNeighbor}));
    // Keywords that begin longer keywords do not take the longer ones' text.
    EXPECT_TRUE(parsed("setMetronomeDownbeats(accented: true)").is<D::SetMetronomeDownbeats>());
    // The shared beginning setMetronome must not win here: matched too early, it would leave
    // CountIn where the parenthesis belongs.
    EXPECT_TRUE(parsed("setMetronomeCountIn(to: oneBar)").is<D::SetMetronomeCountIn>());
    EXPECT_TRUE(parsed("toggleMetronomeAccentsDownbeat()").is<D::ToggleMetronomeAccentsDownbeat>());
    EXPECT_TRUE(parsed("setMetronome(active: true)").is<D::SetMetronome>());
    EXPECT_TRUE(parsed("toggleMetronome()").is<D::ToggleMetronome>());
    EXPECT_TRUE(parsed("selectNext(in: regions)").is<D::SelectNext>());
}

TEST(TextFormatCommands, LooserFormsReadAndPrintInTheFixedForm) {
    // Left is accepted input, right is what the printer makes of it. Signs and leading zeros
    // vanish because only the number is stored, and runs of spaces, tabs or no-break spaces shrink
    // to one space. Line breaks are accepted between empty parentheses, but not after a colon, as
    // the malformed cases show.
    const std::pair<const char*, const char*> cases[] = {
        {"movePlayheadBeats(delta: +4)", "movePlayheadBeats(delta: 4)"},
        {"movePlayheadBeats(delta: 007)", "movePlayheadBeats(delta: 7)"},
        {"movePlayheadBeats(delta: -0)", "movePlayheadBeats(delta: 0)"},
        {"setPlayback(active:\ttrue)", "setPlayback(active: true)"},
        {"setPlayback(active:   true)", "setPlayback(active: true)"},
        {"setVolume(of: song,   to: 50%)", "setVolume(of: song, to: 50%)"},
        {"setVolume(of: song,\u00A0to: 50%)", "setVolume(of: song, to: 50%)"},
        {"togglePlayback( )", "togglePlayback()"},
        {"togglePlayback(\n)", "togglePlayback()"},
        {"togglePlayback(\r\n\t)", "togglePlayback()"},
    };
    for (const auto& [text, canonical] : cases) EXPECT_EQ(printed(parsed(text)), canonical) << text;
}

TEST(TextFormatCommands, MalformedCommandsFail) {
    // Most entries differ from a valid command in one detail. 9223372036854775808 is one more than
    // a signed 64-bit integer can hold. oneBars begins with the valid oneBar, but the leftover s
    // stands where the closing parenthesis must be. Arguments have a fixed order and none may be
    // left out, and parameters such as select or the count-in length take no variable.
    const char* cases[] = {
        "setSpeed(to: 75)",
        "setSpeed(to: 75 %)",
        "movePlayheadBeats(delta: - 4)",
        "movePlayheadBeats(delta: 4.5)",
        "movePlayheadBeats(delta: 9223372036854775808)",
        "setSpeed(to: $value[25%:150%])",
        "setSpeed(to: $value[150:25])",
        "setSpeed(to: $value[50:50])",
        "setSpeed(to: $value[25: 150])",
        "setSpeed(to: $value [25:150])",
        "setPlayback(active: $value[0:1])",
        "setPlayback(active: True)",
        "setPlayback(active: truex)",
        "setPlayback(active:true)",
        "setPlayback(active:\ntrue)",
        "setPlayback (active: true)",
        "setPlayback( active: true)",
        "setPlayback(active : true)",
        "setPlayback(active: true )",
        "setVolume(of: song,to: 50%)",
        "setVolume(of: song , to: 50%)",
        "setVolume(to: 50%, of: song)",
        "resizeRegion(by: 1, at: end, snapTo: bar, onCollision: doNotMove)",
        "setVolume(of: song)",
        "muteVolume()",
        "shiftRegion(by: 1, snapTo: bar)",
        "goToNextEntry(in: Bars)",
        "goToNextEntry(in: regions)",
        "SetPlayback(active: true)",
        "setMetronomeCountIn(to: oneBars)",
        "setMetronomeCountIn(to: $value)",
        "toggleMute(of: $value)",
        "createNewEntry(in: markers, snapTo: beat, select: $value)",
        "resetKey(by: 1)",
        "playFaster()",
        "",
    };
    for (const char* text : cases) EXPECT_FALSE(parseCommand(text)) << text;
}

TEST(TextFormatCommands, FailuresPointAtTheOffendingColumn) {
    struct Case {
        const char* text;
        const char* where;
        const char* what;
    };
    // Columns count from 1. In the first case setPlayback( fills columns 1 to 12, the label and
    // its space 13 to 20, and true 21 to 24, so the stray x is at 25. A range with bad bounds is
    // reported at its opening bracket, column 20, not at the bound itself.
    const Case cases[] = {
        {"setPlayback(active: truex)", "column 25", "\")\""},
        {"setSpeed(to: $value[50:50])", "column 20", "lower bound is below its upper bound"},
        {"setVolume(of: song,to: 50%)", "column 20", "a space or tab"},
        {"playFaster()", "column 1", "expected a command"},
        {"goToNextEntry(in: Bars)", "column 19", "\"regionBoundaries\""},
    };
    for (const auto& c : cases) {
        const auto result = parseCommand(c.text);
        // Must be fatal: the checks below read the error, which exists only if the parse failed.
        ASSERT_FALSE(result) << c.text;
        EXPECT_THAT(result.error().localizedDescription, HasSubstr(c.where)) << c.text;
        EXPECT_THAT(result.error().localizedDescription, HasSubstr(c.what)) << c.text;
    }
}

TEST(TextFormatCommands, PrinterRefusesVariablesThatWouldNotReadBackEqual) {
    // Each variable here could be built in code but not recovered from its text. A percentage kind
    // on setTransposeInterval, for instance, would print as $value and read back as an integer.
    // The equal-bounds entry has to stay first, since the end of the test picks it by index.
    const D cases[] = {
        // Equal bounds print as $value[5:5], which does not read back.
        D::SetSpeed{D::Parameter<D::Percentage>::variable(Ty::percentageInRange({5, 5}))},
        D::MovePlayheadBars{D::Parameter<std::int64_t>::variable(Ty::integerInRange({3, -3}))},
        // A kind that belongs to another parameter would read back as a different kind.
        D::SetTransposeInterval{D::Parameter<std::int64_t>::variable(Ty::percentage())},
        D::SetVolume{D::VolumeControllable::all, D::Parameter<D::Percentage>::variable(Ty::integerInRange({0, 10}))},
        D::SetPlayback{D::Parameter<D::Boolean>::variable(Ty::integer())},
        D::ChangeSpeed{D::Parameter<D::Percentage>::variable(Ty::floatingPoint())},
        D::ShiftRegion{D::Parameter<std::int64_t>::variable(Ty::floatingPointInRange({0.0, 1.0})), D::SnapGrid::bar,
                       D::RegionNeighborCollisionRule::doNotMove},
    };
    for (const auto& command : cases) {
        // Filled in advance to show that a refused print leaves the caller's string as it was,
        // with no half-written command in it. The parser object is called directly because
        // printCommand returns its text and offers no string to inspect.
        std::string out = "kept";
        const auto status = TeskRemoteCommandDescriptorParsers::CommandParser{}.print(command, out);
        ASSERT_FALSE(status) << command.caseName();
        // The message has to name the command, so that a refusal can be traced to its descriptor.
        EXPECT_THAT(status.error().localizedDescription, HasSubstr(std::string(command.caseName()))) << command.caseName();
        EXPECT_EQ(out, "kept");
    }
    // The public function must pass the refusal on, with the offending range quoted in the
    // message.
    const auto equalBounds = printCommand(cases[0]);
    ASSERT_FALSE(equalBounds);
    EXPECT_THAT(equalBounds.error().localizedDescription, HasSubstr("[5:5]"));
}
