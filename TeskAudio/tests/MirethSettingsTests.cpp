/*
 * Checks how the settings value is read from JSON, repaired, written and turned into a dictionary,
 * without an engine or a controller. Numbers outside their range are accepted and clamped, while a
 * document of the wrong shape is refused with an error code that tells the kind of failure. Most
 * documents are put together by one helper from raw JSON fragments, so a case can swap in a wrong
 * type or leave a key out.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "TeskAudio/PlaybackController/MirethSettings.h"

using namespace TeskAudio;

namespace {

// Each argument is pasted in as JSON text, so a string value has to bring its own quotes, as
// "\"left\"" does. An empty argument drops its key altogether, which is how the missing key cases
// are made.
std::string document(const std::string& bypass, const std::string& mute, const std::string& pan,
                     const std::string& width, const std::string& start, const std::string& end) {
    std::string text = "{";
    const std::pair<const char*, const std::string*> members[] = {{"bypass", &bypass}, {"mute", &mute},
                                                                  {"pan", &pan},       {"width", &width},
                                                                  {"startFrequency", &start}, {"endFrequency", &end}};
    for (const auto& [key, value] : members) {
        if (value->empty()) continue;  // left out
        // The text is longer than the opening brace once a member has been written, so the comma
        // depends on what was written and not on the position in the list. With both switches left
        // out the result starts with {"pan":0 and has no stray comma.
        if (text.size() > 1) text += ",";
        text += std::string("\"") + key + "\":" + *value;
    }
    return text + "}";
}

}  // namespace

TEST(MirethSettings, ReadsCheckedValuesFromADocument) {
    struct Case {
        std::string name;
        std::string json;
        MirethSettings expected;
    };
    // Clamping works per value: start 0 becomes 20 and end 1e9 becomes 20000. A band may shrink to
    // nothing, as -100 and 19.5 both become 20, and a reversed band of 8000 to 300 is swapped
    // rather than refused.
    const std::vector<Case> cases = {
        {"as written", document("false", "true", "-0.5", "0.3", "200", "4000"), {false, true, -0.5, 0.3, 200, 4000}},
        {"whole numbers", document("true", "false", "0", "1", "20", "20000"), {true, false, 0, 1, 20, 20000}},
        {"other keys are ignored", R"({"bypass":false,"mute":false,"pan":1,"width":0,"startFrequency":50,
           "endFrequency":60,"gain":3,"pan2":"x"})",
         {false, false, 1, 0, 50, 60}},
        {"out of range: clamped", document("false", "false", "5", "-2", "0", "1e9"), {false, false, 1, 0, 20, 20000}},
        {"below the ranges", document("false", "false", "-7.5", "3", "-100", "19.5"), {false, false, -1, 1, 20, 20}},
        {"band the wrong way round", document("false", "false", "0", "0.2", "8000", "300"), {false, false, 0, 0.2, 300, 8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.json);
        const auto settings = MirethSettings::fromJSONData(c.json);
        // A failed ASSERT leaves the test, so the dereference below is reached only with a value
        // present.
        ASSERT_TRUE(settings) << settings.error().debugDescription();
        EXPECT_EQ(*settings, c.expected);
    }
}

TEST(MirethSettings, RefusesDocumentsOfTheWrongShape) {
    struct Case {
        std::string name;
        std::string json;
        MirethSettingsErrorCode code;
    };
    // A null or a value of another type counts as a mismatch, not as a missing key, and 1 is not
    // taken for true. Valid JSON that is not an object, such as a list or a bare 3, gets the same
    // code as text that does not parse. 1e400 also counts as corrupted and is not clamped like
    // 1e9, because a double ends near 1.8e308.
    const std::vector<Case> cases = {
        {"five of six keys", document("false", "false", "0", "0.2", "100", ""), MirethSettingsErrorCode::keyNotFound},
        {"no switches", document("", "", "0", "0.2", "100", "200"), MirethSettingsErrorCode::keyNotFound},
        {"pan as text", document("false", "false", "\"left\"", "0.2", "100", "200"), MirethSettingsErrorCode::typeMismatch},
        {"bypass as a number", document("1", "false", "0", "0.2", "100", "200"), MirethSettingsErrorCode::typeMismatch},
        {"mute as text", document("false", "\"true\"", "0", "0.2", "100", "200"), MirethSettingsErrorCode::typeMismatch},
        {"width null", document("false", "false", "0", "null", "100", "200"), MirethSettingsErrorCode::typeMismatch},
        {"end as a list", document("false", "false", "0", "0.2", "100", "[200]"), MirethSettingsErrorCode::typeMismatch},
        {"not JSON", "{\"bypass\": fals", MirethSettingsErrorCode::dataCorrupted},
        {"empty", "", MirethSettingsErrorCode::dataCorrupted},
        {"a list", "[true,false,0,0,20,20000]", MirethSettingsErrorCode::dataCorrupted},
        {"a number", "3", MirethSettingsErrorCode::dataCorrupted},
        {"a number too large for a double", document("false", "false", "1e400", "0.2", "100", "200"),
         MirethSettingsErrorCode::dataCorrupted},
    };
    for (const auto& c : cases) {
        const auto settings = MirethSettings::fromJSONData(c.json);
        ASSERT_FALSE(settings) << c.name;
        EXPECT_EQ(settings.error().domain, MirethSettingsErrorDomain);
        EXPECT_EQ(settings.error().code, std::int64_t(c.code)) << c.name;
    }
}

TEST(MirethSettings, WritesWhatItReadsBack) {
    // 0.7 has no exact binary form, so the equality below also demands that enough digits are
    // written to restore the same double.
    const MirethSettings settings{false, true, -0.25, 0.7, 123.5, 9876.25};
    const auto data = settings.JSONData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->find('\n'), std::string::npos);
    const auto back = MirethSettings::fromJSONData(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);

    const std::vector<std::uint8_t> bytes(data->begin(), data->end());
    EXPECT_EQ(*MirethSettings::fromJSONData(std::span<const std::uint8_t>(bytes)), settings);

    // A number JSON cannot hold is not written.
    MirethSettings broken = settings;
    broken.pan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(broken.JSONData());
    // Clamping turns a NaN pan into the centre position, after which the settings hold a number
    // that can be written.
    EXPECT_EQ(broken.clamped().pan, 0.0);
}

TEST(MirethSettings, DescribesItselfAsADictionary) {
    const MirethSettings settings{true, false, 0.5, 0.1, 30, 300};
    // The frequencies are expected as 30.0 and 300.0, so they appear as floating point values even
    // when they are whole numbers.
    const Dictionary expected = {{"bypass", true},         {"mute", false},
                                 {"pan", 0.5},             {"width", 0.1},
                                 {"startFrequency", 30.0}, {"endFrequency", 300.0}};
    EXPECT_EQ(settings.dictionaryRepresentation(), expected);
}
