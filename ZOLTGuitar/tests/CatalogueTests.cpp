/*
 * Follows a catalogue from property list text to usable tunings. The helpers nest XML strings into
 * a complete catalogue, loadText passes it through a temporary file to NoteEntrySettings::load,
 * and the resulting descriptors go to the bridging functions, which build tunings and pitches or
 * refuse. The later tests read the files in the source and resource directories instead, and
 * compare the catalogue, the shape caches and the generator with one another. Changing one of
 * those resources can therefore fail a test although no code has changed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Platform/Bundle.h"
#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

namespace fs = std::filesystem;

namespace {

fs::path shippedCatalogue() {
    return fs::path(TESK_SOURCE_DIR) / "ZOLTGuitar/Resources/Instruments.plist";
}

// Writes a catalogue text to a file of its own and loads it.
Platform::Result<NoteEntrySettings> loadText(const std::string& text) {
    // The process id keeps test processes that run side by side off each other's file. Within one
    // process the name repeats, so two calls must not overlap.
    const auto path = fs::temp_directory_path() / ("zoltguitar-catalogue-" + std::to_string(::getpid()) + ".plist");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(path) << text;
    auto settings = NoteEntrySettings::load(path);
    fs::remove(path);
    return settings;
}

std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

// The notes run from string 0, the highest, down to E2, while noteString is written the other way
// round. No string order is given, so the loaded tuning has no stringOrderTransform.
const std::string kTuning =
    R"(<dict><key>name</key><string>Standard</string><key>noteString</key><string>EADGBE</string>
<key>notes</key><array>
<dict><key>note</key><string>E</string><key>octave</key><integer>4</integer></dict>
<dict><key>note</key><string>B</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>G</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>D</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>A</string><key>octave</key><integer>2</integer></dict>
<dict><key>note</key><string>E</string><key>octave</key><integer>2</integer></dict>
</array></dict>)";

// frets is a whole XML element and not a number, so that a caller can pass one of the wrong type.
// Without withCapo the key is left out entirely, which is different from an empty array.
std::string instrument(const std::string& frets, bool withCapo = true) {
    return "<dict><key>name</key><string>Guitar</string><key>frets</key>" + frets +
           (withCapo ? "<key>capo</key><array><string>None</string></array>" : "") + "<key>tunings</key><array>" +
           kTuning + "</array></dict>";
}

std::string catalogue(const std::string& instruments) {
    return plist("<dict><key>tablature</key><dict><key>instruments</key><array>" + instruments +
                 "</array></dict></dict>");
}

}  // namespace

TEST(InstrumentCatalogue, LoadsAndBridges) {
    const auto settings = loadText(catalogue(instrument("<integer>22</integer>")));
    ASSERT_TRUE(settings) << settings.error().debugDescription();
    ASSERT_EQ(settings->tablature.instruments.size(), 1u);
    const auto& guitar = settings->tablature.instruments[0];
    EXPECT_EQ(guitar.name, "Guitar");
    EXPECT_EQ(guitar.frets, 22);
    EXPECT_EQ(guitar.capos, std::vector<std::string>{"None"});
    ASSERT_EQ(guitar.tunings.size(), 1u);
    EXPECT_FALSE(guitar.tunings[0].stringOrderTransform);
    EXPECT_EQ(guitar.tunings[0].notes[1], PitchDescriptor("B", 3));

    // The capo of 2 is carried in the tuning but not added to its pitches: string 0 stays at 64,
    // which is E4, and does not become 66.
    const auto description = ZStringedInstrumentDescriptionWithDescriptors(guitar, guitar.tunings[0], 2);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->instrumentName(), "Guitar");
    const auto& tuning = description->tuning();
    std::vector<int> midi;
    for (const auto& pitch : tuning.stringPitches()) midi.push_back(pitch.midiNote());
    EXPECT_EQ(midi, (std::vector<int>{64, 59, 55, 50, 45, 40}));
    EXPECT_EQ(tuning.fretCount(), 22);
    EXPECT_EQ(tuning.capo(), 2);
    EXPECT_EQ(tuning.name(), "Standard");
    EXPECT_EQ(tuning.noteString(), "EADGBE");
}

TEST(InstrumentCatalogue, IdentifiersAreNewOnEveryLoad) {
    const auto first = loadText(catalogue(instrument("<integer>22</integer>")));
    const auto second = loadText(catalogue(instrument("<integer>22</integer>")));
    ASSERT_TRUE(first && second);
    // Both loads read the same text, so only an identity given at load time can make the
    // descriptors differ. It takes part in equality and in the hash, and a copy keeps it.
    EXPECT_NE(first->tablature.instruments[0], second->tablature.instruments[0]);
    EXPECT_NE(first->tablature.instruments[0].tunings[0], second->tablature.instruments[0].tunings[0]);
    EXPECT_NE(std::hash<StringedInstrumentDescriptor>()(first->tablature.instruments[0]),
              std::hash<StringedInstrumentDescriptor>()(second->tablature.instruments[0]));
    const auto copy = first->tablature.instruments[0];
    EXPECT_EQ(copy, first->tablature.instruments[0]);
}

TEST(InstrumentCatalogue, DamagedCataloguesFailToLoad) {
    // Each text breaks one thing, so a failure points at one check. The label is printed when a
    // damaged text loads after all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no tablature", plist("<dict><key>other</key><dict/></dict>")},
        {"instrument without capo", catalogue(instrument("<integer>22</integer>", false))},
        {"frets as text", catalogue(instrument("<string>22</string>"))},
        {"not a property list", "frets = 22"},
        {"instruments not an array",
         plist("<dict><key>tablature</key><dict><key>instruments</key><string/></dict></dict>")},
    };
    for (const auto& [what, text] : cases) {
        const auto settings = loadText(text);
        EXPECT_FALSE(settings) << what;
    }
    const auto missing = NoteEntrySettings::load("/nonexistent/Instruments.plist");
    EXPECT_FALSE(missing);
    // The error names the key that is missing.
    const auto noCapo = loadText(catalogue(instrument("<integer>22</integer>", false)));
    ASSERT_FALSE(noCapo);
    // The message gives the full path with the array index, so a bad entry can be found in a long
    // catalogue.
    EXPECT_NE(noCapo.error().localizedDescription.find("tablature.instruments[0].capo"), std::string::npos)
        << noCapo.error().localizedDescription;
}

TEST(InstrumentCatalogue, BridgesRefuseWhatCannotBePlayed) {
    const StringedInstrumentTuningDescriptor tuning("T", "EA", {PitchDescriptor("E", 4), PitchDescriptor("A", 3)},
                                                    std::nullopt);
    const StringedInstrumentDescriptor instrument("I", 22, {}, {tuning});
    EXPECT_TRUE(ZStringedInstrumentTuningWithDescriptors(tuning, instrument, 0));
    // 256 and -1 lie just outside what an unsigned 8-bit number holds. They must be refused,
    // because a narrowing cast would turn them into 0 and 255.
    EXPECT_FALSE(ZStringedInstrumentTuningWithDescriptors(tuning, instrument, 256));
    EXPECT_FALSE(ZStringedInstrumentTuningWithDescriptors(tuning, instrument, -1));
    // The capo of 0 was accepted above; here it is the 300 frets that do not fit in 8 bits.
    EXPECT_FALSE(ZStringedInstrumentTuningWithDescriptors(tuning, StringedInstrumentDescriptor("I", 300, {}, {}), 0));

    // An unknown letter, the Unicode flat sign and two octaves out of range. With E4 at 64, E in
    // octave -2 would be -8 and in octave 128 it would be 1552, both outside MIDI's 0 to 127. A
    // flat has to be written with the letter b, as in Db below.
    for (const auto& pitch :
         {PitchDescriptor("H", 3), PitchDescriptor("E♭", 3), PitchDescriptor("E", -2), PitchDescriptor("E", 128)}) {
        EXPECT_FALSE(ZPitchWithDescriptor(pitch)) << pitch.noteName << pitch.octave;
    }
    EXPECT_EQ(ZPitchWithDescriptor(PitchDescriptor("Db", 4))->note().string(), "db");

    // For two strings the order must hold 0 and 1 once each. These are too short, repeated, too
    // high and negative; {1, 0} passes at the end.
    for (const auto& order : std::vector<std::vector<std::int64_t>>{{0}, {0, 0}, {0, 2}, {1, -1}}) {
        const StringedInstrumentTuningDescriptor bad("T", "EA", tuning.notes, order);
        const auto made = ZStringedInstrumentTuningWithDescriptors(bad, instrument, 0);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().domain, ZOLTGuitarErrorDomain);
    }
    EXPECT_TRUE(ZStringedInstrumentTuningWithDescriptors(
        StringedInstrumentTuningDescriptor("T", "EA", tuning.notes, std::vector<std::int64_t>{1, 0}), instrument, 0));
}

TEST(InstrumentCatalogue, PitchDescriptorWritesNoteAndOctave) {
    const auto list = PitchDescriptor("F#", 3).propertyList();
    // Both lookups are dereferenced below, so the test has to stop here if a key is absent.
    ASSERT_TRUE(list.find("note") && list.find("octave"));
    EXPECT_EQ(*list.find("note")->stringValue(), "F#");
    EXPECT_EQ(list.find("octave")->int64Value(), 3);
}

// The shipped catalogue, its strings and the shape caches generated from it.
TEST(ShippedResources, CatalogueTuningsAllHaveShapeCaches) {
    const auto settings = NoteEntrySettings::load(shippedCatalogue());
    ASSERT_TRUE(settings) << settings.error().debugDescription();
    std::set<std::string> names;
    for (const auto& instrument : settings->tablature.instruments) names.insert(instrument.name);
    // The comparison is exact: an instrument added to the catalogue has to be added here too.
    EXPECT_EQ(names, (std::set<std::string>{"Guitar", "7-String Guitar", "Bass", "5-String Bass", "Ukulele", "Mandolin",
                                            "Banjo"}));

    const fs::path folder = fs::path(TESK_RESOURCE_DIR) / "ZOLTGuitar/shapecaches";
    std::set<std::string> tunings;
    for (const auto& instrument : settings->tablature.instruments) {
        for (const auto& descriptor : instrument.tunings) {
            const auto tuning = ZStringedInstrumentTuningWithDescriptors(descriptor, instrument, 0);
            ASSERT_TRUE(tuning) << instrument.name << " " << descriptor.tuningName;
            // The file name comes from the notes and not from the tuning's name, as in
            // e-a-d-g-b-e-.shapecache. Tunings that spell the same notes share one file.
            const auto file = folder / (tuning->asciiNoteString() + ".shapecache");
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
            // gzip -t unpacks the file without writing it and exits with 0 only if it is intact,
            // so the gzip tool must be installed where the tests run.
            EXPECT_EQ(std::system(("gzip -t '" + file.string() + "'").c_str()), 0) << file;
            tunings.insert(tuning->asciiNoteString());
        }
    }
    // This counts different note strings, not catalogue entries, because the set drops repeats.
    EXPECT_EQ(tunings.size(), 12u);
    EXPECT_TRUE(tunings.count("e-a-d-g-b-e-"));
}

TEST(ShippedResources, ShapeCacheHoldsTheGeneratorsShapes) {
    ZOLTChordShapeCache cache;
    const auto tuning = ZStringedInstrumentTuning::stringedInstrumentTuning();
    for (const char* name : {"C", "Am", "F#m7(b5)", "Bb13"}) {
        const auto chord = *ZChord::chordWithString(name);
        const auto cached = cache.shapesForChord(chord, tuning);
        ASSERT_TRUE(cached) << name;
        // The uncached build does not consult the cache, so this compares the stored shapes with a
        // fresh search, order included.
        const auto generated = ZOLTChordShapeGenerator::uncachedWithChord(chord, tuning).shapes();
        EXPECT_EQ(*cached, generated) << name;
        // Shape equality ignores badness, so the scores need a check of their own: shapes read
        // from the file carry 0, where a fresh C shape may score 9.
        for (const auto& shape : *cached) EXPECT_EQ(shape.badness(), 0u) << name;
    }
    // A slash chord is not in the file; the generator makes and keeps it.
    const auto slash = *ZChord::chordWithString("C/E");
    // This lookup must come before the generator runs, since the generator adds the entry that the
    // last line expects to find.
    EXPECT_FALSE(cache.shapesForChord(slash, tuning));
    EXPECT_FALSE(ZOLTChordShapeGenerator(slash, tuning, cache, false).shapes().empty());
    EXPECT_TRUE(cache.shapesForChord(slash, tuning));
}

TEST(ShippedResources, StringsAndCuratedShapes) {
    const Platform::Bundle bundle("ZOLTGuitar");
    EXPECT_EQ(bundle.localizedString("Guitar"), "Guitar");
    EXPECT_EQ(bundle.localizedString("Standard"), "Standard");
    const auto curated = bundle.pathForResource("curatedshapes", "json");
    ASSERT_TRUE(curated);
    std::ifstream in(*curated);
    // Malformed JSON makes parse throw, which also fails the test. The list is expected to be
    // empty, so a first curated shape means changing this line.
    EXPECT_EQ(nlohmann::json::parse(in), nlohmann::json::array());
}
