/*
 * Tests how the storages are written to keyed archives and read back. A storage is archived to
 * bytes and then either decoded again and compared, or handed to a Python script that describes
 * the property list, so the layout is checked apart from the decoder. Other tests start from bytes
 * the storages did not write: a fixture made by a second script, and hand-built objects with keys
 * missing, of the wrong type or out of step. Temporary files carry the bytes to and from Python
 * and are removed once they have been read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TestHelpers.h"

using namespace TeskTest;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

namespace {

// Turns a decoding error into null, so a test can expect failure as plainly as success. Callers
// have to check for null before they use the result.
std::shared_ptr<TeskNoteEntryStorage> decodeStorage(const std::vector<std::uint8_t>& data) {
    auto storage = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>(data);
    return storage.ok() ? *storage : nullptr;
}

// The process id keeps test programs that run at the same time from sharing a file. Within one
// process the same name gives the same path, so a caller removes its file when done.
std::filesystem::path temporaryFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

std::string plistlibDescription(const std::vector<std::uint8_t>& data) {
    const auto path = temporaryFile("tesk-storage.plist");
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before Python opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::ifstream script(std::string(TESK_TEST_DATA_DIR) + "/describe_archive.py");
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function.
    std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    auto output = runPython(text, {path.string()});
    std::filesystem::remove(path);
    // A failed run gives a text that matches no expected layout, so the comparison fails and its
    // message shows the reason.
    return output.value_or("(python failed)");
}

// A storage with one entry of every kind.
std::shared_ptr<TeskNoteEntryStorage> fullStorage() {
    // One entry for each of the nine kinds, except that there are two beats, so ten entries are
    // made and the counter moves from 0 to 10. The round trip relies on no list being empty,
    // because a lost list could otherwise pass unnoticed.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto noteEntry = storage->newNoteEntry();
    noteEntry->setPitch(ZPitch(52));
    noteEntry->setLength(1000);
    storage->addNoteEntry(noteEntry);
    auto chordEntry = storage->newChordEntry();
    chordEntry->setChord(chord("F#m7"));
    chordEntry->setLocation(500);
    storage->addChordEntry(chordEntry);
    // Passed out of order on purpose of the fixture: position 1 is frame 0, which makes the
    // earlier beat the downbeat. The count is even, and no time signature is there yet, so both
    // beats stay.
    storage->addBeatEntriesFromArray(makeBeats(*storage, {200, 0}, {1}));
    storage->addTimeSignatureEntry(storage->newTimeSignatureEntry());
    auto tempo = storage->newTempoEntry();
    tempo->setTempo(120);
    storage->addTempoEntry(tempo);
    auto region = storage->newBridgeRegionEntry();
    region->setRange({100, 900});
    storage->addRegionEntry(region);
    storage->addMarkerEntry(storage->newMarkerEntry());
    storage->addStandardPitchEntry(storage->newStandardPitchEntry());
    auto key = storage->newKeyEntry();
    key->setTonicChord(chord("Bb"));
    storage->addKeyEntry(key);
    return storage;
}

}  // namespace

TEST(StorageArchives, RoundTripKeepsEveryListAndTheCounter) {
    auto storage = fullStorage();
    storage->setInstrumentDescription(
        ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(), "Tenor guitar"));
    // Archived with an instrument other than the default, since a decoder that dropped it would
    // fall back to the default and go unnoticed.
    auto decoded = decodeStorage(archive(storage));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->nextEventId(), storage->nextEventId());
    EXPECT_EQ(decoded->instrumentDescription().instrumentName(), "Tenor guitar");
    // Compares two lists entry by entry through their descriptions, as decoding makes new objects.
    // A size mismatch leaves just this lambda, which keeps the loop from indexing past the shorter
    // list while the remaining lists are still compared.
    auto same = [](const auto& a, const auto& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]->description(), b[i]->description());
    };
    same(decoded->noteEntries(), storage->noteEntries());
    same(decoded->chordEntries(), storage->chordEntries());
    same(decoded->beatEntries(), storage->beatEntries());
    same(decoded->timeSignatureEntries(), storage->timeSignatureEntries());
    same(decoded->tempoEntries(), storage->tempoEntries());
    same(decoded->regionEntries(), storage->regionEntries());
    same(decoded->markerEntries(), storage->markerEntries());
    same(decoded->standardPitchEntries(), storage->standardPitchEntries());
    same(decoded->keyEntries(), storage->keyEntries());
    // The list is typed by the base region, so the subclass has to come from the class name in the
    // archive.
    EXPECT_EQ(decoded->regionEntries()[0]->className(), "TeskBridgeRegionEntry");
}

TEST(StorageArchives, PlistlibSeesTheLayout) {
    // The first line expected gives the root class and its keys in alphabetical order. After it
    // comes one line per list, with the class and keys of its entries, and a bar between entries,
    // as for the two beats. The whole text is compared, so a renamed, added or lost key fails here
    // even if encoder and decoder agree about it.
    const std::string described = plistlibDescription(archive(fullStorage()));
    const std::string expected =
        "TeskNoteEntryStorage beatEntryArray,chordEntryArray,instrumentDescription,keyEntryArray,markerEntryArray,"
        "nextEventId,noteEntryArray,regionEntryArray,standardPitchEntryArray,tempoEntryArray,timeSignatureEntryArray\n"
        "beatEntryArray NSArray TeskBeatEntry downbeat,eventId,location|TeskBeatEntry downbeat,eventId,location\n"
        "chordEntryArray NSArray TeskChordEntry chord,eventId,location\n"
        "keyEntryArray NSArray TeskKeyEntry eventId,location,tonicChord\n"
        "markerEntryArray NSArray TeskMarkerEntry eventId,location,name\n"
        "noteEntryArray NSArray TeskNoteEntry channel,eventId,fretSelection,length,location,pitch\n"
        "regionEntryArray NSArray TeskBridgeRegionEntry eventId,length,location,name\n"
        "standardPitchEntryArray NSArray TeskStandardPitchEntry eventId,frequency,location,pitch\n"
        "tempoEntryArray NSArray TeskTempoEntry eventId,location,tempo\n"
        "timeSignatureEntryArray NSArray TeskTimeSignatureEntry denominator,eventId,location,numerator\n";
    EXPECT_EQ(described, expected);
}

TEST(StorageArchives, AnArchiveWrittenByAnotherProgramDecodes) {
    const auto path = temporaryFile("tesk-fixture.plist");
    std::ifstream script(std::string(TESK_TEST_DATA_DIR) + "/write_storage_archive.py");
    std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    // Without the script's output there is no file to read, so the test stops here.
    ASSERT_TRUE(runPython(text, {path.string()}));
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);

    auto storage = decodeStorage(data);
    ASSERT_NE(storage, nullptr);
    // Comes from the fixture's own stored counter, not from counting the entries.
    EXPECT_EQ(storage->nextEventId(), 8u);
    const auto chords = storage->chordEntries();
    ASSERT_EQ(chords.size(), 2u);
    EXPECT_EQ(*chords[0]->chord(), chord("C/E"));
    EXPECT_EQ(*chords[1]->chord(), chord("Ebm"));
    EXPECT_EQ(locations(storage->beatEntries()), (std::vector<std::int64_t>{0, 22050}));
    EXPECT_TRUE(storage->beatEntries()[0]->isDownbeat());
    const auto regions = storage->regionEntries();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0]->className(), "TeskChorusRegionEntry");
    EXPECT_EQ(regions[0]->name(), "Hook");
    // A range is a start and a length, so this region begins at frame 1000 and runs for 2000
    // frames.
    EXPECT_EQ(regions[0]->range(), (TeskFrameRange{1000, 2000}));
    EXPECT_EQ(storage->timeSignature(), (TeskTimeSignature{6, 8}));
    EXPECT_EQ(storage->standardPitchEntries().at(0)->frequency(), 442.0);
    // Missing lists stay empty; the default instrument stays.
    EXPECT_TRUE(storage->noteEntries().empty());
    EXPECT_EQ(storage->instrumentDescription(), ZStringedInstrumentDescription::stringedInstrumentDescription());
}

TEST(StorageArchives, DamageCostsOnlyWhatIsDamaged) {
    // The hand-built chords are written under the real entry class, so the decoder treats them as
    // chord entries and meets the damage inside them.
    auto chordClass = &TeskChordEntry::archiveClass();
    // The control: it holds the three keys a chord entry is archived with, and has to survive
    // beside its damaged neighbour.
    auto goodChord = std::make_shared<RawObject>(*chordClass, [](KeyedArchiver& coder) {
        coder.encodeObject(std::uint64_t(1), "eventId");
        coder.encodeObject(std::int64_t(0), "location");
        coder.encodeObject(chord("G"), "chord");
    });
    // Lacks the `chord` key. Identifier 2 must be missing from the decoded list while identifier 1
    // stays.
    auto chordWithoutChord = std::make_shared<RawObject>(*chordClass, [](KeyedArchiver& coder) {
        coder.encodeObject(std::uint64_t(2), "eventId");
        coder.encodeObject(std::int64_t(10), "location");
    });
    // A sound entry in the wrong list: it is archived among the regions, where identifier 3 has to
    // be dropped and region 4 kept.
    auto beatInRegions = std::make_shared<TeskBeatEntry>(3);
    auto region = std::make_shared<TeskRegionEntry>(4);
    region->setLength(10);
    // An intact entry that shows the rest of an archive still gets read. Its identifier 9 also
    // sets the floor for the counter in the last case, where 3 is stored and 10 is expected.
    auto marker = std::make_shared<TeskMarkerEntry>(9);

    // The writer fills the raw storage object key by key, and the check sees what came out. The
    // writers capture the entries above by reference, so they must run while this test's locals
    // are alive.
    struct Case {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        std::function<void(TeskNoteEntryStorage*)> check;  // null storage: must not decode
    };
    const std::vector<Case> cases = {
        {"no nextEventId",
         [&](KeyedArchiver& c) { c.encodeObject(std::vector{marker}, "markerEntryArray"); },
         [](TeskNoteEntryStorage* s) { EXPECT_EQ(s, nullptr); }},
        {"one chord without its chord",
         [&](KeyedArchiver& c) {
             c.encodeObject(std::uint64_t(10), "nextEventId");
             // Typed as raw objects so that both chords fit into one list; the archive shows no
             // difference from a list of real entries but the missing key.
             std::vector<std::shared_ptr<RawObject>> chords = {goodChord, chordWithoutChord};
             c.encodeObject(chords, "chordEntryArray");
             c.encodeObject(std::vector{marker}, "markerEntryArray");
         },
         [](TeskNoteEntryStorage* s) {
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(identifiers(s->chordEntries()), std::vector<std::uint64_t>{1});
             EXPECT_EQ(s->markerEntries().size(), 1u);
         }},
        {"a beat among the regions",
         [&](KeyedArchiver& c) {
             c.encodeObject(std::uint64_t(10), "nextEventId");
             // The common base type lets a beat and a region share a list that normally holds
             // regions.
             std::vector<std::shared_ptr<TeskUserEntry>> regions = {beatInRegions, region};
             c.encodeObject(regions, "regionEntryArray");
         },
         [](TeskNoteEntryStorage* s) {
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(identifiers(s->regionEntries()), std::vector<std::uint64_t>{4});
         }},
        {"a text where a list belongs, and a broken instrument",
         [&](KeyedArchiver& c) {
             c.encodeObject(std::uint64_t(10), "nextEventId");
             // Wrong types under known keys: the beats come out empty and the instrument falls
             // back to the default, while the marker written after them is still read.
             c.encodeObject(std::string("beats"), "beatEntryArray");
             c.encodeObject(std::string("guitar"), "instrumentDescription");
             c.encodeObject(std::vector{marker}, "markerEntryArray");
         },
         [](TeskNoteEntryStorage* s) {
             ASSERT_NE(s, nullptr);
             EXPECT_TRUE(s->beatEntries().empty());
             EXPECT_EQ(s->markerEntries().size(), 1u);
             EXPECT_EQ(s->instrumentDescription(), ZStringedInstrumentDescription::stringedInstrumentDescription());
         }},
        {"a counter below the stored identifiers",
         [&](KeyedArchiver& c) {
             // Issuing 3 and onwards would in time repeat the marker's 9, so decoding has to raise
             // the counter to 9 + 1 = 10.
             c.encodeObject(std::uint64_t(3), "nextEventId");
             c.encodeObject(std::vector{marker}, "markerEntryArray");
         },
         [](TeskNoteEntryStorage* s) {
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(s->nextEventId(), 10u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written under the storage's own archive class, so it is decoded by the same path as a
        // real storage.
        auto raw = std::make_shared<RawObject>(TeskNoteEntryStorage::archiveClass(), c.write);
        auto storage = decodeStorage(archive(raw));
        // The raw pointer is borrowed for the call; `storage` owns the object until the end of
        // this pass.
        c.check(storage.get());
    }
}

TEST(StorageArchives, SongStructureRoundTripsAndReadsBack) {
    auto structure = std::make_shared<TeskSongStructureStorage>();
    structure->addBoundsEntry(structure->newBoundsEntry());
    // Gives back the new section's identifier, by which the rename finds it.
    const auto id = structure->createNewSection(44100);
    ASSERT_TRUE(structure->renameSection(id, "Intro"));
    // Archived through the base pointer, which must not change the class written: the description
    // names the derived storage.
    const auto data = archive(std::shared_ptr<TeskUserEntryStorage>(structure));
    EXPECT_EQ(plistlibDescription(data),
              "TeskSongStructureStorage boundsEntryArray,nextEventId,sectionEntryArray\n"
              "boundsEntryArray NSArray TeskBoundsEntry eventId,location\n"
              "sectionEntryArray NSArray TeskMutableSectionEntry colorString,eventId,location,name\n");
    // Decoded without the helper above, which is bound to the note storage; this also keeps the
    // error for the failure message.
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskSongStructureStorage>>(data);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    const auto sections = (*decoded)->sectionEntries();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0]->name(), "Intro");
    EXPECT_EQ(sections[0]->location(), 44100);
    EXPECT_EQ(sections[0]->className(), "TeskMutableSectionEntry");
    // Both the bounds entry and the section took identifiers, so a counter lost on the way would
    // make later entries collide with them.
    EXPECT_EQ((*decoded)->nextEventId(), structure->nextEventId());
    EXPECT_EQ((*decoded)->boundsEntries().size(), 1u);
}
