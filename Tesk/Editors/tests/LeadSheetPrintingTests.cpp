#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "../Core/tests/EditorsTestSupport.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/LeadSheetPrinting.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;
using ZOLTChordDrawing::PrintInfoAttributeKey;

constexpr std::int64_t kBar = 44000;

std::string pdfText(const std::filesystem::path& pdf) {
    const auto text = pdf.string() + ".txt";
    const auto command = "pdftotext -layout '" + pdf.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(text);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Chord analysis without a network: the beat-synchronous chord model over the
// song's beats, tuned to 440 Hz in C major.
class ChordAnalysis final : public ZOLTMIR::ChordDetectionOperationDelegate {
public:
    explicit ChordAnalysis(std::vector<std::int64_t> beats) : beats_(std::move(beats)) {}
    std::vector<ZOLTMIR::ChordDetectionResult> results;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation&) override {}
    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        return beats_;
    }
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return 440; }
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return ZKey(chord("C")); }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& r,
                                                      ZOLTMIR::ChordDetectionOperation&) override {
        results = r;
    }
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}

private:
    std::vector<std::int64_t> beats_;
};

// A rendered song in a document: 12 bars of triads (C, G, Am, F), its bars in
// the song model, its chords from the chord analysis, two sections.
struct PrintedSong {
    TemporaryFolder folder{"lead"};
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TestChordManager> manager = std::make_shared<TestChordManager>();
    std::vector<std::string> lines;

    PrintedSong() {
        const auto path = folder.path / "song.wav";
        const double roots[] = {261.63, 196.0, 220.0, 174.61};
        const double thirds[] = {1.26, 1.26, 1.189, 1.26};
        std::vector<float> samples(std::size_t(12 * kBar));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto bar = (i / kBar) % 4;
            const double t = double(i) / 44100.0;
            samples[i] =
                float(0.2 * (std::sin(2 * M_PI * roots[bar] * t) + std::sin(2 * M_PI * roots[bar] * thirds[bar] * t) +
                             std::sin(2 * M_PI * roots[bar] * 1.498 * t)));
        }
        writeWav(path, 44100, 1, samples);

        TeskDocumentEnvironment env;
        env.userDefaults = Platform::UserDefaults::inMemory();
        document = TeskDocument::make(env);
        document->setAudioFileURL(path);
        document->setSongTitle(std::string("Harbour Lights"));
        document->setSongArtist(std::string("The Test Band"));
        document->setSongAlbum(std::string("Rendered Sessions"));
        auto notes = document->noteEntryStorage();
        (void)notes->setTimeSignature(4, 4);
        addBeats(*notes, 0, kBar / 8, 96, 8);
        std::vector<std::int64_t> beatFrames;
        for (auto& beat : notes->beatEntriesFilteredByTimeSignature()) beatFrames.push_back(beat->location());
        auto analysis = std::make_shared<ChordAnalysis>(beatFrames);
        auto operation = ZOLTMIR::LegacyChordDetectionOperation::make(path);
        if (operation) {
            operation->setDelegate(analysis);
            operation->start();
        }
        for (const auto& result : analysis->results) {
            auto entry = notes->newChordEntry();
            entry->setLocation(result.location());
            entry->setChord(result.chord());
            notes->addChordEntry(entry);
        }
        auto structure = document->songStructureStorage();
        auto verse = structure->newSectionEntry();
        verse->setLocation(0);
        verse->setName(std::string("Verse One"));
        verse->setColorString("named:verse");
        auto chorus = structure->newSectionEntry();
        chorus->setLocation(8 * kBar);
        chorus->setName(std::string("Big Chorus"));
        chorus->setColorString("named:chorus");
        structure->addSectionEntriesFromArray({verse, chorus});
    }
    LeadSheetSource source() { return LeadSheetSource::fromDocument(document, manager); }
};

TEST(LeadSheetPrinting, APrintedSongShowsItsTitleSectionsAndChords) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source(), {{PrintInfoAttributeKey::includeVocabulary().rawValue, false},
                                          {PrintInfoAttributeKey::title().rawValue, std::string("ignored")}});
    // The song information and the switches replace what the settings said.
    EXPECT_EQ(job.printInfo().get<bool>(PrintInfoAttributeKey::includeVocabulary()), true);
    EXPECT_EQ(job.printInfo().get<std::string>(PrintInfoAttributeKey::title()), "Harbour Lights");
    EXPECT_EQ(job.printInfo().get<bool>(PrintInfoAttributeKey::leftHanded()), false);
    // The analysis heard the four triads.
    std::vector<std::string> heard;
    for (auto& entry : song.document->noteEntryStorage()->chordEntries())
        heard.push_back(entry->chord()->description());
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 4),
              (std::vector<std::string>{"C", "G", "Am", "F"}));
    ASSERT_EQ(job.sections().size(), 2u);
    EXPECT_EQ(job.sections()[1].measures.front().number, 9);

    const auto pdf = song.folder.path / "sheet.pdf";
    ASSERT_TRUE(job.writePDF(pdf));
    const auto text = pdfText(pdf);
    for (const char* expected : {"Harbour Lights", "The Test Band", "Rendered Sessions", "Verse One", "Big Chorus"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    for (const char* chordName : {"C", "G", "Am", "F"}) EXPECT_NE(text.find(chordName), std::string::npos) << chordName;
}

TEST(LeadSheetPrinting, TheAccessoryTogglesChangeThePrintout) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source());
    auto& accessory = job.accessory();
    EXPECT_TRUE(accessory.includeHeading());
    EXPECT_EQ(accessory.sheetTitle(), "Harbour Lights");
    EXPECT_EQ(accessory.localizedSummaryItems(),
              (std::vector<std::pair<std::string, std::string>>{{"Chord Vocabulary", "On"}, {"Header", "On"}}));

    const auto full = song.folder.path / "full.pdf";
    ASSERT_TRUE(job.writePDF(full));
    int previews = 0;
    QObject::connect(&accessory, &TeskLeadSheetPrintAccessoryViewController::previewChanged, [&] { ++previews; });
    accessory.setIncludeHeading(false);
    accessory.setIncludeVocabulary(false);
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(accessory.localizedSummaryItems()[0].second, "Off");
    const auto bare = song.folder.path / "bare.pdf";
    ASSERT_TRUE(job.writePDF(bare));
    const auto fullText = pdfText(full), bareText = pdfText(bare);
    EXPECT_NE(fullText.find("Harbour Lights"), std::string::npos);
    EXPECT_EQ(bareText.find("Harbour Lights"), std::string::npos) << bareText;
    EXPECT_NE(bareText.find("Big Chorus"), std::string::npos);
    EXPECT_NE(std::filesystem::file_size(full), std::filesystem::file_size(bare));

    accessory.setIncludeHeading(true);
    accessory.setSheetTitle("Harbour Lights (live)");
    const auto retitled = song.folder.path / "retitled.pdf";
    ASSERT_TRUE(job.writePDF(retitled));
    EXPECT_NE(pdfText(retitled).find("Harbour Lights (live)"), std::string::npos);

    // Without settings to show the accessory reads as off and empty and ignores edits.
    TeskLeadSheetPrintAccessoryViewController loose;
    loose.setIncludeHeading(true);
    EXPECT_FALSE(loose.includeHeading());
    EXPECT_EQ(loose.sheetTitle(), "");
}

TEST(LeadSheetPrinting, UnplaceableChordsAreLeftOutAndReported) {
    PrintedSong song;
    auto notes = song.document->noteEntryStorage();
    // A song whose beats start at bar 2: the first chord has no beat before it.
    const auto beats = notes->beatEntries();
    notes->removeBeatEntriesInArray(std::vector<std::shared_ptr<TeskBeatEntry>>(beats.begin(), beats.begin() + 8));
    std::vector<std::string> lines;
    LeadSheetPrintJob job(song.source(), {}, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"Could not find beat index for sample 0"});
    EXPECT_EQ(job.sections()[0].measures.front().number, 1);
}

TEST(LeadSheetPrinting, ThePrintPanelShowsTheAccessoryAsAnOptionsTab) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source());
    bool shownInDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shownInDialog = dialog->isAncestorOf(&job.accessory());
        dialog->reject();
    });
    EXPECT_TRUE(job.runPrintPanel(nullptr)) << "cancelling prints nothing and is no error";
    EXPECT_TRUE(shownInDialog);
    EXPECT_EQ(job.accessory().parent(), nullptr) << "the job keeps its accessory";
}

}  // namespace
