/*
 * Saves songs as packages, opens them again and compares every kind of content, then damages
 * copies of good packages to see what is refused, replaced by defaults, mended or left out. Most
 * tests start from richDocument or a package written by a Python script, change files on disk with
 * editArchive or writeFile, and reopen them through openPackage. Later saves, failing saves,
 * autosave errors and analysis caches after a swapped recording are covered too. Analysis has to
 * be stopped or waited for before entries are compared, because it works on the same document.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "DocumentTestSupport.h"
#include "TestSupport/FileSizeLimit.h"
#include "Platform/KeyedArchiver.h"
#include "ZOLTMusic/ZChord.h"

using namespace DocumentTests;

namespace {

// The keys that playback settings take up in the top of root.dat. The first-save test joins them
// to the document's own keys and compares the whole set, so a key added to the archive or dropped
// from it has to change here too.
const std::vector<std::string> kPlaybackArchiveKeys = {
    "playbackVolume",       "noteEntryPlaybackVolume",       "playbackSpeed",  "pitchAdjustment",
    "metronomeEnabled",     "metronomeAccentsDownbeat",      "metronomeMutesAfterCountIn",
    "metronomeInstrumentIdentifier", "countInMode",          "countInDuration", "transcriptionCursorEnabled",
    "transcriptionCursorFrame"};

class PackageTest : public DocumentTest {
protected:
    // A song with something of every kind the package keeps.
    std::shared_ptr<TeskDocument> richDocument() {
        // documentForAudio stops the analysis, so the document holds just the entries added below.
        // Other tests count on one chord, one marker, one region and one section.
        auto document = documentForAudio(song());
        auto storage = document->noteEntryStorage();
        auto chord = storage->newChordEntry();
        chord->setLocation(22050);
        chord->setChord(ZChord::chordWithString("Am"));
        storage->addChordEntry(chord);
        EXPECT_TRUE(storage->insertMarkerEntry(11025).ok());
        auto region = storage->newVerseRegionEntry();
        region->setLocation(4410);
        region->setLength(44100);
        region->setName("First verse");
        storage->addRegionEntry(region);
        document->songStructureStorage()->createNewSection(0);

        document->setSongTitle("Test Song");
        document->setSongArtist("Test Artist");
        document->setSongAlbum("Test Album");
        // Twice as wide as high, so that a picture check can tell a kept shape (the artwork, 600
        // by 300) from a square one (the preview, 172 by 172).
        document->setSongAlbumArt(gradientPicture(600, 300));
        // The zoom and the song view mode differ from what a reader falls back to (0.4 and 0), so
        // a value lost on the way shows up on reopening.
        document->setZoomLevel(0.85);
        document->setChordsDisplay(1);
        document->setNotationDisplay(0);
        document->setLeftHandedChords(true);
        document->setSongViewMode(3);
        document->setTimelineDisplay(0);
        // The key joins an identifier, the tuning's notes, the capo and a last number with six
        // decimals, the same form that older shapes are converted to.
        document->setUserShapes({{"5:E2 A2 D3 G3 B3 E4:0:0.000000", ZOLTChordShape::shapeForFretNumberString("x,0,2,2,1,0")}});
        // The width has a fraction and the vertical position lies between 0 and 1, so rounding to
        // whole numbers on the way to disk would be noticed.
        document->setDocumentWindowState(
            std::make_shared<TeskDocumentWindowControllerState>(TeskRect{12, 34, 900.5, 700}, 0.375, 88200));

        auto playback = document->playbackController();
        playback->setPlaybackSpeed(0.8);
        playback->setPlaybackVolume(0.6);
        playback->setTranspositionInterval(-2);
        playback->setMetronomeEnabled(true);
        auto isolation = document->mirethSettingsController();
        EXPECT_NE(isolation, nullptr);
        // An `if` in place of ASSERT_NE: gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        if (isolation) {
            isolation->pan().set(-0.5f);
            isolation->mute().set(true);
        }
        return document;
    }

    // The audio member is named by the song's identifier and extension, not by the file the song
    // came from. The extension is dereferenced, so the document must have audio.
    fs::path audioMember(const std::shared_ptr<TeskDocument>& document, const fs::path& package) {
        return package / (document->songUUID() + "." + *document->songFileExtension());
    }
};

TEST_F(PackageTest, FirstSaveWritesEveryMemberForOutsideTools) {
    auto document = richDocument();
    const fs::path package = folder() / "Song.teskbundle";
    auto status = saveAs(document, package);
    ASSERT_TRUE(status.ok()) << status.error().debugDescription();

    // The fuzzer's seeds start from this root.dat (fuzz/corpus/README.md).
    if (const char* seeds = std::getenv("TESK_DOCUMENT_FUZZ_SEEDS")) {
        // Done only when the variable names a folder; an ordinary run writes nothing outside the
        // test's own folder. An older seed of the same name is replaced.
        fs::copy_file(package / "root.dat", fs::path(seeds) / "project-song.dat", fs::copy_options::overwrite_existing);
    }

    const fs::path preview = folder() / "preview.png";
    const auto report = inspect(package, preview);
    const std::string audioName = document->songUUID() + ".wav";
    // The list is compared in order and in full, so a member added to the package or left out of
    // it fails here, as does a temporary file left behind by the save.
    EXPECT_EQ(report["members"], nlohmann::json(std::vector<std::string>{
                                     audioName, "artwork.jpg", "documentWindowState.dat", "mireth.json", "playback.json",
                                     "root.dat", "songStructure.dat", "viewport.mac.json"}));

    std::vector<std::string> rootKeys = {"songUUID",     "songFileExtension", "songTitle",
                                         "songAlbum",    "songArtist",        "songMetadata",
                                         "zoomLevel",    "noteEntryStorage",  "userShapesV2",
                                         "recordingFingerprint", "eighthNoteSignaturesCurrent"};
    rootKeys.insert(rootKeys.end(), kPlaybackArchiveKeys.begin(), kPlaybackArchiveKeys.end());
    // Archive dictionaries are written with sorted keys: compare as sets.
    auto asSet = [](const nlohmann::json& list) { return list.get<std::set<std::string>>(); };
    EXPECT_EQ(asSet(report["archives"]["root.dat"]["topKeys"]), std::set<std::string>(rootKeys.begin(), rootKeys.end()));
    EXPECT_EQ(report["rootValueKinds"]["songMetadata"], "TeskDocumentMetadata");
    EXPECT_EQ(report["rootValueKinds"]["noteEntryStorage"], "TeskNoteEntryStorage");
    EXPECT_EQ(report["archives"]["documentWindowState.dat"]["rootClass"], "TeskDocumentWindowControllerState");
    EXPECT_EQ(report["archives"]["songStructure.dat"]["rootClass"], "TeskSongStructureStorage");
    EXPECT_EQ(asSet(report["metadataKeys"]),
              (std::set<std::string>{"title", "album", "albumArtist", "artist", "documentUUID",
                                                      "documentFilename", "persistentId", "albumYear", "track",
                                                      "duration", "albumArtworkData"}));
    EXPECT_EQ(report["songUUID"], document->songUUID());
    EXPECT_EQ(report["songFileExtension"], "wav");

    // plistutil, a second reader, takes every archive too.
    for (const char* member : {"root.dat", "documentWindowState.dat", "songStructure.dat"}) {
        // Only the exit status counts, so the converted output is dropped. run() collects standard
        // output alone; folding the error stream into it lets a failure show the tool's message.
        auto result = run("plistutil -i " + quoted(package / member) + " -o /dev/null 2>&1");
        EXPECT_EQ(result.status, 0) << member << ": " << result.output;
    }

    // cmp exits with 0 only when the bytes are equal: the recording is stored as it was and not
    // encoded again. song() writes its file only when it is missing, so this call gives the path
    // of the source.
    EXPECT_EQ(run("cmp " + quoted(song()) + " " + quoted(package / audioName)).status, 0);
    // The artwork was handed over as PNG and is saved as JPEG at its own size; "mjpeg" is
    // ffprobe's name for that codec.
    EXPECT_EQ(probePicture(package / "artwork.jpg"), "mjpeg,600,300\n");
    EXPECT_EQ(probePicture(preview), "png,172,172\n");

    const auto viewport = nlohmann::json::parse(readFile(package / "viewport.mac.json"));
    // In this JSON library true and 1 are not equal, so the comparison also fixes that
    // leftHandedChords is written as a number. An extra key would fail it as well.
    EXPECT_EQ(viewport, nlohmann::json({{"chordsDisplay", 1}, {"notationDisplay", 0}, {"leftHandedChords", 1},
                                        {"songViewMode", 3}, {"timelineDisplay", 0}}));
}

TEST_F(PackageTest, ReopeningRestoresTheSong) {
    auto document = richDocument();
    const fs::path package = folder() / "Song.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());

    // A second document reads the package, so that what is compared below has come from disk and
    // not from the first document's memory.
    auto reopened = openPackage(package);
    ASSERT_NE(reopened->playbackController(), nullptr);
    finish(reopened);
    EXPECT_EQ(reopened->songUUID(), document->songUUID());
    // The reopened song plays the copy inside the package and no longer depends on the source
    // file.
    EXPECT_EQ(*reopened->audioFileURL(), audioMember(document, package));

    auto storage = reopened->noteEntryStorage();
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    EXPECT_EQ(storage->chordEntries()[0]->location(), 22050);
    EXPECT_EQ(storage->chordEntries()[0]->chord(), ZChord::chordWithString("Am"));
    ASSERT_EQ(storage->markerEntries().size(), 1u);
    EXPECT_EQ(storage->markerEntries()[0]->location(), 11025);
    ASSERT_EQ(storage->regionEntries().size(), 1u);
    EXPECT_EQ(storage->regionEntries()[0]->name(), "First verse");
    EXPECT_EQ(storage->regionEntries()[0]->length(), 44100);
    EXPECT_EQ(reopened->songStructureStorage()->sectionEntries().size(), 1u);
    EXPECT_EQ(reopened->userShapes(), document->userShapes());

    EXPECT_EQ(reopened->songTitle(), "Test Song");
    EXPECT_EQ(reopened->songArtist(), "Test Artist");
    EXPECT_EQ(reopened->songAlbum(), "Test Album");
    ASSERT_TRUE(reopened->songAlbumArt());
    EXPECT_EQ(reopened->songAlbumArt()->width(), 600);
    ASSERT_TRUE(reopened->hasMetadata());
    EXPECT_EQ(reopened->metadata()->title, "Test Song");
    // richDocument sets no album artist; the metadata record carries the artist in that place.
    EXPECT_EQ(reopened->metadata()->albumArtist, "Test Artist");

    EXPECT_DOUBLE_EQ(reopened->zoomLevel(), 0.85);
    // richDocument leaves the intensity alone, and the saved keys listed in the first test include
    // none for it, so the default has to come back.
    EXPECT_DOUBLE_EQ(reopened->intensity(), TeskDocument::kDefaultIntensity);
    EXPECT_EQ(reopened->chordsDisplay(), 1);
    EXPECT_EQ(reopened->notationDisplay(), 0);
    EXPECT_TRUE(reopened->leftHandedChords());
    EXPECT_EQ(reopened->songViewMode(), 3);
    EXPECT_EQ(reopened->timelineDisplay(), 0);

    auto state = reopened->documentWindowState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->documentWindowFrame(), (TeskRect{12, 34, 900.5, 700}));
    EXPECT_DOUBLE_EQ(state->spectrogramVerticalPosition(), 0.375);
    EXPECT_EQ(state->visibleStartFrame(), 88200);

    auto playback = reopened->playbackController();
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 0.8);
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 0.6);
    EXPECT_EQ(playback->transpositionInterval(), -2);
    EXPECT_TRUE(playback->isMetronomeEnabled());
    auto isolation = reopened->mirethSettingsController();
    ASSERT_NE(isolation, nullptr);
    EXPECT_FLOAT_EQ(isolation->pan().get(), -0.5f);
    EXPECT_TRUE(isolation->mute().get());

    // Reading registers nothing to undo.
    EXPECT_FALSE(reopened->undoManager()->canUndo());
    // Registration left switched off would also make canUndo false and hide later edits from undo,
    // so both are checked.
    EXPECT_TRUE(reopened->undoManager()->isUndoRegistrationEnabled());
}

TEST_F(PackageTest, SecondSaveRewritesOnlyWhatChanged) {
    auto document = richDocument();
    const fs::path package = folder() / "Song.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());
    const fs::path audio = audioMember(document, package);
    // An inode number tells a file that was kept from one written again with equal bytes, which a
    // comparison of contents cannot do.
    const ino_t audioInode = inodeOf(audio);
    const ino_t artworkInode = inodeOf(package / "artwork.jpg");
    const auto firstArtwork = readFile(package / "artwork.jpg");
    // inodeOf gives 0 when the file cannot be looked up; without this check two failed lookups
    // would pass as the same file.
    ASSERT_NE(audioInode, 0u);

    // New artwork after the first save is not written again; the window state
    // the document no longer holds stays as it was saved.
    document->setSongAlbumArt(gradientPicture(50, 50));
    document->setDocumentWindowState(nullptr);
    const auto firstWindowState = readFile(package / "documentWindowState.dat");
    EXPECT_TRUE(document->noteEntryStorage()->insertMarkerEntry(30000).ok());
    auto status = document->save();
    ASSERT_TRUE(status.ok()) << status.error().debugDescription();

    EXPECT_EQ(inodeOf(audio), audioInode);
    EXPECT_EQ(inodeOf(package / "artwork.jpg"), artworkInode);
    EXPECT_EQ(readFile(package / "artwork.jpg"), firstArtwork);
    EXPECT_EQ(readFile(package / "documentWindowState.dat"), firstWindowState);
    EXPECT_EQ(run("cmp " + quoted(song()) + " " + quoted(audio)).status, 0);

    auto reopened = openPackage(package);
    finish(reopened);
    // One marker from richDocument and the one inserted before the second save: the note data was
    // rewritten although the audio and artwork were not.
    EXPECT_EQ(reopened->noteEntryStorage()->markerEntries().size(), 2u);
}

// A save that cannot finish (the file-size limit stands in for a full disk,
// cutting the write off at its first member or half-way) is reported and
// leaves the package as it was.
TEST_F(PackageTest, FailedSaveKeepsThePreviousPackage) {
    auto document = richDocument();
    const fs::path package = folder() / "Song.teskbundle";
    ASSERT_TRUE(saveAs(document, package).ok());
    // Kept as bytes, since a save that failed half-way could leave a root.dat that still opens but
    // is no longer the one saved first.
    const auto rootBefore = readFile(package / "root.dat");

    for (rlim_t limit : {rlim_t(0), rlim_t(700)}) {
        SCOPED_TRACE(limit);
        // Each round makes its own title and its own marker position (40000, then 40700), so there
        // is something new to write and the markers do not fall on one frame.
        document->setSongTitle("Changed " + std::to_string(limit));
        EXPECT_TRUE(document->noteEntryStorage()->insertMarkerEntry(40000 + std::int64_t(limit)).ok());
        document->updateChangeCount(Platform::DocumentChangeType::done);
        Platform::Status status;
        {
            // The limit lasts for this block only. The checks below run commands and open
            // documents and have to work without it, and so does the final save.
            const TestSupport::ScopedFileSizeLimit tight(limit);
            status = document->save();
        }
        EXPECT_FALSE(status.ok());
        // The failed save must not count as one: the changes are still waiting to be written.
        EXPECT_TRUE(document->isDocumentEdited());

        EXPECT_EQ(readFile(package / "root.dat"), rootBefore);
        EXPECT_EQ(run("cmp " + quoted(song()) + " " + quoted(audioMember(document, package))).status, 0);
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(folder())) names.insert(item.path().filename().string());
        EXPECT_EQ(names.count("Song.teskbundle"), 1u);
        auto reopened = openPackage(package);
        finish(reopened);
        // The document in memory already has the changed title and more markers; the package on
        // disk still gives the values of the first save.
        EXPECT_EQ(reopened->songTitle(), "Test Song");
        EXPECT_EQ(reopened->noteEntryStorage()->markerEntries().size(), 1u);
    }

    // With room again the same document saves.
    ASSERT_TRUE(document->save().ok());
    auto reopened = openPackage(package);
    finish(reopened);
    // One marker from the first save and one from each of the two failed rounds: nothing entered
    // while saving was impossible is lost.
    EXPECT_EQ(reopened->noteEntryStorage()->markerEntries().size(), 3u);
}

TEST_F(PackageTest, APackageFromAnotherWriterOpensWithEveryValue) {
    const fs::path package = folder() / "Fixture.teskbundle";
    // The package is written by a script and not by the classes under test, so an error made alike
    // in writing and reading cannot cancel itself out here.
    auto made = run("python3 " + quoted(fs::path(TESK_TEST_DATA_DIR) / "write_fixture_package.py") + " " + quoted(package));
    ASSERT_EQ(made.status, 0) << made.output;

    auto document = openPackage(package);
    ASSERT_NE(document->playbackController(), nullptr);
    finish(document);
    EXPECT_EQ(document->songUUID(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(document->songFileExtension(), "wav");
    EXPECT_EQ(document->songTitle(), "Fixture Song");
    EXPECT_EQ(document->songAlbum(), "Fixture Album");
    EXPECT_EQ(document->songArtist(), "Fixture Artist");
    EXPECT_EQ(document->songAlbumArtist(), "Fixture Album Artist");
    EXPECT_DOUBLE_EQ(document->zoomLevel(), 0.75);
    EXPECT_DOUBLE_EQ(document->intensity(), 0.5);

    auto record = document->metadata();
    // The metadata record and the document's own titles are stored apart with different values
    // ("Record Title" against "Fixture Song"), so a reader that fills one from the other is
    // caught.
    EXPECT_EQ(record->title, "Record Title");
    EXPECT_EQ(record->albumArtist, "Record Album Artist");
    EXPECT_EQ(record->persistentId, 77);
    EXPECT_EQ(record->albumYear, 1999u);
    EXPECT_EQ(record->track, 5u);
    EXPECT_DOUBLE_EQ(record->duration, 12.5);
    // The record names the package it is in now.
    EXPECT_EQ(record->documentFilename, "Fixture.teskbundle");

    auto storage = document->noteEntryStorage();
    ASSERT_EQ(storage->chordEntries().size(), 1u);
    EXPECT_EQ(storage->chordEntries()[0]->eventId(), 11u);
    EXPECT_EQ(storage->chordEntries()[0]->chord(), ZChord::chordWithString("G"));
    ASSERT_EQ(storage->regionEntries().size(), 1u);
    EXPECT_EQ(storage->regionEntries()[0]->name(), "Hook");
    EXPECT_EQ(storage->regionEntries()[0]->location(), 1000);
    ASSERT_EQ(storage->markerEntries().size(), 1u);
    EXPECT_EQ(storage->markerEntries()[0]->location(), 33075);
    EXPECT_EQ(storage->timeSignature(), (TeskTimeSignature{3, 4}));
    // The next identifier has to lie beyond those already stored, such as the chord's 11, or a new
    // entry would share one with an old entry.
    EXPECT_GE(storage->nextEventId(), 20u);
    ASSERT_EQ(document->songStructureStorage()->sectionEntries().size(), 1u);
    EXPECT_EQ(document->songStructureStorage()->sectionEntries()[0]->name(), "Intro");

    EXPECT_EQ(document->chordsDisplay(), 3);
    EXPECT_EQ(document->notationDisplay(), 0);
    EXPECT_TRUE(document->leftHandedChords());
    EXPECT_EQ(document->songViewMode(), 2);
    EXPECT_EQ(document->timelineDisplay(), 0);

    auto state = document->documentWindowState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->documentWindowFrame(), (TeskRect{10, 20, 800, 600}));
    EXPECT_DOUBLE_EQ(state->spectrogramVerticalPosition(), 0.25);
    EXPECT_EQ(state->visibleStartFrame(), 4410);

    auto playback = document->playbackController();
    EXPECT_DOUBLE_EQ(playback->playbackSpeed(), 0.75);
    EXPECT_DOUBLE_EQ(playback->playbackVolume(), 0.5);
    EXPECT_DOUBLE_EQ(playback->noteEntryPlaybackVolume(), 0.25);
    EXPECT_EQ(playback->transpositionInterval(), 2);
    EXPECT_TRUE(playback->isMetronomeEnabled());
    auto isolation = document->mirethSettingsController();
    ASSERT_NE(isolation, nullptr);
    EXPECT_TRUE(isolation->mute().get());
    EXPECT_FLOAT_EQ(isolation->pan().get(), -0.5f);
    EXPECT_FLOAT_EQ(isolation->panWidth().get(), 0.3f);
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// An earlier version kept chord shapes under "userShapes" keyed by event id alone.
TEST_F(PackageTest, OldUserShapesMoveToTheCurrentKeys) {
    const fs::path package = folder() / "Old.teskbundle";
    auto made = run("python3 " + quoted(fs::path(TESK_TEST_DATA_DIR) / "write_fixture_package.py") + " " +
                    quoted(package) + " --old-shapes");
    ASSERT_EQ(made.status, 0) << made.output;
    auto document = openPackage(package);
    finish(document);
    // Tuning and capo are taken from the document rather than written out, so the expected key
    // follows the instrument that the conversion used.
    const auto tuning = document->noteEntryStorage()->instrumentDescription().tuning();
    // Converted while reading, before playback (and its transposition) exists.
    const std::string key = "11:" + tuning.noteString() + ":" + std::to_string(tuning.capo()) + ":0.000000";
    ASSERT_EQ(document->userShapes().size(), 1u);
    // The old key was the event id 11 alone; the new one starts with that id and adds tuning, capo
    // and transposition. The size check above shows that the old key is not kept beside it.
    EXPECT_EQ(document->userShapes().begin()->first, key);
    const auto& indicators = document->userShapes().begin()->second.indicators();
    ASSERT_EQ(indicators.size(), 5u);
    EXPECT_EQ(indicators[0].fret(), 3);
    EXPECT_EQ(indicators[0].string(), 1);
    EXPECT_EQ(indicators[3].fret(), 1);
}

// Packages made by hand from a good one with one member damaged.
TEST_F(PackageTest, DamagedPackagesAreRefusedOrFallBack) {
    const fs::path good = folder() / "Good.teskbundle";
    ASSERT_EQ(run("python3 " + quoted(fs::path(TESK_TEST_DATA_DIR) / "write_fixture_package.py") + " " + quoted(good)).status, 0);
    const std::string uuid = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

    // A root.dat holding just the two values that make up the audio member's name. The reader
    // takes such a small archive when both are well formed, as the last test shows, so a refusal
    // here is due to the names.
    auto rootWith = [&](const std::string& songUUID, const std::string& extension) {
        Platform::KeyedArchiver coder;
        coder.encodeString(songUUID, "songUUID");
        coder.encodeString(extension, "songFileExtension");
        auto data = coder.encodedData();
        return std::string(data->begin(), data->end());
    };
    const fs::path outside = folder() / "outside.wav";
    // A complete recording outside any package. One case links to it, and the comparison at the
    // end shows that no opening or finishing of a damaged package changed it.
    fs::copy_file(good / (uuid + ".wav"), outside);

    // Something that is neither a file, a folder nor a link in a member's place,
    // which the package's reading leaves out: a pipe, a socket or a device.
    enum class Special { pipe, socket, device };
    auto special = [&](const std::string& member, Special kind) {
        // The function returned runs later, from the list of cases, so it keeps its own copies of
        // `member` and `kind`; the arguments of `special` are gone by then.
        return [&, member, kind](const fs::path& p) {
            const fs::path path = p / member;
            fs::remove(path);
            if (kind == Special::pipe) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            } else if (kind == Special::socket) {
                // Bound at a short path (a socket's path is short) on the package's file
                // system, then moved into place.
                const fs::path bound = fs::temp_directory_path() / ("tesk-socket-" + std::to_string(::getpid()));
                // bind fails when the path exists, so a file left by an earlier process with the
                // same id has to go first.
                fs::remove(bound);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                ASSERT_GE(fd, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // sun_path is a small fixed array; snprintf stays within it and ends the text with
                // a null.
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", bound.c_str());
                ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
                // A socket's file outlives its descriptor, so it can be renamed into the member's
                // place after closing.
                fs::rename(bound, path);
            } else if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // no devices made here: a pipe stands in
            }
        };
    };
    const std::string audio = uuid + ".wav";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        // True when the package still opens with its damage; the message is compared only when
        // opening failed.
        bool opens;
        std::string message;  // part of the error's description, when refused
    };
    // The outcome depends on the member: without a usable root.dat or audio there is no song and
    // the package is refused, while a damaged song structure, window state, artwork or isolation
    // file does not stop it from opening.
    const std::vector<Case> cases = {
        {"parent identifier", [&](const fs::path& p) { writeFile(p / "root.dat", rootWith("../x", "wav")); }, false, ""},
        {"path in the extension",
         [&](const fs::path& p) { writeFile(p / "root.dat", rootWith(uuid, "wav/../../x")); }, false, ""},
        {"absolute identifier", [&](const fs::path& p) { writeFile(p / "root.dat", rootWith("/etc/passwd", "wav")); }, false, ""},
        {"no root", [](const fs::path& p) { fs::remove(p / "root.dat"); }, false, "root.dat"},
        {"root not an archive", [](const fs::path& p) { writeFile(p / "root.dat", "not an archive"); }, false, ""},
        {"audio missing", [&](const fs::path& p) { fs::remove(p / (uuid + ".wav")); }, false, ".wav\u201d is missing"},
        {"audio links outside",
         [&](const fs::path& p) {
             // The link leads to a complete recording, so the refusal comes from its leaving the
             // package and not from audio that cannot be read.
             fs::remove(p / (uuid + ".wav"));
             fs::create_symlink(outside, p / (uuid + ".wav"));
         },
         false, "is not a file of the package"},
        {"audio a folder",
         [&](const fs::path& p) {
             fs::remove(p / (uuid + ".wav"));
             fs::create_directory(p / (uuid + ".wav"));
         },
         false, "is not a file of the package"},
        {"root names the document", [](const fs::path& p) { writeFile(p / "root.dat", "not an archive"); }, false,
         "\u201cDamaged"},
        {"root a pipe", special("root.dat", Special::pipe), false, "\u201croot.dat\u201d is not a regular file"},
        {"root a socket", special("root.dat", Special::socket), false, "\u201croot.dat\u201d is not a regular file"},
        {"root a device", special("root.dat", Special::device), false, "\u201croot.dat\u201d is not a regular file"},
        {"root a folder",
         [](const fs::path& p) {
             fs::remove(p / "root.dat");
             fs::create_directory(p / "root.dat");
         },
         false, "\u201croot.dat\u201d is not a regular file"},
        {"audio a pipe", special(audio, Special::pipe), false, ".wav\u201d is not a regular file"},
        {"audio a socket", special(audio, Special::socket), false, ".wav\u201d is not a regular file"},
        {"audio a device", special(audio, Special::device), false, ".wav\u201d is not a regular file"},
        {"song structure damaged", [](const fs::path& p) { writeFile(p / "songStructure.dat", "bplist00garbage"); }, true, ""},
        {"window state damaged", [](const fs::path& p) { writeFile(p / "documentWindowState.dat", "x"); }, true, ""},
        {"artwork not a picture", [](const fs::path& p) { writeFile(p / "artwork.jpg", "no picture"); }, true, ""},
        {"isolation settings damaged", [](const fs::path& p) { writeFile(p / "mireth.json", "{\"pan\": \"left\"}"); }, true, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = folder() / ("Damaged" + std::to_string(index++) + ".teskbundle");
        // Each case damages a fresh copy, so the cases do not add up and the good package stays as
        // it was for the comparison at the end.
        fs::copy(good, package, fs::copy_options::recursive);
        c.damage(package);
        Platform::Status status;
        // With a status pointer openPackage leaves the judgement to this loop, where a refusal can
        // be the expected result.
        auto document = openPackage(package, &status);
        finish(document);
        EXPECT_EQ(status.ok(), c.opens) << (status.ok() ? "" : status.error().debugDescription());
        if (!status.ok()) {
            EXPECT_NE(status.error().localizedDescription.find(c.message), std::string::npos)
                << status.error().localizedDescription;
            // A refused package never starts playback of anything outside it.
            if (auto playback = document->playbackController()) {
                // A player may exist even after a refusal. If so, its file has to lie directly in
                // the package's folder.
                EXPECT_EQ(playback->audioFileURL().parent_path(), package);
            }
        }
    }
    // Nothing outside the packages was touched.
    EXPECT_EQ(run("cmp " + quoted(outside) + " " + quoted(good / (uuid + ".wav"))).status, 0);
}

// A small disk of the test's own: a tmpfs where the machine lets the test mount one.
struct SmallDisk {
    fs::path at;
    // False where mounting failed; `at` is then an ordinary folder without the size limit, and the
    // test has to take another way.
    bool mounted = false;
    SmallDisk(const fs::path& path, const char* options) : at(path) {
        fs::create_directories(at);
        // Mounting needs rights that a test run may not have, so a failure is kept in the flag and
        // not reported as a test failure.
        mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    // A remount changes the flags and keeps the files, so a package saved while the disk could be
    // written is still there afterwards.
    bool makeReadOnly() const { return ::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    ~SmallDisk() {
        // MNT_DETACH takes the disk out of the folder tree at once, even with files on it still
        // open. The object is local to the test's body, so this happens before TearDown removes
        // the folder.
        if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
};

// The user is told why a save failed, not only that it did; a failing autosave
// is shown once, until a save succeeds again.
TEST_F(PackageTest, AFailedSaveSaysWhyAndAFailingAutosaveIsShownOnce) {
    auto document = richDocument();
    // The song's window opens from the main queue once its player is made.
    Platform::drainMainQueue();
    // The window is the fixture's recording one; the cast gives access to the errors it was asked
    // to show.
    auto window = std::dynamic_pointer_cast<RecordingWindowController>(document->documentWindowController());
    ASSERT_NE(window, nullptr);

    SmallDisk full(folder() / "full", "size=64k");
    Platform::Status status;
    // Each branch looks in recoverySuggestion for the system's own text for its cause: no space on
    // the small disk, a file too large under the limit. A general "could not be saved" would not
    // pass.
    if (full.mounted) {
        status = saveAs(document, full.at / "Song.teskbundle");
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().recoverySuggestion.find("No space left on device"), std::string::npos)
            << status.error().debugDescription();
    } else {
        // No mounting here: the file-size limit stands in for the full disk.
        {
            // This `full` hides the disk of the same name and lifts the limit again when the block
            // ends.
            const TestSupport::ScopedFileSizeLimit full(0);
            status = saveAs(document, folder() / "Song.teskbundle");
        }
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().recoverySuggestion.find("File too large"), std::string::npos)
            << status.error().debugDescription();
    }

    SmallDisk disk(folder() / "disk", "size=16m");
    if (disk.mounted) {
        // The first save needs a disk that can be written; only then is it made read-only, so that
        // the second save meets an existing package it cannot replace.
        ASSERT_TRUE(saveAs(document, disk.at / "Song.teskbundle").ok());
        ASSERT_TRUE(disk.makeReadOnly());
        ASSERT_TRUE(document->noteEntryStorage()->insertMarkerEntry(30000).ok());
        document->updateChangeCount(Platform::DocumentChangeType::done);
        status = document->save();
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().recoverySuggestion.find("Read-only file system"), std::string::npos)
            << status.error().debugDescription();
    } else {
        std::cout << "no read-only file system could be mounted here\n";
    }

    // `status` holds the last failure: the read-only disk's where one was mounted, otherwise that
    // of the first failed save. Reporting it twice stands for two autosaves failing in a row.
    document->autosaveDidFail(status.error());
    document->autosaveDidFail(status.error());
    ASSERT_EQ(window->presented.size(), 1u);
    EXPECT_EQ(window->presented[0].recoverySuggestion, status.error().recoverySuggestion);
    // Once a save went through, the next failure is news again.
    ASSERT_TRUE(saveAs(document, folder() / "Elsewhere.teskbundle").ok());
    // The same error once more: what makes it worth showing again is the successful save in
    // between, not a difference in the error.
    document->autosaveDidFail(status.error());
    EXPECT_EQ(window->presented.size(), 2u);
}

// The audio member replaced by a shorter recording under the same name: the
// entries stay and the user is told, and no cache of the old recording is used.
TEST_F(PackageTest, ASwappedAudioMemberIsNoticedAndItsAnalysisMadeAgain) {
    const fs::path package = folder() / "Swapped.teskbundle";
    std::string uuid;
    std::int64_t rate = 0;
    {
        auto document = newDocument();
        // Read directly and not through documentForAudio, which cancels the analysis; this test
        // needs the analysis finished so that its caches exist.
        ASSERT_TRUE(document->readFromURL(song(6), "com.microsoft.waveform-audio").ok());
        waitForAnalysis(document);
        rate = document->playbackController()->sampleRate();
        ASSERT_GT(rate, 0);
        // Five seconds in: inside the six-second recording, and past the end of the two-second one
        // that takes its place.
        ASSERT_TRUE(document->noteEntryStorage()->insertMarkerEntry(5 * rate).ok());
        ASSERT_TRUE(saveAs(document, package).ok());
        // The first opening makes the overview itself. The count of 0 is what the openings below
        // are measured against: 1 when it is loaded from the cache.
        EXPECT_EQ(document->musicInformationRetrievalController()->cacheUse().waveformLoads, 0);
        uuid = document->songUUID();
    }
    // Opened as saved: the caches are used, nothing is reported.
    {
        auto document = openPackage(package);
        waitForAnalysis(document);
        EXPECT_TRUE(document->readProblems().empty());
        EXPECT_EQ(document->musicInformationRetrievalController()->cacheUse().waveformLoads, 1);
    }
    // The member keeps its name and gets other content. overwrite_existing is needed, because
    // copy_file otherwise fails when the target exists.
    fs::copy_file(song(2, "short.wav"), package / (uuid + ".wav"), fs::copy_options::overwrite_existing);

    auto document = openPackage(package);
    waitForAnalysis(document);
    const auto& shorter = document->readProblems().audioShorterThanEntries;
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(shorter->audioFrames, 2 * rate);
    // At least five seconds, not exactly: entries made by the analysis may lie later than the
    // marker.
    EXPECT_GE(shorter->lastEntryFrame, 5 * rate);
    const std::string message = document->readProblemsDescription();
    EXPECT_NE(message.find("ends at 0:02"), std::string::npos) << message;
    EXPECT_NE(message.find("reach 0:05"), std::string::npos) << message;
    EXPECT_FALSE(document->holdsDamagedPackage());
    // The marker at five seconds now lies past the end of the audio and is kept all the same.
    EXPECT_EQ(document->noteEntryStorage()->markerEntries().size(), 1u);
    // The overview is the short recording's, made again rather than read from the old cache.
    EXPECT_EQ(document->musicInformationRetrievalController()->cacheUse().waveformLoads, 0);
    ASSERT_NE(document->waveform(), nullptr);
    // An overview loaded from the old cache would cover about 6 * rate frames, far outside the 512
    // frames allowed here.
    EXPECT_NEAR(double(document->waveform()->totalFrameCount()), 2.0 * double(rate), 512.0);
}

// Another recording of the same length under the member's name: its length
// tells nothing, its fingerprint does. A package or cache saved before
// fingerprints were kept has none, which means unknown, not replaced.
TEST_F(PackageTest, ARecordingSwappedForAnotherOfTheSameLengthIsNoticed) {
    const fs::path package = folder() / "Same Length.teskbundle";
    const fs::path other = folder() / "other.wav";
    SongTests::Song faster;
    faster.seconds = 6;
    faster.tempo = 131;
    faster.tuning = 452;
    faster.write(other);
    // With unequal sizes the lengths could differ too, and the swap might be noticed by length.
    // Equal sizes leave the fingerprint as the thing being tested.
    ASSERT_EQ(fs::file_size(other), fs::file_size(song(6))) << "the two recordings are as long";
    std::string uuid;
    {
        auto document = newDocument();
        ASSERT_TRUE(document->readFromURL(song(6), "com.microsoft.waveform-audio").ok());
        waitForAnalysis(document);
        ASSERT_TRUE(document->noteEntryStorage()->insertMarkerEntry(document->playbackController()->sampleRate()).ok());
        ASSERT_TRUE(saveAs(document, package).ok());
        uuid = document->songUUID();
    }
    const fs::path member = package / (uuid + ".wav");
    // Opens the package as it stands and checks what the user is told and where the overview came
    // from: `waveformLoads` is 1 when it was loaded from the cache and 0 when it was made again.
    auto reopened = [&](bool replaced, int waveformLoads) {
        auto document = openPackage(package);
        ASSERT_NE(document, nullptr);
        waitForAnalysis(document);
        EXPECT_EQ(document->readProblems().audioReplaced, replaced);
        EXPECT_FALSE(document->readProblems().audioShorterThanEntries.has_value());
        const std::string message = document->readProblemsDescription();
        // Compared as two truth values, so the sentence has to be there when the recording was
        // replaced and must be missing when it was not.
        EXPECT_EQ(message.find("is not the recording its bars, chords and markers were saved with") != std::string::npos,
                  replaced)
            << message;
        EXPECT_EQ(document->noteEntryStorage()->markerEntries().size(), 1u) << "the entries are the user's";
        EXPECT_EQ(document->musicInformationRetrievalController()->cacheUse().waveformLoads, waveformLoads);
        EXPECT_FALSE(document->holdsDamagedPackage());
    };
    {
        SCOPED_TRACE("as saved: the caches are used, nothing is said");
        reopened(false, 1);
    }
    fs::copy_file(other, member, fs::copy_options::overwrite_existing);
    {
        SCOPED_TRACE("swapped: told, and the overview made again from the new recording");
        reopened(true, 0);
    }

    // Saved before fingerprints were kept: root.dat has no such key (here under
    // another name, as a key of a later version would be), the caches none beside them.
    const fs::path root = package / "root.dat";
    std::string bytes;
    {
        std::ifstream in(root, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A binary property list keeps plain ASCII text byte for byte, so the key can be found in the
    // file without decoding it.
    const auto at = bytes.find("recordingFingerprint");
    ASSERT_NE(at, std::string::npos);
    // Offset 19 is the last letter of the twenty-letter key. Changing one letter keeps the length,
    // so the offsets stored in the binary file still fit.
    bytes[at + 19] = 'X';
    std::ofstream(root, std::ios::binary | std::ios::trunc) << bytes;
    // With the key renamed in root.dat and the cached fingerprint removed, there is nothing to
    // compare the recording with, so the file put back here gives no reason to drop the caches.
    fs::copy_file(song(6), member, fs::copy_options::overwrite_existing);
    fs::remove(TeskMusicInformationRetrievalController::cachedRecordingDirectory() /
               TeskMusicInformationRetrievalController::cacheFileName(uuid, "fingerprint"));
    {
        SCOPED_TRACE("no fingerprint kept: unknown, so nothing is said and the caches stay");
        reopened(false, 1);
    }
}

// A damaged settings member costs only its settings; what root.dat held but
// could not give is named, and the package is kept until the user allows a save.
TEST_F(PackageTest, DamagedMembersOpenWithTheirDefaultsAndAreNamed) {
    const fs::path good = folder() / "Good.teskbundle";
    std::uint64_t chordIdentifier = 0;
    {
        auto document = richDocument();
        // Two bars of four beats, for the damage to the beat list.
        auto storage = document->noteEntryStorage();
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        // Beats at 4410, 15435, 26460 and so on, with downbeats at indices 0 and 4. The cases
        // below pick beats by index, so a change of order or number here changes what they damage.
        for (int i = 0; i < 8; ++i) {
            beats.push_back(storage->newBeatEntry());
            beats.back()->setLocation(4410 + i * 11025);
            beats.back()->setDownbeat(i % 4 == 0);
        }
        storage->addBeatEntriesFromArray(beats);
        auto tempo = storage->newTempoEntry();
        tempo->setTempo(100);
        storage->addTempoEntry(tempo);
        // Kept for the case that gives the marker this same identifier.
        chordIdentifier = storage->chordEntries().front()->eventId();
        ASSERT_TRUE(saveAs(document, good).ok());
    }
    // Damage to an entry list: its references, as the archive holds them.
    auto editList = [](const char* list) {
        // The function returned opens root.dat, finds the named list in the note entry storage and
        // hands over the object table with the list's references; editArchive writes the result
        // back.
        return [list](const fs::path& p, const std::function<void(Platform::PropertyList::Array& objects,
                                                                   Platform::PropertyList::Array& entries)>& edit) {
            editArchive(p / "root.dat", [&](auto& objects, auto& top) {
                edit(objects, arrayReferences(objects, top["noteEntryStorage"], list));
            });
        };
    };
    const auto editBeats = editList("beatEntryArray");
    // The first entry of a list with one value of its own changed.
    auto setFirst = [&](const char* list, const char* key, Platform::PropertyList value) {
        // Everything is captured by copy, because the function runs long after setFirst and its
        // arguments are gone.
        return [=](const fs::path& p) {
            // `entries` lies inside one of the `objects`, and setArchivedValue makes `objects`
            // grow, so the list must not be used again after this call.
            editList(list)(p, [&](auto& objects, auto& entries) { setArchivedValue(objects, entries[0], key, value); });
        };
    };
    const fs::path outside = folder() / "settings.json";
    // Well-formed settings with a value of their own: were a link to this file followed, the view
    // mode would come out as 2.
    writeFile(outside, "{\"songViewMode\": 2}");
    auto linkOrFolder = [&](bool link) {
        return [&outside, link](const fs::path& p) {
            fs::remove(p / "songStructure.dat");
            if (link) fs::create_symlink(outside, p / "songStructure.dat");
            else fs::create_directory(p / "songStructure.dat");
        };
    };
    // A pipe in a member's place, which the package's reading leaves out.
    auto pipeFor = [](const char* member) {
        return [member](const fs::path& p) {
            fs::remove(p / member);
            ASSERT_EQ(::mkfifo((p / member).c_str(), 0600), 0);
        };
    };
    auto replaceInRoot = [](const fs::path& p, const std::string& from, const std::string& to) {
        auto bytes = readFile(p / "root.dat");
        std::string text(bytes.begin(), bytes.end());
        const auto at = text.find(from);
        // A changed archive layout would leave the file undamaged; this stops the case from
        // passing without its damage.
        ASSERT_NE(at, std::string::npos) << from;
        // Replaces the first occurrence only. The caller's two texts are equally long, which keeps
        // the offsets of the binary file right.
        text.replace(at, from.size(), to);
        writeFile(p / "root.dat", text);
    };

    // What a case costs, counted against the good package: 8 beats in 2 bars and one each of
    // section, region, marker, chord and tempo. The defaults mean no loss, so a case states just
    // what differs.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::vector<std::string> defaulted = {};   // members named as read with defaults
        std::vector<std::string> unreadable = {};  // parts named as left out
        int beatsLost = 0, barsLost = 0, sectionsLost = 0;
        std::vector<std::string> mended = {};  // values named as mended
        int regionsLost = 0, markersLost = 0, chordsLost = 0, temposLost = 0;
        std::function<void(const TeskNoteEntryStorage&)> check = nullptr;
    };
    // The ends of the 64-bit range, for times that overflow. The good region starts at 4410 and is
    // 44100 long: moved to -4410 it ends at 39690 and is cut to 0 ... 39690; moved to highest -
    // 4410 its end would pass the range and is held at `highest`.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // Three outcomes: settings members fall back to defaults, parts of the song are left out and
    // named, and values that can be put right are mended and named.
    std::vector<Case> cases = {
        {"viewport is an array", [](const fs::path& p) { writeFile(p / "viewport.mac.json", "[1, 2]"); }, {"viewport.mac.json"}, {}},
        {"viewport not JSON", [](const fs::path& p) { writeFile(p / "viewport.mac.json", "{chords"); }, {"viewport.mac.json"}, {}},
        {"viewport truncated", [](const fs::path& p) { writeFile(p / "viewport.mac.json", "{\"chordsDisplay\": 1, \"song"); },
         {"viewport.mac.json"}, {}},
        {"viewport a folder",
         [](const fs::path& p) {
             fs::remove(p / "viewport.mac.json");
             fs::create_directory(p / "viewport.mac.json");
         },
         {"viewport.mac.json"}, {}},
        {"viewport a link",
         [&](const fs::path& p) {
             fs::remove(p / "viewport.mac.json");
             fs::create_symlink(outside, p / "viewport.mac.json");
         },
         {"viewport.mac.json"}, {}},
        {"playback settings an array", [](const fs::path& p) { writeFile(p / "playback.json", "[]"); }, {"playback.json"}, {}},
        {"playback settings and viewport both damaged",
         [](const fs::path& p) {
             writeFile(p / "playback.json", "{");
             writeFile(p / "viewport.mac.json", "");
         },
         {"playback.json", "viewport.mac.json"}, {}},
        {"isolation settings cut short", [](const fs::path& p) { writeFile(p / "mireth.json", "{\"bypass\": fal"); },
         {"mireth.json"}, {}},
        {"isolation settings a folder",
         [](const fs::path& p) {
             fs::remove(p / "mireth.json");
             fs::create_directory(p / "mireth.json");
         },
         {"mireth.json"}, {}},
        {.name = "a chord of a crafted class",
         .damage = [&](const fs::path& p) { replaceInRoot(p, "TeskChordEntry", "TeskChordEntrX"); },
         .unreadable = {"1 chord"},
         .chordsLost = 1},
        {"song structure damaged", [](const fs::path& p) { writeFile(p / "songStructure.dat", "bplist00garbage"); }, {},
         {"the song structure (\u201csongStructure.dat"}, 0, 0, 1},
        {"song structure empty", [](const fs::path& p) { writeFile(p / "songStructure.dat", ""); }, {},
         {"the song structure (\u201csongStructure.dat"}, 0, 0, 1},
        {"song structure a folder", linkOrFolder(false), {}, {"the song structure (\u201csongStructure.dat"}, 0, 0, 1},
        {"song structure a link", linkOrFolder(true), {}, {"the song structure (\u201csongStructure.dat"}, 0, 0, 1},
        {"song structure a pipe", pipeFor("songStructure.dat"), {}, {"the song structure (\u201csongStructure.dat"}, 0, 0, 1},
        {"settings members pipes",
         [&](const fs::path& p) {
             for (const char* member : {"playback.json", "mireth.json", "viewport.mac.json"}) pipeFor(member)(p);
         },
         {"playback.json", "mireth.json", "viewport.mac.json"}, {}},
        {"a section referred to twice",
         [](const fs::path& p) {
             editArchive(p / "songStructure.dat", [](auto& objects, auto& top) {
                 auto& sections = arrayReferences(objects, top["root"], "sectionEntryArray");
                 // The section is listed twice but read once. The second reference is named as a
                 // lost section although the count of sections stays at 1, so sectionsLost keeps
                 // its 0.
                 sections.push_back(sections.front());
             });
         },
         {}, {"1 section (\u201csongStructure.dat"}},
        // A reference changed to the downbeat's: the beat it named is gone, the downbeat twice.
        {"a downbeat referred to twice", [&](const fs::path& p) { editBeats(p, [](auto&, auto& beats) { beats[1] = beats[0]; }); },
         {}, {"1 beat"}, 1, 0},
        // A downbeat's reference changed to the next beat's: a bar is gone.
        {"a downbeat's reference turned into another beat's",
         [&](const fs::path& p) { editBeats(p, [](auto&, auto& beats) { beats[4] = beats[5]; }); }, {}, {"1 beat"}, 1, 1},
        {"a beat before the song's start",
         [&](const fs::path& p) {
             editBeats(p, [](auto& objects, auto& beats) {
                 // Beat 2 is no downbeat, so the loss costs one beat and no bar.
                 setArchivedValue(objects, beats[2], "location", std::int64_t(-4410));
             });
         },
         {}, {"1 beat before the song\u2019s start"}, 1, 0},
        // Values no edit makes: each left out or mended, and named.
        {.name = "a region of negative length",
         .damage = setFirst("regionEntryArray", "length", std::int64_t(-44100)),
         .unreadable = {"1 region of negative length"},
         .regionsLost = 1},
        {.name = "a region at the lowest time",
         .damage = setFirst("regionEntryArray", "location", lowest),
         .unreadable = {"1 region before the song\u2019s start"},
         .regionsLost = 1},
        {.name = "a region from before the song's start",
         .damage = setFirst("regionEntryArray", "location", std::int64_t(-4410)),
         .mended = {"1 region cut at the song\u2019s start"},
         .check = [](const TeskNoteEntryStorage& s) { EXPECT_EQ(s.regionEntries().front()->range(), (TeskFrameRange{0, 39690})); }},
        {.name = "a region past the latest time",
         .damage = setFirst("regionEntryArray", "location", highest - 4410),
         .mended = {"1 region cut at the latest time a song can have"},
         .check = [=](const TeskNoteEntryStorage& s) { EXPECT_EQ(s.regionEntries().front()->end(), highest); }},
        {.name = "a chord at the lowest time",
         .damage = setFirst("chordEntryArray", "location", lowest),
         .unreadable = {"1 chord before the song\u2019s start"},
         .chordsLost = 1},
        {.name = "a marker before the song's start",
         .damage = setFirst("markerEntryArray", "location", std::int64_t(-1)),
         .unreadable = {"1 marker before the song\u2019s start"},
         .markersLost = 1},
        {.name = "a beat on another's frame",
         .damage =
             [&](const fs::path& p) {
                 editBeats(p, [](auto& objects, auto& beats) {
                     // Moves beat 3 onto beat 2's frame, 4410 + 2 * 11025 = 26460; one of the two
                     // has to go, and both bars remain.
                     setArchivedValue(objects, beats[3], "location", std::int64_t(4410 + 2 * 11025));
                 });
             },
         .unreadable = {"1 beat on another beat\u2019s frame"},
         .beatsLost = 1},
        // The downbeat stays where a plain beat had its frame.
        {.name = "a downbeat on another beat's frame",
         .damage =
             [&](const fs::path& p) {
                 editBeats(p, [](auto& objects, auto& beats) {
                     // Moves the downbeat with index 4 onto beat 3's frame, 37485. Both downbeats
                     // must still be counted afterwards, so it is the plain beat that is left out.
                     setArchivedValue(objects, beats[4], "location", std::int64_t(4410 + 3 * 11025));
                 });
             },
         .unreadable = {"1 beat on another beat\u2019s frame"},
         .beatsLost = 1},
        {.name = "a marker with the chord's identifier",
         .damage = setFirst("markerEntryArray", "eventId", std::int64_t(chordIdentifier)),
         .mended = {"1 marker given an identifier of its own"},
         .check =
             [&](const TeskNoteEntryStorage& s) {
                 // The chord keeps the identifier and the marker gets another. The next free one
                 // has to lie above it, or the following new entry would clash again.
                 EXPECT_EQ(s.chordEntries().front()->eventId(), chordIdentifier);
                 EXPECT_NE(s.markerEntries().front()->eventId(), chordIdentifier);
                 EXPECT_GT(s.nextEventId(), s.markerEntries().front()->eventId());
             }},
    };
    // Each stored tempo is paired with the text it is named by in the message; 1e300 is finite as
    // a double and is still named "inf".
    for (const auto& [stored, named] : std::vector<std::pair<double, std::string>>{
             {std::numeric_limits<double>::quiet_NaN(), "nan"}, {0.0, "0"}, {-120.0, "-120"}, {1e300, "inf"}}) {
        cases.push_back({.name = "a tempo that is no tempo",
                         .damage = setFirst("tempoEntryArray", "tempo", stored),
                         .unreadable = {"1 tempo of " + named + " BPM"},
                         .temposLost = 1});
    }
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path package = folder() / ("Damaged" + std::to_string(index++) + ".teskbundle");
        fs::copy(good, package, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.damage(package);
        Platform::Status status;
        auto document = openPackage(package, &status);
        // Analysis is stopped before the counts are compared, since it could add beats or a tempo
        // where the damage took some away.
        finish(document);
        ASSERT_TRUE(status.ok()) << status.error().debugDescription();
        // The user's work is there whatever the settings members hold.
        auto storage = document->noteEntryStorage();
        EXPECT_EQ(storage->markerEntries().size(), std::size_t(1 - c.markersLost));
        EXPECT_EQ(storage->regionEntries().size(), std::size_t(1 - c.regionsLost));
        EXPECT_EQ(storage->chordEntries().size(), std::size_t(1 - c.chordsLost));
        // A tempo left out is the analysis's to make again, from the recording.
        if (c.temposLost == 0) {
            EXPECT_EQ(storage->tempoEntries().size(), 1u);
        }
        // After a lost tempo the number of tempos is left open, but those that are there have to
        // be finite and above zero.
        for (const auto& tempo : storage->tempoEntries()) {
            EXPECT_TRUE(std::isfinite(tempo->tempo()) && tempo->tempo() > 0);
        }
        if (c.check) c.check(*storage);
        const auto beats = storage->beatEntries();
        EXPECT_EQ(beats.size(), std::size_t(8 - c.beatsLost));
        // Counted apart from the beats: losing a plain beat leaves both bars, losing a downbeat
        // takes one of them.
        EXPECT_EQ(std::count_if(beats.begin(), beats.end(), [](const auto& beat) { return beat->isDownbeat(); }),
                  2 - c.barsLost);
        std::set<std::uint64_t> identifiers;
        // insert reports false for an identifier already seen, so a beat kept under two references
        // would fail here.
        for (const auto& beat : beats) EXPECT_TRUE(identifiers.insert(beat->eventId()).second) << "a beat twice";
        EXPECT_EQ(document->songStructureStorage()->sectionEntries().size(), std::size_t(1 - c.sectionsLost));
        const auto& problems = document->readProblems();
        // The counts have to match first. The texts are then searched in the message, because a
        // case may give only the beginning of a part's name; mended parts are compared in full.
        ASSERT_EQ(problems.defaultedMembers.size(), c.defaulted.size());
        ASSERT_EQ(problems.unreadableParts.size(), c.unreadable.size());
        EXPECT_EQ(problems.mendedParts, c.mended);
        const std::string message = document->readProblemsDescription();
        for (const auto& member : c.defaulted) EXPECT_NE(message.find(member), std::string::npos) << message;
        for (const auto& part : c.unreadable) EXPECT_NE(message.find(part), std::string::npos) << message;
        for (const auto& part : c.mended) EXPECT_NE(message.find(part), std::string::npos) << message;
        if (!problems.empty()) {
            EXPECT_NE(message.find("\u201cDamaged"), std::string::npos) << message;
        }
        if (c.defaulted == std::vector<std::string>{"viewport.mac.json"}) {
            EXPECT_EQ(document->songViewMode(), 0);  // the default, not the saved 3 nor the link's 2
        }

        // Parts that could not be read hold the package until the user allows a save.
        EXPECT_EQ(document->holdsDamagedPackage(), !c.unreadable.empty());
        // Taken before the save, so that the refused save can be shown to have left the file
        // alone.
        const auto before = readFile(package / "root.dat");
        auto saved = document->save();
        // Defaults and mended values do not hold the package, so the save goes through and the
        // case ends here.
        if (c.unreadable.empty()) {
            EXPECT_TRUE(saved.ok()) << saved.error().debugDescription();
            continue;
        }
        ASSERT_FALSE(saved.ok());
        // The refusal is an error with a text for the user, not a silent skip that would look like
        // a save.
        EXPECT_NE(saved.error().localizedDescription.find("was not saved"), std::string::npos);
        EXPECT_EQ(readFile(package / "root.dat"), before);
        // The same document saves once it has been allowed to; it need not be opened again.
        document->allowSavingOverDamagedPackage();
        EXPECT_TRUE(document->save().ok());
    }
}

// A zoom level is kept to what the music view shows (0 ... 1): one beyond made
// the timeline cut the song into a tile every few frames until memory ran out.
TEST_F(PackageTest, AStoredZoomIsKeptToWhatTheMusicViewShows) {
    const fs::path good = folder() / "Good.teskbundle";
    {
        auto document = documentForAudio(song());
        ASSERT_TRUE(saveAs(document, good).ok());
    }
    // Values above 1 are cut to 1, and values between 0 and 1 are kept, even one as small as 1e-9.
    // Zero, negative and non-finite values carry no usable zoom and give 0.4, infinity included.
    const struct {
        double stored, read;
    } cases[] = {{1e4, 1.0}, {1e6, 1.0}, {1.0, 1.0}, {0.3, 0.3}, {1e-9, 1e-9}, {0.0, 0.4}, {-2.0, 0.4},
                 {std::numeric_limits<double>::quiet_NaN(), 0.4}, {std::numeric_limits<double>::infinity(), 0.4}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const fs::path package = folder() / ("Zoom" + std::to_string(index++) + ".teskbundle");
        fs::copy(good, package, fs::copy_options::recursive);
        editArchive(package / "root.dat", [&](auto&, auto& top) { top["zoomLevel"] = c.stored; });
        auto document = openPackage(package);
        finish(document);
        EXPECT_DOUBLE_EQ(document->zoomLevel(), c.read);
        // A corrected zoom is no loss to the user's work, so it is not reported.
        EXPECT_TRUE(document->readProblems().empty());
    }
}

// A song read in 6/8 counts every stored beat as an eighth; saved and opened again it
// stays so. Only a package saved before said so (another writer's, an older one's) has
// its x/8 songs moved onto the quarter grid: 6/4 over twice the beats.
TEST_F(PackageTest, ASixEightSongStaysInSixEightAndAnOlderOneIsMigrated) {
    const fs::path saved = folder() / "Jig.teskbundle";
    {
        auto document = documentForAudio(song());
        auto storage = document->noteEntryStorage();
        ASSERT_TRUE(storage->setTimeSignature(6, 8).ok());
        std::vector<std::shared_ptr<TeskBeatEntry>> beats;
        // Twelve beats with a downbeat on every sixth: two bars of 6/8, each stored beat being an
        // eighth.
        for (int i = 0; i < 12; ++i) {
            auto beat = storage->newBeatEntry();
            beat->setLocation(5512 * i);
            beat->setDownbeat(i % 6 == 0);
            beats.push_back(beat);
        }
        storage->addBeatEntriesFromArray(beats);
        ASSERT_TRUE(saveAs(document, saved).ok());
    }
    const struct {
        bool older;
        TeskTimeSignature signature;
        std::size_t beats;
    } cases[] = {{false, {6, 8}, 12}, {true, {6, 4}, 24}};
    // Both cases start from one saved package and differ in a single key of root.dat, so the key
    // alone decides whether the beats are converted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.older ? "older" : "current");
        const fs::path package = folder() / (c.older ? "Older.teskbundle" : "Current.teskbundle");
        fs::copy(saved, package, fs::copy_options::recursive);
        // Being absent is what marks a package as older; the rest of the archive stays as it was
        // saved.
        if (c.older) editArchive(package / "root.dat", [](auto&, auto& top) { top.erase("eighthNoteSignaturesCurrent"); });
        auto document = openPackage(package);
        finish(document);
        EXPECT_EQ(document->noteEntryStorage()->timeSignature(), c.signature);
        EXPECT_EQ(document->noteEntryStorage()->beatEntries().size(), c.beats);
    }
}

TEST_F(PackageTest, RootDataReaderRefusesNamesOutsideThePackage) {
    struct Case {
        std::string uuid;
        std::string extension;
        bool accepted;
    };
    // The identifier may be in capitals or small letters but needs its hyphens, and neither part
    // may carry a path. An extension that is too long is refused like a malformed one.
    const std::vector<Case> cases = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "wav", true},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "m4a", true},
        {"../3F2504E0-4F89-41D3-9A0C-0305E82C3301", "wav", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "../wav", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "averyverylongext", false},
        {"", "wav", false},
        {"3F2504E04F8941D39A0C0305E82C3301", "wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid + " . " + c.extension);
        Platform::KeyedArchiver coder;
        coder.encodeString(c.uuid, "songUUID");
        coder.encodeString(c.extension, "songFileExtension");
        auto data = coder.encodedData();
        // Makes sure that the archive itself was written, so a refusal below comes from the reader
        // and its check of the names.
        ASSERT_TRUE(data.ok());
        // decodeRootData gets bytes and no folder, so the names are judged before they could be
        // used to reach a file.
        EXPECT_EQ(TeskDocument::decodeRootData(*data).ok(), c.accepted);
    }
}

}  // namespace
