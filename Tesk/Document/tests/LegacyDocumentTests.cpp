// Single-file documents of the earlier kind, written by write_legacy_document.py.

#include <limits>

#include "DocumentTestSupport.h"
#include "Tesk/Document/TeskLegacyFileReference.h"

namespace DocumentTests {
namespace {

// Fixture for files that hold a song's data but only a reference to its audio. legacyDocument
// writes such a file, openLegacy reads it into a document whose analysis is stopped, and
// locatingEnvironment serves the tests in which the outcome of the locate question matters; those
// make their document themselves and call finish on it.
class LegacyDocumentTest : public DocumentTest {
protected:
    // A legacy document referring to `audio` ("--bookmark", "--alias" or "--alias3").
    fs::path legacyDocument(const std::string& reference, const fs::path& audio, const std::string& extra = "",
                            const std::string& name = "old.tesk") {
        // The path depends on `name` alone, so calls that keep the default share one file in the
        // test's folder. A test that needs two files side by side passes a name of its own.
        const auto path = folder() / name;
        // `reference` and `extra` go into the shell line as they are, so `extra` can carry several
        // arguments and has to bring its own quotes, as the "--markers '...'" caller does.
        auto made = run("python3 " + quoted(fs::path(TESK_TEST_DATA_DIR) / "write_legacy_document.py") + " " +
                        quoted(path) + " " + reference + " " + quoted(audio) + " " + extra);
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }

    // With `statusOut` the caller judges the outcome, and a failed read is no test failure;
    // without it a failure is reported here. The document is returned either way, so after a
    // failure its state can still be looked at.
    std::shared_ptr<TeskDocument> openLegacy(const fs::path& path, Platform::Status* statusOut = nullptr) {
        auto document = newDocument();
        auto status = document->readFromURL(path, TeskLegacyDocumentType);
        if (statusOut)
            *statusOut = status;
        else
            EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().debugDescription());
        // Analysis is cancelled and its queue run empty before the test looks, so that no late
        // result changes the entries being compared.
        finish(document);
        return document;
    }

    // An environment that answers the locate question without a panel: the request is recorded and
    // `answer` given back, nullopt standing for a cancelled panel. The closure holds `this`, so a
    // document made with it must not ask after the fixture is gone. Such documents are not in the
    // fixture's own list, which TearDown finishes.
    TeskDocumentEnvironment locatingEnvironment(std::optional<fs::path> answer, bool modifiersHeld = false) {
        // The local variable hides the member function of the same name, hence `this->`.
        auto environment = this->environment();
        environment.locateAudioFile = [this, answer](const TeskLocateAudioFileRequest& request) {
            requests.push_back(request);
            return answer;
        };
        environment.locateModifierKeysHeld = [modifiersHeld] { return modifiersHeld; };
        return environment;
    }

    // Requests in the order they were made. A test that reads several documents clears the list in
    // between, so that a count belongs to one read.
    std::vector<TeskLocateAudioFileRequest> requests;
};

TEST_F(LegacyDocumentTest, EveryReferenceKindFindsTheAudioAndMarkersBecomeRegions) {
    const auto audio = song(4);
    for (const std::string reference : {"--bookmark", "--alias", "--alias3"}) {
        SCOPED_TRACE(reference);
        auto document = openLegacy(legacyDocument(reference, audio));
        ASSERT_EQ(document->audioFileURL(), audio);
        // The document has its audio but no file of its own: the legacy file is not taken as the
        // place it was saved to.
        EXPECT_FALSE(document->fileURL());
        // The identifier is the one stored in the file. Taking it over changes nothing, so the
        // document stays unedited, unlike one that has to be given a new identifier.
        EXPECT_EQ(document->songUUID(), "6B29FC40-CA47-1067-B31D-00DD010662DA");
        EXPECT_FALSE(document->isDocumentEdited());
        // Markers 1000 (generic), 5000 (verse), 9000 (chorus): two regions, 9000 starts none.
        auto regions = document->noteEntryStorage()->regionEntries();
        ASSERT_EQ(regions.size(), 2u);
        EXPECT_NE(std::dynamic_pointer_cast<TeskMarkerRegionEntry>(regions[0]), nullptr);
        EXPECT_EQ(regions[0]->location(), 1000);
        // A region runs to the next marker: 5000 - 1000 here and 9000 - 5000 for the verse, 4000
        // frames each.
        EXPECT_EQ(regions[0]->length(), 4000);
        EXPECT_NE(std::dynamic_pointer_cast<TeskVerseRegionEntry>(regions[1]), nullptr);
        EXPECT_EQ(regions[1]->location(), 5000);
        EXPECT_EQ(regions[1]->length(), 4000);
        // Entries, view values and playback settings come along; none of it is undoable.
        EXPECT_EQ(document->noteEntryStorage()->chordEntries().size(), 1u);
        // Marker entries of the note storage are apart from the marker lists that become regions;
        // the conversion leaves this one in place.
        EXPECT_EQ(document->noteEntryStorage()->markerEntries().size(), 1u);
        EXPECT_DOUBLE_EQ(document->zoomLevel(), 0.6);
        EXPECT_DOUBLE_EQ(document->intensity(), 0.75);
        ASSERT_NE(document->playbackController(), nullptr);
        EXPECT_DOUBLE_EQ(document->playbackController()->playbackSpeed(), 0.75);
        EXPECT_FALSE(document->undoManager()->canUndo());
        EXPECT_TRUE(requests.empty());
    }
}

// What the file holds but cannot give is named, as a package names it; the file
// is never written, so nothing is held from saving.
TEST_F(LegacyDocumentTest, WhatCannotBeReadIsNamedAndNothingIsHeld) {
    const auto audio = song(4);
    {
        // The undamaged file reads without a problem, so whatever is named further down comes from
        // the edits and not from the conversion itself.
        auto whole = openLegacy(legacyDocument("--bookmark", audio, "", "whole.tesk"));
        EXPECT_TRUE(whole->readProblems().empty());
    }
    const auto path = legacyDocument("--bookmark", audio, "", "damaged.tesk");
    editArchive(path, [](auto& objects, auto& top) {
        // An archived object names its class through a separate record with "$classname" and
        // "$classes". Renaming both in that record turns the chord into an instance of an unknown
        // class without touching the chord's own values.
        for (auto& object : objects) {
            auto* item = object.dictionaryValue();
            if (!item || !item->contains("$classname") || *item->at("$classname").stringValue() != "TeskChordEntry")
                continue;
            (*item)["$classname"] = "TeskChordEntrX";
            (*(*item)["$classes"].arrayValue())[0] = "TeskChordEntrX";
        }
        // The appended string gets the index size() - 1, and the top's reference is turned to it,
        // so "verseMarkers" leads to text where a list is expected.
        objects.push_back("not a list");
        top["verseMarkers"] = Platform::PropertyList::UID{objects.size() - 1};
    });
    auto document = openLegacy(path);
    // The chord is counted, while one damaged marker list is enough for the markers to be named as
    // a whole.
    EXPECT_EQ(document->readProblems().unreadableParts, (std::vector<std::string>{"1 chord", "the markers"}));
    const std::string message = document->readProblemsDescription();
    EXPECT_NE(message.find("could not be read: 1 chord and the markers."), std::string::npos) << message;
    EXPECT_EQ(message.find("not saved over"), std::string::npos) << message;
    EXPECT_FALSE(document->holdsDamagedPackage());
    EXPECT_EQ(document->noteEntryStorage()->markerEntries().size(), 1u);
    EXPECT_TRUE(document->noteEntryStorage()->chordEntries().empty());
}

TEST_F(LegacyDocumentTest, AMissingIdentifierIsMadeAndMarksTheDocumentChanged) {
    auto document = openLegacy(legacyDocument("--bookmark", song(4), "--no-uuid"));
    // The identifier names the audio member of a package, so a made one has to pass as a member
    // name.
    EXPECT_TRUE(Platform::FileWrapper::memberName(document->songUUID(), "wav").ok()) << document->songUUID();
    EXPECT_NE(document->songUUID(), "6B29FC40-CA47-1067-B31D-00DD010662DA");
    // The new identifier is in no file yet, so the document counts as changed although there is
    // nothing to undo.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(LegacyDocumentTest, ABookmarkToAMissingFileFailsWithoutAsking) {
    const auto path = legacyDocument("--bookmark", folder() / "elsewhere" / "gone.wav");
    // The environment would answer with a song that exists. The failed read and the empty request
    // list therefore show that the question is not put for a bookmark.
    auto document = TeskDocument::make(locatingEnvironment(song(4)));
    auto status = document->readFromURL(path, TeskLegacyDocumentType);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().localizedDescription.find("gone.wav"), std::string::npos);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(document->playbackController(), nullptr);
}

TEST_F(LegacyDocumentTest, AMovedSongIsFoundBesideTheDocument) {
    // The song folder moved: the file name is looked for next to the document.
    const auto audio = song(4, "moved.wav");
    for (const std::string reference : {"--bookmark", "--alias"}) {
        SCOPED_TRACE(reference);
        // The stored folder is not the test's; only the last part, moved.wav, matches a file lying
        // beside old.tesk.
        auto document = openLegacy(legacyDocument(reference, "/Users/someone/Music/moved.wav"));
        EXPECT_EQ(document->audioFileURL(), audio);
    }
}

TEST_F(LegacyDocumentTest, AnAliasThatCannotBeOpenedAsksTheUserToLocateTheFile) {
    const auto audio = song(4);
    // The test's folder holds song.wav but no lost.wav, so looking beside the document finds
    // nothing either and asking is the last way left.
    const auto path = legacyDocument("--alias", "/nowhere/lost.wav");

    auto located = TeskDocument::make(locatingEnvironment(audio));
    ASSERT_TRUE(located->readFromURL(path, TeskLegacyDocumentType).ok());
    finish(located);
    EXPECT_EQ(located->audioFileURL(), audio);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].messageText, "Could not locate song file");
    EXPECT_NE(requests[0].informativeText.find("If the file has moved"), std::string::npos);
    EXPECT_EQ(requests[0].panelTitle, "Locate audio file");
    EXPECT_EQ(requests[0].startPath, fs::path("/nowhere/lost.wav"));

    // Cancelled: no audio file, and processing says so.
    requests.clear();
    auto cancelled = TeskDocument::make(locatingEnvironment(std::nullopt));
    EXPECT_FALSE(cancelled->readFromURL(path, TeskLegacyDocumentType).ok());
    // One question for the read: a cancelled panel is not shown a second time.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_FALSE(cancelled->audioFileURL());
}

TEST_F(LegacyDocumentTest, HoldingTheLocateKeysAlwaysAsks) {
    const auto audio = song(4);
    const auto other = song(4, "other.wav");
    auto document = TeskDocument::make(locatingEnvironment(other, true));
    ASSERT_TRUE(document->readFromURL(legacyDocument("--alias", audio), TeskLegacyDocumentType).ok());
    finish(document);
    // The alias leads to a file that is there, yet the located file wins, since the held keys ask
    // for a choice.
    EXPECT_EQ(document->audioFileURL(), other);
    ASSERT_EQ(requests.size(), 1u);
    // A known path with the keys held: only the buttons.
    EXPECT_EQ(requests[0].messageText, "");
    EXPECT_EQ(requests[0].informativeText, "");

    // A bookmark that resolves opens without any question, whatever keys are held.
    requests.clear();
    auto bookmarked = TeskDocument::make(locatingEnvironment(other, true));
    ASSERT_TRUE(
        bookmarked->readFromURL(legacyDocument("--bookmark", audio, "", "b.tesk"), TeskLegacyDocumentType).ok());
    finish(bookmarked);
    EXPECT_EQ(bookmarked->audioFileURL(), audio);
    EXPECT_TRUE(requests.empty());
}

TEST_F(LegacyDocumentTest, MarkerListsBecomeRegionsByTheFirstListHoldingTheStart) {
    struct Case {
        const char* markers;
        std::vector<std::tuple<int, std::int64_t, std::int64_t>> regions;  // kind, location, length
    };
    using Kind = TeskLegacyDocumentRecord::RegionKind;
    // The lists are merged and sorted, and each pair of neighbours gives a region. In the first
    // case 100, 100, 300 give lengths 0 and 200, both of the chorus kind, and 300 starts none. A
    // single marker has no neighbour and gives no region.
    const Case cases[] = {
        // A value in two lists takes the earlier list's kind; its copies give a region of length 0.
        {R"({"bridgeMarkers": [300], "chorusMarkers": [100], "verseMarkers": [100]})",
         {{int(Kind::chorus), 100, 0}, {int(Kind::chorus), 100, 200}}},
        {R"({"bridgeMarkers": [10, 20]})", {{int(Kind::bridge), 10, 10}}},
        {R"({"genericMarkers": [5]})", {}},
        {R"({})", {}},
        // The widest difference is held at the 64-bit limit instead of wrapping.
        {R"({"genericMarkers": [-9223372036854775808, 9223372036854775807]})",
         {{int(Kind::marker), std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markers);
        // The audio need not exist: decodeLegacyData gets bytes only and hands the stored path
        // back without following it.
        const auto path = legacyDocument("--bookmark", "/x.wav", "--markers '" + std::string(c.markers) + "'");
        auto record = TeskDocument::decodeLegacyData(readFile(path));
        ASSERT_TRUE(record.ok());
        std::vector<std::tuple<int, std::int64_t, std::int64_t>> regions;
        for (const auto& region : record->regions)
            regions.emplace_back(int(region.kind), region.location, region.length);
        EXPECT_EQ(regions, c.regions);
        EXPECT_EQ(record->bookmarkPath, "/x.wav");
    }
}

TEST_F(LegacyDocumentTest, ReferencesThatCannotBeFollowedGiveNoPath) {
    using namespace TeskLegacyFileReference;
    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(pathFromBookmarkData(empty));
    EXPECT_FALSE(pathFromAliasData(empty));
    const std::string book = "book";
    // Four letters of tag followed by sixty bytes of 0xff: the start looks like a bookmark, so the
    // reader has to check the offsets it finds behind it.
    std::vector<std::uint8_t> header(book.begin(), book.end());
    header.resize(64, 0xff);  // offsets far past the end
    EXPECT_FALSE(pathFromBookmarkData(header));

    // Paths that climb out of their folders are no reference.
    for (const std::string reference : {"--bookmark", "--alias"}) {
        SCOPED_TRACE(reference);
        // Decoding still succeeds: a refused path costs the reference and not the rest of the
        // record.
        auto record = TeskDocument::decodeLegacyData(readFile(legacyDocument(reference, "/Music/../../etc/passwd")));
        ASSERT_TRUE(record.ok());
        EXPECT_FALSE(record->bookmarkPath);
        EXPECT_FALSE(record->aliasPath);
    }

    // A document that is no archive fails with the unarchiver's error.
    writeFile(folder() / "junk.tesk", "not an archive");
    Platform::Status status;
    openLegacy(folder() / "junk.tesk", &status);
    EXPECT_FALSE(status.ok());
}

}  // namespace
}  // namespace DocumentTests
