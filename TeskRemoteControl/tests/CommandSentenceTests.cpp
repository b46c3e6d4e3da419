/*
 * Checks the Markdown sentence markdownOverview builds for a command descriptor, the styled runs
 * attributedOverview makes for it, and the inline Markdown parser that the expected sentences are
 * run through. Expected text is assembled from two pieces, the link markup for an editable value
 * and the placeholder for a value taken from the incoming message, so a change of markup touches
 * one place. The fixture puts the locale back to en_US before its tests, because grouping, digits
 * and signs in the sentences depend on it. The parser test stands outside the fixture, as it
 * formats no numbers.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TeskRemoteControl/Editor/IntegerFormat.h"
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;

namespace {
// Markup of a value the user can edit: a link within bold, with one target for all values. Sign,
// number and unit belong inside the label, so L("+2 bars") is one link, while words left outside L
// are expected as plain text.
std::string L(const std::string& text) { return "**[" + text + "](x-teskapp-internal://editParameterValue)**"; }
// Markup where the value comes from the message: bold code without a link. The text is the same
// for booleans, integers and percentages.
const std::string V = "**`$value`**";

// A fixed number, which the sentences show as an editable value.
D::Parameter<std::int64_t> integer(std::int64_t v) { return D::Parameter<std::int64_t>::constant(v); }
// A number taken from the message and limited to lo through hi. The sentence then shows the
// placeholder followed by both ends, as in "between -4 and +4 bars".
D::Parameter<std::int64_t> integerRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<std::int64_t>::variable(D::Ty::integerInRange({lo, hi}));
}
// Percentages are whole numbers: percent(80) reads as 80%, not as a fraction of one.
D::Parameter<D::Percentage> percent(std::int64_t v) { return D::Parameter<D::Percentage>::constant({v}); }
D::Parameter<D::Percentage> percentRange(std::int64_t lo, std::int64_t hi) {
    return D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({lo, hi}));
}
// A fixed switch. The verb depends on the command as well as the value: on(true) reads "Start" for
// playback and "Activate" for the metronome, on(false) reads "Disable" for the downbeat accents.
D::Parameter<D::Boolean> on(bool v) { return D::Parameter<D::Boolean>::constant({v}); }
// A switch decided by the message. The sentence can't choose a verb, so it names both, as in
// "Start or stop playback".
D::Parameter<D::Boolean> fromMessage() { return D::Parameter<D::Boolean>::variable(D::Ty::boolean()); }

// Base of the tests that format numbers.
class CommandSentences : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test may end in another locale, as the one
    // finishing in he_IL does, without changing the sentences of the next.
    void SetUp() override { EditorTestSupport::useLocale("en_US"); }
};
}  // namespace

// One sentence per command case, in declaration order: all 39 are covered.
TEST_F(CommandSentences, EveryCommandReadsAsItsSentence) {
    using VC = D::VolumeControllable;
    // A command with the exact Markdown expected for it.
    struct Case {
        D command;
        std::string sentence;
    };
    // The position of a row matters: it must equal the caseIndex of its command, so a new command
    // goes in at its place in the declaration, not at the end.
    const std::vector<Case> cases = {
        {D::SetPlayback{on(true)}, L("Start") + " playback"},
        {D::TogglePlayback{}, "Toggle activation of playback"},
        {D::SetFreezer{on(false)}, L("Deactivate") + " freezer"},
        {D::ToggleFreezer{}, "Toggle activation of freezer"},
        {D::MovePlayheadMilliseconds{integer(1000)}, "Move playhead by " + L("+1,000 ms")},
        {D::MovePlayheadSeconds{integer(-2)}, "Move playhead by " + L("-2 s")},
        {D::MovePlayheadBeats{integer(1)}, "Move playhead by " + L("+1 beat")},
        {D::MovePlayheadBars{integerRange(-4, 4)}, "Move playhead by " + V + " between " + L("-4") + " and " + L("+4 bars")},
        {D::SetSpeed{percent(80)}, "Set speed to " + L("80%")},
        {D::ChangeSpeed{percent(-10)}, "Change speed by " + L("-10%")},
        {D::SetTransposeInterval{integer(0)}, "Set transpose interval to " + L("+0 semitones")},
        {D::ChangeTransposeInterval{integer(-1)}, "Change transpose interval by " + L("-1 semitone")},
        {D::ResetKey{}, "Reset transpose interval to zero"},
        {D::SetPitchAdjustment{integer(20)}, "Set pitch adjustment to " + L("+20 cents")},
        {D::ChangePitchAdjustment{integer(1)}, "Change pitch adjustment by " + L("+1 cent")},
        {D::ResetPitchAdjustment{}, "Reset pitch adjustment to zero"},
        {D::SetTranscriptionPlayhead{fromMessage()}, "Activate or deactivate transcription playhead based on " + V},
        {D::ToggleTranscriptionPlayhead{}, "Toggle activation of transcription playhead"},
        {D::PlaceTranscriptionPlayhead{}, "Place transcription playhead at current location"},
        {D::GoToNextEntry{D::NavigableEntry::regionStarts}, "Go to next " + L("region start")},
        {D::GoToPreviousEntry{D::NavigableEntry::regionBoundaries}, "Go to previous " + L("region boundary")},
        {D::GoToSongBoundary{D::NavigableBoundary::beginning}, "Go to " + L("start") + " of song"},
        {D::SelectNext{D::SelectableEntry::markers}, "Select next " + L("marker")},
        {D::SelectPrevious{D::SelectableEntry::regions}, "Select previous " + L("region")},
        {D::ClearSelection{D::SelectableEntry::chords}, "Clear " + L("chord") + " selection"},
        {D::DeleteSelectedEntry{D::SelectableEntry::markers}, "Delete selected " + L("marker")},
        {D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true},
         "Create new " + L("marker") + " snapped to " + L("nearest beat") + " and " + L("select it")},
        {D::ResizeRegion{D::RegionBoundary::end, integer(2), D::SnapGrid::bar, D::RegionNeighborCollisionRule::clipToNeighbor},
         "Adjust " + L("end") + " of selected region by " + L("+2 bars") + ", " + L("clipping to neighbor") + " on collision"},
        {D::ShiftRegion{integer(2), D::SnapGrid::none, D::RegionNeighborCollisionRule::deleteNeighbor},
         "Shift selected region by " + L("+2 ms") + ", " + L("deleting neighbor") + " on collision"},
        {D::SetVolume{VC::all, percent(80)}, "Set volume of " + L("master") + " to " + L("80%")},
        {D::ChangeVolume{VC::notesAndChords, percent(5)}, "Change volume of " + L("notes and chords") + " by " + L("+5%")},
        {D::MuteVolume{VC::all}, "Mute " + L("everything")},
        {D::RestoreVolume{VC::all}, "Restore volume of " + L("master")},
        {D::ToggleMute{VC::metronome}, "Toggle mute of " + L("metronome")},
        {D::ToggleMetronome{}, "Toggle activation of metronome"},
        {D::SetMetronome{on(true)}, L("Activate") + " metronome"},
        {D::ToggleMetronomeAccentsDownbeat{}, "Toggle accented metronome downbeat"},
        {D::SetMetronomeDownbeats{on(false)}, L("Disable") + " accented metronome downbeat"},
        {D::SetMetronomeCountIn{D::CountInAmount::twoBars}, "Set metronome count-in to " + L("two bars")},
    };
    // Together with the index check below this proves full coverage: with the size equal to
    // caseCount and row i holding case i, no command can be left out or listed twice.
    ASSERT_EQ(cases.size(), D::caseCount);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is printed because one misplaced row also shifts the rows after it; the first
        // index reported is where to look.
        EXPECT_EQ(cases[i].command.caseIndex(), i) << "table out of declaration order at " << i;
        EXPECT_EQ(markdownOverview(cases[i].command), cases[i].sentence) << cases[i].command.caseName();
        // Every sentence reads as Markdown.
        EXPECT_TRUE(parseInlineMarkdown(cases[i].sentence).ok()) << cases[i].command.caseName();
    }
}

TEST_F(CommandSentences, ValuesSignsUnitsAndVariables) {
    using VC = D::VolumeControllable;
    // Rows here may repeat commands and come in any order. They cover the edges of wording: zero
    // takes a plus sign and the plural ("+0 beats"), while -1 is singular like +1 ("-1 beat").
    const std::vector<std::pair<D, std::string>> cases = {
        {D::MovePlayheadBeats{integer(0)}, "Move playhead by " + L("+0 beats")},
        {D::MovePlayheadBeats{integer(-1)}, "Move playhead by " + L("-1 beat")},
        {D::MovePlayheadSeconds{integer(1000)}, "Move playhead by " + L("+1,000 s")},
        // The unit follows the upper end of a range.
        {D::MovePlayheadBeats{integerRange(-4, 1)}, "Move playhead by " + V + " between " + L("-4") + " and " + L("+1 beat")},
        {D::MovePlayheadBars{integerRange(-4, -1)}, "Move playhead by " + V + " between " + L("-4") + " and " + L("-1 bar")},
        {D::SetSpeed{percentRange(25, 150)}, "Set speed to " + V + " between " + L("25") + " and " + L("150%")},
        {D::ChangeSpeed{percentRange(-20, 20)}, "Change speed by " + V + " between " + L("-20") + " and " + L("+20%")},
        // The unranged percentage ignores the signed style.
        {D::ChangeVolume{VC::song, D::Parameter<D::Percentage>::variable(D::Ty::percentage())},
         "Change volume of " + L("song") + " by " + V + " between " + L("0") + " and " + L("100%")},
        // An unranged integer reads as the value in the plural unit.
        {D::MovePlayheadBeats{D::Parameter<std::int64_t>::variable(D::Ty::integer())}, "Move playhead by " + V + " beats"},
        {D::MovePlayheadMilliseconds{D::Parameter<std::int64_t>::variable(D::Ty::integer())}, "Move playhead by " + V + " ms"},
        // A variable of a kind foreign to the parameter adds nothing.
        {D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::integerInRange({1, 2}))}, "Set speed to "},
        {D::SetTransposeInterval{D::Parameter<std::int64_t>::variable(D::Ty::floatingPoint())}, "Set transpose interval to "},
        {D::SetPlayback{fromMessage()}, "Start or stop playback based on " + V},
        {D::SetPlayback{D::Parameter<D::Boolean>::variable(D::Ty::integer())}, "Start or stop playback based on " + V},
        {D::SetFreezer{fromMessage()}, "Enable or disable freezer based on " + V},
        {D::SetMetronome{fromMessage()}, "Enable or disable metronome based on " + V},
        {D::SetMetronomeDownbeats{fromMessage()}, "Enable or disable accented metronome downbeat based on " + V},
        {D::CreateNewEntry{D::SelectableEntry::chords, D::SnapGrid::none, false},
         "Create new " + L("chord") + " snapped to " + L("nothing")},
        {D::ResizeRegion{D::RegionBoundary::start, integer(-1), D::SnapGrid::beat, D::RegionNeighborCollisionRule::doNotMove},
         "Adjust " + L("start") + " of selected region by " + L("-1 beat") + ", " + L("making no changes") + " on collision"},
        {D::ResizeRegion{D::RegionBoundary::end, integer(2), D::SnapGrid::none, D::RegionNeighborCollisionRule::clipToNeighbor},
         "Adjust " + L("end") + " of selected region by " + L("+2 ms") + ", " + L("clipping to neighbor") + " on collision"},
        {D::SetVolume{VC::song, percent(40)}, "Set volume of " + L("song") + " to " + L("40%")},
        {D::RestoreVolume{VC::notesAndChords}, "Restore volume of " + L("notes and chords")},
        {D::ToggleMute{VC::all}, "Toggle mute of " + L("everything")},
        {D::GoToSongBoundary{D::NavigableBoundary::end}, "Go to " + L("end") + " of song"},
        {D::SetMetronomeCountIn{D::CountInAmount::off}, "Set metronome count-in to " + L("off")},
    };
    // The case name is printed on failure, since several rows share a command and the sentence
    // tells them apart.
    for (const auto& [command, sentence] : cases) EXPECT_EQ(markdownOverview(command), sentence) << command.caseName();
}

TEST_F(CommandSentences, NumbersFollowTheLocale) {
    // German groups thousands with a dot, so -1000 reads -1.000; the sign and the unit keep their
    // places.
    EditorTestSupport::useLocale("de_DE");
    EXPECT_EQ(markdownOverview(D::MovePlayheadMilliseconds{integer(-1000)}), "Move playhead by " + L("-1.000 ms"));
    // Switching back within one test shows that the formatting follows the current locale and
    // isn't kept from the first use.
    EditorTestSupport::useLocale("en_US");
    EXPECT_EQ(markdownOverview(D::MovePlayheadMilliseconds{integer(-1000)}), "Move playhead by " + L("-1,000 ms"));
    // 64-bit ends print whole.
    EXPECT_EQ(markdownOverview(D::MovePlayheadBeats{integer(std::numeric_limits<std::int64_t>::min())}),
              "Move playhead by " + L("-9,223,372,036,854,775,808 beats"));
}

// The sentences read left to right. Where a locale marks its sign right to
// left (Arabic's letter mark), the number goes in a left-to-right isolate
// without the mark: the sign stays before the digits. Other locales keep
// their numbers as they format them.
TEST_F(CommandSentences, ARightToLeftSignStaysBeforeTheDigits) {
    // The Unicode characters that open a left-to-right isolate and close it again. In the rows
    // below they enclose the sign and the digits, while the unit or percent sign follows after the
    // closing one.
    const std::string isolate = "\u2066", pop = "\u2069";
    // Each row carries its own locale, as the same command reads differently: bars by -1 has an
    // isolate and Arabic digits in ar_EG, and plain "-1 bar" in en_US.
    struct Case {
        const char* locale;
        D command;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"ar_EG", D::MovePlayheadBars{integer(-1)}, "Move playhead by " + L(isolate + "-\u0661" + pop + " bar")},
        {"ar_EG", D::ChangeSpeed{percent(5)}, "Change speed by " + L(isolate + "+\u0665" + pop + "%")},
        {"ar_EG", D::MovePlayheadBeats{integerRange(-4, 4)},
         "Move playhead by " + V + " between " + L(isolate + "-\u0664" + pop) + " and " + L(isolate + "+\u0664" + pop + " beats")},
        // Unsigned numbers carry no mark.
        {"ar_EG", D::SetSpeed{percent(80)}, "Set speed to " + L("\u0668\u0660%")},
        {"en_US", D::MovePlayheadBars{integer(-1)}, "Move playhead by " + L("-1 bar")},
    };
    for (const Case& c : cases) {
        // Adds the locale to failure messages, since the command name alone doesn't say which row
        // failed.
        SCOPED_TRACE(c.locale);
        // The locale can be set this late because the table holds commands and finished
        // expectations; the numbers are formatted when markdownOverview runs.
        EditorTestSupport::useLocale(c.locale);
        EXPECT_EQ(markdownOverview(c.command), c.sentence) << c.command.caseName();
        // The isolate characters inside a link label must not upset the parser.
        EXPECT_TRUE(parseInlineMarkdown(c.sentence).ok());
    }
    // Hebrew marks its sign left to right already: the number stays as formatted.
    EditorTestSupport::useLocale("he_IL");
    // Made after the switch to he_IL so that it formats for that locale.
    const auto hebrew = IntegerFormat::signedInteger();
    // Compares the two forms with each other instead of a literal, so the test doesn't depend on
    // which mark the locale data puts around the sign.
    EXPECT_EQ(hebrew.formatInText(-3), hebrew.format(-3));
}

TEST_F(CommandSentences, PluralisingAppendsAnS) {
    // The general rule for counted units: a bare "s" is added, which suits words such as beat,
    // bar, cent and semitone.
    EXPECT_EQ(pluralized("beat"), "beats");
    std::string out;
    // Abbreviated units pass a function that returns the word unchanged. With the pluralising one,
    // 3 would read "+3 mss". The result is appended to out, which is why it starts empty.
    appendIntegerMarkdown(integer(3), "ms", [](std::string_view w) { return std::string(w); }, true, out);
    EXPECT_EQ(out, L("+3 ms"));
}

TEST_F(CommandSentences, StyledFormColoursTheValuesAndDropsTheLinks) {
    const StyledText plain = attributedOverview(D::SetSpeed{percent(80)}, false);
    // Asserted, not merely expected, because the next lines index both runs.
    ASSERT_EQ(plain.runs.size(), 2u);
    // A run holds, in order, its text, bold, code, link and colour. Plain words carry none of the
    // last four.
    EXPECT_EQ(plain.runs[0], (StyledRun{"Set speed to ", false, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(plain.runs[1], (StyledRun{"80%", true, false, std::nullopt, StyledTextColor::indigo}));
    const StyledText prominent = attributedOverview(D::SetSpeed{percent(80)}, true);
    // With the second argument true the value changes from indigo to white.
    EXPECT_EQ(prominent.runs[1].color, StyledTextColor::white);

    // The placeholder stays bold code and is not coloured; without links nothing is.
    const StyledText variable = attributedOverview(D::SetPlayback{fromMessage()}, false);
    // string() joins the text of the runs, so asterisks, backquotes and link targets are gone.
    EXPECT_EQ(variable.string(), "Start or stop playback based on $value");
    ASSERT_EQ(variable.runs.size(), 2u);
    EXPECT_EQ(variable.runs[1], (StyledRun{"$value", true, true, std::nullopt, std::nullopt}));

    // A range mixes the placeholder with two values. The percent sign stands at the upper end
    // alone, as in the Markdown form.
    const StyledText range = attributedOverview(D::SetSpeed{percentRange(25, 150)}, false);
    EXPECT_EQ(range.string(), "Set speed to $value between 25 and 150%");
    // A link left on any run would make a value clickable in the styled form, which is meant for
    // display.
    for (const StyledRun& run : range.runs) EXPECT_FALSE(run.link.has_value());
}

TEST(InlineMarkdown, ReadsTheSubsetAndRefusesWhatIsUnclosed) {
    // Bold opens before "b" and closes after the code, so the link and the code inside it are bold
    // too. The doubled backslashes are C++ escapes: the parser sees one backslash before each of
    // the last two asterisks.
    auto text = parseInlineMarkdown("a **b [c](t) `d`** e \\*f\\*");
    ASSERT_TRUE(text.ok());
    const std::vector<StyledRun> expected = {
        {"a ", false, false, std::nullopt, std::nullopt}, {"b ", true, false, std::nullopt, std::nullopt},
        {"c", true, false, std::string("t"), std::nullopt}, {" ", true, false, std::nullopt, std::nullopt},
        {"d", true, true, std::nullopt, std::nullopt},     {" e *f*", false, false, std::nullopt, std::nullopt}};
    // An escaped asterisk doesn't start a run of its own: the end of the text comes back as the
    // single run " e *f*".
    EXPECT_EQ(text->runs, expected);
    // Bold, code and a link target left open are refused, and so is a bracketed label with no
    // target after it.
    for (const char* bad : {"**open", "`open", "[text](open", "[text] plain"}) EXPECT_FALSE(parseInlineMarkdown(bad).ok()) << bad;
    // An asterisk with spaces on both sides is ordinary text, not an unclosed marker.
    EXPECT_EQ(parseInlineMarkdown("a * b")->string(), "a * b");
}
