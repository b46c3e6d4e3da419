/*
 * Checks that MIDI trigger text and MIDIMessageDescriptor values convert into each other. Text
 * goes through a Scanner and the Descriptor parser, and the result is compared with a hand-built
 * value or printed back with printMIDIMessageDescriptor. One helper parses a complete text and
 * another prints, and most cases run through them. The remaining cases pin the error wording, the
 * error columns and the mapping between note numbers and names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "TeskRemoteControl/TextFormat/MIDIMessageGrammar.h"
#include "TeskRemoteControl/TextFormat/MIDINoteNames.h"

using namespace TeskRemoteControl;
using TextFormat::Scanner;
using M = MIDIMessageDescriptor;
using ::testing::HasSubstr;

namespace {

// Succeeds only when the parser yields a descriptor and scanner.end() also accepts what is left,
// so a valid trigger followed by extra text fails. Both kinds of failure are reported through
// scanner.error(), whose text the tests below compare.
Platform::Result<M> parseWhole(const std::string& text) {
    Scanner scanner(text);
    auto descriptor = MIDIMessageParsers::Descriptor{}.parse(scanner);
    if (descriptor && scanner.end()) return *descriptor;
    return scanner.error();
}

// A refused print records a test failure but does not stop the test. The empty string returned
// then fails the caller's comparison as well.
std::string print(const M& descriptor) {
    auto text = printMIDIMessageDescriptor(descriptor);
    EXPECT_TRUE(text) << (text ? "" : text.error().localizedDescription);
    return text ? *text : std::string();
}

// Builds PitchValue straight from the byte with no range check here, which lets the printer test
// pass in pitch 128.
M::NoteMessage note(M::OptionalConstantParameter<M::ChannelValue> channel, std::uint8_t pitch,
                    M::OptionalVariableParameter<M::UInt8Value> velocity) {
    return M::NoteMessage{channel, M::PitchValue{pitch}, velocity};
}

// An ignored parameter is one the text leaves out: noteOn(pitch: C4) reads as an ignored channel
// and an ignored velocity.
const auto anyChannel = M::OptionalConstantParameter<M::ChannelValue>::ignored();
const auto anyVelocity = M::OptionalVariableParameter<M::UInt8Value>::ignored();

}  // namespace

TEST(TextFormatMIDI, TriggersRoundTrip) {
    // These texts are already in the printer's own spelling, so parsing and printing must give
    // back the same characters. They include both ends of the note range, C-1 and G9, and the top
    // channel, 16.
    for (const char* text : {"noteOn(channel: 1, pitch: C4, velocity: 100)", "noteOn(pitch: C#4)",
                             "noteOff(channel: 16, pitch: A#2, velocity: $value)",
                             "noteOn(pitch: C4, velocity: $value{relative})",
                             "controlChange(number: 7, value: $value{relative})",
                             "controlChange(channel: 2, number: 64, value: 127)", "controlChange(number: 0, value: 0)",
                             "controlChange(number: 7, value: $value)", "programChange(channel: 10, preset: 5)",
                             "programChange(preset: 0)", "startSequence()", "stopSequence()",
                             "noteOn(pitch: C-1)", "noteOn(pitch: G9)", "noteOn(channel: 1, pitch: C4)"}) {
        const auto descriptor = parseWhole(text);
        ASSERT_TRUE(descriptor) << text << ": " << descriptor.error().localizedDescription;
        EXPECT_EQ(print(*descriptor), text);
    }
}

TEST(TextFormatMIDI, ValuesRead) {
    EXPECT_EQ(*parseWhole("noteOn(pitch: C4)"), M::noteOn(note(anyChannel, 60, anyVelocity)));
    // A#2 is 46: octaves start at -1, so (2 + 1) * 12 gives 36 for C2, and A# adds 10.
    EXPECT_EQ(*parseWhole("noteOff(channel: 16, pitch: A#2, velocity: $value)"),
              M::noteOff(note(M::OptionalConstantParameter<M::ChannelValue>::matches({16}), 46,
                              M::OptionalVariableParameter<M::UInt8Value>::variable(M::Ty::uint8))));
    // The {relative} suffix selects uint8Relative, while plain $value selects uint8.
    EXPECT_EQ(*parseWhole("controlChange(number: 7, value: $value{relative})"),
              M::controlChange({anyChannel, {7}, M::RequiredVariableParameter<M::UInt8Value>::variable(M::Ty::uint8Relative)}));
    EXPECT_EQ(*parseWhole("programChange(channel: 10, preset: 5)"),
              M::programChange({M::OptionalConstantParameter<M::ChannelValue>::matches({10}), {5}}));
    EXPECT_EQ(*parseWhole("startSequence( )"), M::startSequence());
    EXPECT_EQ(*parseWhole("stopSequence(\n)"), M::stopSequence());
}

TEST(TextFormatMIDI, LooserFormsPrintInTheFixedForm) {
    // Each pair holds accepted input and its printed form. Accidentals become a pitch number, so
    // their spelling is lost and sharps are printed: Db4 comes back as C#4. They may also cross an
    // octave: B#8 is 119 + 1 = 120, printed C9, and Cb0 is 12 - 1 = 11, printed B-1.
    const std::pair<const char*, const char*> cases[] = {
        {"noteOn( pitch: C4 )", "noteOn(pitch: C4)"},
        {"noteOn(pitch: C4,\n  velocity: 5)", "noteOn(pitch: C4, velocity: 5)"},
        {"noteOn(pitch:\t\tC4)", "noteOn(pitch: C4)"},
        {"noteOn(pitch: C4, )", "noteOn(pitch: C4)"},
        {"noteOn(pitch: C4,)", "noteOn(pitch: C4)"},
        {"noteOn(channel: +5, pitch: C4)", "noteOn(channel: 5, pitch: C4)"},
        {"noteOn(channel: 05, pitch: C4)", "noteOn(channel: 5, pitch: C4)"},
        {"noteOn(pitch: E#4)", "noteOn(pitch: F4)"},
        {"noteOn(pitch: Db4)", "noteOn(pitch: C#4)"},
        {"noteOn(pitch: Bb4)", "noteOn(pitch: A#4)"},
        {"noteOn(pitch: C04)", "noteOn(pitch: C4)"},
        {"noteOn(pitch: B#8)", "noteOn(pitch: C9)"},
        {"noteOn(pitch: Cb0)", "noteOn(pitch: B-1)"},
        {"startSequence( )", "startSequence()"},
    };
    for (const auto& [text, canonical] : cases) {
        const auto descriptor = parseWhole(text);
        ASSERT_TRUE(descriptor) << text << ": " << descriptor.error().localizedDescription;
        EXPECT_EQ(print(*descriptor), canonical) << text;
    }
}

TEST(TextFormatMIDI, MissingOrMisplacedParametersFailWithRequiredParameter) {
    // A channel or pitch that is out of range fails with the same message as one left out. G#9
    // would be 128 and Cb-1 would be -1, both outside 0 to 127.
    for (const char* text : {"noteOn(velocity: 100, pitch: C4)", "noteOn()", "noteOn(channel: 1)",
                             "noteOn(channel:1, pitch: C4)", "noteOn(channel: 1,pitch: C4)", "noteOn(pitch :C4)",
                             "noteOn(channel: 17, pitch: C4)", "noteOn(channel: 0, pitch: C4)",
                             "noteOn(channel: 300, pitch: C4)", "noteOn(pitch: C10)", "noteOn(pitch: c4)",
                             "noteOn(pitch: C)", "noteOn(pitch: C#)", "noteOn(pitch: H4)", "noteOn(pitch: C45)", "noteOn(pitch: G#9)", "noteOn(pitch: Cb-1)",
                             "controlChange(number: 7)", "controlChange(value: 7)", "programChange()",
                             "programChange(channel: 2)", "noteOn(channel: 99999999999999999999, pitch: C4)"}) {
        const auto result = parseWhole(text);
        ASSERT_FALSE(result) << text;
        EXPECT_THAT(result.error().localizedDescription, HasSubstr(MIDIMessageParsers::requiredParameterMessage)) << text;
    }
    // Columns count from 1, so column 8 is the first character after the seven of "noteOn(", where
    // the required parameter was expected.
    EXPECT_THAT(parseWhole("noteOn(velocity: 100, pitch: C4)").error().localizedDescription,
                HasSubstr("Line 1, column 8"));
}

TEST(TextFormatMIDI, OtherMalformedTriggersFail) {
    // The comma before velocity needs white space after it and none before it.
    for (const char* text : {"noteOn(pitch: C4,velocity: 5)", "noteOn(pitch: C4 , velocity: 5)",
                             "noteOn(pitch: C4, velocity: 5x)", "noteOn (pitch: C4)", "startsequence()",
                             "startSequence(x)", "noteOn(pitch: C4", "pitchBend(value: 1)", "noteOn(pitch: C4, velocity: -1)",
                             "noteOn(pitch: C4, velocity: 300)", "controlChange(number: 1, value: $value{absolute})"}) {
        EXPECT_FALSE(parseWhole(text)) << text;
    }
}

// A number that is written but does not fit a byte is reported as such: never
// taken as a left-out velocity, nor as a missing number, value or preset.
TEST(TextFormatMIDI, NumbersOutsideAByteSayWhatIsOutOfRange) {
    // Far too long for any integer type, so the message has to quote the digits from the text, cut
    // short with an ellipsis.
    const std::string huge(5000, '9');
    const std::pair<std::string, std::string> cases[] = {
        {"noteOn(pitch: C4, velocity: 300)", "Line 1, column 29: The velocity 300 is outside the range [0-255]"},
        {"noteOn(pitch: C4, velocity: -1)", "Line 1, column 29: The velocity -1 is outside the range [0-255]"},
        {"noteOn(pitch: C4, velocity: 12345678901234567890)",
         "Line 1, column 29: The velocity 12345678901234567890 is outside the range [0-255]"},
        {"controlChange(number: 7, value: 300)", "Line 1, column 33: The value 300 is outside the range [0-255]"},
        {"controlChange(number: 7, value: +00300)", "Line 1, column 33: The value 300 is outside the range [0-255]"},
        {"controlChange(number: 7, value: 12345678901234567890)",
         "Line 1, column 33: The value 12345678901234567890 is outside the range [0-255]"},
        {"controlChange(number: 7, value: -99999999999999999999999)",
         "Line 1, column 33: The value -99999999999999999999999 is outside the range [0-255]"},
        {"controlChange(number: 256, value: 1)", "Line 1, column 23: The number 256 is outside the range [0-255]"},
        {"programChange(channel: 2, preset: 1000)", "Line 1, column 35: The preset 1000 is outside the range [0-255]"},
        {"controlChange(number: 7, value: " + huge + ")",
         "Line 1, column 33: The value 99999999999999999999\u2026 is outside the range [0-255]"},
    };
    for (const auto& [text, message] : cases) {
        const auto result = parseWhole(text);
        ASSERT_FALSE(result) << text;
        // The whole message is compared. The column is that of the number, not of its label: in
        // the first case "velocity:" begins at 19 and 300 at 29. A plus sign and leading zeros are
        // dropped, so +00300 is reported as 300.
        EXPECT_EQ(result.error().localizedDescription, message) << text;
    }
}

TEST(TextFormatMIDI, NoteNames) {
    // The number is (octave + 1) * 12 plus the semitone, so C4 is 5 * 12 = 60 and G9 is 10 * 12 +
    // 7 = 127, the last note.
    const std::pair<int, const char*> names[] = {{0, "C-1"}, {11, "B-1"}, {12, "C0"},  {60, "C4"},   {61, "C#4"},
                                                 {69, "A4"}, {70, "A#4"}, {119, "B8"}, {120, "C9"}, {127, "G9"}};
    for (const auto& [number, name] : names) {
        EXPECT_EQ(noteName(number), name) << number;
        Scanner scanner(name);
        EXPECT_EQ(MIDIMessageParsers::Note{}.parse(scanner), number) << name;
    }
    EXPECT_EQ(noteName(-1), std::nullopt);
    EXPECT_EQ(noteName(128), std::nullopt);
    // Every MIDI note prints and reads back.
    for (int number = 0; number <= 127; ++number) {
        const std::string name = *noteName(number);
        Scanner scanner(name);
        EXPECT_EQ(MIDIMessageParsers::Note{}.parse(scanner), number);
        EXPECT_TRUE(scanner.atEnd());
    }
}

TEST(TextFormatMIDI, PrinterRefusesWhatTheTextCannotHold) {
    // Values that code can build but the text cannot express: a pitch above 127, channel 0 made
    // without ChannelValue::make, and variables of types sint8 and uint16, which the accepted
    // $value forms do not cover.
    const M cases[] = {
        M::noteOn(note(anyChannel, 128, anyVelocity)),
        M::noteOff(note(M::OptionalConstantParameter<M::ChannelValue>::matches({0}), 60, anyVelocity)),
        M::noteOn(note(anyChannel, 60, M::OptionalVariableParameter<M::UInt8Value>::variable(M::Ty::sint8))),
        M::controlChange({anyChannel, {1}, M::RequiredVariableParameter<M::UInt8Value>::variable(M::Ty::uint16)}),
    };
    for (const auto& descriptor : cases) {
        // The preset content shows that a refused print leaves the caller's string as it was, with
        // no half-written trigger appended.
        std::string out = "kept";
        EXPECT_FALSE(MIDIMessageParsers::Descriptor{}.print(descriptor, out));
        EXPECT_EQ(out, "kept");
    }
    EXPECT_THAT(printMIDIMessageDescriptor(cases[0]).error().localizedDescription, HasSubstr("128"));
}
