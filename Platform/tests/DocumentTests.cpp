/*
 * Tests how a Document tracks changes, autosaves, saves, moves, duplicates, reverts and closes,
 * with real packages in a scratch folder. Edits go through the undo manager in turns of the main
 * queue, and the autosave timer runs on a test clock that moves only when a test advances it. The
 * document's `writes` counter tells how many writes were begun, failed ones included, so a test
 * can show that none took place as well as that one did. Controllers made within a test share one
 * in-memory defaults store, and a second one therefore sees what the next start of the application
 * would see.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Document.h"
#include "Platform/DocumentController.h"
#include "Platform/Progress.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/FileSizeLimit.h"
#include "DocumentFixture.h"

namespace fs = std::filesystem;
using namespace PlatformTests;
using namespace Platform;
using namespace std::chrono_literals;

namespace {

// `defaults` stands before `controller` among the members because members are initialised in the
// order of their declaration, and makeController() passes `defaults` on.
class DocumentTest : public DocumentFixture {
protected:
    // Hides the base version. Each call makes a new controller over the same defaults, which the
    // tests use as the next start.
    std::shared_ptr<DocumentController> makeController() { return DocumentFixture::makeController(defaults); }

    // An edit as the user makes it, in a turn of the main queue of its own.
    static void edit(TextPackageDocument& document, const std::string& text) {
        // Draining ends the turn, and with it the undo group. Two calls of edit() are undone one
        // at a time, while two setBody() calls in a single turn are undone together.
        document.setBody(text);
        drainMainQueue();
    }

    // Time passes on the test clock; what came due runs on the main queue, and
    // the autosaves it started have written.
    void wait(Clock::Duration duration) {
        // The order matters: the timer comes due, the drained queue starts the autosave, and
        // finishWriting() then waits for a write that runs on another thread. Documents that the
        // controller does not hold are not waited for.
        clock->advance(duration);
        drainMainQueue();
        for (const auto& document : controller->documents()) document->finishWriting();
    }

    // A new untitled document of the controller, holding a song saved at `url`.
    std::shared_ptr<TextPackageDocument> savedDocument(const fs::path& url, const std::string& body = "saved") {
        // Returns a document still open in the controller, with one write behind it and nothing
        // unsaved. Tests that count writes start from that 1.
        auto document = asText(*controller->openUntitledDocumentAndDisplay(false));
        document->mediaSource = media;
        edit(*document, body);
        EXPECT_TRUE(document->saveToURL(url, TextPackageDocument::packageType, SaveOperation::saveAs).ok());
        return document;
    }

    fs::path package = scratch.path / "Song.textpackage";
    std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<DocumentController> controller = makeController();
};

}  // namespace

// Runs short sequences of changes and checks three separate answers: whether the document differs
// from its saved state, whether something waits to be autosaved, and whether closing would have to
// ask.
TEST_F(DocumentTest, ChangesUndoAndSavesMoveWhatIsUnsaved) {
    enum Step { edit, twoEditsInOneTurn, undo, redo, save, readOther, discardable, autosaved, editUnregistered };
    struct Case {
        std::vector<Step> steps;
        bool edited;
        bool unautosaved;
        bool askAbout;
    };
    // Undoing an edit returns to the saved state, so the document is no longer edited, yet it
    // still has to be autosaved. After a save it is the undo that leaves the saved state and the
    // redo that returns to it. Contents read from elsewhere are not on the undo stack, so undoing
    // a later edit cannot make such a document unedited. An edit made while registration is
    // disabled changes none of the answers, because edits are counted through the undo manager.
    const Case cases[] = {
        {{}, false, false, false},
        {{edit}, true, true, true},
        {{edit, undo}, false, true, false},
        {{edit, undo, redo}, true, true, true},
        {{twoEditsInOneTurn, undo}, false, true, false},
        {{edit, edit, undo}, true, true, true},
        {{edit, save}, false, false, false},
        {{edit, save, undo}, true, true, true},
        {{edit, save, undo, redo}, false, true, false},
        {{readOther}, true, true, true},
        {{readOther, edit, undo}, true, true, true},
        {{readOther, save}, false, false, false},
        // The playhead moving is no edit, and nothing is autosaved for it.
        {{discardable}, false, false, false},
        {{edit, discardable}, true, true, true},
        {{edit, undo, discardable}, false, true, false},
        {{discardable, save}, false, false, false},
        {{edit, autosaved}, true, false, true},
        {{editUnregistered}, false, false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The clock is not advanced in this test, so no timed autosave interferes; the `autosaved`
        // step reports one by hand.
        auto document = TextPackageDocument::make();
        const fs::path url = scratch.path / ("Case" + std::to_string(index++) + ".textpackage");
        for (Step step : c.steps) {
            switch (step) {
                // The class name is needed because the enumerator `edit` hides the fixture's
                // function of that name.
                case edit: DocumentTest::edit(*document, "text " + std::to_string(index)); break;
                case twoEditsInOneTurn:
                    document->setBody("one");
                    document->setBody("two");
                    drainMainQueue();
                    break;
                case undo: document->undoManager()->undo(); break;
                case redo: document->undoManager()->redo(); break;
                case save: ASSERT_TRUE(document->saveToURL(url, TextPackageDocument::packageType, SaveOperation::saveAs).ok()); break;
                case readOther: document->updateChangeCount(DocumentChangeType::readOtherContents); break;
                case discardable: document->updateChangeCount(DocumentChangeType::discardable); break;
                case autosaved: document->updateChangeCount(DocumentChangeType::autosaved); break;
                case editUnregistered:
                    document->undoManager()->disableUndoRegistration();
                    DocumentTest::edit(*document, "unregistered");
                    document->undoManager()->enableUndoRegistration();
                    break;
            }
        }
        SCOPED_TRACE("case " + std::to_string(index - 1));
        EXPECT_EQ(document->isDocumentEdited(), c.edited);
        // The observable property has to agree with the method after each sequence.
        EXPECT_EQ(document->documentEditedProperty().get(), c.edited);
        EXPECT_EQ(document->hasUnautosavedChanges(), c.unautosaved);
        EXPECT_EQ(document->hasChangesToAskAbout(), c.askAbout);
    }
}

// An autosave comes 5 seconds after the latest change, but no later than 30 seconds after the
// first change not yet written. Both spans are set in the fixture.
TEST_F(DocumentTest, AutosaveWaitsForEditsToSettleButNotForever) {
    enum Action { edit, discardable, undo };
    struct Step {
        int second;
        Action action;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> savedAt;  // seconds after the first step
    };
    std::vector<Step> everyTwoSeconds;
    // Edits come at 0, 2, 4 and so on up to 40, so the 5 quiet seconds do not occur until the end.
    // The first write is forced at 30. The edit at 30 starts a new count, and the last one at 40
    // leads to the second write at 45.
    for (int second = 0; second <= 40; second += 2) everyTwoSeconds.push_back({second, edit});
    const Case cases[] = {
        {"one edit", {{0, edit}}, {5}},
        {"a second edit restarts the wait", {{0, edit}, {3, edit}}, {8}},
        {"two edits far apart", {{0, edit}, {20, edit}}, {5, 25}},
        {"steady editing saves after the longest wait", everyTwoSeconds, {30, 45}},
        {"an undone edit is written too", {{0, edit}, {1, undo}}, {6}},
        {"a discardable change", {{0, discardable}}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts with a newly saved package, so a write from the case before cannot be
        // mistaken for one of its own.
        fs::remove_all(package);
        auto document = savedDocument(package);
        const int savesBefore = document->writes;
        std::vector<int> savedAt;
        // The last write is expected at 45, and the seconds up to 60 show that no other follows.
        for (int second = 0; second < 60; ++second) {
            for (const auto& step : c.steps) {
                if (step.second != second) continue;
                if (step.action == edit) DocumentTest::edit(*document, "at " + std::to_string(second));
                if (step.action == undo) document->undoManager()->undo();
                if (step.action == discardable) document->updateChangeCount(DocumentChangeType::discardable);
            }
            const int before = document->writes;
            wait(1s);
            // The steps ran at `second` and the wait then moved the clock one further, so a write
            // seen now belongs to second + 1. An edit at 0 is thus recorded as saved at 5.
            if (document->writes > before) savedAt.push_back(second + 1);
        }
        EXPECT_EQ(savedAt, c.savedAt) << c.name;
        EXPECT_FALSE(document->isDocumentEdited()) << c.name;
        EXPECT_EQ(document->fileURL(), package) << c.name;
        // Reading the package back shows that the write held the latest text, the undone one
        // included, and not just that a write happened.
        if (!c.steps.empty()) {
            auto reread = TextPackageDocument::make();
            ASSERT_TRUE(reread->readFromURL(package, TextPackageDocument::packageType).ok());
            EXPECT_EQ(reread->body, document->body) << c.name;
        }
        EXPECT_GE(document->writes, savesBefore);
        // Closed so that the next case does not have two open documents on the same package.
        document->close();
    }
}

// Two documents on one file, as two processes would hold it: a save over what
// the other wrote meanwhile is refused until the user chooses, autosave
// included, and only moving the playhead never writes over it.
TEST_F(DocumentTest, AFileChangedOnDiskIsNotSavedOverUnasked) {
    auto first = savedDocument(package, "first");
    // Made by hand, because opening the file through the controller would give back `first`. The
    // path and type must be set for save() to know its target, and adding the document to the
    // controller gives it autosaving.
    auto second = TextPackageDocument::make();
    ASSERT_TRUE(second->readFromURL(package, TextPackageDocument::packageType).ok());
    second->setFileURL(package);
    second->setFileType(TextPackageDocument::packageType);
    controller->addDocument(second);
    EXPECT_FALSE(second->fileChangedOnDisk());

    edit(*first, "a marker");
    ASSERT_TRUE(first->save().ok());
    EXPECT_FALSE(first->fileChangedOnDisk());
    EXPECT_TRUE(second->fileChangedOnDisk());

    // Playing in the second only moves its playhead: closing it writes nothing.
    second->updateChangeCount(DocumentChangeType::discardable);
    EXPECT_FALSE(second->isDocumentEdited());
    // A full minute passes both the usual delay and the longest wait, so an autosave that was
    // going to happen would have happened by now.
    wait(60s);
    std::optional<Result<bool>> closes;
    second->canClose([&](Result<bool> answer) { closes = answer; });
    ASSERT_TRUE(closes && closes->ok() && **closes);
    // The closing was allowed without a write, so the package still holds what the first document
    // saved.
    EXPECT_NE(readFile(package / "root.dat").find("a marker"), std::string::npos);

    // An edit in the second is neither autosaved nor saved over the first's.
    const int writes = second->writes;
    edit(*second, "a region");
    wait(60s);
    // The counter also includes failed attempts. That it stands still means the changed file was
    // noticed before a write was begun.
    EXPECT_EQ(second->writes, writes);
    EXPECT_TRUE(second->isDocumentEdited());
    auto saved = second->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().domain, DocumentErrorDomain);
    EXPECT_EQ(saved.error().code, std::int64_t(DocumentErrorCode::fileChangedOnDisk));
    EXPECT_NE(saved.error().localizedDescription.find("Song.textpackage"), std::string::npos);
    EXPECT_NE(readFile(package / "root.dat").find("a marker"), std::string::npos);
    // The user chose to replace them.
    ASSERT_TRUE(second->saveReplacingChangesOnDisk().ok());
    EXPECT_NE(readFile(package / "root.dat").find("a region"), std::string::npos);
    // The roles are now exchanged: the second document matches the file and the first one is
    // behind.
    EXPECT_FALSE(second->fileChangedOnDisk());
    EXPECT_TRUE(first->fileChangedOnDisk());

    // Alone on its file, a document keeps its playhead when it closes.
    ASSERT_TRUE(first->revertDocumentToSaved().ok());
    EXPECT_FALSE(first->fileChangedOnDisk());
    first->updateChangeCount(DocumentChangeType::discardable);
    const int before = first->writes;
    closes.reset();
    first->canClose([&](Result<bool> answer) { closes = answer; });
    ASSERT_TRUE(closes && closes->ok() && **closes);
    // The same kind of change that was dropped while the file had been altered by someone else is
    // written here, once, as part of answering canClose().
    EXPECT_EQ(first->writes, before + 1);
    first->close();
    second->close();
}

// The same two documents when one of them, or both, reach the package through
// a symbolic link to it: a save replaces what the link leads to, never the link,
// so the link's own state tells nothing of the other's save.
TEST_F(DocumentTest, AFileChangedOnDiskThroughALinkIsNotSavedOverUnasked) {
    // The package lives in a folder of its own, so that clearing the folder and removing the link
    // are separate steps and the link can be aimed at a neighbour later.
    const fs::path real = scratch.path / "real" / "Song.textpackage";
    const fs::path link = scratch.path / "Linked.textpackage";
    struct Case {
        const char* name;
        bool firstThroughLink, secondThroughLink;
    } cases[] = {
        {"the second through the link", false, true},
        {"the first through the link", true, false},
        {"both through the link", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(real.parent_path());
        // Removes the link itself and not the package it leads to, since fs::remove does not
        // follow links.
        fs::remove(link);
        fs::create_directories(real.parent_path());
        fs::create_symlink(real, link);
        // Opens a document by the chosen path without asking the controller, which would recognise
        // both paths as one file and return the document already open.
        auto open = [&](bool throughLink) {
            const fs::path url = throughLink ? link : real;
            auto document = TextPackageDocument::make();
            EXPECT_TRUE(document->readFromURL(url, TextPackageDocument::packageType).ok());
            document->setFileURL(url);
            document->setFileType(TextPackageDocument::packageType);
            controller->addDocument(document);
            return document;
        };
        // Puts a first version on disk. It is closed at once, so that the two documents opened
        // next are the only ones on the package.
        savedDocument(real, "first")->close();
        auto first = open(c.firstThroughLink);
        auto second = open(c.secondThroughLink);

        edit(*first, "a marker");
        ASSERT_TRUE(first->save().ok());
        // Had the save replaced the path it was given, the link would have become a package of its
        // own and the real one would have stayed old.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(first->fileChangedOnDisk());
        EXPECT_TRUE(second->fileChangedOnDisk());

        const int writes = second->writes;
        edit(*second, "a region");
        wait(60s);
        EXPECT_EQ(second->writes, writes) << "autosaved over the other's save";
        auto saved = second->save();
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().code, std::int64_t(DocumentErrorCode::fileChangedOnDisk));
        EXPECT_NE(readFile(real / "root.dat").find("a marker"), std::string::npos);

        ASSERT_TRUE(second->saveReplacingChangesOnDisk().ok());
        EXPECT_FALSE(second->fileChangedOnDisk());
        EXPECT_TRUE(first->fileChangedOnDisk());
        ASSERT_TRUE(first->revertDocumentToSaved().ok());
        EXPECT_FALSE(first->fileChangedOnDisk());
        // Pointed at another package, the link names another file.
        if (c.firstThroughLink) {
            const fs::path other = scratch.path / "real" / "Other.textpackage";
            fs::copy(real, other, fs::copy_options::recursive);
            fs::remove(link);
            fs::create_symlink(other, link);
            EXPECT_TRUE(first->fileChangedOnDisk());
        }
        first->close();
        second->close();
    }
}

// The counter runs 1 for the save in savedDocument(), 2 for the autosave that fails at 5 seconds,
// and 3 for the retry 30 seconds after the failure.
TEST_F(DocumentTest, AFailedAutosaveIsToldAndTriedAgainLater) {
    auto document = savedDocument(package);
    const fs::path later = scratch.path / "arrives-later.wav";
    document->replaceMedia(later);  // not there yet: the next save cannot be made
    edit(*document, "edited");
    wait(5s);
    EXPECT_EQ(document->writes, 2);
    EXPECT_TRUE(document->hasUnautosavedChanges());

    // The recording arrives straight after the failure, so the quiet 29 seconds that follow are
    // due to the timer and not to the missing file.
    writeFile(later, "a new recording");
    wait(29s);
    EXPECT_EQ(document->writes, 2) << "not tried again before the longest wait";
    wait(1s);
    EXPECT_EQ(document->writes, 3);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(readFile(package / document->mediaMemberName()), "a new recording");
}

namespace {

// Holds the writing thread at its first written bytes until released; a write
// made on the main thread instead is only noted, so that nothing hangs.
struct WriteGate {
    // The writer signals `reached` and then waits on `released`; the test does the opposite. After
    // waiting on the first, the test knows that the write is under way and not finished.
    DispatchSemaphore reached;
    DispatchSemaphore released;
    // These two are atomic because the writing thread and the main thread both use them.
    std::atomic<bool> holding{false};
    std::atomic<bool> wroteOnMainThread{false};

    // The observer keeps a pointer to the gate, so the gate must outlive the writes that report to
    // it.
    Progress::Observer observer() {
        return [this](const Progress& progress) {
            if (progress.completedUnitCount() == 0) return;
            // The main thread is the one that would signal `released`. Waiting here on that same
            // thread would never end.
            if (mainQueue().isMainThread()) {
                wroteOnMainThread = true;
                return;
            }
            // Only the first report that gets this far holds its thread. Later reports of that
            // write, and those of the writes after it, find the flag set and pass through.
            if (holding.exchange(true)) return;
            reached.signal();
            released.wait();
        };
    }
};

}  // namespace

// A song opened from a recording copies it into its package at its first
// autosave. That copy is written on a thread of its own: the main thread goes
// on meanwhile, the timer starts no second write of the same package beside
// it, and an autosave, a save, a close or a quit asked for while it is written
// comes after it and keeps every edit, the ones made meanwhile too.
TEST_F(DocumentTest, TheFirstAutosaveCopiesOffTheMainThreadAndWhatFollowsWaitsForIt) {
    enum class Then { autosave, saveAs, close, quit };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"an autosave, as a quit makes it", Then::autosave},
        {"a save as", Then::saveAs},
        {"a close", Then::close},
        {"a quit", Then::quit},
    };
    for (const auto& c : cases) {
        // Both places are cleared, since each case checks which names are left at the end.
        fs::remove_all(package);
        fs::remove_all(autosaveFolder);
        auto document = asText(*controller->openUntitledDocumentAndDisplay(false));
        document->mediaSource = media;
        WriteGate gate;
        document->setSaveProgressObserver(gate.observer());
        edit(*document, "first");
        clock->advance(5s);
        drainMainQueue();
        // The counter already stands at 1 although the copy has not been released, so a write
        // counts from its start.
        ASSERT_EQ(document->writes, 1) << c.name;
        // Must come before the wait: a write made on the main thread does not signal `reached`,
        // and the test would hang instead of reporting it.
        ASSERT_FALSE(gate.wroteOnMainThread) << c.name << ": the copy held the main thread";
        gate.reached.wait();

        // Held in the middle of the write: the main thread goes on.
        edit(*document, "meanwhile");
        // Long enough for the timer to come due again, by the usual delay and by the longest wait.
        // The document must then hold back, because its first write still fills the same package.
        clock->advance(30s);
        drainMainQueue();
        EXPECT_EQ(document->writes, 1) << c.name << ": a second write of the same package beside the first";
        EXPECT_TRUE(document->hasUnautosavedChanges()) << c.name;
        EXPECT_FALSE(document->autosavedContentsFileURL()) << c.name << ": recorded before it was written";
        // Released before the action below, which runs on the main thread and waits for the first
        // write. The other way round, neither would ever finish.
        gate.released.signal();

        fs::path written;
        switch (c.then) {
            case Then::autosave:
                // Waits for the held write and then makes a second one, which carries the text
                // edited in between.
                ASSERT_TRUE(document->autosave().ok()) << c.name;
                ASSERT_TRUE(document->autosavedContentsFileURL()) << c.name;
                written = *document->autosavedContentsFileURL();
                EXPECT_FALSE(document->hasUnautosavedChanges()) << c.name;
                break;
            case Then::saveAs:
                ASSERT_TRUE(document->saveToURL(package, TextPackageDocument::packageType, SaveOperation::saveAs).ok())
                    << c.name;
                written = package;
                EXPECT_FALSE(document->isDocumentEdited()) << c.name;
                // Once the song has a package of its own, the copy from the first autosave has no
                // further use and must be gone.
                EXPECT_TRUE(namesIn(autosaveFolder).empty()) << c.name << ": the first autosave's copy was left";
                break;
            case Then::close: {
                // No prompt is installed, so the untitled document may close without a question,
                // and its autosaved copy is kept.
                std::optional<Result<bool>> closes;
                document->canClose([&](Result<bool> answer) { closes = answer; });
                ASSERT_TRUE(closes && closes->ok() && **closes) << c.name;
                document->close();
                ASSERT_TRUE(document->autosavedContentsFileURL()) << c.name;
                written = *document->autosavedContentsFileURL();
                break;
            }
            case Then::quit: {
                std::optional<Result<bool>> quits;
                controller->closeAllDocumentsForTermination([&](Result<bool> answer) { quits = answer; });
                ASSERT_TRUE(quits && quits->ok() && **quits) << c.name;
                // A new controller over the same defaults shows what the quit recorded. The
                // written package is found through that record and not through the document.
                const auto restorable = makeController()->restorableDocuments();
                ASSERT_EQ(restorable.size(), 1u) << c.name;
                EXPECT_TRUE(restorable[0].isUntitled) << c.name;
                written = restorable[0].url;
                // The old controller has been through its termination, so the next case gets a new
                // one.
                controller = makeController();
                break;
            }
        }
        // Two writes in each case: the one held by the gate and the one made for what followed. A
        // third would mean that the timer had started another beside them.
        EXPECT_EQ(document->writes, 2) << c.name;
        EXPECT_NE(readFile(written / "root.dat").find("meanwhile"), std::string::npos) << c.name;
        // The recording must have survived both writes whole, although the first was stopped in
        // its middle.
        EXPECT_EQ(readFile(written / document->mediaMemberName()), "RIFF and then the samples") << c.name;
        // Nothing half written is left beside it.
        if (c.then == Then::saveAs)
            EXPECT_EQ(namesIn(scratch.path), (std::vector<std::string>{"Autosave Information", "Song.textpackage", "recording.wav"}))
                << c.name;
        else
            EXPECT_EQ(namesIn(autosaveFolder), std::vector<std::string>{written.filename().string()}) << c.name;
        document->close();
        drainMainQueue();
    }
}

// Two untitled songs of one name: the second's first copy does not take the
// place the first's is being written to, and each keeps its own.
TEST_F(DocumentTest, AFirstAutosaveBeingWrittenKeepsItsPlace) {
    auto first = asText(*controller->openUntitledDocumentAndDisplay(false));
    auto second = asText(*controller->openUntitledDocumentAndDisplay(false));
    for (const auto& document : {first, second}) {
        document->title = "Song";
        document->mediaSource = media;
    }
    WriteGate gate;
    // Only the first document gets the gate, so the second can be written from start to end while
    // the first is held.
    first->setSaveProgressObserver(gate.observer());
    edit(*first, "the first song");
    clock->advance(5s);
    drainMainQueue();
    ASSERT_FALSE(gate.wroteOnMainThread) << "the copy held the main thread";
    gate.reached.wait();

    edit(*second, "the second song");
    ASSERT_TRUE(second->autosave().ok());
    gate.released.signal();
    // Without this wait the path of the first copy might be read before its write has ended.
    first->finishWriting();

    ASSERT_TRUE(first->autosavedContentsFileURL() && second->autosavedContentsFileURL());
    EXPECT_NE(*first->autosavedContentsFileURL(), *second->autosavedContentsFileURL());
    EXPECT_NE(readFile(*first->autosavedContentsFileURL() / "root.dat").find("the first song"), std::string::npos);
    EXPECT_NE(readFile(*second->autosavedContentsFileURL() / "root.dat").find("the second song"), std::string::npos);
    // "Song 2" is listed before "Song." because a space sorts before a full stop.
    EXPECT_EQ(namesIn(autosaveFolder), (std::vector<std::string>{"Song 2.textpackage", "Song.textpackage"}));
}

// A write that fails on its thread is the autosave's failure as before: told
// with the system's reason, nothing of it left, tried again later; a quit
// meanwhile gets the same error for its question.
TEST_F(DocumentTest, AnAutosaveThatFailsOnItsThreadIsToldWithTheReason) {
    auto document = savedDocument(package);
    const fs::path recording = scratch.path / "new-recording.wav";
    writeFile(recording, "a new recording");
    // Replacing the recording gives the next save a file to copy, so the autosave has data of some
    // size to write when the limit is in force.
    document->replaceMedia(recording);
    std::optional<Status> quitting;
    {
        // While this object lives, writing to a file fails. The block has to span the write on the
        // thread and the direct autosave(), and must end before the retry, which is expected to
        // succeed.
        const TestSupport::ScopedFileSizeLimit full(0);
        edit(*document, "edited");
        clock->advance(5s);
        drainMainQueue();
        // Waits for the thread to end and for its failure to arrive at the document while the
        // limit is still set.
        document->finishWriting();
        // A quit asks for an autosave in the same way. The error comes back as the return value
        // and is not also added to the list of failures, which stays at one entry.
        quitting = document->autosave();
    }

    ASSERT_EQ(document->autosaveFailures.size(), 1u);
    // This is the system's own text for a file that exceeds the size limit, so the reason has come
    // through from the failed write.
    EXPECT_NE(document->autosaveFailures[0].recoverySuggestion.find("File too large"), std::string::npos)
        << document->autosaveFailures[0].debugDescription();
    ASSERT_FALSE(quitting->ok());
    EXPECT_EQ(quitting->error().recoverySuggestion, document->autosaveFailures[0].recoverySuggestion);
    EXPECT_TRUE(document->hasUnautosavedChanges());
    // Besides the two recordings there is just the package, with no partly written one next to it.
    EXPECT_EQ(namesIn(scratch.path), (std::vector<std::string>{"Song.textpackage", "new-recording.wav", "recording.wav"}));
    // The package on disk still holds the earlier recording: a write that fails does not touch
    // what was saved before.
    EXPECT_EQ(readFile(package / document->mediaMemberName()), "RIFF and then the samples");

    // The wait is the longest autosaving delay, after which the failed write is tried again. The
    // list of failures does not grow, since this attempt succeeds.
    wait(30s);
    EXPECT_EQ(document->autosaveFailures.size(), 1u);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(readFile(package / document->mediaMemberName()), "a new recording");
    EXPECT_NE(readFile(package / "root.dat").find("edited"), std::string::npos);
}

TEST_F(DocumentTest, UntitledDocumentsAutosaveToTheirOwnPlaceAndStayEdited) {
    auto document = asText(*controller->openUntitledDocumentAndDisplay(false));
    document->mediaSource = media;
    edit(*document, "draft");
    wait(5s);

    ASSERT_TRUE(document->autosavedContentsFileURL());
    const fs::path copy = *document->autosavedContentsFileURL();
    EXPECT_EQ(copy.parent_path(), autosaveFolder);
    EXPECT_EQ(copy.filename(), "Untitled.textpackage");
    EXPECT_FALSE(document->fileURL());
    // The copy protects the contents but is not a file the user chose, so the document stays
    // edited while nothing is left to autosave.
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->hasUnautosavedChanges());

    // Saving it for real puts it in place of its autosaved copy.
    edit(*document, "final");
    ASSERT_TRUE(document->saveToURL(package, TextPackageDocument::packageType, SaveOperation::saveAs).ok());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(document->fileURL(), package);
    EXPECT_EQ(readFile(package / document->mediaMemberName()), "RIFF and then the samples");
    // The autosaved copy does not appear among the recent documents; the package chosen by the
    // user does.
    EXPECT_EQ(controller->recentDocumentURLs(), std::vector<fs::path>{package});
}

TEST_F(DocumentTest, TheFirstSaveCopiesTheMediaAndLaterSavesKeepIt) {
    auto document = savedDocument(package);
    const fs::path member = package / document->mediaMemberName();
    // Different inodes show that the package holds a copy and not a hard link to the user's
    // recording, so writing to one cannot alter the other.
    EXPECT_NE(inodeOf(member), inodeOf(media));
    // The inode identifies the embedded file itself. It stays the same through the later saves,
    // which shows that the recording is carried over and not copied again each time.
    const ino_t embedded = inodeOf(member);
    for (int i = 0; i < 3; ++i) {
        edit(*document, "revision " + std::to_string(i));
        ASSERT_TRUE(document->save().ok());
        EXPECT_EQ(inodeOf(member), embedded);
    }
    auto reread = TextPackageDocument::make();
    ASSERT_TRUE(reread->readFromURL(package, TextPackageDocument::packageType).ok());
    EXPECT_EQ(reread->body, "revision 2");
}

TEST_F(DocumentTest, RevertRestoresTheSavedStateAndForgetsTheUndoHistory) {
    // Closed first, so that opening the package makes a new document from the disk. That one
    // starts with no writes and no undo history.
    savedDocument(package, "as saved")->close();
    auto opened = controller->openDocumentWithContentsOfURL(package, false);
    ASSERT_TRUE(opened.ok());
    auto document = asText(opened->document);
    EXPECT_EQ(document->body, "as saved");
    EXPECT_FALSE(document->undoManager()->canUndo());

    edit(*document, "changed");
    edit(*document, "changed again");
    ASSERT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(document->revertDocumentToSaved().ok());

    EXPECT_EQ(document->body, "as saved");
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->hasUnautosavedChanges());
    EXPECT_FALSE(document->undoManager()->canUndo());
    // The edits before the revert had an autosave pending. After a minute it would have run, so
    // the count of 0 shows that reverting called it off.
    wait(60s);
    EXPECT_EQ(document->writes, 0) << "the reverted changes are not autosaved afterwards";
}

TEST_F(DocumentTest, ADuplicateIsAnUntitledDocumentWithItsOwnCopy) {
    auto original = savedDocument(package, "original");
    auto duplicate = original->duplicate();
    ASSERT_TRUE(duplicate.ok()) << duplicate.error().debugDescription();
    auto copy = asText(*duplicate);

    EXPECT_EQ(controller->currentDocument(), copy);
    EXPECT_EQ(controller->documentCount(), 2u);
    EXPECT_FALSE(copy->fileURL());
    EXPECT_EQ(copy->displayName(), "Song copy");
    EXPECT_EQ(copy->body, "original");
    EXPECT_TRUE(copy->isDocumentEdited());
    // The clock has not moved since the duplicate was made, so its copy was written by duplicate()
    // itself and not by the timer.
    ASSERT_TRUE(copy->autosavedContentsFileURL());
    const fs::path copiedMedia = *copy->autosavedContentsFileURL() / copy->mediaMemberName();
    EXPECT_EQ(readFile(copiedMedia), "RIFF and then the samples");
    // The two songs do not share the recording on disk, so removing or changing one leaves the
    // other as it is.
    EXPECT_NE(inodeOf(copiedMedia), inodeOf(package / original->mediaMemberName()));

    edit(*copy, "copy's own");
    // The duplicate is edited and saved under its own name, and the original must keep both its
    // text and its unedited state.
    ASSERT_TRUE(copy->saveToURL(scratch.path / "Copy.textpackage", TextPackageDocument::packageType, SaveOperation::saveAs).ok());
    EXPECT_EQ(original->body, "original");
    EXPECT_FALSE(original->isDocumentEdited());
}

TEST_F(DocumentTest, AMovedOrRenamedDocumentGoesOnSavingWhereItNowIs) {
    auto document = savedDocument(package);
    const fs::path folder = scratch.path / "Elsewhere";
    fs::create_directory(folder);

    ASSERT_TRUE(document->moveToURL(folder / "Moved.textpackage").ok());
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(document->fileURL(), folder / "Moved.textpackage");
    // The new place takes over the entry of the old one. The list does not keep a path that no
    // longer leads anywhere.
    EXPECT_EQ(controller->recentDocumentURLs(), std::vector<fs::path>{folder / "Moved.textpackage"});

    // The name is given without an extension and the package keeps its own, which turns "Renamed"
    // into "Renamed.textpackage" in the same folder.
    ASSERT_TRUE(document->rename("Renamed").ok());
    const fs::path renamed = folder / "Renamed.textpackage";
    EXPECT_EQ(document->fileURL(), renamed);
    EXPECT_EQ(document->displayName(), "Renamed");
    const ino_t embedded = inodeOf(renamed / document->mediaMemberName());

    edit(*document, "after the move");
    ASSERT_TRUE(document->save().ok());
    // The save after the move still finds the embedded recording in the package at its new place
    // and carries it over without a copy.
    EXPECT_EQ(inodeOf(renamed / document->mediaMemberName()), embedded);
    EXPECT_EQ(controller->documentForURL(renamed), document);

    // Something already stands at the target. The move must fail and leave both that file and the
    // document's own path as they were.
    writeFile(scratch.path / "Taken.textpackage", "someone else's");
    auto status = document->moveToURL(scratch.path / "Taken.textpackage");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, std::int64_t(CocoaErrorCode::FileWriteFileExists));
    EXPECT_EQ(readFile(scratch.path / "Taken.textpackage"), "someone else's");
    // A new name may not lead out of the folder. The refusal changes nothing, as the path checked
    // next shows.
    EXPECT_FALSE(document->rename("../escape").ok());
    EXPECT_EQ(document->fileURL(), renamed);
}

// A saved document is written in place without a question. An untitled one with real changes asks,
// unless no prompt is installed or it keeps drafts; in those two cases it closes and its copy
// waits for the next start.
TEST_F(DocumentTest, ClosingSavesOrAsksAsTheChangesNeed) {
    enum class Start { saved, untitled };
    struct Case {
        const char* name;
        Start start;
        DocumentChangeType change;
        std::optional<SavePromptAnswer::Choice> answer;  // none: no prompt installed
        bool keepsDrafts;
        bool promptExpected;
        std::optional<bool> closes;  // none: an error
        // True when the next start should offer the untitled document again. That includes the
        // cancelled case, where the document is still open when the new controller looks.
        bool keptForNextStart;
    };
    using Choice = SavePromptAnswer::Choice;
    const Case cases[] = {
        {"a saved document autosaves in place", Start::saved, DocumentChangeType::done, Choice::cancel, false, false, true, false},
        {"an untitled document is saved where the user says", Start::untitled, DocumentChangeType::done, Choice::save, false, true, true, false},
        {"discarding drops the changes", Start::untitled, DocumentChangeType::done, Choice::discard, false, true, true, false},
        {"cancelling keeps it open", Start::untitled, DocumentChangeType::done, Choice::cancel, false, true, false, true},
        {"without a prompt it is kept for the next start", Start::untitled, DocumentChangeType::done, std::nullopt, false, false, true, true},
        {"a document that keeps drafts does not ask", Start::untitled, DocumentChangeType::done, Choice::discard, true, false, true, true},
        {"discardable changes are not asked about", Start::untitled, DocumentChangeType::discardable, Choice::save, false, false, true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(package);
        fs::remove_all(autosaveFolder);
        auto document = c.start == Start::saved ? savedDocument(package) : asText(*controller->openUntitledDocumentAndDisplay(false));
        document->mediaSource = media;
        document->keepsDrafts = c.keepsDrafts;
        if (c.change == DocumentChangeType::done)
            edit(*document, "unsaved");
        else
            document->updateChangeCount(c.change);
        wait(5s);  // autosaved by now
        const int writesBefore = document->writes;
        // Made after the autosave, so that closing has something to write that is not on disk yet.
        // Finding "newer" in the package proves that the write came from the closing.
        if (c.change == DocumentChangeType::done) edit(*document, "newer");
        bool prompted = false;
        if (c.answer) {
            document->setSavePrompt([&](Document&, std::function<void(SavePromptAnswer)> answer) {
                prompted = true;
                // The package path is where the document goes if the answer is to save; the other
                // answers pass it along without a use for it.
                answer({*c.answer, package, {}});
            });
        }
        std::optional<Result<bool>> result;
        document->canClose([&](Result<bool> answer) { result = answer; });
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(prompted, c.promptExpected) << c.name;
        EXPECT_EQ(result->ok(), c.closes.has_value()) << c.name;
        if (result->ok() && c.closes) {
            EXPECT_EQ(**result, *c.closes) << c.name;
        }
        // These are the cases that must end with the changes in the package: the saved document by
        // itself, and the untitled one whose prompt was answered with save.
        if (c.start == Start::saved || (c.answer == Choice::save && c.promptExpected)) {
            EXPECT_EQ(readFile(package / "root.dat").find("newer") != std::string::npos, true) << c.name;
            EXPECT_GT(document->writes, writesBefore) << c.name;
        }
        // canClose() leaves the document open even when it agrees, so the caller closes it. After
        // a cancel it stays open.
        if (result->ok() && **result) document->close();
        // Made after the closing, so that it reads the records as the closing left them.
        auto restart = makeController();
        bool offered = false;
        for (const auto& restorable : restart->restorableDocuments()) offered |= restorable.isUntitled;
        EXPECT_EQ(offered, c.keptForNextStart) << c.name;
        // Closes the document that was kept open by a cancel, so that it is not carried into the
        // next case.
        document->close();
    }
}

// The name of the embedded recording is put together from values in the package's own data. Values
// that would lead out of the package, or that are far too long for an extension, make the package
// count as corrupt.
TEST_F(DocumentTest, PackagesNamingForbiddenMembersAreRefused) {
    struct Case {
        std::string identifier;
        std::string extension;
    };
    // One value is wrong in each case and the other is well formed, so a refusal can be traced to
    // the identifier or to the extension.
    const Case cases[] = {
        {"../x", "bin"},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::string(50, 'm')},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "../../x"},
    };
    for (const auto& c : cases) {
        fs::remove_all(package);
        fs::create_directory(package);
        const nlohmann::json root = {{"body", "hostile"}, {"identifier", c.identifier}, {"extension", c.extension}};
        writeFile(package / "root.dat", root.dump());
        auto opened = controller->openDocumentWithContentsOfURL(package, false);
        ASSERT_FALSE(opened.ok()) << c.identifier << "." << c.extension;
        EXPECT_EQ(opened.error().code, std::int64_t(CocoaErrorCode::FileReadCorruptFile));
        EXPECT_EQ(controller->documentCount(), 0u);
    }
}
