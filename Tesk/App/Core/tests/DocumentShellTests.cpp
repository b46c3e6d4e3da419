/*
 * Checks two parts of the document shell with real files: the importer that reads a song's tags
 * and cover art, and the controller that opens documents. ffmpeg and sox make the songs in a
 * folder of the test's own. Results that travel over the main queue arrive only when the test
 * drains it, so the tests drain it themselves before they look. The controller test replaces the
 * surrounding application with small callbacks that count calls or answer from a local flag.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Dispatch.h"
#include "../../../Document/tests/DocumentTestSupport.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskDocumentController.h"
#include "TeskMetadataImporter.h"

namespace {

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // The documents the controller opens keep what they learn in the standard defaults.
        DocumentTests::isolateStandardUserDefaults();
        // Process id and test name together make the folder unique per test. It is removed before
        // it is created, because a run that ended early may have left one of the same name.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tesk-shell-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

// A plain int is enough for the count, since the callback runs while the test's own thread drains
// the main queue.
struct Recorder : MetadataImporterDelegate {
    int finished = 0;
    void metadataImporterDidFinishImporting(MetadataImporter&) override { ++finished; }
};

TEST_F(Folder, ImporterReadsTagsAndCoverArtAndReportsOnTheMainQueue) {
    auto cover = folder_ / "cover.png";
    auto song = folder_ / "Tagged.mp3";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48 -frames:v 1 '" + cover.string() + "'").c_str()), 0);
    // The tone and the picture are two inputs, and both need a -map to end up in the file. Copying
    // the video stream keeps the PNG as it is, to be stored as cover art.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -i '" + cover.string() +
                           "' -map 0 -map 1 -c:v copy -id3v2_version 3 -metadata title='Blue' -metadata artist='Ann, Bob' "
                           "-metadata album=Songs -metadata track=3 -metadata date=2021 '" + song.string() + "'")
                              .c_str()),
              0);
    // The factory accepts a weak pointer, as the second half shows, so the test itself has to keep
    // the recorder alive during the import.
    auto recorder = std::make_shared<Recorder>();
    auto importer = TeskMetadataImporter::factory()(song, recorder);
    importer->beginMetadataImport();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop has to drain, not just wait: without it the report would stay queued and the count
    // would remain 0 until the deadline.
    while (recorder->finished == 0 && std::chrono::steady_clock::now() < deadline) {
        Platform::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(recorder->finished, 1);
    EXPECT_EQ(importer->title(), "Blue");
    EXPECT_EQ(importer->artist(), "Ann, Bob");
    EXPECT_EQ(importer->album(), "Songs");
    EXPECT_EQ(importer->track(), 3u);
    EXPECT_EQ(importer->recordingYear(), 2021u);
    ASSERT_TRUE(importer->duration());
    // MP3 stores sound in whole frames, so a one-second tone need not measure exactly one second.
    EXPECT_NEAR(*importer->duration(), 1.0, 0.1);
    ASSERT_TRUE(importer->albumArt());
    // The width comes from the 64x48 picture made above, which shows that the image was decoded.
    EXPECT_EQ(importer->albumArt()->width(), 64);

    // A delegate that is gone hears nothing, and nothing breaks.
    auto untagged = folder_ / "plain.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 '" + untagged.string() + "' synth 0.2 sine 440").c_str()), 0);
    auto orphan = TeskMetadataImporter::factory()(untagged, std::weak_ptr<MetadataImporterDelegate>());
    orphan->beginMetadataImport();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With no delegate to count reports, the title is polled instead. The drain after the loop
    // then runs a report that may be queued, which must do no harm.
    while (!orphan->title() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Platform::drainMainQueue();
    EXPECT_EQ(orphan->title(), "plain");
    EXPECT_FALSE(orphan->albumArt());
}

TEST_F(Folder, OpeningADocumentClosesTheOnesWaitingForASong) {
    auto defaults = Platform::UserDefaults::inMemory();
    Platform::DocumentController::Configuration configuration;
    configuration.documentTypes = TeskDocument::documentTypes();
    configuration.userDefaults = defaults;
    configuration.autosaveDirectory = folder_ / "Autosave";
    // The callbacks capture these locals by reference, so they are declared before the controller
    // and destroyed after it.
    int introClosed = 0;
    bool launched = false;
    int panels = 0;
    auto controller = TeskDocumentController::make(
        configuration, {[&] { ++introClosed; }, [&] { return launched; }, [&] { ++panels; }, {}});

    auto untitled = controller->openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(untitled) << untitled.error().debugDescription();
    // An untitled document has no song yet and therefore counts as waiting.
    EXPECT_EQ(controller->documentsAwaitingAudioFiles().size(), 1u);
    EXPECT_EQ(introClosed, 1);

    auto song = folder_ / "song.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 '" + song.string() + "' synth 2 sine 440").c_str()), 0);
    auto opened = controller->openDocumentWithContentsOfURL(song, false);
    ASSERT_TRUE(opened) << opened.error().debugDescription();
    EXPECT_TRUE(controller->documentsAwaitingAudioFiles().empty());
    // The count is 1, not 2, because the waiting untitled document was closed when the song
    // opened.
    EXPECT_EQ(controller->documentCount(), 1u);
    EXPECT_EQ(introClosed, 2);

    // A second song leaves the first open.
    auto second = folder_ / "second.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 '" + second.string() + "' synth 2 sine 330").c_str()), 0);
    ASSERT_TRUE(controller->openDocumentWithContentsOfURL(second, false));
    EXPECT_EQ(controller->documentCount(), 2u);

    // Open waits for the launch while the welcome window may show.
    controller->openDocument();
    EXPECT_EQ(panels, 0);
    launched = true;
    controller->openDocument();
    EXPECT_EQ(panels, 1);
    // The flag goes back to false so that the next call can pass only through the preference:
    // either a finished launch or a switched-off intro window is enough to show the panel.
    launched = false;
    (void)defaults->setBool(false, "TeskShowIntroWindow");
    controller->openDocument();
    EXPECT_EQ(panels, 2);
    for (const auto& document : controller->documents()) document->close();
    // Runs what is still queued before TearDown removes the folder.
    Platform::drainMainQueue();
}

}  // namespace
