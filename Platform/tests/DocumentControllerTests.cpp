/*
 * Drives a DocumentController over real files in a scratch folder and checks what it opens, names,
 * lists as recent, closes and brings back at the next start. The controller keeps its records in a
 * UserDefaults file on disk, so making another controller over that file stands for starting the
 * application again. Time passes on a test clock: a timed autosave needs the clock advanced, then
 * the main queue drained, then finishWriting() before its result is read. Closing answers through
 * callbacks, which the tests expect to have run by the time the call returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Document.h"
#include "Platform/DocumentController.h"
#include "Platform/UserDefaults.h"
#include "DocumentFixture.h"

namespace fs = std::filesystem;
using namespace PlatformTests;
using namespace Platform;
using namespace std::chrono_literals;

namespace {

// The base fixture's members are built before this class's own, so start() can already use the
// scratch folder, the clock and the autosave folder when `controller` is initialised. SetUp() runs
// after that, and the recording is written only then.
class DocumentControllerTest : public DocumentFixture {
protected:
    // A controller over the defaults file that survives the run.
    std::shared_ptr<DocumentController> start() { return makeController(UserDefaults::withFile(scratch.path / "UserDefaults.json")); }

    // A package on disk holding `body`.
    fs::path songPackage(const std::string& name, const std::string& body) {
        // The document is made directly and not handed to the controller, so the first open of the
        // returned path finds nothing open for it and has to read the package.
        auto document = TextPackageDocument::make();
        document->mediaSource = media;
        document->body = body;
        const fs::path url = scratch.path / (name + ".textpackage");
        // An ASSERT would not compile here, since it returns without a value from a function that
        // must return a path. A failed save is reported and the test goes on.
        EXPECT_TRUE(document->saveToURL(url, TextPackageDocument::packageType, SaveOperation::saveAs).ok());
        return url;
    }

    // Lists the bodies in the order of documents(), which the tests read as front to back. The
    // cast result is used unchecked, so the controller must hold nothing but TextPackageDocuments.
    static std::vector<std::string> bodies(const DocumentController& controller) {
        std::vector<std::string> result;
        for (const auto& document : controller.documents()) result.push_back(asText(document)->body);
        return result;
    }

    std::shared_ptr<DocumentController> controller = start();
};

}  // namespace

// None of these files is created, so the type has to come from the name alone.
TEST_F(DocumentControllerTest, TheTypeOfAFileComesFromItsExtension) {
    struct Case {
        const char* name;
        const char* type;  // none: refused
    };
    // Letter case and a trailing slash make no difference, and the last extension decides:
    // "notes.txt.bak" counts as .bak and is refused. ".txt" is refused because a name that is just
    // a leading dot and letters has no extension, as in std::filesystem.
    const Case cases[] = {
        {"Song.textpackage", TextPackageDocument::packageType},
        {"Song.TextPackage", TextPackageDocument::packageType},
        {"Song.textpackage/", TextPackageDocument::packageType},
        {"notes.txt", TextPackageDocument::plainTextType},
        {"notes.TXT", TextPackageDocument::plainTextType},
        {"notes.txt.bak", nullptr},
        {"notes", nullptr},
        {".txt", nullptr},
        {"song.m4p", nullptr},
    };
    for (const auto& c : cases) {
        auto type = controller->typeForContentsOfURL(scratch.path / c.name);
        EXPECT_EQ(type.ok(), c.type != nullptr) << c.name;
        // Both sides are checked before the comparison, so a wrong outcome reported by the line
        // above does not lead to reading the value of a failed result.
        if (type && c.type) {
            EXPECT_EQ(*type, c.type) << c.name;
        }
    }
}

// An extension that fits is not enough: a package must be a folder and a text document a regular
// file. Each case expects its own error code, and "missing.textpackage" is left uncreated on
// purpose.
TEST_F(DocumentControllerTest, OpeningRefusesFilesOfTheWrongKindOrType) {
    writeFile(scratch.path / "fake.textpackage", "a file, not a package");
    fs::create_directory(scratch.path / "folder.txt");
    writeFile(scratch.path / "song.m4p", "protected");
    // Opening a pipe for reading normally blocks until a writer appears. The controller has to
    // look at the kind of file before it reads, or this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((scratch.path / "pipe.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        CocoaErrorCode code;
        const char* why;
    };
    const Case cases[] = {
        {"fake.textpackage", CocoaErrorCode::FileReadCorruptFile, "isn't in the correct format"},
        {"folder.txt", CocoaErrorCode::FileReadCorruptFile, "isn't in the correct format"},
        {"pipe.txt", CocoaErrorCode::FileReadCorruptFile, "not a regular file"},
        {"song.m4p", CocoaErrorCode::FileReadUnknown, ""},
        {"missing.textpackage", CocoaErrorCode::FileNoSuchFile, "no such file"},
    };
    for (const auto& c : cases) {
        auto opened = controller->openDocumentWithContentsOfURL(scratch.path / c.name, true);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error().code, std::int64_t(c.code)) << c.name << ": " << opened.error().debugDescription();
        EXPECT_NE(opened.error().localizedDescription.find(c.why), std::string::npos) << c.name;
    }
    // A refused open leaves no trace, neither a document nor an entry in the recent list.
    EXPECT_EQ(controller->documentCount(), 0u);
    EXPECT_TRUE(controller->recentDocumentURLs().empty());
}

TEST_F(DocumentControllerTest, AFileIsOpenOnceHoweverItIsNamed) {
    const fs::path url = songPackage("Song", "one");
    fs::create_symlink(url, scratch.path / "Shortcut.textpackage");

    auto first = controller->openDocumentWithContentsOfURL(url, false);
    ASSERT_TRUE(first.ok()) << first.error().debugDescription();
    EXPECT_FALSE(first->wasAlreadyOpen);
    // Opening a second document puts it in front. Otherwise `first` would still be the current
    // document and the check below would pass without anything being brought forward.
    auto other = controller->openDocumentWithContentsOfURL(songPackage("Other", "two"), false);
    ASSERT_TRUE(other.ok());

    // The same package by its own path, by a path with a "." in it and through a symbolic link.
    // Comparing the paths as text would miss the last two.
    for (const fs::path& again : {url, scratch.path / "." / "Song.textpackage", scratch.path / "Shortcut.textpackage"}) {
        auto opened = controller->openDocumentWithContentsOfURL(again, false);
        ASSERT_TRUE(opened.ok()) << again;
        EXPECT_TRUE(opened->wasAlreadyOpen) << again;
        EXPECT_EQ(opened->document, first->document) << again;
        EXPECT_EQ(controller->currentDocument(), first->document) << "brought to the front";
    }
    EXPECT_EQ(controller->documentCount(), 2u);
}

// Plain text can be read, but the document is written as a package. It therefore gets no file of
// its own, counts as edited from the start and names the package type for its autosaves, while the
// recent list still holds the text file that was opened.
TEST_F(DocumentControllerTest, AForeignFileOpensAsAnUntitledEditedDocument) {
    writeFile(scratch.path / "lyrics.txt", "la la la");
    auto opened = controller->openDocumentWithContentsOfURL(scratch.path / "lyrics.txt", false);
    ASSERT_TRUE(opened.ok());
    auto document = asText(opened->document);
    EXPECT_EQ(document->body, "la la la");
    EXPECT_FALSE(document->fileURL());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->autosavingFileType(), TextPackageDocument::packageType);
    EXPECT_EQ(controller->recentDocumentURLs(), std::vector<fs::path>{scratch.path / "lyrics.txt"});

    // Opening counts as a change in itself, so the autosave comes due after the fixture's delay of
    // 5 seconds without an edit. Draining starts the write and finishWriting() waits for it; the
    // path of the copy is read after that.
    clock->advance(5s);
    drainMainQueue();
    document->finishWriting();
    ASSERT_TRUE(document->autosavedContentsFileURL());
    EXPECT_EQ(document->autosavedContentsFileURL()->extension(), ".textpackage");
}

// A new untitled document takes the lowest number that no open one has. With "Untitled", "Untitled
// 2" and "Untitled 3" open, closing the second frees 2, and the next document becomes "Untitled
// 2", not "Untitled 4".
TEST_F(DocumentControllerTest, UntitledDocumentsAreNumberedAmongTheOpenOnes) {
    std::vector<std::shared_ptr<Document>> documents;
    for (int i = 0; i < 3; ++i) documents.push_back(*controller->openUntitledDocumentAndDisplay(false));
    std::vector<std::string> names;
    for (const auto& document : documents) names.push_back(document->displayName());
    EXPECT_EQ(names, (std::vector<std::string>{"Untitled", "Untitled 2", "Untitled 3"}));

    // The vector still holds the closed document, so its number is freed by closing it and not by
    // its destruction.
    documents[1]->close();
    EXPECT_EQ((*controller->openUntitledDocumentAndDisplay(false))->displayName(), "Untitled 2");
    EXPECT_EQ(controller->documentCount(), 3u);
}

// Two orders are kept apart: the recent list follows the opening of files, the document order
// follows activation. After opening a, b and c both read c, b, a; activating a turns the documents
// into a, c, b and leaves the recent list as it was.
TEST_F(DocumentControllerTest, RecentDocumentsAndTheFrontToBackOrderSurviveARestart) {
    const fs::path a = songPackage("A", "a"), b = songPackage("B", "b"), c = songPackage("C", "c");
    for (const auto& url : {a, b, c}) ASSERT_TRUE(controller->openDocumentWithContentsOfURL(url, false).ok());
    EXPECT_EQ(bodies(*controller), (std::vector<std::string>{"c", "b", "a"}));
    controller->noteDocumentActivated(controller->documentForURL(a));
    EXPECT_EQ(bodies(*controller), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(controller->recentDocumentURLs(), (std::vector<fs::path>{c, b, a}));

    // An untitled document with changes is autosaved and comes back too.
    auto untitled = asText(*controller->openUntitledDocumentAndDisplay(false));
    untitled->mediaSource = media;
    untitled->setBody("draft");
    drainMainQueue();
    // Three things can go wrong and each is checked: the optional is empty if the callback did not
    // run, the Result may hold an error, and its value may be false. In `**closed` the first star
    // opens the optional, the second the Result.
    std::optional<Result<bool>> closed;
    controller->closeAllDocumentsForTermination([&](Result<bool> result) { closed = result; });
    ASSERT_TRUE(closed && closed->ok() && **closed);
    EXPECT_EQ(controller->documentCount(), 0u);

    auto next = start();
    EXPECT_EQ(next->recentDocumentURLs(), (std::vector<fs::path>{c, b, a}));
    const auto restorable = next->restorableDocuments();
    ASSERT_EQ(restorable.size(), 4u);
    // The draft was opened last and so stands in front. Its record is checked by its flag alone,
    // because its path is that of an autosaved copy; the three packages are compared as whole
    // records.
    EXPECT_TRUE(restorable[0].isUntitled);
    EXPECT_EQ((std::vector<DocumentController::RestorableDocument>(restorable.begin() + 1, restorable.end())),
              (std::vector<DocumentController::RestorableDocument>{{a, false, {}}, {c, false, {}}, {b, false, {}}}));

    // The empty result together with the four bodies below shows that each record was reopened, in
    // the order it was stored.
    EXPECT_TRUE(next->reopenDocumentsFromLastRun(false).empty());
    EXPECT_EQ(bodies(*next), (std::vector<std::string>{"draft", "a", "c", "b"}));
    auto draft = next->currentDocument();
    // The draft comes back from its autosaved copy. It still has no file of its own and so counts
    // as edited, but the copy already holds its contents and nothing waits to be autosaved.
    EXPECT_FALSE(draft->fileURL());
    EXPECT_TRUE(draft->isDocumentEdited());
    EXPECT_FALSE(draft->hasUnautosavedChanges());
    EXPECT_TRUE(next->restorableDocuments().empty()) << "what is open is not offered again";

    // The run after that sees the same order, however it ended.
    auto third = start();
    EXPECT_EQ(third->restorableDocuments().size(), 4u);
}

TEST_F(DocumentControllerTest, TheRecentListKeepsItsLengthAndForgetsNothingButWhatIsGone) {
    // The copied configuration shares the defaults, clock and autosave folder with `controller`;
    // only the length of the recent list differs.
    DocumentController::Configuration configuration = controller->configuration();
    configuration.maximumRecentDocumentCount = 3;
    auto small = DocumentController::make(configuration);
    std::vector<fs::path> urls;
    for (int i = 0; i < 5; ++i) urls.push_back(songPackage("Song" + std::to_string(i), "x"));
    for (const auto& url : urls) small->noteNewRecentDocumentURL(url);
    // Noting five files with room for three leaves 4, 3, 2. Noting 3 again moves it to the front
    // without a second entry, which gives 3, 4, 2 and pushes nothing out.
    small->noteNewRecentDocumentURL(urls[3]);
    EXPECT_EQ(small->recentDocumentURLs(), (std::vector<fs::path>{urls[3], urls[4], urls[2]}));

    // Nobody tells the controller that the package is gone, so reading the list has to leave it
    // out. What remains is 3, 2: the entries dropped earlier for length do not return to fill the
    // gap.
    fs::remove_all(urls[4]);
    EXPECT_EQ(small->recentDocumentURLs(), (std::vector<fs::path>{urls[3], urls[2]}));
    small->clearRecentDocuments();
    EXPECT_TRUE(small->recentDocumentURLs().empty());
}

// Closing goes from front to back: first the blank document, then the edited untitled one, then
// the saved one. Cancelling at the second leaves it and the saved one open, hence a count of 2.
TEST_F(DocumentControllerTest, ClosingAllStopsAtTheFirstDocumentThatMayNotClose) {
    const fs::path saved = songPackage("Saved", "saved");
    ASSERT_TRUE(controller->openDocumentWithContentsOfURL(saved, false).ok());
    auto untitled = asText(*controller->openUntitledDocumentAndDisplay(false));
    untitled->mediaSource = media;
    untitled->setBody("unsaved");
    drainMainQueue();
    auto blank = *controller->openUntitledDocumentAndDisplay(false);

    int asked = 0;
    // The prompt captures this by reference, so setting it to discard further down changes the
    // answer of the prompt already installed.
    SavePromptAnswer::Choice choice = SavePromptAnswer::Choice::cancel;
    untitled->setSavePrompt([&](Document&, std::function<void(SavePromptAnswer)> answer) {
        ++asked;
        answer({choice, {}, {}});
    });
    std::optional<bool> allClosed;
    controller->closeAllDocuments([&](bool result) { allClosed = result; });
    ASSERT_TRUE(allClosed);
    EXPECT_FALSE(*allClosed);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(blank->isClosed()) << "in front of the one that refused";
    EXPECT_EQ(controller->documentCount(), 2u);

    choice = SavePromptAnswer::Choice::discard;
    // Emptied so that the check after the second attempt cannot be met by an answer left from the
    // first.
    allClosed.reset();
    controller->closeAllDocuments([&](bool result) { allClosed = result; });
    EXPECT_TRUE(allClosed && *allClosed);
    EXPECT_EQ(controller->documentCount(), 0u);
    EXPECT_TRUE(start()->restorableDocuments().empty()) << "closed by the user, nothing to reopen";
}

TEST_F(DocumentControllerTest, AFileOpenAsAnUntitledDocumentOpensOnceAcrossRestarts) {
    const fs::path lyrics = scratch.path / "lyrics.txt", notes = scratch.path / "notes.txt";
    writeFile(lyrics, "la la la");
    writeFile(notes, "do re mi");
    fs::create_symlink(lyrics, scratch.path / "shortcut.txt");
    auto first = controller->openDocumentWithContentsOfURL(lyrics, false);
    ASSERT_TRUE(first.ok());
    // The document has no file of its own but remembers which file it was made from. Opening that
    // file again finds the document through this path.
    EXPECT_EQ(first->document->sourceFileURL(), lyrics);
    // Opened second so that it stands in front of "lyrics" when the loop starts.
    ASSERT_TRUE(controller->openDocumentWithContentsOfURL(notes, false).ok());
    for (const fs::path& again : {lyrics, scratch.path / "." / "lyrics.txt", scratch.path / "shortcut.txt"}) {
        auto opened = controller->openDocumentWithContentsOfURL(again, false);
        ASSERT_TRUE(opened.ok()) << again;
        EXPECT_TRUE(opened->wasAlreadyOpen) << again;
        EXPECT_EQ(opened->document, first->document) << again;
        EXPECT_EQ(controller->currentDocument(), first->document) << "brought to the front";
    }
    EXPECT_EQ(controller->documentCount(), 2u);

    // "notes" is closed during the run and its changes let go, as the save
    // prompt's Close Without Saving does: it never comes back. "lyrics" is open
    // at the end and comes back at every start, once.
    auto notesDocument = controller->documentForURL(notes);
    ASSERT_TRUE(notesDocument);
    int asked = 0;
    notesDocument->setSavePrompt([&](Document&, std::function<void(SavePromptAnswer)> answer) {
        ++asked;
        answer({SavePromptAnswer::Choice::discard, {}, {}});
    });
    std::optional<Result<bool>> canClose;
    // canClose() only settles whether the document may go. close() has to follow, and only after a
    // true answer.
    notesDocument->canClose([&](Result<bool> answer) { canClose = answer; });
    ASSERT_TRUE(canClose && canClose->ok() && **canClose);
    EXPECT_EQ(asked, 1) << "an untitled document made from a file asks before it closes";
    notesDocument->close();
    std::optional<Result<bool>> closed;
    controller->closeAllDocumentsForTermination([&](Result<bool> result) { closed = result; });
    ASSERT_TRUE(closed && closed->ok() && **closed);

    // Counts the packages directly inside the autosave folder. One is expected after every run:
    // the copy of "lyrics", with none left for "notes" and no second one made by a restart.
    auto autosavedCopies = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(autosaveFolder)) count += entry.path().extension() == ".textpackage";
        return count;
    };
    // Each pass is a whole run: restore, open the same file again, quit. The open must find the
    // restored document, or a second copy would be added with each start and the count would grow
    // from 1.
    for (int run = 0; run < 3; ++run) {
        auto next = start();
        const auto restorable = next->restorableDocuments();
        ASSERT_EQ(restorable.size(), 1u) << "run " << run;
        EXPECT_EQ(restorable.front().sourceURL, lyrics) << "run " << run;

        EXPECT_TRUE(next->reopenDocumentsFromLastRun(false).empty());
        auto opened = next->openDocumentWithContentsOfURL(lyrics, false);
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(opened->wasAlreadyOpen) << "run " << run;
        EXPECT_EQ(bodies(*next), (std::vector<std::string>{"la la la"})) << "run " << run;
        closed.reset();
        next->closeAllDocumentsForTermination([&](Result<bool> result) { closed = result; });
        ASSERT_TRUE(closed && closed->ok() && **closed);
        EXPECT_EQ(autosavedCopies(), 1u) << "run " << run;
    }

    // A record from before the sources were kept restores as it did: untitled, no source.
    auto defaults = UserDefaults::withFile(scratch.path / "UserDefaults.json");
    // Removing the key leaves the list of autosaved documents in place without their sources. The
    // next start() reads the file afresh and so sees the record in that shape.
    ASSERT_TRUE(defaults->removeObjectForKey(AutosavedDocumentSourcesKey).ok());
    auto older = start();
    const auto restorable = older->restorableDocuments();
    ASSERT_EQ(restorable.size(), 1u);
    EXPECT_TRUE(restorable.front().isUntitled);
    EXPECT_FALSE(restorable.front().sourceURL);
    EXPECT_TRUE(older->reopenDocumentsFromLastRun(false).empty());
    EXPECT_EQ(older->documentCount(), 1u);
}

TEST_F(DocumentControllerTest, ACopyOrASavedDocumentIsNotTheFileItWasMadeFrom) {
    writeFile(scratch.path / "lyrics.txt", "la la la");
    auto opened = controller->openDocumentWithContentsOfURL(scratch.path / "lyrics.txt", false);
    ASSERT_TRUE(opened.ok());
    auto original = opened->document;
    // The duplicate takes the contents and not the link to the file they came from, so a lookup by
    // that file still gives the original.
    auto copy = original->duplicate();
    ASSERT_TRUE(copy.ok());
    EXPECT_FALSE((*copy)->sourceFileURL());
    EXPECT_EQ(controller->documentForURL(scratch.path / "lyrics.txt"), original) << "the copy is not the file";

    // From here on the original stands for its new package, and its tie to the text file ends.
    // Opening the text again therefore makes a third document beside the original and the copy.
    ASSERT_TRUE(original->saveToURL(scratch.path / "Lyrics.textpackage", TextPackageDocument::packageType, SaveOperation::saveAs).ok());
    auto again = controller->openDocumentWithContentsOfURL(scratch.path / "lyrics.txt", false);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->wasAlreadyOpen) << "a song saved as its own file is no longer the recording";
    EXPECT_EQ(controller->documentCount(), 3u);
}
