/*
 * Checks how playback settings behave when they are stored and read back, and how bad input is
 * brought into range. There are two stored forms: a JSON object, read into a full settings value
 * in which a bad or missing entry becomes a default, and a keyed archive, decoded into optional
 * fields in which such an entry stays empty. Pitch links the two, since it may travel as semitones
 * plus cents or as one combined number that has to be split again. The tests compare against a
 * default value with a few edits or against the shared unusual settings, going through the two
 * helpers below to parse text or reopen an archive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/JSON.h"
#include "Platform/KeyedArchiver.h"
#include "PlaybackSettingsTestSupport.h"
#include "TeskAudio/PlaybackController/TeskPlaybackSettings.h"

using namespace TeskAudio;
using namespace TeskAudioTests;
using nlohmann::json;

namespace {

// A text that does not parse is reported as a failure, and a null JSON value is passed on in its
// place, so the empty result is not dereferenced.
TeskPlaybackSettings read(const std::string& text) {
    auto object = Platform::JSONObjectWithData(text);
    EXPECT_TRUE(object) << text;
    return TeskPlaybackSettings::fromJSONObject(object ? *object : json());
}

// Takes the bytes out of the archiver and opens them again, so the tests decode what was
// serialised and not what the archiver holds in memory. Encode every value before calling this.
Platform::KeyedUnarchiver unarchiverFor(Platform::KeyedArchiver& archiver) {
    auto data = archiver.encodedData();
    EXPECT_TRUE(data);
    auto coder = Platform::KeyedUnarchiver::initForReadingFromData(*data);
    EXPECT_TRUE(coder);
    return std::move(*coder);
}

}  // namespace

TEST(PlaybackSettings, CombinedPitchSplitsIntoSemitonesAndCents) {
    struct Case {
        double combined;
        TeskPitchSplit split;
    };
    // Exact halves go to the even semitone: 2.5 gives 2 and +50 cents, while 3.5 gives 4 and -50.
    // Cents are whole numbers, so 11.999 becomes 12 with -0.1 cents rounded away. Huge values stop
    // at 24 semitones with no cents left over, and NaN or infinity gives no shift at all.
    const Case cases[] = {
        {2.5, {2, 50}},   {3.5, {4, -50}},  {-0.26, {0, -26}}, {1.25, {1, 25}},  {-2.5, {-2, -50}},
        {0.0, {0, 0}},    {11.999, {12, 0}}, {1e9, {24, 0}},   {-1e300, {-24, 0}}, {NAN, {0, 0}},
        {INFINITY, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combined);
        const TeskPitchSplit split = splitCombinedPitchAdjustment(c.combined);
        EXPECT_EQ(split.semitones, c.split.semitones);
        EXPECT_DOUBLE_EQ(split.cents, c.split.cents);
        // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check. A
        // case such as 11.999, whose small negative remainder rounds to zero, is where a negative
        // zero could appear.
        EXPECT_FALSE(std::signbit(split.cents) && split.cents == 0) << "negative zero";
    }
}

TEST(PlaybackSettings, CountInBarsStayWithinFourWhateverTheCode) {
    // Codes 0, 1 and 2 double the bars: 1, 2, 4. Larger codes stay at 4 and negative ones at 1.
    // The codes 63, 64 and the two extremes are there because a shift by the raw code would
    // overflow or be undefined for a 64-bit integer.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 1}, {1, 2}, {2, 4}, {3, 4}, {63, 4}, {64, 4}, {std::numeric_limits<std::int64_t>::max(), 4}, {-1, 1},
        {std::numeric_limits<std::int64_t>::min(), 1}};
    for (const auto& [code, bars] : cases) EXPECT_EQ(countInBarsForDuration(code), bars) << code;
}

// What each key of "playback.json" reads as, including values of the wrong type
// and out of range; every other value stays at its default.
TEST(PlaybackSettings, JSONValuesAreReadCheckedAndFallBackToTheirDefaults) {
    struct Case {
        std::string name;
        std::string json;
        // Edits a default settings value into the expected one. An empty function therefore says
        // that the input must leave the defaults untouched.
        std::function<void(TeskPlaybackSettings&)> expect;
    };
    // Out-of-range input is handled in two ways. Quantities are moved to the nearest limit: speed
    // 100 becomes 8, 0.01 becomes 0.125, and count-in code 70 becomes 2. Values with no sensible
    // neighbour fall back to the default: a speed of 0 or -2, instrument 9, call-and-response mode
    // 7. Frames drop their fraction, 1.9 to 1, and stop at the largest signed 64-bit value;
    // 18446744073709551615 would turn into -1 if it were merely reinterpreted as signed.
    const std::vector<Case> cases = {
        {"empty object", "{}", [](TeskPlaybackSettings&) {}},
        {"pitch from the combined semitones", R"({"playbackPitchInSemitones":1.25})",
         [](auto& s) { s.transpositionInterval = 1, s.pitchAdjustment = 25; }},
        {"the separate pitch wins over the combined one",
         R"({"transpositionInterval":1,"pitchAdjustment":25,"playbackPitchInSemitones":7})",
         [](auto& s) { s.transpositionInterval = 1, s.pitchAdjustment = 25; }},
        {"transposition without cents", R"({"transpositionInterval":-5})", [](auto& s) { s.transpositionInterval = -5; }},
        {"a transposition that is text counts as absent", R"({"transpositionInterval":"2","playbackPitchInSemitones":-0.26})",
         [](auto& s) { s.pitchAdjustment = -26; }},
        {"transposition beyond two octaves", R"({"transpositionInterval":1000,"pitchAdjustment":9999})",
         [](auto& s) { s.transpositionInterval = 24, s.pitchAdjustment = 2400; }},
        {"speed 0", R"({"playbackSpeed":0})", [](auto&) {}},
        {"negative speed", R"({"playbackSpeed":-2})", [](auto&) {}},
        {"speed too fast", R"({"playbackSpeed":100})", [](auto& s) { s.playbackSpeed = 8; }},
        {"speed too slow", R"({"playbackSpeed":0.01})", [](auto& s) { s.playbackSpeed = 0.125; }},
        {"speed as text", R"({"playbackSpeed":"fast"})", [](auto&) {}},
        {"an array where a volume belongs", R"({"playbackVolume":[0.5],"noteEntryPlaybackVolume":0.5})",
         [](auto& s) { s.noteEntryPlaybackVolume = 0.5; }},
        {"volumes above unity are kept, up to the maximum",
         R"({"playbackVolume":2,"noteEntryPlaybackVolume":1.5,"metronomePlaybackVolume":9})",
         [](auto& s) { s.playbackVolume = 2, s.noteEntryPlaybackVolume = 1.5, s.metronomePlaybackVolume = 4; }},
        {"volumes below 0 or null", R"({"playbackVolume":-1,"noteEntryPlaybackVolume":-0.5,"metronomePlaybackVolume":null})",
         [](auto& s) { s.playbackVolume = 0, s.noteEntryPlaybackVolume = 0; }},
        {"an array where a Boolean belongs", R"({"metronomeEnabled":[true]})", [](auto&) {}},
        {"numbers as Booleans", R"({"metronomeEnabled":1,"metronomeAccentsDownbeat":0.5,"transcriptionCursorEnabled":0})",
         [](auto& s) { s.metronomeEnabled = true, s.metronomeAccentsDownbeat = true; }},
        {"Booleans as numbers", R"({"countInMode":true,"metronomeInstrumentIdentifier":true})",
         [](auto& s) { s.countInMode = 1, s.metronomeInstrumentIdentifier = 1; }},
        {"unknown instrument", R"({"metronomeInstrumentIdentifier":9})", [](auto&) {}},
        {"negative instrument", R"({"metronomeInstrumentIdentifier":-1})", [](auto&) {}},
        {"count-in code that would overflow", R"({"countInDuration":70})", [](auto& s) { s.countInDuration = 2; }},
        {"negative count-in code", R"({"countInDuration":-3})", [](auto&) {}},
        {"unknown call-and-response mode", R"({"callAndResponseNoteEntryPlaybackMode":7,"quietRegionPlaybackLevel":3})",
         [](auto& s) { s.quietRegionPlaybackLevel = 1; }},
        {"frames below 0 and fractional", R"({"currentFrame":-5,"transcriptionCursorFrame":1.9})",
         [](auto& s) { s.transcriptionCursorFrame = 1; }},
        {"frame beyond 64 bits", R"({"currentFrame":1e30})",
         [](auto& s) { s.currentFrame = std::numeric_limits<std::int64_t>::max(); }},
        {"unsigned frame beyond the signed range", R"({"currentFrame":18446744073709551615})",
         [](auto& s) { s.currentFrame = std::numeric_limits<std::int64_t>::max(); }},
        {"objects and strings everywhere",
         R"({"playbackVolume":{},"playbackSpeed":"1","countInMode":"x","currentFrame":[1],"quietRegionPlaybackLevel":{}})",
         [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.json);
        TeskPlaybackSettings expected;
        c.expect(expected);
        // The whole value is compared, so an entry that spills over into another field fails as
        // well.
        EXPECT_EQ(read(c.json), expected);
    }
}

// A song played louder than unity reopens as loud, from the file and from the archive.
TEST(PlaybackSettings, VolumesAboveUnityComeBackAsTheyWereSaved) {
    TeskPlaybackSettings s;
    s.playbackVolume = 1.5;
    s.noteEntryPlaybackVolume = 2.25;
    // The limit itself has to pass unchanged; the range check may lower only what lies above it.
    s.metronomePlaybackVolume = TeskPlaybackSettings::kMaximumVolume;
    const auto text = Platform::checkedDataWithJSONObject(s.JSONObject());
    ASSERT_TRUE(text);
    EXPECT_EQ(read(*text), s);

    Platform::KeyedArchiver archiver;
    TeskArchivedPlaybackSettings::encode(s, archiver);
    auto coder = unarchiverFor(archiver);
    const auto a = TeskArchivedPlaybackSettings::decode(coder);
    // The decoded fields are optional, and comparing one with a plain number also fails when it is
    // empty, so no separate presence check is needed.
    EXPECT_EQ(a.playbackVolume, 1.5);
    EXPECT_EQ(a.noteEntryPlaybackVolume, 2.25);
}

TEST(PlaybackSettings, ValuesThatAreNoNumbersTakeTheirDefaults) {
    TeskPlaybackSettings s = unusualSettings();
    // Comparisons with NaN are false, so a plain clamp can let it through. Infinity counts as no
    // number too: the volume becomes 1.0 and not the maximum, and the pitch becomes 0 and not its
    // lowest limit.
    s.playbackVolume = NAN;
    s.noteEntryPlaybackVolume = INFINITY;
    s.playbackSpeed = NAN;
    s.pitchAdjustment = -INFINITY;
    s.quietRegionPlaybackLevel = NAN;
    // The corrected settings go into a value of their own; the write at the end of the test starts
    // from s, not from this result.
    const TeskPlaybackSettings checked = s.checked();
    EXPECT_EQ(checked.playbackVolume, 1.0);
    EXPECT_EQ(checked.noteEntryPlaybackVolume, 1.0);
    EXPECT_EQ(checked.playbackSpeed, 1.0);
    EXPECT_EQ(checked.pitchAdjustment, 0.0);
    EXPECT_EQ(checked.quietRegionPlaybackLevel, 0.0);
    // The file can always be written.
    EXPECT_TRUE(Platform::checkedDataWithJSONObject(s.JSONObject()));
}

TEST(PlaybackSettings, JSONFormRoundTripsAllNineteenValues) {
    const TeskPlaybackSettings s = unusualSettings();
    const json object = s.JSONObject();
    // Eighteen fields set by the shared settings plus the combined pitch, which is derived from
    // two of them. A new stored field changes this count.
    EXPECT_EQ(object.size(), 19u);
    // -3 semitones and 37 cents: -3 + 37 / 100 = -2.63.
    EXPECT_DOUBLE_EQ(object.at("playbackPitchInSemitones").get<double>(), -2.63);
    const auto text = Platform::checkedDataWithJSONObject(object);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos) << "written without pretty-printing";
    EXPECT_EQ(read(*text), s);
    // A document's file without the separate pitch keys reads the combined one.
    json combinedOnly = object;
    // With both separate keys gone, -2.63 rounds to -3 and leaves about 0.37. The floating-point
    // remainder need not be exact, so equality with the original relies on the cents being rounded
    // to 37.
    combinedOnly.erase("transpositionInterval");
    combinedOnly.erase("pitchAdjustment");
    EXPECT_EQ(TeskPlaybackSettings::fromJSONObject(combinedOnly), s);
    // Not an object: the defaults.
    EXPECT_EQ(TeskPlaybackSettings::fromJSONObject(json::array({1, 2})), TeskPlaybackSettings());
}

TEST(PlaybackSettings, KeyedArchiveHoldsTheDocumentKeysAsNumbers) {
    const TeskPlaybackSettings s = unusualSettings();
    Platform::KeyedArchiver archiver;
    TeskArchivedPlaybackSettings::encode(s, archiver);
    auto coder = unarchiverFor(archiver);
    const std::vector<std::string> written = {
        "playbackVolume", "noteEntryPlaybackVolume", "playbackSpeed", "pitchAdjustment", "metronomeEnabled",
        "metronomeAccentsDownbeat", "metronomeMutesAfterCountIn", "metronomeInstrumentIdentifier", "countInMode",
        "countInDuration", "transcriptionCursorEnabled", "transcriptionCursorFrame"};
    auto keys = coder.allKeys();
    // Both lists are sorted so that the order of keys in the archive does not matter. Comparing
    // them whole catches an extra key as well as a missing one.
    std::sort(keys.begin(), keys.end());
    auto expectedKeys = written;
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(keys, expectedKeys);

    const auto a = TeskArchivedPlaybackSettings::decode(coder);
    // Decoding also looks for fields that encode does not write, such as the loop switch; their
    // absence must not leave the coder in an error state.
    EXPECT_FALSE(coder.error());
    EXPECT_EQ(a.playbackVolume, 0.25);
    EXPECT_EQ(a.noteEntryPlaybackVolume, 0.5);
    // The metronome volume, loop switch and current frame are not in the archive. They come back
    // empty and not as defaults, which lets a reader tell "not stored" from "stored with the
    // default value".
    EXPECT_FALSE(a.metronomePlaybackVolume);
    EXPECT_EQ(a.playbackSpeed, 0.6);
    ASSERT_TRUE(a.pitchAdjustment);
    // The archive has one pitch entry, the combined -2.63, although its key has the same name as
    // the cents field of the settings. The split below recovers both parts.
    EXPECT_DOUBLE_EQ(*a.pitchAdjustment, -2.63);
    EXPECT_EQ(splitCombinedPitchAdjustment(*a.pitchAdjustment), (TeskPitchSplit{-3, 37}));
    EXPECT_EQ(a.metronomeEnabled, true);
    EXPECT_EQ(a.metronomeAccentsDownbeat, true);
    EXPECT_EQ(a.metronomeMutesAfterCountIn, true);
    EXPECT_EQ(a.metronomeInstrumentIdentifier, 4);
    EXPECT_FALSE(a.loopEnabled);
    EXPECT_EQ(a.countInMode, 1);
    EXPECT_EQ(a.countInDuration, 2);
    EXPECT_FALSE(a.currentFrame);
    EXPECT_EQ(a.transcriptionCursorEnabled, true);
    EXPECT_EQ(a.transcriptionCursorFrame, 98765);
}

// An archive written elsewhere: values of the wrong type count as absent and do
// not stop the keys after them; values out of range are kept to the ranges.
TEST(PlaybackSettings, KeyedArchiveValuesOfTheWrongTypeCountAsAbsent) {
    Platform::KeyedArchiver archiver;
    archiver.encodeObject(std::vector<double>{0.5}, "playbackVolume");
    archiver.encodeObject(std::string("loud"), "noteEntryPlaybackVolume");
    // A number of the right type but too large: 30 is brought down to the maximum, unlike the list
    // and the text above, which count as absent.
    archiver.encodeObject(30.0, "metronomePlaybackVolume");
    archiver.encodeObject(0.0, "playbackSpeed");
    archiver.encodeObject(std::vector<std::int64_t>{1}, "metronomeEnabled");
    archiver.encodeObject(std::int64_t(99), "countInDuration");
    archiver.encodeObject(std::int64_t(12), "metronomeInstrumentIdentifier");
    archiver.encodeObject(true, "loopEnabled");
    archiver.encodeObject(std::int64_t(-40), "currentFrame");
    // A floating-point 2.0 is accepted for an integer field and reads as 2.
    archiver.encodeObject(2.0, "countInMode");
    auto coder = unarchiverFor(archiver);
    const auto a = TeskArchivedPlaybackSettings::decode(coder);
    EXPECT_FALSE(a.playbackVolume);
    EXPECT_FALSE(a.noteEntryPlaybackVolume);
    EXPECT_EQ(a.metronomePlaybackVolume, TeskPlaybackSettings::kMaximumVolume);
    EXPECT_FALSE(a.playbackSpeed) << "a speed of 0 is not applied";
    EXPECT_FALSE(a.metronomeEnabled);
    EXPECT_EQ(a.countInDuration, 2);
    // Instrument 12 is unknown and becomes 0, whereas the count-in code 99 above goes to its upper
    // limit of 2.
    EXPECT_EQ(a.metronomeInstrumentIdentifier, 0);
    EXPECT_EQ(a.loopEnabled, true);
    EXPECT_EQ(a.currentFrame, 0);
    EXPECT_EQ(a.countInMode, 2);
    // Nothing was encoded under these last two keys, so they stay empty just like the entries of
    // the wrong type.
    EXPECT_FALSE(a.pitchAdjustment);
    EXPECT_FALSE(a.transcriptionCursorFrame);
}
