#include <gtest/gtest.h>

#include "TestSupport/ArchiveReadBack.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "Platform/PropertyList.h"
#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;
using Platform::PropertyList;

namespace {

using TestSupport::describedByPlistlib;

// A failed encoding is recorded as a test failure and gives empty data, so the calling test goes
// on and fails at its own decoding check.
template <typename T>
std::vector<std::uint8_t> archived(const T& value) {
    auto data = KeyedArchiver::archivedDataWithRootObject(value);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().debugDescription());
    return data.ok() ? *data : std::vector<std::uint8_t>();
}

// Turns the decoder's result into an optional, since the tests ask only whether decoding worked
// and drop the error itself.
template <typename T>
std::optional<T> unarchived(const std::vector<std::uint8_t>& data) {
    auto value = KeyedUnarchiver::unarchivedObjectOfClass<T>(data);
    if (!value) return std::nullopt;
    return *value;
}

// Hand-made archives of an indicator class, in either key form.
struct IndicatorFields {
    // A field and not a fixed class, because each case chooses the class name its archive carries:
    // plain, muted or barre.
    const Platform::ArchiveClass* archiveClassOfFields = &ZOLTFretIndicator::archiveClass();
    // Only the keys listed here are written, so a case can leave out any key or mix the two forms.
    std::vector<std::pair<std::string, std::int64_t>> numbers;
    const Platform::ArchiveClass& classForCoder() const { return *archiveClassOfFields; }
    void encodeWithCoder(KeyedArchiver& coder) const {
        for (const auto& [key, value] : numbers) coder.encodeObject(value, key);
    }
};

// Assembles the archive by hand: the object is opened under the class the case chose, filled and
// closed, and then "root" is pointed at its UID. Without that entry the reader would have no
// object to start from. Decoding asks for ZOLTFretIndicator whichever class was written.
std::optional<ZOLTFretIndicator> decodeFields(const IndicatorFields& fields) {
    KeyedArchiver archiver;
    const auto uid = archiver.beginObject(fields.classForCoder());
    fields.encodeWithCoder(archiver);
    archiver.endObject();
    archiver.setValue("root", PropertyList::UID{uid});
    auto data = archiver.encodedData();
    EXPECT_TRUE(data.ok());
    return unarchived<ZOLTFretIndicator>(*data);
}

// Archives under the tuning's own class name, but with any of three keys left out or holding a
// value a real tuning could not have. It never writes the capo or the texts, so a successful
// decoding also shows their defaults.
struct TuningFields {
    std::optional<std::int64_t> fretCount;
    std::optional<std::vector<ZPitch>> pitches;
    std::optional<std::vector<std::int64_t>> order;
    static const Platform::ArchiveClass& archiveClass() { return ZStringedInstrumentTuning::archiveClass(); }
    void encodeWithCoder(KeyedArchiver& coder) const {
        if (fretCount) coder.encodeObject(*fretCount, "fretCount");
        if (pitches) coder.encodeObject(*pitches, "stringPitches");
        if (order) coder.encodeObject(*order, "stringOrderTransform");
    }
};

// Every string is spelled with a flat, which makes a loss of spelling visible after a round trip.
// The order is optional, so the same tuning serves with and without that key.
ZStringedInstrumentTuning flatTuning(std::optional<ZStringedInstrumentTuning::StringOrder> order = std::nullopt) {
    std::vector<ZPitch> pitches;
    for (const char* name : {"eb", "bb", "gb", "db", "ab", "eb"}) {
        // Wrapping the literal in std::string compares the characters; two plain pointers would
        // compare addresses.
        pitches.push_back(*ZPitch::pitchWithNote(*ZNote::noteWithString(name), name == std::string("eb") ? 4 : 3));
    }
    return ZStringedInstrumentTuning(pitches, 21, 2, "Half Step Down", "E♭A♭D♭G♭B♭E♭", std::move(order));
}

}  // namespace

// Covers a fretted, a muted, an open and a barre indicator. Each is decoded as ZOLTFretIndicator,
// so the kind has to come back from the archive and not from the type asked for.
TEST(GuitarArchives, IndicatorsKeepTheirKind) {
    for (const auto& indicator :
         {ZOLTFretIndicator::indicatorAtFret(3, 2), ZOLTFretIndicator::indicatorOnString(5),
          ZOLTFretIndicator::openIndicatorOnString(1), ZOLTFretIndicator::barreForFret(0, 0, 5)}) {
        const auto back = unarchived<ZOLTFretIndicator>(archived(indicator));
        ASSERT_TRUE(back) << indicator.description();
        EXPECT_EQ(*back, indicator) << indicator.description();
    }
}

TEST(GuitarArchives, IndicatorKeyForms) {
    // The muted and barre classes are reached through an instance, whose classForCoder names the
    // class it is archived as. The fret and string numbers given here do not matter.
    const auto& muted = ZOLTFretIndicator::indicatorOnString(0).classForCoder();
    const auto& barre = ZOLTFretIndicator::barreForFret(0, 0, 0).classForCoder();
    const auto& plain = ZOLTFretIndicator::archiveClass();
    struct Case {
        IndicatorFields fields;
        ZOLTFretIndicator expected;
    };
    auto mutedAt3 = ZOLTFretIndicator::indicatorOnString(3);
    // A low byte of 255 stands for fret -1. Under the plain class, the expected value is therefore
    // an ordinary indicator at fret -1.
    auto plainMuted = ZOLTFretIndicator::indicatorAtFret(-1, 3);
    auto emptyBarre = ZOLTFretIndicator::barreForFret(0, 0, 0);
    // In the packed numbers the low byte is the fret and the next one the string: 0x0201 is fret 1
    // on string 2. The "barre" key adds the end string as a third byte, so 0x050300 is fret 0 on
    // strings 3 to 5.
    const std::vector<Case> cases = {
        // The packed form: low byte 255, second byte 3.
        {{&muted, {{"indicator", 0x03FF}}}, mutedAt3},
        {{&plain, {{"indicator", 0x03FF}}}, plainMuted},
        // The older form.
        {{&plain, {{"fret", 2}, {"string", 4}}}, ZOLTFretIndicator::indicatorAtFret(2, 4)},
        // A barre with "endstring" takes fret and string from the plain keys.
        {{&barre, {{"fret", 1}, {"string", 2}, {"endstring", 5}}}, ZOLTFretIndicator::barreForFret(1, 2, 5)},
        {{&barre, {{"indicator", 0x0201}, {"endstring", 4}}}, ZOLTFretIndicator::barreForFret(1, 2, 4)},
        {{&barre, {{"barre", 0x050300}}}, ZOLTFretIndicator::barreForFret(0, 3, 5)},
        // Nothing known: fret 0, string 0.
        {{&barre, {}}, emptyBarre},
        {{&plain, {}}, ZOLTFretIndicator::indicatorAtFret(0, 0)},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeFields(c.fields);
        ASSERT_TRUE(decoded) << c.expected.description();
        EXPECT_EQ(*decoded, c.expected) << c.expected.description();
    }
}

// The three shapes are an open chord with one muted string, a barre chord and a shape in which
// every string is muted. Badness is compared separately, so the test does not rely on shape
// equality covering it.
TEST(GuitarArchives, ShapesRoundTripWithTheirBadness) {
    for (const char* text : {"x,3,2,0,1,0", "3,5,5,4,3,3", "x,x,x,x,x,x"}) {
        const auto shape = ZOLTChordShape::shapeForFretNumberString(text);
        const auto back = unarchived<ZOLTChordShape>(archived(shape));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, shape) << text;
        EXPECT_EQ(back->badness(), shape.badness()) << text;
    }
    // The expected text is the class name followed by its keys in alphabetical order. Renaming a
    // key in the encoder breaks this check even when the round trip still works.
    EXPECT_EQ(describedByPlistlib(archived(ZOLTChordShape::shapeForFretNumberString("3,5,5,4,3,3"))),
              "ZOLTChordShape badness,basefret,basestring,indicators,reach");
}

TEST(GuitarArchives, TuningsAndDescriptions) {
    // A reversed order is a valid permutation and differs from having none, so losing it would
    // show.
    const auto tuning = flatTuning(ZStringedInstrumentTuning::StringOrder{5, 4, 3, 2, 1, 0});
    const auto data = archived(tuning);
    const auto first = unarchived<ZStringedInstrumentTuning>(data);
    const auto second = unarchived<ZStringedInstrumentTuning>(data);
    // Stops the test here if either decoding failed, because the lines below dereference both.
    ASSERT_TRUE(first && second);
    // The two decoded copies are compared with each other, as neither equals the source tuning.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->stringPitches(), tuning.stringPitches());
    EXPECT_EQ(first->capo(), 2);
    EXPECT_EQ(first->fretCount(), 21);
    EXPECT_EQ(first->name(), "Half Step Down");
    EXPECT_EQ(first->stringOrderTransform(), tuning.stringOrderTransform());
    // Pitches keep only their numbers: the decoded tuning is spelled with sharps.
    EXPECT_EQ(first->asciiNoteString(), "d+g+c+f+a+d+");
    // The pitches, texts, numbers and order all match; the spelling alone makes the tunings
    // differ. The source reads "e-a-d-g-b-e-" where the decoded one reads "d+g+c+f+a+d+".
    EXPECT_NE(*first, tuning);

    const ZStringedInstrumentDescription guitar(flatTuning(), "Guitar");
    const auto description = unarchived<ZStringedInstrumentDescription>(archived(guitar));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->instrumentName(), "Guitar");
    // No order was written, and none must come back, not an empty list.
    EXPECT_FALSE(description->tuning().stringOrderTransform());

    EXPECT_EQ(describedByPlistlib(archived(tuning)),
              "ZStringedInstrumentTuning capo,fretCount,name,noteString,stringOrderTransform,stringPitches");
    EXPECT_EQ(describedByPlistlib(archived(guitar)), "ZStringedInstrumentDescription instrumentName,tuning");
}

TEST(GuitarArchives, TuningsNeedTheirKeysAndAStringOrderThatFits) {
    const std::vector<ZPitch> pitches{ZPitch(64), ZPitch(59)};
    // Only the two required keys: capo 0, empty texts.
    const auto minimal = unarchived<ZStringedInstrumentTuning>(archived(TuningFields{22, pitches, std::nullopt}));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->capo(), 0);
    EXPECT_EQ(minimal->name(), "");
    // From here on, one thing is wrong at a time: no fret count, no pitches, then a fret count of
    // 300, which does not fit a byte and is refused, not cut. Next comes an order naming string 7
    // when there are only strings 0 and 1.
    EXPECT_FALSE(unarchived<ZStringedInstrumentTuning>(archived(TuningFields{std::nullopt, pitches, std::nullopt})));
    EXPECT_FALSE(unarchived<ZStringedInstrumentTuning>(archived(TuningFields{22, std::nullopt, std::nullopt})));
    EXPECT_FALSE(unarchived<ZStringedInstrumentTuning>(archived(TuningFields{300, pitches, std::nullopt})));
    EXPECT_FALSE(
        unarchived<ZStringedInstrumentTuning>(archived(TuningFields{22, pitches, std::vector<std::int64_t>{0, 7}})));
    // The same two strings with a proper swap decode, so the refusal above is due to the index and
    // not to having an order.
    EXPECT_TRUE(
        unarchived<ZStringedInstrumentTuning>(archived(TuningFields{22, pitches, std::vector<std::int64_t>{1, 0}})));
}

TEST(GuitarArchives, ShapeCacheKeepsItsEntries) {
    auto cache = std::make_shared<ZOLTChordShapeCache>();
    // Starts from an empty cache, so the entries compared below come from addShapes alone.
    cache->clearCache();
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    const auto chord = *ZChord::chordWithString("C");
    cache->addShapes({ZOLTChordShape::shapeForFretNumberString("x,3,2,0,1,0"),
                      ZOLTChordShape::shapeForFretNumberString("8,10,10,9,8,8")},
                     chord, tuning);
    const auto data = archived(cache);
    const auto back = unarchived<std::shared_ptr<ZOLTChordShapeCache>>(data);
    // Two things can be missing: the decoded value, or the cache behind the shared pointer. Both
    // are checked before the pointer is followed.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->entries(), cache->entries());
    EXPECT_EQ(describedByPlistlib(data), "ZOLTChordShapeCache cache");
}

TEST(InstrumentDictionary, BuildsADescription) {
    using Dictionary = PropertyList::Dictionary;
    using Array = PropertyList::Array;
    // Makes one entry of "notes" from any text and octave, including ones that name no pitch.
    const auto note = [](const char* name, std::int64_t octave) {
        return PropertyList(Dictionary{{"note", PropertyList(name)}, {"octave", PropertyList(octave)}});
    };
    auto tuning = Dictionary{{"name", PropertyList("Drop D")},
                             {"noteString", PropertyList("DADGBE")},
                             {"notes", PropertyList(Array{note("E", 4), note("B", 3), note("G", 3), note("D", 3),
                                                          note("A", 2), note("D", 2)})}};
    // The numbers exercise the conversions: 256 + 24 = 280 keeps only its low byte, 24, and the
    // real number 2.0 is read as the integer 2.
    Dictionary dictionary{{"name", PropertyList("Guitar")},
                          {"frets", PropertyList(std::int64_t(256 + 24))},
                          {"capo", PropertyList(2.0)},
                          {"tuning", PropertyList(tuning)}};
    const auto description = ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(dictionary);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->instrumentName(), "Guitar");
    EXPECT_EQ(description->tuning().fretCount(), 24);  // the low byte
    EXPECT_EQ(description->tuning().capo(), 2);
    EXPECT_EQ(description->tuning().name(), "Drop D");
    EXPECT_EQ(description->tuning().asciiNoteString(), "dadgbe");

    // Bad strings are refused, not guessed.
    for (const auto& bad : {note("H", 3), note("E", -2), note("E", 40)}) {
        // Works on a copy, so each round damages a sound tuning. "H" names no note here, E at
        // octave -2 would be MIDI -8, and E at octave 40 would be MIDI 496, both outside 0 to 127.
        auto damaged = tuning;
        // The first entry is good, so the refusal must come from the second; one bad string is
        // enough.
        damaged["notes"] = PropertyList(Array{note("E", 4), bad});
        dictionary["tuning"] = PropertyList(damaged);
        EXPECT_FALSE(ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(dictionary));
    }
    // Two entries cannot order six strings, so this fails on its length before the repeated 0 is
    // looked at.
    tuning["stringOrderTransform"] = PropertyList(Array{PropertyList(0), PropertyList(0)});
    dictionary["tuning"] = PropertyList(tuning);
    EXPECT_FALSE(ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(dictionary));

    // A string without an octave is read at octave 0, as any missing number is.
    auto withoutOctave = tuning;
    // The copy still carries the order {0, 0}, which would be refused for its repeat even with two
    // strings and hide what is tested here.
    withoutOctave.erase("stringOrderTransform");
    withoutOctave["notes"] = PropertyList(Array{note("E", 4), PropertyList(Dictionary{{"note", PropertyList("E")}})});
    dictionary["tuning"] = PropertyList(withoutOctave);
    const auto lowE = ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(dictionary);
    ASSERT_TRUE(lowE);
    ASSERT_EQ(lowE->tuning().stringCount(), 2);
    // E4 is MIDI 64, and four octaves lower is 64 - 48 = 16.
    EXPECT_EQ(lowE->tuning().stringPitches()[1].midiNote(), 16);  // E0

    // Without a tuning: no strings.
    const auto bare = ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(Dictionary{});
    // An empty dictionary is not an error: it gives a description with an empty name and a tuning
    // without strings.
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->tuning().stringCount(), 0);
}
