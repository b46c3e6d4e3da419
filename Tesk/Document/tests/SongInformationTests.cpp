/*
 * Checks how a document gathers a song's title, artist, album, artwork and other tag values, from
 * an importer, from a stored record or from values set by hand. The import tests go through
 * documentWithImporter, which puts a GivenImporter into the environment, reads a song and empties
 * the main queue, so the importer's queued report has arrived before the first assertion. The
 * remaining tests start from newDocument() and set the values directly. They follow those values
 * into a TeskDocumentMetadata record, an archive, encoded pictures and the display name.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "Platform/Dispatch.h"
#include "Platform/KeyedArchiver.h"

using namespace DocumentTests;

namespace {

// Reports on the main queue what the test gave it, as the shell's importer reports what it found.
class GivenImporter : public MetadataImporter {
public:
    void beginMetadataImport() override {
        ++begun;
        // The queued block holds a bare `this`, so the importer must still exist when the queue is
        // drained; the fixture's `importer` member sees to that. A delegate that is gone by then
        // is skipped.
        Platform::mainQueue().async([this] {
            if (auto d = delegate()) d->metadataImporterDidFinishImporting(*this);
        });
    }
    std::optional<std::string> title() const override { return titleValue; }
    std::optional<std::string> album() const override { return "Imported Album"; }
    std::optional<std::string> artist() const override { return "Imported Artist"; }
    std::optional<TeskAudio::SongTagImage> albumArt() const override { return art; }
    std::optional<double> duration() const override { return 183.5; }
    std::optional<std::uint64_t> track() const override { return 7; }
    std::optional<std::uint64_t> recordingYear() const override { return 2004; }

    int begun = 0;
    std::optional<std::string> titleValue = "Imported Title";
    std::optional<TeskAudio::SongTagImage> art;
};

class SongInformationTest : public DocumentTest {
protected:
    // `before` runs after the document is made but before the song is read, so what it sets is
    // already in place when the document decides whether to import and which values to fill.
    std::shared_ptr<TeskDocument> documentWithImporter(const std::function<void(TeskDocument&)>& before = {}) {
        auto environment = this->environment();
        // Runs when the document asks for an importer. Both members stay at their initial values
        // if it never does, and NoImportForASongThatHasItsRecord relies on that.
        environment.makeMetadataImporter = [this](const fs::path& url, std::weak_ptr<MetadataImporterDelegate>) {
            importedFrom = url;
            importer = std::make_shared<GivenImporter>();
            importer->art = gradientPicture(40, 30);
            return importer;
        };
        auto document = TeskDocument::make(environment);
        if (before) before(*document);
        auto status = document->readFromURL(song(), "com.microsoft.waveform-audio");
        EXPECT_TRUE(status.ok());
        songDropWindow = std::make_shared<RecordingWindowController>(TeskWindowController::Kind::songDrop);
        document->addWindowController(songDropWindow);
        finish(document);
        // The importer reports through the main queue, so the queue is emptied before the document
        // is handed back; the callers can then assert at once.
        Platform::drainMainQueue();
        return document;
    }

    std::shared_ptr<GivenImporter> importer;
    fs::path importedFrom;
    // The song's window until its player opens the document window.
    std::shared_ptr<RecordingWindowController> songDropWindow;
};

TEST_F(SongInformationTest, ImportFillsOnlyWhatTheSongLacks) {
    auto document = documentWithImporter([](TeskDocument& d) {
        d.setSongTitle("My Own Title");
        // 2^-23 is about 0.000000119, so 0.0000001 falls just under it and the imported 183.5
        // replaces it below.
        d.setSongDuration(0.0000001);  // below 2^-23: counts as unknown
        d.setSongTrack(3);
    });
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->begun, 1);
    EXPECT_EQ(importedFrom, song());
    EXPECT_EQ(document->songTitle(), "My Own Title");
    EXPECT_EQ(document->songAlbum(), "Imported Album");
    EXPECT_EQ(document->songArtist(), "Imported Artist");
    // GivenImporter supplies no album artist, and the imported artist does not spill over into
    // that value.
    EXPECT_FALSE(document->songAlbumArtist());
    ASSERT_TRUE(document->songAlbumArt());
    EXPECT_EQ(document->songAlbumArt()->width(), 40);
    EXPECT_DOUBLE_EQ(document->songDuration(), 183.5);
    EXPECT_EQ(document->songTrack(), 3u);
    EXPECT_EQ(document->songAlbumYear(), 2004u);
    // One controller remains at the end, so the drop window's count is read through the fixture's
    // own pointer and not through the document's list.
    ASSERT_EQ(document->windowControllers().size(), 1u);
    // The import came while the song-drop window was up.
    EXPECT_EQ(songDropWindow->titleSynchronizations, 1);
}

// The presence of a record decides, not its contents: this one is default-constructed, and still
// no importer is made and the album stays unset.
TEST_F(SongInformationTest, NoImportForASongThatHasItsRecord) {
    auto document = documentWithImporter([](TeskDocument& d) { d.setMetadata(std::make_shared<TeskDocumentMetadata>()); });
    EXPECT_EQ(importer, nullptr);
    EXPECT_FALSE(document->songAlbum());
}

// The first call of metadata() builds the record from the song's values, and later calls return
// the same object.
TEST_F(SongInformationTest, RecordIsBuiltOnceFromTheSong) {
    auto document = newDocument();
    document->setSongTitle("Title");
    document->setSongArtist("Artist");
    document->setSongAlbum("Album");
    document->setSongDuration(61.25);
    document->setSongTrack(2);
    document->setSongAlbumYear(1987);
    auto record = document->metadata();
    EXPECT_EQ(record->title, "Title");
    EXPECT_EQ(record->albumArtist, "Artist");  // no album artist: the artist
    EXPECT_EQ(record->documentUUID, document->songUUID());
    EXPECT_FALSE(record->documentFilename);
    EXPECT_EQ(record->persistentId, 0);
    EXPECT_DOUBLE_EQ(record->duration, 61.25);
    EXPECT_EQ(record->track, 2u);
    EXPECT_EQ(record->albumYear, 1987u);
    EXPECT_FALSE(record->albumArtworkData);

    // A later title does not reach the record already built, while a new file URL does: its last
    // path component becomes the file name in the same object, and description() then shows it.
    document->setSongTitle("Later Title");
    document->setFileURL(folder() / "Named.teskbundle");
    EXPECT_EQ(document->metadata(), record);
    EXPECT_EQ(record->title, "Title");
    EXPECT_EQ(record->documentFilename, "Named.teskbundle");
    EXPECT_EQ(record->description(), "<TeskDocumentMetadata>, Id: " + document->songUUID() + ", Document: Named.teskbundle");
}

// The missing title becomes the fallback "Unknown Song", not the document's own "Song Title", and
// the document's title is not overwritten by the record either.
TEST_F(SongInformationTest, SetRecordFillsWhatItLacks) {
    auto document = newDocument();
    document->setSongTitle("Song Title");
    auto record = std::make_shared<TeskDocumentMetadata>();
    document->setMetadata(record);
    EXPECT_EQ(record->title, "Unknown Song");
    EXPECT_EQ(record->album, "");
    EXPECT_EQ(record->artist, "");
    EXPECT_EQ(document->songTitle(), "Song Title");
}

TEST_F(SongInformationTest, RecordArchiveRoundTripAndDefaults) {
    TeskDocumentMetadata record;
    record.title = "T";
    record.album = "Al";
    record.albumArtist = "AA";
    record.artist = "Ar";
    record.documentUUID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    record.documentFilename = "F.teskbundle";
    record.persistentId = -5;
    record.albumYear = 2020;
    record.track = 12;
    record.duration = 99.5;
    record.albumArtworkData = std::vector<std::uint8_t>{1, 2, 3};
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(record);
    ASSERT_TRUE(data.ok());
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskDocumentMetadata>>(*data);
    ASSERT_TRUE(decoded.ok());
    // The first star opens the result and the second the shared pointer, so the records are
    // compared by value, with the negative persistentId among the fields.
    EXPECT_EQ(**decoded, record);

    // An empty record reads with the documented fallbacks; a duration that is
    // no length of time reads as 0.
    Platform::KeyedArchiver coder;
    // Only the duration is encoded, so the other fields are read from absent keys and must take
    // their fallbacks, while -3 must come out as 0.
    coder.encodeDouble(-3, "duration");
    auto top = coder.encodedData();
    ASSERT_TRUE(top.ok());
    auto unarchiver = Platform::KeyedUnarchiver::initForReadingFromData(*top);
    ASSERT_TRUE(unarchiver.ok());
    auto empty = TeskDocumentMetadata::initWithCoder(*unarchiver);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title, "Unknown Song");
    EXPECT_EQ(empty->album, "");
    EXPECT_EQ(empty->albumArtist, "");
    EXPECT_EQ(empty->artist, "");
    EXPECT_FALSE(empty->documentUUID);
    EXPECT_DOUBLE_EQ(empty->duration, 0);
}

// Artwork of 600 × 300 pixels: JPEG of the whole picture, a 172 × 172 preview.
TEST_F(SongInformationTest, ArtworkAsJPEGAndStretchedPreview) {
    auto document = newDocument();
    EXPECT_FALSE(document->albumArtworkData());
    EXPECT_FALSE(document->previewAlbumArtworkData());
    document->setSongAlbumArt(gradientPicture(600, 300));

    auto jpeg = document->albumArtworkData();
    ASSERT_TRUE(jpeg);
    auto decodedJPEG = TeskAudio::SongTagImage::fromData(*jpeg);
    ASSERT_TRUE(decodedJPEG.ok());
    EXPECT_EQ(decodedJPEG->mimeType(), "image/jpeg");
    EXPECT_EQ(decodedJPEG->width(), 600);
    EXPECT_EQ(decodedJPEG->height(), 300);
    // Quality 95 keeps the gradient close: the right end stays red, the left end does not.
    auto pixels = decodedJPEG->pixels();
    ASSERT_TRUE(pixels.ok());
    // Pixels are four bytes each in rows of 600, so at(599, 0) starts at byte 2396 and at(300,
    // 299) at (299 * 600 + 300) * 4 = 718800. Index 0 is red and index 1 green.
    auto at = [&](int x, int y) { return &pixels->bytes[(std::size_t(y) * 600 + std::size_t(x)) * 4]; };
    // Red grows from left to right and green from top to bottom. JPEG is lossy, hence the margin
    // of 6 in place of exact values.
    EXPECT_NEAR(at(599, 0)[0], 255, 6);
    EXPECT_NEAR(at(0, 0)[0], 0, 6);
    EXPECT_NEAR(at(300, 299)[1], 255, 6);

    auto preview = document->previewAlbumArtwork();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->mimeType(), "image/png");
    EXPECT_EQ(preview->width(), 172);
    EXPECT_EQ(preview->height(), 172);
    // Squeezed, not cropped: the whole width is there.
    auto previewPixels = preview->pixels();
    ASSERT_TRUE(previewPixels.ok());
    // Red is read at the first and last pixel of the top row. A square cut from the middle would
    // cover columns 150 to 450, where red runs from about 64 to 191, and would miss both bounds.
    EXPECT_LT(previewPixels->bytes[0], 10);
    EXPECT_GT(previewPixels->bytes[(171) * 4], 245);
    // The record carries the small PNG preview, not the JPEG of the full picture.
    EXPECT_EQ(document->metadata()->albumArtworkData, preview->data());

    // Pixels the artwork does not have give no data.
    TeskAudio::SongTagImage::RGBAPixels none;
    EXPECT_FALSE(TeskArtwork::jpegData(none, 0.95).ok());
    EXPECT_FALSE(TeskArtwork::pngData(none).ok());
}

// The name comes from the title if it has text, otherwise from the audio file's name without its
// extension, and is empty when there is neither. An empty title counts as no title.
TEST_F(SongInformationTest, DisplayNameOfAnUntitledSong) {
    auto document = newDocument();
    EXPECT_EQ(document->displayName(), "");
    document->setAudioFileURL(fs::path("/music/My Song.flac"));
    EXPECT_EQ(document->displayName(), "My Song");
    document->setSongTitle("");
    EXPECT_EQ(document->displayName(), "My Song");
    document->setSongTitle("Tagged Title");
    EXPECT_EQ(document->displayName(), "Tagged Title");
}

}  // namespace
