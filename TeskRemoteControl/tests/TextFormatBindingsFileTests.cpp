/*
 * Checks that remote-control bindings and grouped command lists survive the trip from text to
 * descriptors and back, and that text or descriptors which cannot make that trip are refused with
 * a useful message. The helpers turn short command strings into descriptors, and one shared sample
 * list feeds the printer, whose output is compared with a golden file and parsed again. Tables of
 * text variants then mark the border between accepted and rejected layouts, for bindings first and
 * for command lists after. The last tests read two bundled resource files and hold them to the
 * printed form as well as to rules about their content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "TeskRemoteControl/TextFormat/BindingsFile.h"
#include "TeskRemoteControl/TextFormat/CommandGrammar.h"

using namespace TeskRemoteControl;
using D = TeskRemoteCommandDescriptor;
using M = MIDIMessageDescriptor;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps carriage returns as they are on disk, so comparisons with printed text are
// byte for byte on all platforms. A file that cannot be opened yields an empty string, not an
// error, so the failure shows up later in the caller's comparison or parse.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // Stepping past the inserted text is what lets "\n" become "\r\n": a search restarted at the
    // same position would find the new line feed again and never finish. The pattern must not be
    // empty, because an empty one matches at each position and the loop would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A text that does not parse records a test failure but still returns a descriptor, resetKey, so
// that callers can use the result inside initializer lists. EXPECT is used since the ASSERT macros
// return without a value and cannot appear in a function that returns one.
D command(const std::string& text) {
    auto parsed = parseCommand(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : D(D::ResetKey{});
}

KeyboardKey key(std::set<KeyboardModifier> modifiers, CharacterKey character) {
    return KeyboardKey{std::move(modifiers), std::move(character)};
}

// Bindings of every trigger kind, one with several commands.
std::vector<TeskRemoteCommandBindingDescriptor> sampleBindings() {
    const auto anyChannel = M::OptionalConstantParameter<M::ChannelValue>::ignored();
    // Position and length of this list matter to other tests. It has eight entries, so a binding
    // appended to it is reported as "Binding 9", and replacing index 1 is reported as "Binding 2".
    // A changed entry also needs a matching change in the golden file.
    return {
        TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({}, NamedLabel::space)),
                                             {command("togglePlayback()")}),
        TeskKeyboardCommandBindingDescriptor(
            KeyboardMessage::keyUp(key({KeyboardModifier::shift, KeyboardModifier::option}, *FunctionLabel::fromNumber(5))),
            {command("setMetronome(active: false)"), command("setMetronomeCountIn(to: oneBar)")}),
        TeskMIDICommandBindingDescriptor(
            M::noteOn({M::OptionalConstantParameter<M::ChannelValue>::matches({1}), {60},
                       M::OptionalVariableParameter<M::UInt8Value>::variable(M::Ty::uint8)}),
            {command("setVolume(of: song, to: $value)"), command("setPlayback(active: true)"),
             command("changeSpeed(by: $value[-50:50])")}),
        TeskMIDICommandBindingDescriptor(
            M::noteOff({anyChannel, {61}, M::OptionalVariableParameter<M::UInt8Value>::ignored()}),
            {command("setPlayback(active: false)")}),
        TeskMIDICommandBindingDescriptor(
            M::controlChange({anyChannel, {7}, M::RequiredVariableParameter<M::UInt8Value>::variable(M::Ty::uint8Relative)}),
            {command("movePlayheadBeats(delta: $value[-4:4])")}),
        TeskMIDICommandBindingDescriptor(M::programChange({M::OptionalConstantParameter<M::ChannelValue>::matches({10}), {5}}),
                                         {command("goToNextEntry(in: markers)")}),
        TeskMIDICommandBindingDescriptor(M::startSequence(), {command("setPlayback(active: true)")}),
        TeskMIDICommandBindingDescriptor(M::stopSequence(), {command("setPlayback(active: false)")}),
    };
}

// A parse error is recorded with its message and the text, then an empty list is returned so the
// test can go on. An empty result is therefore not proof of success by itself; the recorded
// failure is what tells the two apart.
std::vector<TeskRemoteCommandBindingDescriptor> parsed(const std::string& text) {
    auto bindings = parseCommandBindings(text);
    EXPECT_TRUE(bindings) << (bindings ? "" : bindings.error().localizedDescription) << "\n" << text;
    return bindings ? *bindings : std::vector<TeskRemoteCommandBindingDescriptor>{};
}

// This is the strict layout that the looser variants are measured against. It holds two bindings,
// the first with two commands, and ends at the closing brace without a line break.
const std::string twoBindings = "keyDown(a) {\n  resetKey()\n  togglePlayback()\n}\n\nstartSequence() {\n  resetKey()\n}";

}  // namespace

TEST(TextFormatBindingsFile, PrintedLayoutMatchesTheGoldenFile) {
    const fs::path golden = fs::path(TESK_TEST_DATA_DIR) / "TextFormat" / "bindings-layout.teskremote";
    const auto printed = printCommandBindings(sampleBindings());
    ASSERT_TRUE(printed) << printed.error().localizedDescription;
    const std::string expected = readFile(golden);
    // On a mismatch the golden file stays untouched and the printed text goes to
    // bindings-layout.actual.teskremote in the same directory, ready for a diff. A golden file
    // that cannot be read counts as empty and also ends up here.
    if (*printed != expected) {
        std::ofstream(fs::path(golden).replace_extension("actual.teskremote"), std::ios::binary) << *printed;
        FAIL() << "printed bindings differ from " << golden << "; the actual text is written beside it";
    }
    EXPECT_NE(printed->back(), '\n');
    // Parsing the golden text itself, rather than only comparing it, shows that the stored layout
    // still means the sample bindings.
    EXPECT_EQ(parsed(expected), sampleBindings());
}

TEST(TextFormatBindingsFile, EmptyAndBlankTexts) {
    EXPECT_TRUE(parsed("").empty());
    EXPECT_TRUE(parsed(" \n\t\r\n").empty());
    // No bindings print as an empty text, the counterpart of the empty text that parses to no
    // bindings.
    EXPECT_EQ(*printCommandBindings({}), "");
}

TEST(TextFormatBindingsFile, CarriageReturnLineFeedReadsLikeLineFeed) {
    const auto printed = *printCommandBindings(sampleBindings());
    EXPECT_EQ(parsed(replaceAll(printed, "\n", "\r\n")), sampleBindings());
    // The second check adds a line break after the last brace, which the printer itself does not
    // write but the parser accepts in either line ending.
    EXPECT_EQ(parsed(replaceAll(printed, "\n", "\r\n") + "\r\n"), sampleBindings());
}

TEST(TextFormatBindingsFile, LooserLayoutsRead) {
    const auto expected = parsed(twoBindings);
    // Stops the test if the reference did not parse. Otherwise it would be an empty list, and
    // variants that fail in the same way would compare equal to it.
    ASSERT_EQ(expected.size(), 2u);
    for (const std::string& text : {
             // Any whitespace between trigger and "{".
             std::string("keyDown(a)\n\n\t{\n  resetKey()\n  togglePlayback()\n}\n\nstartSequence(){\n  resetKey()\n}"),
             // Commands indented any way, empty lines and lines of spaces between them, an indented "}".
             std::string("keyDown(a) {\n\n resetKey()  \n   \n\t\ttogglePlayback()\t\n\n    }\n\nstartSequence() {\n"
                         "resetKey()\n}"),
             // One line break is enough between bindings, and later triggers may be indented.
             std::string("keyDown(a) {\n  resetKey()\n  togglePlayback()\n}\n   startSequence() {\n  resetKey()\n}"),
             // Trailing whitespace of any kind at the very end.
             twoBindings + "  \n\n\t",
         }) {
        EXPECT_EQ(parsed(text), expected) << text;
    }
}

TEST(TextFormatBindingsFile, LayoutFaultsRejectTheWholeFile) {
    // Whitespace that is harmless in one place is an error in another: spaces after a closing
    // brace are accepted at the very end of the text but not before a further binding. The last
    // two entries are a stray second brace and a text in the command list format, which is not a
    // bindings file.
    for (const std::string& text : {
             std::string("keyDown(a) { \n  resetKey()\n}"),                                  // space before the line break
             std::string("keyDown(a) {\n  resetKey() togglePlayback()\n}"),                  // two commands on one line
             std::string("keyDown(a) {\n  resetKey() }"),                                    // "}" on the command's line
             std::string("keyDown(a) {\n  resetKey()\n}  \nstartSequence() {\n  resetKey()\n}"),  // spaces after "}"
             std::string(" keyDown(a) {\n  resetKey()\n}"),                                  // whitespace before the first
             std::string("keyDown(a) {\n}"),                                                 // no commands
             std::string("keyDown(a) {\n  resetKey()\n}\n\nkeyDown(b) {\n  resetKey(\n}"),   // one bad binding
             std::string("keyDown(a) {\n  resetKey()\n}}"),
             std::string("# Playback\ntogglePlayback()"),
         }) {
        EXPECT_FALSE(parseCommandBindings(text)) << text;
    }
}

TEST(TextFormatBindingsFile, ErrorsNameTheLineColumnAndWhatWasExpected) {
    struct Case {
        std::string text;
        const char* where;
        const char* what;
    };
    const Case cases[] = {
        {"keyDown(a) {\n  resetKey()\n}\n\nkeyDown(b) {\n  setSpeed(to: 75)\n}", "Line 6, column 18", "\"%\""},
        {"keyDown(a) {\r\n  resetKey()\r\n}\r\n\r\nnoteOn(velocity: 1, pitch: C4) {\r\n  resetKey()\r\n}",
         "Line 5, column 8", "Required parameter"},
        {"keyDown(F13) {\n  resetKey()\n}", "Line 1, column 10", "Expected a function key between 1 and 12"},
        {"keyDown(a) {\n  playFaster()\n}", "Line 2, column 3", "expected a command"},
        {"controlChange(number: 7, value: 300) {\n  resetKey()\n}", "Line 1, column 33",
         "The value 300 is outside the range [0-255]"},
    };
    for (const auto& c : cases) {
        const auto result = parseCommandBindings(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_THAT(result.error().localizedDescription, HasSubstr(c.where)) << c.text;
        EXPECT_THAT(result.error().localizedDescription, HasSubstr(c.what)) << c.text;
    }
}

TEST(TextFormatBindingsFile, AnErrorInAHugeLineStaysSmall) {
    const std::string text = "keyDown(a) {\n  resetKey()" + std::string(5'000'000, ' ') + "x\n}\n";
    const auto result = parseCommandBindings(text);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().localizedDescription, HasSubstr("Line 2, column 5000013"));
    // The bound covers message and suggestion together, so neither may quote the whole line.
    EXPECT_LT(result.error().localizedDescription.size() + result.error().recoverySuggestion.size(), 400u);
    // The excerpt ends with the faulty character, and the 31 spaces put the caret under the 32nd
    // column of the excerpt, right below the "x". The column in the message still refers to the
    // full line.
    EXPECT_THAT(result.error().recoverySuggestion, ::testing::EndsWith("x\n" + std::string(31, ' ') + "^"));
}

TEST(TextFormatBindingsFile, PrinterRefusesBindingsThatWouldNotReadBack) {
    auto bindings = sampleBindings();
    // A binding without commands can be built in memory, but the parser rejects an empty pair of
    // braces, so printing it would give a file that cannot be read.
    bindings.push_back(TeskKeyboardCommandBindingDescriptor(KeyboardMessage::keyDown(key({}, NamedLabel::space)), {}));
    auto printed = printCommandBindings(bindings);
    ASSERT_FALSE(printed);
    EXPECT_THAT(printed.error().localizedDescription, HasSubstr("Binding 9"));
    EXPECT_THAT(printed.error().localizedDescription, HasSubstr("at least one command"));

    bindings = sampleBindings();
    // Here the trigger is fine and the fault lies in a command: a variable range whose two ends
    // are equal, 5 to 5. The message must quote that range as well as the position of the binding.
    bindings[1] = TeskKeyboardCommandBindingDescriptor(
        KeyboardMessage::keyDown(key({}, NamedLabel::space)),
        {D(D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({5, 5}))})});
    printed = printCommandBindings(bindings);
    ASSERT_FALSE(printed);
    EXPECT_THAT(printed.error().localizedDescription, HasSubstr("Binding 2"));
    EXPECT_THAT(printed.error().localizedDescription, HasSubstr("[5:5]"));
}

TEST(TextFormatBindingsFile, TriggerThatCannotBePrintedFailsTheWholeFile) {
    using Channel = M::OptionalConstantParameter<M::ChannelValue>;
    // The descriptor types can hold these values, yet none has a printable form: pitch 200,
    // channel 0, and a control change value typed as sint16.
    const M triggers[] = {
        M::noteOn({Channel::ignored(), {200}, M::OptionalVariableParameter<M::UInt8Value>::ignored()}),
        M::noteOff({Channel::matches({0}), {60}, M::OptionalVariableParameter<M::UInt8Value>::ignored()}),
        M::controlChange({Channel::ignored(), {7}, M::RequiredVariableParameter<M::UInt8Value>::variable(M::Ty::sint16)}),
    };
    for (const auto& trigger : triggers) {
        auto bindings = sampleBindings();
        bindings.emplace_back(TeskMIDICommandBindingDescriptor(trigger, {command("resetKey()")}));
        const auto printed = printCommandBindings(bindings);
        // The streamed part is evaluated only when the assertion fails, that is, when there is a
        // printed text to dereference.
        ASSERT_FALSE(printed) << *printed;
        EXPECT_THAT(printed.error().localizedDescription, HasSubstr("Binding 9")) << printed.error().localizedDescription;
    }
}

TEST(TextFormatCommandList, ReadsGroupsAndPrintsThemBack) {
    const std::string text = "# Playback\ntogglePlayback()\nsetPlayback(active: $value)\n# Speed  \nsetSpeed(to: 75%)";
    const auto collection = parseCommandDescriptorCollection(text);
    ASSERT_TRUE(collection) << collection.error().localizedDescription;
    ASSERT_EQ(collection->groups.size(), 2u);
    EXPECT_EQ(collection->groups[0].label, "Playback");
    EXPECT_EQ(collection->groups[0].commands.size(), 2u);
    // The label runs up to the line feed, so trailing spaces belong to it. Dropping them would
    // make the printed text differ from the input below.
    EXPECT_EQ(collection->groups[1].label, "Speed  ");
    EXPECT_EQ(*printCommandDescriptorCollection(*collection), text);
    EXPECT_TRUE(parseCommandDescriptorCollection("")->groups.empty());
}

TEST(TextFormatCommandList, EdgesOfTheLayout) {
    struct Case {
        std::string text;
        bool reads;
        std::vector<std::pair<std::string, std::size_t>> groups;  // label, number of commands
    };
    // The table pins these rules: a space must follow "#", a header needs its line feed, and a
    // carriage return before that line feed becomes part of the label. Commands may not be
    // indented. An empty line after a header is accepted before another header but not before a
    // command. Only headers after the first may be indented.
    const Case cases[] = {
        {"#Playback\ntogglePlayback()", false, {}},
        {"# \ntogglePlayback()", true, {{"", 1}}},
        {"# Playback\r\ntogglePlayback()\r\n# Speed\r\nresetKey()", true, {{"Playback\r", 1}, {"Speed\r", 1}}},
        {"# Playback", false, {}},
        {"# A\nresetKey()\n# B\n", true, {{"A", 1}, {"B", 0}}},
        {"# A\n\nresetKey()", false, {}},
        {"# A\n   \nresetKey()", false, {}},
        {"# A\n\n# B\nresetKey()", true, {{"A", 0}, {"B", 1}}},
        {"# A\n  resetKey()", false, {}},
        {" # A\nresetKey()", false, {}},
        {"# A\nresetKey()\n\n   # B\nresetKey()\n\n", true, {{"A", 1}, {"B", 1}}},
        {"# A\nresetKey()  \ntogglePlayback()\t", true, {{"A", 2}}},
        {"# A\nresetKey() togglePlayback()", false, {}},
        {"# A \t B\nresetKey()", true, {{"A \t B", 1}}},
    };
    for (const auto& c : cases) {
        const auto collection = parseCommandDescriptorCollection(c.text);
        ASSERT_EQ(static_cast<bool>(collection), c.reads) << c.text;
        // A text that was expected to fail has no groups to compare.
        if (!collection) continue;
        ASSERT_EQ(collection->groups.size(), c.groups.size()) << c.text;
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            EXPECT_EQ(collection->groups[i].label, c.groups[i].first) << c.text;
            EXPECT_EQ(collection->groups[i].commands.size(), c.groups[i].second) << c.text;
        }
    }
}

TEST(TextFormatCommandList, PrinterRefusesGroupsThatWouldNotReadBack) {
    // The line feed would end the header after "Two", and "lines" would then be read as a command.
    EXPECT_FALSE(printCommandDescriptorCollection({{{"Two\nlines", {D(D::ResetKey{})}}}}));
}

TEST(TextFormatCommandList, PrintedCollectionsReadBackEqualOrAreRefused) {
    const D reset(D::ResetKey{});
    struct Case {
        TeskRemoteCommandDescriptorCollection collection;
        const char* text;  // nullptr: printing must fail
    };
    // Groups are joined by one line feed, and a header brings its own. An empty group "A" followed
    // by "B" thus prints as "# A", an empty line, then "# B", which is the one place where an
    // empty line is written. Whitespace at the end of a label is kept, while a leading space, tab
    // or no-break space makes printing fail.
    const Case cases[] = {
        {{{{"A", {reset}}, {"B", {reset, reset}}}}, "# A\nresetKey()\n# B\nresetKey()\nresetKey()"},
        // A group without commands keeps its header's line feed, so it reads back.
        {{{{"Empty", {}}}}, "# Empty\n"},
        {{{{"A", {}}, {"B", {reset}}}}, "# A\n\n# B\nresetKey()"},
        {{{{"A", {reset}}, {"B", {}}}}, "# A\nresetKey()\n# B\n"},
        {{{{"", {reset}}}}, "# \nresetKey()"},
        {{{{"A \t\r", {reset}}}}, "# A \t\r\nresetKey()"},
        // The gap after "#" would take leading spaces and tabs away from the label.
        {{{{" A", {reset}}}}, nullptr},
        {{{{"\tA", {reset}}}}, nullptr},
        {{{{"\u00A0A", {reset}}}}, nullptr},
        {{{{"Two\nlines", {reset}}}}, nullptr},
    };
    for (const auto& c : cases) {
        const auto printed = printCommandDescriptorCollection(c.collection);
        if (!c.text) {
            EXPECT_FALSE(printed) << *printed;
            continue;
        }
        ASSERT_TRUE(printed) << c.text << ": " << printed.error().localizedDescription;
        EXPECT_EQ(*printed, c.text);
        // Comparing with the original collection catches a text that looks right but reads back
        // with a different label or grouping.
        const auto reread = parseCommandDescriptorCollection(*printed);
        ASSERT_TRUE(reread) << c.text << ": " << reread.error().localizedDescription;
        EXPECT_EQ(*reread, c.collection) << c.text;
    }
}

TEST(TextFormatResources, DefaultCommandListHoldsEveryCommandInEveryForm) {
    const auto path = Platform::Bundle("TeskRemoteControl").pathForResource("default", "teskcommandlist");
    ASSERT_TRUE(path);
    const std::string text = readFile(*path);
    const auto collection = parseCommandDescriptorCollection(text);
    ASSERT_TRUE(collection) << collection.error().localizedDescription;
    EXPECT_EQ(*printCommandDescriptorCollection(*collection), text);  // stored in the printed form

    // The sets hold descriptor case indices, so several forms of one command count once.
    std::set<std::size_t> cases, variableCases, casesWithVariables;
    for (const auto& group : collection->groups)
        for (const auto& command : group.commands) {
            cases.insert(command.caseIndex());
            const std::string printed = *printCommand(command);
            // Searching the printed text finds the variable in whichever parameter it stands, and
            // also when a range follows it, as in "$value[-4:4]".
            if (printed.find("$value") != std::string::npos) variableCases.insert(command.caseIndex());
        }
    // As duplicates collapse, the sizes agree only if no kind of command is missing from the list.
    EXPECT_EQ(cases.size(), D::caseCount);
    // Every command with a constant-or-variable parameter is offered with $value too.
    for (const char* text : {"setPlayback(active: true)", "setFreezer(active: true)", "movePlayheadMilliseconds(delta: 1)",
                             "movePlayheadSeconds(delta: 1)", "movePlayheadBeats(delta: 1)", "movePlayheadBars(delta: 1)",
                             "setSpeed(to: 1%)", "changeSpeed(by: 1%)", "setTransposeInterval(to: 1)",
                             "changeTransposeInterval(by: 1)", "setPitchAdjustment(to: 1)", "changePitchAdjustment(by: 1)",
                             "setTranscriptionPlayhead(active: true)", "setVolume(of: all, to: 1%)",
                             "changeVolume(of: all, by: 1%)", "setMetronome(active: true)",
                             "setMetronomeDownbeats(accented: true)",
                             "resizeRegion(at: end, by: 1, snapTo: bar, onCollision: doNotMove)",
                             "shiftRegion(by: 1, snapTo: bar, onCollision: doNotMove)"})
        casesWithVariables.insert(command(text).caseIndex());
    // Equality works in both directions: it fails if a command named above lacks a $value form,
    // and also if a command not named above has one. The arguments in those texts are
    // placeholders, since only the case index is used.
    EXPECT_EQ(variableCases, casesWithVariables);
}

TEST(TextFormatResources, DefaultBindingsReadAndLeaveCtrlToTheMenus) {
    const auto path = Platform::Bundle("TeskRemoteControl").pathForResource("legacyBindings", "teskremote");
    ASSERT_TRUE(path);
    const std::string text = readFile(*path);
    const auto bindings = parseCommandBindings(text);
    ASSERT_TRUE(bindings) << bindings.error().localizedDescription;
    EXPECT_EQ(*printCommandBindings(*bindings), text);
    // Without this check an empty file would pass the loop below without testing anything.
    ASSERT_FALSE(bindings->empty());
    std::set<std::string> triggers;
    for (const auto& binding : *bindings) {
        const auto* keyboard = binding.asKeyboard();
        // Ends the test at the first binding that is not a keyboard binding. The lambda further
        // down dereferences the same pointer without a check and relies on this.
        ASSERT_TRUE(keyboard);
        EXPECT_FALSE(keyboard->trigger.key.modifiers.contains(KeyboardModifier::command));  // Ctrl
        // The insertion reports false when an equal description is already in the set, which
        // reveals two bindings for one trigger.
        EXPECT_TRUE(triggers.insert(keyboard->trigger.description()).second) << "bound twice";
    }
    // Finds the binding with an equal trigger and returns its first command, or nullopt if there
    // is none, which then compares unequal to the expected command. Taking the front is valid
    // because the parser rejects bindings without commands.
    const auto firstCommand = [&](KeyboardMessage trigger) -> std::optional<D> {
        for (const auto& binding : *bindings)
            if (binding.asKeyboard()->trigger == trigger) return binding.asKeyboard()->commands.front();
        return std::nullopt;
    };
    EXPECT_EQ(firstCommand(KeyboardMessage::keyDown(key({}, NamedLabel::space))), command("togglePlayback()"));
    EXPECT_EQ(firstCommand(KeyboardMessage::keyDown(key({}, NamedLabel::rightArrow))),
              command("movePlayheadBars(delta: 1)"));
}
