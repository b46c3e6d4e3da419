/*
 * Pins down how timeline entries and section colours are archived, compared, copied, edited and
 * described. The archive tests work in both directions: hand-written field sets are decoded to
 * show which gaps a class accepts, and real entries are encoded and read back, once by the
 * unarchiver and once by Python's plistlib. The remaining tests use entries in memory. Class
 * names, keys and description texts are compared literally, so changing one of them in the entry
 * classes fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TeskFoundation/TeskSectionEntry.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "TestHelpers.h"
#include "TestSupport/ArchiveReadBack.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

using Platform::KeyedArchiver;
using TeskTest::archive;
using TeskTest::chord;
using TeskTest::decodeEntry;
using TeskTest::RawObject;

namespace {

// Writes the two fields that belong to every entry, or leaves one out for the cases about a
// missing base field. The beat case expects exactly these values, 7 and 1200, back.
void writeBase(KeyedArchiver& coder, bool eventId = true, bool location = true) {
    if (eventId) coder.encodeObject(std::uint64_t(7), "eventId");
    if (location) coder.encodeObject(std::int64_t(1200), "location");
}

struct DecodeCase {
    const char* name;
    // Held by reference and compared by address after decoding, so the entry must report this very
    // class object and not just one of the same name.
    const Platform::ArchiveClass& cls;
    // Writes the fields one by one, so a case can leave out a key or store a value in a type of
    // its choice.
    std::function<void(KeyedArchiver&)> write;
    // Null: the entry must not decode.
    std::function<void(const TeskUserEntry&)> check;
};

}  // namespace

TEST(EntryArchives, DecodeRulesPerClass) {
    // Two outcomes are possible. Without an identifier, a location, a chord, a tonic, or either
    // half of a standard pitch, the entry is refused. A missing downbeat, name, length, note
    // pitch, tempo, meter or colour is accepted and reads back as false, none, 0 or 4/4.
    const std::vector<DecodeCase> cases = {
        {"no location", TeskBeatEntry::archiveClass(), [](auto& c) { writeBase(c, true, false); }, nullptr},
        {"no eventId", TeskBeatEntry::archiveClass(), [](auto& c) { writeBase(c, false, true); }, nullptr},
        {"beat without downbeat", TeskBeatEntry::archiveClass(), [](auto& c) { writeBase(c); },
         [](const TeskUserEntry& e) {
             // A cast to a reference throws std::bad_cast for the wrong class, so the checks
             // cannot run on another type.
             auto& beat = dynamic_cast<const TeskBeatEntry&>(e);
             EXPECT_FALSE(beat.isDownbeat());
             EXPECT_EQ(beat.eventId(), 7u);
             EXPECT_EQ(beat.location(), 1200);
         }},
        {"chord without chord", TeskChordEntry::archiveClass(), [](auto& c) { writeBase(c); }, nullptr},
        {"chord with null chord", TeskChordEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             // Here the key exists but holds no chord, which has to be refused just like a missing
             // key.
             c.encodeObject(std::optional<ZChord>(), "chord");
         },
         nullptr},
        {"key without tonic", TeskKeyEntry::archiveClass(), [](auto& c) { writeBase(c); }, nullptr},
        {"marker without name", TeskMarkerEntry::archiveClass(), [](auto& c) { writeBase(c); },
         [](const TeskUserEntry& e) { EXPECT_FALSE(dynamic_cast<const TeskMarkerEntry&>(e).name()); }},
        {"note without length and pitch", TeskNoteEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             c.encodeObject(std::uint8_t(3), "channel");
         },
         [](const TeskUserEntry& e) {
             auto& note = dynamic_cast<const TeskNoteEntry&>(e);
             EXPECT_EQ(note.length(), 0);
             // A note may have no pitch, whereas a standard pitch entry without one is refused.
             EXPECT_FALSE(note.pitch());
             EXPECT_EQ(note.channel(), 3);
             EXPECT_EQ(note.fretSelection(), 0);
         }},
        {"verse without name", TeskVerseRegionEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             c.encodeObject(std::uint64_t(500), "length");
         },
         [](const TeskUserEntry& e) {
             auto& region = dynamic_cast<const TeskVerseRegionEntry&>(e);
             // A verse region made in code is named "Verse", but decoding does not fill that
             // default in: a missing name stays missing.
             EXPECT_FALSE(region.name());
             EXPECT_EQ(region.length(), 500);
         }},
        {"region with a negative length written unsigned", TeskRegionEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             // As an unsigned number, -5 is 18446744073709551611. Reading it back as a signed
             // length has to give the same 64 bits, and so -5 again.
             c.encodeObject(static_cast<std::uint64_t>(std::int64_t(-5)), "length");
         },
         [](const TeskUserEntry& e) { EXPECT_EQ(dynamic_cast<const TeskRegionEntry&>(e).length(), -5); }},
        {"standard pitch without frequency", TeskStandardPitchEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             // A new entry starts with 440 Hz, yet decoding must not complete a half-written entry
             // with that default.
             c.encodeObject(ZPitch(69), "pitch");
         },
         nullptr},
        {"standard pitch without pitch", TeskStandardPitchEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             c.encodeObject(442.0, "frequency");
         },
         nullptr},
        {"tempo without tempo", TeskTempoEntry::archiveClass(), [](auto& c) { writeBase(c); },
         [](const TeskUserEntry& e) { EXPECT_EQ(dynamic_cast<const TeskTempoEntry&>(e).tempo(), 0.0f); }},
        {"time signature without numbers", TeskTimeSignatureEntry::archiveClass(), [](auto& c) { writeBase(c); },
         [](const TeskUserEntry& e) {
             auto& signature = dynamic_cast<const TeskTimeSignatureEntry&>(e);
             EXPECT_EQ(signature.numerator(), 4);
             EXPECT_EQ(signature.denominator(), 4);
         }},
        {"time signature with a numerator past a byte", TeskTimeSignatureEntry::archiveClass(),
         [](auto& c) {
             writeBase(c);
             // Cut down to a byte, 300 would become 44 and pass for a real numerator, so the value
             // has to be refused rather than wrapped.
             c.encodeObject(std::int64_t(300), "numerator");
         },
         nullptr},
        {"section without colour", TeskSectionEntry::archiveClass(), [](auto& c) { writeBase(c); },
         [](const TeskUserEntry& e) {
             auto& section = dynamic_cast<const TeskSectionEntry&>(e);
             // The text stays absent while the colour falls back to "other", so a reader can still
             // tell that no colour was stored.
             EXPECT_FALSE(section.colorString());
             EXPECT_EQ(section.sectionColor(), TeskSectionColor::named("other"));
         }},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure in this pass of the loop, including those inside the
        // check functions.
        SCOPED_TRACE(c.name);
        // RawObject archives itself under the case's class but writes the case's fields, so the
        // decoder handles it as an entry of that class.
        auto entry = decodeEntry(archive(std::shared_ptr<RawObject>(std::make_shared<RawObject>(c.cls, c.write))));
        if (!c.check) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        // Stops the test before the null pointer is dereferenced below.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(&entry->classForCoder(), &c.cls);
        c.check(*entry);
    }
}

TEST(EntryArchives, EveryClassRoundTripsWithItsFields) {
    // Attributes get values that differ from the defaults, such as 431.5 Hz instead of 440, 6/8
    // instead of 4/4 and fret selection 2 instead of 0. A field lost on the way would otherwise
    // read back as its default and go unnoticed.
    auto beat = std::make_shared<TeskBeatEntry>(1);
    beat->setDownbeat(true);
    auto chordEntry = std::make_shared<TeskChordEntry>(2);
    chordEntry->setChord(chord("C#m7/E"));
    auto key = std::make_shared<TeskKeyEntry>(3);
    key->setTonicChord(chord("Ebm"));
    auto marker = std::make_shared<TeskMarkerEntry>(4);
    marker->setName("Solo");
    auto note = std::make_shared<TeskNoteEntry>(5);
    note->setPitch(ZPitch(64));
    note->setLength(22050);
    note->setFretSelection(2);
    note->setChannel(9);
    auto chorus = std::make_shared<TeskChorusRegionEntry>(6);
    // A region with a negative length is not valid, but it must survive archiving unchanged.
    chorus->setRange({1000, -20});
    auto standard = std::make_shared<TeskStandardPitchEntry>(7);
    standard->setFrequency(431.5);
    auto tempo = std::make_shared<TeskTempoEntry>(8);
    tempo->setTempo(97.25f);
    auto signature = std::make_shared<TeskTimeSignatureEntry>(9);
    signature->setNumerator(6);
    signature->setDenominator(8);
    auto section = std::make_shared<TeskMutableSectionEntry>(10);
    section->setName("Intro");
    section->setSectionColor(TeskSectionColor::rgba(1, 0.5f, 0, 1));
    // The chord, the note and the chorus are picked out again by their positions 1, 4 and 5 below,
    // so new entries belong at the end.
    const std::vector<std::shared_ptr<TeskUserEntry>> entries = {beat, chordEntry, key, marker, note, chorus,
                                                                 standard, tempo, signature, section,
                                                                 std::make_shared<TeskBoundsEntry>(11)};
    // Gives the locations -3, 997, 1997 and so on: all different, with the first negative so that
    // a lost sign would show.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i]->setLocation(std::int64_t(i) * 1000 - 3);

    // The vector is requested with the base class as its element type. The concrete class has to
    // come from the archive, which the className comparison confirms.
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::vector<std::shared_ptr<TeskUserEntry>>>(
        archive(entries));
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    // The loop and the casts below index both vectors, so a difference in size must end the test
    // here.
    ASSERT_EQ(decoded->size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Same class, identifier and the whole description (which shows every field
        // that the classes print).
        EXPECT_EQ((*decoded)[i]->className(), entries[i]->className());
        EXPECT_EQ((*decoded)[i]->description(), entries[i]->description());
        EXPECT_EQ((*decoded)[i]->location(), entries[i]->location());
    }
    // These fields are read directly, because the description covers only what a class chooses to
    // print.
    auto noteBack = std::dynamic_pointer_cast<TeskNoteEntry>((*decoded)[4]);
    EXPECT_EQ(noteBack->fretSelection(), 2);
    EXPECT_EQ(noteBack->channel(), 9);
    EXPECT_EQ(std::dynamic_pointer_cast<TeskChorusRegionEntry>((*decoded)[5])->length(), -20);
    EXPECT_EQ(std::dynamic_pointer_cast<TeskChordEntry>((*decoded)[1])->chord(), chord("C#m7/E"));
}

TEST(EntryArchives, PlistlibSeesClassNamesAndKeys) {
    struct Case {
        std::shared_ptr<TeskUserEntry> entry;
        // The class name, then the entry's keys in alphabetical order. Both are part of the stored
        // format: renaming one would make archives written earlier unreadable to code that looks
        // for the new name.
        const char* expected;
    };
    auto chordEntry = std::make_shared<TeskChordEntry>(1);
    chordEntry->setChord(chord("G"));
    // The note is not given a pitch, and its "pitch" key is expected all the same, so the list of
    // keys does not depend on which attributes were set. Compare the decoding cases, where a
    // missing pitch key is accepted too.
    const std::vector<Case> cases = {
        {std::make_shared<TeskBeatEntry>(1), "TeskBeatEntry downbeat,eventId,location"},
        {chordEntry, "TeskChordEntry chord,eventId,location"},
        {std::make_shared<TeskNoteEntry>(1), "TeskNoteEntry channel,eventId,fretSelection,length,location,pitch"},
        {std::make_shared<TeskBridgeRegionEntry>(1), "TeskBridgeRegionEntry eventId,length,location,name"},
        {std::make_shared<TeskStandardPitchEntry>(1), "TeskStandardPitchEntry eventId,frequency,location,pitch"},
        {std::make_shared<TeskTimeSignatureEntry>(1), "TeskTimeSignatureEntry denominator,eventId,location,numerator"},
        {std::make_shared<TeskSectionEntry>(1), "TeskSectionEntry colorString,eventId,location,name"},
    };
    for (const auto& c : cases) EXPECT_EQ(TestSupport::describedByPlistlib(archive(c.entry)), c.expected);
}

TEST(Entries, IdentityIsTheIdentifierAcrossClasses) {
    auto chordEntry = std::make_shared<TeskChordEntry>(42);
    auto beat = std::make_shared<TeskBeatEntry>(42);
    // With a different location as well as a different class, only the identifier 42 is left to
    // make the two entries equal.
    beat->setLocation(99);
    EXPECT_TRUE(chordEntry->isEqual(*beat));
    EXPECT_TRUE(TeskUserEntryEqual()(chordEntry, beat));
    // Entries that compare equal must also hash alike, or an unordered container using these two
    // functors could hold identifier 42 twice.
    EXPECT_EQ(TeskUserEntryHash()(chordEntry), TeskUserEntryHash()(beat));
    EXPECT_FALSE(chordEntry->isEqual(TeskBeatEntry(43)));
}

TEST(Entries, DefaultsAndRegionNames) {
    TeskStandardPitchEntry standard(0);
    // MIDI note 69 is A4, the usual reference for 440 Hz.
    EXPECT_EQ(standard.pitch().midiNote(), 69);
    EXPECT_EQ(standard.frequency(), 440.0);
    TeskTimeSignatureEntry signature(0);
    EXPECT_EQ(signature.numerator(), 4);
    EXPECT_EQ(signature.denominator(), 4);
    EXPECT_EQ(TeskVerseRegionEntry(0).name(), "Verse");
    EXPECT_EQ(TeskChorusRegionEntry(0).name(), "Chorus");
    EXPECT_EQ(TeskBridgeRegionEntry(0).name(), "Bridge");
    EXPECT_EQ(TeskMarkerRegionEntry(0).name(), "Region");
    // Only the specialised regions bring a name along; the plain region starts without one.
    EXPECT_FALSE(TeskRegionEntry(0).name());
    // A new entry of the same class carries the class defaults, not the attributes.
    TeskVerseRegionEntry verse(3);
    verse.setName("Second verse");
    auto fresh = verse.newEntryOfSameClass(4);
    EXPECT_EQ(fresh->className(), "TeskVerseRegionEntry");
    EXPECT_EQ(dynamic_cast<TeskRegionEntry&>(*fresh).name(), "Verse");
}

TEST(Entries, CopyAttributesLeavesTheIdentifierAndTheSource) {
    TeskTimeSignatureEntry source(1);
    source.setNumerator(3);
    source.setLocation(50);
    TeskTimeSignatureEntry target(2);
    // Copies from the source into the argument. The numerator belongs to the subclass and the
    // location to the base class, and both must arrive, while the target keeps its own identifier
    // 2.
    source.copyAttributesToEntry(target);
    EXPECT_EQ(target.eventId(), 2u);
    EXPECT_EQ(target.numerator(), 3);
    EXPECT_EQ(target.location(), 50);
    EXPECT_EQ(source.numerator(), 3);

    TeskTempoEntry tempo(1);
    tempo.setTempo(133.5f);
    TeskTempoEntry tempoTarget(2);
    tempo.copyAttributesToEntry(tempoTarget);
    EXPECT_EQ(tempoTarget.tempo(), 133.5f);
}

TEST(Entries, RegionValidityAndContainment) {
    struct Case {
        std::int64_t location, length, frame;
        bool valid, contains;
    };
    // A region is half open: 100 with length 10 covers frames 100 to 109, and 110 is outside. A
    // length of zero or less makes it invalid and empty, so -5 from 100 does not contain 98. Since
    // the end is exclusive, INT64_MAX − 1 is the last frame that a saturated region can contain.
    const std::vector<Case> cases = {
        {100, 10, 100, true, true},
        {100, 10, 109, true, true},
        {100, 10, 110, true, false},
        {100, 10, 99, true, false},
        {100, 0, 100, false, false},
        {100, -5, 98, false, false},
        // The end saturates instead of wrapping.
        {INT64_MAX - 5, 100, INT64_MAX - 1, true, true},
    };
    for (const auto& c : cases) {
        TeskRegionEntry region(0);
        region.setRange({c.location, c.length});
        EXPECT_EQ(region.isValid(), c.valid) << c.location << "+" << c.length;
        EXPECT_EQ(region.containsLocation(c.frame), c.contains) << c.location << "+" << c.length << " @" << c.frame;
    }
}

TEST(Entries, FretSelectionStepsThroughPlayablePositions) {
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    // E4 is playable on five strings of a standard guitar (open E4 down to the
    // A string at fret 19), G1 on none.
    const ZPitch playableFive(64);
    // Counted from the tuning instead of being written as 5, so the wrap-around cases below follow
    // the tuning data. A negative fret marks a string that cannot play the pitch.
    int playable = 0;
    for (auto fret : possibleFretsWithTuning(playableFive, tuning)) playable += fret >= 0;
    struct Case {
        int start;
        bool increase;
        int expected;
    };
    // The selection is an index into the playable positions, not a fret or a string. With five
    // positions, stepping up from 4 wraps to 0 and stepping down from 0 wraps to 4.
    const std::vector<Case> cases = {
        {0, true, 1}, {playable - 1, true, 0}, {0, false, playable - 1}, {2, false, 1},
    };
    for (const auto& c : cases) {
        TeskNoteEntry note(0);
        note.setPitch(playableFive);
        note.setFretSelection(std::uint8_t(c.start));
        if (c.increase) note.increaseFretSelectionWithTuning(tuning);
        else note.decreaseFretSelectionWithTuning(tuning);
        EXPECT_EQ(note.fretSelection(), c.expected) << c.start << (c.increase ? " up" : " down");
    }
    TeskNoteEntry unplayable(0);
    unplayable.setPitch(ZPitch(31));
    // With no playable position there is nothing to step through, and wrapping by a count of zero
    // would be a division by zero. The selection has to stay at 1.
    unplayable.setFretSelection(1);
    unplayable.increaseFretSelectionWithTuning(tuning);
    unplayable.decreaseFretSelectionWithTuning(tuning);
    EXPECT_EQ(unplayable.fretSelection(), 1);
    TeskNoteEntry noPitch(0);
    // Without a pitch there are no positions to look up either, so this call must change nothing.
    noPitch.increaseFretSelectionWithTuning(tuning);
    EXPECT_EQ(noPitch.fretSelection(), 0);
}

TEST(Entries, Descriptions) {
    TeskBeatEntry beat(3);
    beat.setLocation(100);
    beat.setDownbeat(true);
    // An entry without a length leaves the second place in the braces empty. A region puts its
    // length there, so the 20 in {10,20} below is not the end frame, which would be 30.
    EXPECT_EQ(beat.description(), "<TeskBeatEntry: EventID: 3, {100,} isDownbeat>");
    TeskRegionEntry region(4);
    region.setRange({10, 20});
    EXPECT_EQ(region.description(), "<TeskRegionEntry: >: EventID: 4, {10,20}");
    TeskTimeSignatureEntry signature(5);
    EXPECT_EQ(signature.description(), "<TeskTimeSignatureEntry: EventID: 5, {0,} time signature=4/4>");
    TeskStandardPitchEntry standard(6);
    EXPECT_EQ(standard.description(), "Standard Pitch EventID: 6, {0,}, A4@440.000Hz");
}

TEST(SectionColors, ParsingAndWriting) {
    struct Case {
        const char* text;
        std::optional<TeskSectionColor> expected;
    };
    // An rgba value needs eight characters, with hex digits in either case. In "FF80ZZFF" only
    // FF80 is scanned, which reads as 0000FF80: red and green 0, blue FF, alpha 80. A text with Z
    // in front yields no digits and is refused. A name is everything after the first separating
    // colon, so "a:b" stays whole, and colons before the keyword are skipped.
    const std::vector<Case> cases = {
        {"rgba:FF8000FF", TeskSectionColor::rgba(1.0f, 128.0f / 255.0f, 0.0f, 1.0f)},
        {"rgba:ff8000ff", TeskSectionColor::rgba(1.0f, 128.0f / 255.0f, 0.0f, 1.0f)},
        {"rgba:FF8000", std::nullopt},
        {"rgba:FF80ZZFF", TeskSectionColor::rgba(0, 0, 0xFF / 255.0f, 0x80 / 255.0f)},  // scanning stops at Z
        {"rgba:ZZ8000FF", std::nullopt},
        {"named:", std::nullopt},
        {"named:chorus", TeskSectionColor::named("chorus")},
        {"named:a:b", TeskSectionColor::named("a:b")},
        {"::named:verse", TeskSectionColor::named("verse")},
        {"", std::nullopt},
        {":::", std::nullopt},
        {"hsv:000000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TeskSectionColor::initWithRawValue(c.text), c.expected) << c.text;

    // 0.5 × 255 is 127.5, which is rounded up to 128 and written as 80.
    EXPECT_EQ(TeskSectionColor::rgba(1, 0.5f, 0, 1).rawValue(), "rgba:FF8000FF");
    EXPECT_EQ(TeskSectionColor::named("bridge").rawValue(), "named:bridge");
    TeskMutableSectionEntry section(1);
    section.setColorString("rgba:FF8000");
    // Six digits do not parse, so the getter answers with the fallback colour instead of failing.
    EXPECT_EQ(section.sectionColor(), TeskSectionColor::named("other"));
    section.setSectionColor(TeskSectionColor::named("verse"));
    EXPECT_EQ(section.colorString(), "named:verse");
    // A mutable copy keeps the identifier and thus equals the original, unlike an entry from
    // newEntryOfSameClass, which is given a new one.
    auto twin = section.mutableCopy();
    EXPECT_EQ(twin->eventId(), section.eventId());
    EXPECT_EQ(twin->colorString(), section.colorString());
}
