/*
 * Checks the chord settings against a real document, and the instrument catalogue that feeds them.
 * Where a document is involved, a test sets it up, changes it through the model, drains the main
 * queue so that pending writes arrive, and then compares the document's state and the
 * notifications it posted. The catalogue tests load property lists from a temporary folder and
 * compare records, descriptors and log lines. Ids differ between decodes, so a test that compares
 * ids keeps one list for both the model and the expectations.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "EditorsTestSupport.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/Core/ChordViewSettings.h"
#include "Tesk/Editors/Core/InstrumentCatalogue.h"
#include "TeskSongStructure/Core/Dependencies.h"
#include "TestSupport/Pipes.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;

// Two guitars share a name, which gives matching by name two candidates; only the first has
// Standard and Drop D. The last argument is the number of capo options, so their indices end at 7,
// 2 and 1 in turn.
std::vector<StringedInstrumentDescriptor> catalogue() {
    return {instrument("Guitar", {"Standard", "Drop D"}, 8), instrument("Ukulele", {"GCEA"}, 3),
            instrument("Guitar", {"Open G"}, 2)};
}

// The real song document and its note entry storage behind the settings.
struct Settings {
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TeskChordsViewSettingsEnvironmentBridge> environment;
    std::vector<std::string> posted;
    // Declared last, so destroyed first: the subscriptions go while posted, which their callbacks
    // write to, still exists. The callbacks keep this, so a Settings must stay where it was built.
    std::vector<Platform::Subscription> observers;
    Settings() {
        TeskDocumentEnvironment env;
        env.userDefaults = Platform::UserDefaults::inMemory();
        document = TeskDocument::make(env);
        // The control shares ownership with the document but points at a part of it, so whoever
        // holds that pointer keeps the whole document alive.
        environment = std::make_shared<TeskChordsViewSettingsEnvironmentBridge>(
            document->noteEntryStorage(),
            std::shared_ptr<TeskNoteDisplaySettingsControl>(document, &document->noteDisplaySettingsControl()));
        auto& center = Platform::NotificationCenter::defaultCenter();
        for (const char* name :
             {TeskNoteDisplaySettingsInfoDidChangeChordsDisplay, TeskNoteDisplaySettingsInfoDidChangeChordsSize,
              TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords})
            observers.push_back(
                center.addObserver(name, static_cast<const void*>(document.get()),
                                   [this](const Platform::Notification& n) { posted.push_back(n.name); }));
        observers.push_back(center.addObserver(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification,
                                               document->noteEntryStorage().get(),
                                               [this](const Platform::Notification& n) { posted.push_back(n.name); }));
    }
    // Reads the document's instrument at the moment of the call, so setInstrument has to come
    // first for the model to open with it.
    std::shared_ptr<ChordsViewSettingsModel> model(
        const std::vector<StringedInstrumentDescriptor>& list = catalogue()) {
        return makeChordsViewSettingsModel(list, environment->stringedInstrumentDescription(), *environment,
                                           liveChordsViewSettingsClient(environment));
    }
    // Stores the description directly, past the settings model. tuning must index d.tunings. The
    // capo may exceed the descriptor's options, which the fallback test uses with capo 5 on 3
    // options.
    void setInstrument(const StringedInstrumentDescriptor& d, std::size_t tuning, std::int64_t capo) {
        document->noteEntryStorage()->setInstrumentDescription(
            *ZStringedInstrumentDescriptionWithDescriptors(d, d.tunings[tuning], capo));
    }
};

TEST(ChordViewSettings, DisplayValuesMapBetweenTheDocumentAndTheSettings) {
    Settings s;
    struct Case {
        std::int64_t document, read;
    };
    // Apart from 0, the settings value is the document's minus one: 3 reads as 2. Both 0 (off) and
    // 1 read as 0, so the settings value alone does not tell them apart.
    for (auto c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        s.document->setChordsDisplay(c.document);
        EXPECT_EQ(s.environment->chordDisplay(), c.read) << c.document;
    }
    // Chords off open as names; choosing names then switches them on.
    s.document->setChordsDisplay(0);
    auto model = s.model();
    EXPECT_EQ(model->chordDisplay(), ChordsViewDisplay::names);
    // The model already holds names here, yet the write has to go through and move the document
    // from 0 to 1. A setter that skipped equal values would leave the chords off.
    model->setChordDisplay(ChordsViewDisplay::names);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->chordsDisplay(), 1);
    model->setChordDisplay(ChordsViewDisplay::simplePiano);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->chordsDisplay(), 3);
    model->setChordDisplay(ChordsViewDisplay::chordBoxes);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->chordsDisplay(), 2);
}

TEST(ChordViewSettings, EveryWriteReportsButTheDocumentIgnoresRepeats) {
    Settings s;
    auto model = s.model();
    s.posted.clear();
    model->setChordSize(ChordSize::large);
    model->setChordSize(ChordSize::large);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->chordsSize(), 1);
    // Two identical writes leave one notification: the first takes the document to 1, the second
    // finds it there already.
    EXPECT_EQ(s.posted, std::vector<std::string>{TeskNoteDisplaySettingsInfoDidChangeChordsSize});

    s.posted.clear();
    auto boxes = model->chordBoxesSettings();
    boxes->setDrawsLeftHandedChords(true);
    Platform::drainMainQueue();
    EXPECT_TRUE(s.document->leftHandedChords());

    // A tuning sets a new instrument description once; the same tuning again is ignored.
    auto strings = boxes->selectedInstrumentSettings();
    strings->setSelectedTuningId(strings->stringedInstrumentDescriptor().tunings[1].id);
    Platform::drainMainQueue();
    strings->setSelectedTuningId(strings->stringedInstrumentDescriptor().tunings[1].id);
    Platform::drainMainQueue();
    // Counted by name because the left-handed switch above can post into the same list.
    EXPECT_EQ(std::count(s.posted.begin(), s.posted.end(),
                         std::string(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification)),
              1);
    EXPECT_EQ(s.document->noteEntryStorage()->instrumentDescription().tuning().name(), "Drop D");

    // Index 0 stands for no capo, so index 3 comes out as capo 3.
    strings->setSelectedCapoIndex(3);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->noteEntryStorage()->instrumentDescription().tuning().capo(), 3);
}

TEST(ChordViewSettings, ChoosingAnInstrumentResetsTuningAndCapo) {
    Settings s;
    const auto list = catalogue();
    // Starts on the second tuning with capo 2, so that the reset below is visible.
    s.setInstrument(list[0], 1, 2);
    auto model = s.model(list);
    auto boxes = model->chordBoxesSettings();
    EXPECT_EQ(boxes->selectedInstrumentId(), list[0].id);
    EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedTuningId(), list[0].tunings[1].id);
    EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedCapoIndex(), 2);
    Platform::drainMainQueue();
    // The one entry comes from setInstrument above.
    EXPECT_EQ(s.posted.size(), 1u) << "building the models reports nothing";

    int changes = 0;
    auto observation = boxes->changes().observe([&](const int&) { ++changes; });
    boxes->setSelectedInstrumentId(list[0].id);  // the same instrument
    Platform::drainMainQueue();
    EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedTuningId(), list[0].tunings[0].id);
    EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedCapoIndex(), 0);
    // Tuning and capo both go back, yet observers hear of one change, not two.
    EXPECT_EQ(changes, 1);
    const auto description = s.document->noteEntryStorage()->instrumentDescription();
    EXPECT_EQ(description.tuning().name(), "Standard");
    EXPECT_EQ(description.tuning().capo(), 0);

    boxes->setSelectedInstrumentId(list[1].id);
    Platform::drainMainQueue();
    EXPECT_EQ(s.document->noteEntryStorage()->instrumentDescription().instrumentName(), "Ukulele");
}

TEST(ChordViewSettings, DocumentsAreMatchedByNameWithFallbacks) {
    const auto list = catalogue();
    struct Case {
        const char* name;
        StringedInstrumentDescriptor instrument;
        std::size_t tuning;
        std::int64_t capo;
        std::size_t expectedInstrument, expectedTuning;
        std::int64_t expectedCapo;
    };
    // In the second case the first guitar has 8 capo options and capo 1 would fit, yet 0 is
    // expected: a missing tuning drops the capo as well. In the last the ukulele's indices end at
    // 2, so capo 5 falls back to 0 while instrument and tuning stay.
    const Case cases[] = {
        {"catalogued with capo 3", list[0], 0, 3, 0, 0, 3},
        {"second guitar of the same name: first wins, its tuning is missing", list[2], 0, 1, 0, 0, 0},
        {"unknown instrument", instrument("Banjo", {"Open G"}, 2), 0, 1, 0, 0, 0},
        {"capo beyond the options: the instrument, no capo", list[1], 0, 5, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Settings s;
        s.setInstrument(c.instrument, c.tuning, c.capo);
        auto boxes = s.model(list)->chordBoxesSettings();
        EXPECT_EQ(boxes->selectedInstrumentId(), list[c.expectedInstrument].id) << c.name;
        EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedTuningId(),
                  list[c.expectedInstrument].tunings[c.expectedTuning].id)
            << c.name;
        EXPECT_EQ(boxes->selectedInstrumentSettings()->selectedCapoIndex(), c.expectedCapo) << c.name;
    }
}

TEST(ChordViewSettings, AnUnsetClientReportsItsMember) {
    // The issue list is shared by the whole program, so it is emptied first to make the exact
    // comparison below hold.
    TeskSongStructure::clearReportedIssues();
    auto list = catalogue();
    ChordsViewSettingsModel model(ChordsViewDisplay::names, ChordSize::regular, list, list[0].id, list[0].tunings[0].id,
                                  0, false, ChordsViewSettingsClient::unimplemented());
    model.setChordSize(ChordSize::large);
    Platform::drainMainQueue();
    EXPECT_EQ(TeskSongStructure::reportedIssues(),
              std::vector<std::string>{"Unimplemented: 'ChordsViewSettingsClient.didChangeChordSize'"});
}

// ---- the catalogue ----

const char* kGoodUserFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>tablature</key><dict><key>instruments</key><array>
<dict><key>name</key><string>Baritone Ukulele</string><key>frets</key><integer>18</integer>
<key>capo</key><array><string>None</string><string>1</string></array>
<key>tunings</key><array><dict><key>name</key><string>Standard</string><key>noteString</key><string>DGBE</string>
<key>notes</key><array><dict><key>note</key><string>D</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>G</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>B</string><key>octave</key><integer>3</integer></dict>
<dict><key>note</key><string>E</string><key>octave</key><integer>4</integer></dict></array></dict></array></dict>
</array></dict></dict></plist>)";

TEST(InstrumentCatalogue, UserFilesFollowTheBundledOnesAndBrokenOnesAreSkipped) {
    TemporaryFolder xdg("xdg");
    const auto folder = xdg.path / "tesk" / "instruments";
    std::filesystem::create_directories(folder / "nested");
    // The upper-case extension shows that case does not matter. Each stream is a temporary, closed
    // at the end of its statement, so the files are complete before the loader runs.
    std::ofstream(folder / "b-good.PLIST") << kGoodUserFile;
    // The broken files fail at later and later points: a does not parse, c has an array where the
    // tablature dictionary belongs, d has the dictionary but no instruments.
    std::ofstream(folder / "a-broken.plist") << "<plist><dict><key>tablature</key";
    std::ofstream(folder / "c-array.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>tablature</key><array/></dict></plist>)";
    std::ofstream(folder / "d-noinstruments.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>tablature</key><dict/></dict></plist>)";
    // These three hold the good content, so only their name or place can keep them out: the wrong
    // extension, a subfolder, a leading dot.
    std::ofstream(folder / "notes.txt") << kGoodUserFile;
    std::ofstream(folder / "nested" / "deep.plist") << kGoodUserFile;
    std::ofstream(folder / ".hidden.plist") << kGoodUserFile;
    // A pipe under an instrument file's name held the window as the settings opened.
    ASSERT_TRUE(TestSupport::makePipe(folder / "e-pipe.plist"));

    ::setenv("XDG_DATA_HOME", xdg.path.c_str(), 1);
    // The variable has to be set around this call, which derives the user folder from it, and is
    // removed right after so that later tests do not see the folder.
    auto locations = InstrumentCatalogueLocations::standard();
    ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(locations.bundleFile) << "the bundled catalogue is a resource";
    EXPECT_EQ(locations.userFolder, folder);

    std::vector<std::string> lines;
    auto log = [&](const std::string& l) { lines.push_back(l); };
    // Loaded alone as the baseline. It shares the log, so the four lines expected later also show
    // that the bundled file logs nothing.
    const auto bundled = loadRawInstrumentDictionaries({locations.bundleFile, std::nullopt}, log);
    Platform::PropertyList::Array merged;
    EXPECT_TRUE(TestSupport::readsWithoutWaiting(folder / "e-pipe.plist",
                                                 [&] { merged = loadRawInstrumentDictionaries(locations, log); }));
    ASSERT_FALSE(bundled.empty());
    // b-good alone adds a record, and as user records come last it is the one at the back.
    ASSERT_EQ(merged.size(), bundled.size() + 1);
    EXPECT_EQ(*merged.back().find("name")->stringValue(), "Baritone Ukulele");
    // One line per rejected file, in file-name order; the pipe is reported like the file that does
    // not parse.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "RawInstrumentDictionariesClient: user plist at " + (folder / "a-broken.plist").string() +
                             " is not valid.",
                         "RawInstrumentDictionariesClient: user plist at " + (folder / "c-array.plist").string() +
                             " has no tablature dictionary.",
                         "RawInstrumentDictionariesClient: user plist at " +
                             (folder / "d-noinstruments.plist").string() + " has no instruments array.",
                         "RawInstrumentDictionariesClient: user plist at " + (folder / "e-pipe.plist").string() +
                             " is not valid.",
                     }));

    lines.clear();
    auto records = merged;
    // A record with nothing but a name cannot be decoded; it is dropped with one log line and the
    // others survive, so the count stays at bundled plus one.
    records.push_back(Platform::PropertyList(Platform::PropertyList::Dictionary{{"name", "Broken"}}));
    const auto descriptors = decodeInstrumentDescriptors(records, log);
    ASSERT_EQ(descriptors.size(), bundled.size() + 1);
    EXPECT_EQ(descriptors.back().name, "Baritone Ukulele");
    EXPECT_EQ(descriptors.back().tunings.front().noteString, "DGBE");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Broken"), std::string::npos);
    // Fresh identifiers at every decode.
    EXPECT_NE(decodeInstrumentDescriptors(records, {}).front().id, descriptors.front().id);
}

TEST(InstrumentCatalogue, NoUserFolderAndTheTestValues) {
    auto locations = InstrumentCatalogueLocations::standard();
    // Replaced so that instruments kept on the test machine cannot change the result; a folder
    // that does not exist counts as no folder.
    locations.userFolder = std::filesystem::path("/nonexistent/tesk/instruments");
    const auto only = loadRawInstrumentDictionaries(locations);
    EXPECT_EQ(only, loadRawInstrumentDictionaries({locations.bundleFile, std::nullopt}));
    EXPECT_TRUE(loadRawInstrumentDictionaries({std::nullopt, locations.userFolder}).empty());

    const auto test = InstrumentDescriptorProvider::testValue().instrumentDescriptors();
    ASSERT_EQ(test.size(), 1u);
    EXPECT_EQ(test[0].name, "Guitar");
    EXPECT_EQ(test[0].capos, std::vector<std::string>{"None"});
    ASSERT_EQ(test[0].tunings.size(), 1u);
    EXPECT_EQ(test[0].tunings[0].tuningName, "Standard");
    // Each call makes new ids, so the same guitar comes back under two of them.
    EXPECT_NE(InstrumentDescriptorProvider::testValue().instrumentDescriptors()[0].id, test[0].id);

    TeskSongStructure::clearReportedIssues();
    EXPECT_TRUE(RawInstrumentDictionariesClient::testValue().load().empty());
    EXPECT_EQ(TeskSongStructure::reportedIssues(),
              std::vector<std::string>{"Unimplemented: 'RawInstrumentDictionariesClient.load'"});
}

}  // namespace
