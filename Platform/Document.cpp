/*
 * Holds a document's state in memory and keeps it in step with its item on disk: edits, autosaves,
 * saves, reverts, moves and closing. Undo notifications feed updateChangeCount, whose flags decide
 * whether the document counts as edited and whether an autosave timer runs. Saves pass through
 * saveToURL, which checks the item's fingerprint, has writeSafelyToURL take the contents, and
 * records success in didSave. An autosave started by the timer is written on a thread of its own,
 * and finishWriting joins that thread and records the outcome. The state in Impl belongs to the
 * main thread, so operations that save, move, revert or close call finishWriting before they go
 * on.
 */
#include "Platform/Document.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/DocumentController.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWrapper.h"
#include "Platform/Log.h"
#include "Platform/UndoManager.h"

namespace Platform {

namespace fs = std::filesystem;

namespace {

// Built at the first call, so it does not depend on the order in which static objects of other
// translation units are set up.
const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "Document");
    return log;
}

// Type identifiers compare without regard to case.
bool sameType(std::string_view a, std::string_view b) {
    // The size test comes first because this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast is needed because std::tolower is undefined for a negative char, which
               // bytes outside ASCII can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool listsType(const std::vector<std::string>& types, const std::string& type) {
    return std::any_of(types.begin(), types.end(), [&](const std::string& t) { return sameType(t, type); });
}

std::string inQuotes(const std::string& name) { return "\u201C" + name + "\u201D"; }

// A save that failed says why, as the system put it ("No space left on device"),
// and what the user can do about it.
Error withSaveReason(Error error) {
    // An error that already advises the user keeps its own advice, as fileChangedOnDiskError does.
    if (!error.recoverySuggestion.empty()) return error;
    // Walks from the error itself down its chain of causes to the first POSIX one. With none there
    // is no errno to explain, and the error goes back unchanged.
    const Error* cause = &error;
    while (cause && cause->domain != POSIXErrorDomain) cause = cause->underlyingError.get();
    if (!cause) return error;
    // Copied out before the error is changed, since cause may point at that same error.
    const int code = int(cause->code);
    std::string reason = std::strerror(code);
    reason += ".";
    // For ENOSPC the whole text reads "No space left on device. Make room on the disk, then save
    // again, or save it in another place." A code not listed gets the system's reason alone.
    switch (code) {
        case ENOSPC:
        case EDQUOT: reason += " Make room on the disk, then save again, or save it in another place."; break;
        case EFBIG: reason += " Save it in another place."; break;
        case EROFS: reason += " The disk can only be read: save it in another place."; break;
        case EACCES:
        case EPERM: reason += " You may not write there: save it in another place."; break;
        default: break;
    }
    error.recoverySuggestion = std::move(reason);
    return error;
}

// What identifies the contents of an item on disk: the item's identity, size and
// time, and those of its members for a package (a save puts a new folder in place;
// a program may also rewrite one member). Of the item a link leads to, which is
// what a save replaces: the link itself never changes.
std::optional<std::string> diskFingerprint(const fs::path& path) {
    auto describe = [](const struct stat& info) {
        // Gives device:inode:size:seconds.nanoseconds, for example 5:77:1200:1700000000.42. The
        // nanoseconds are not padded, which does no harm because these strings are compared for
        // equality and never parsed.
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    };
    auto resolved = resolvedWriteDestination(path);
    if (!resolved) return std::nullopt;
    const fs::path& url = *resolved;
    struct stat info {};
    // No fingerprint means that the item could not be examined, for instance because it is gone.
    // Callers must not take that for a change.
    if (::lstat(url.c_str(), &info) != 0) return std::nullopt;
    // The path is part of the fingerprint, so the same item under another path compares as
    // different. moveToURL therefore takes a new one.
    std::string print = url.string() + "=" + describe(info);
    // Looks one level deep: a file rewritten inside a subfolder shows only if the subfolder's own
    // entry changes with it.
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> members;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(url, ec)) {
            struct stat member {};
            // A member that vanishes between the listing and this call is left out rather than
            // failing the whole fingerprint.
            if (::lstat(entry.path().c_str(), &member) != 0) continue;
            members.push_back(entry.path().filename().string() + "=" + describe(member));
        }
        // Directories list their entries in no fixed order; unsorted, an untouched package could
        // seem changed.
        std::sort(members.begin(), members.end());
        for (const auto& member : members) print += ";" + member;
    }
    return print;
}

}  // namespace

// A write of the document's contents on a thread of its own: what to write was
// taken on the main thread, which records the outcome once the thread ends.
struct Document::Writing {
    std::shared_ptr<FileWrapper> wrapper;
    FileWrapper::WriteOptions options;
    Path url;
    std::string typeName;
    SaveOperation operation = SaveOperation::autosaveInPlace;
    // The edits counted when the contents were taken: later ones are not written.
    std::uint64_t changes = 0;
    // Subtracted from the count at the end of the write, which leaves the edits made in the
    // meantime.
    std::int64_t changeCount = 0;
    bool discardable = false;
    // Set by the writing thread; read once it is joined.
    Status status;
    // Filled in by the options' afterReplacing callback, on whichever thread does the write. For a
    // background write it may be read only after the join.
    std::optional<std::string> writtenFingerprint;
    std::thread thread;
};

struct Document::Impl {
    Property<std::optional<Path>> fileURL;
    std::optional<Path> fileURLValue;  // what the property holds, for a reference to it
    std::string fileType;
    // Where the last autosave outside the document's own file went. forgetAutosavedContents
    // deletes that item, so it must never be left naming something the user wants kept.
    std::optional<Path> autosavedContents;
    std::optional<Path> sourceFile;
    std::string untitledName;

    std::shared_ptr<UndoManager> undo = UndoManager::create();
    UndoManager::ObserverToken undoObserver = 0;

    // Edits done or redone minus edits undone since the last save. It can go below zero: save,
    // then undo one step, and it is -1, which still counts as edited.
    std::int64_t changeCount = 0;
    // Counts every edit, undone ones too.
    std::uint64_t changes = 0;
    // Kept apart from changeCount because no number of undo steps balances it; of the change
    // types, only cleared takes it back.
    bool readOtherContents = false;
    // Outlives an autosave elsewhere, which clears unautosaved alone: the edits are then on disk,
    // but not where the user keeps the document.
    bool changesToAskAbout = false;
    // While this is set, changeStateMoved keeps an autosave scheduled.
    bool unautosaved = false;
    bool discardable = false;
    // Repeats isDocumentEdited() for observers; changeStateMoved brings it up to date.
    Property<bool> edited{false};
    // The document's file as last read or written by this document.
    std::optional<Path> fingerprintedURL;
    // While empty, saves are not checked against changes made by others.
    std::optional<std::string> fingerprint;
    // The file as the last write put it in place, taken under the item's lock.
    std::optional<std::string> writtenFingerprint;

    // Start of the stretch of unautosaved work, from which scheduleAutosave measures the longest
    // delay. Empty when nothing waits to be autosaved.
    std::optional<Clock::Instant> firstUnautosavedChange;
    Timer autosaveTimer;

    // Weak, so a document does not keep its controller alive. Each use has to lock it and cope
    // with its being gone.
    std::weak_ptr<DocumentController> controller;
    std::shared_ptr<FileWrapper> currentWrapper;
    Progress::Observer progressObserver;
    SavePrompt savePrompt;
    bool closed = false;

    // The timer's autosave asks writeSafelyToURL to hand its write over, not to make it.
    bool writeInBackground = false;
    // Carries a prepared write from writeSafelyToURL back to saveToURL, which empties it at once.
    std::shared_ptr<Writing> handedOver;
    // Set from the start of a background write until finishWriting takes it. It owns the job that
    // the thread reaches through a plain pointer.
    std::shared_ptr<Writing> writing;
};

// The observer holds a plain pointer to the document, so the destructor has to remove it:
// undoManager() shares the manager, which may outlive the document.
Document::Document() : impl_(std::make_unique<Impl>()) {
    impl_->undoObserver = impl_->undo->addObserver([this](UndoManagerNotification notification) {
        switch (notification) {
            case UndoManagerNotification::didCloseUndoGroup: updateChangeCount(DocumentChangeType::done); break;
            case UndoManagerNotification::didUndoChange: updateChangeCount(DocumentChangeType::undone); break;
            case UndoManagerNotification::didRedoChange: updateChangeCount(DocumentChangeType::redone); break;
            default: break;
        }
    });
}

// The join is also required by the language: destroying a std::thread that is still joinable ends
// the program.
Document::~Document() {
    impl_->undo->removeObserver(impl_->undoObserver);
    // Its outcome has nobody to be told to, but the item is not left half written.
    if (impl_->writing && impl_->writing->thread.joinable()) impl_->writing->thread.join();
}

// ---- Where and what ---------------------------------------------------------

const std::optional<Document::Path>& Document::fileURL() const { return impl_->fileURLValue; }
const Property<std::optional<Document::Path>>& Document::fileURLProperty() const { return impl_->fileURL; }

void Document::setFileURL(std::optional<Path> url) {
    // Stored before the property is set, so code that reacts to the property already gets the new
    // value from fileURL().
    impl_->fileURLValue = url;
    impl_->fileURL.set(std::move(url));
}

const std::string& Document::fileType() const { return impl_->fileType; }
void Document::setFileType(std::string typeName) { impl_->fileType = std::move(typeName); }

const std::optional<Document::Path>& Document::autosavedContentsFileURL() const { return impl_->autosavedContents; }
void Document::setAutosavedContentsFileURL(std::optional<Path> url) { impl_->autosavedContents = std::move(url); }

const std::optional<Document::Path>& Document::sourceFileURL() const { return impl_->sourceFile; }
void Document::setSourceFileURL(std::optional<Path> url) { impl_->sourceFile = std::move(url); }

std::string Document::displayName() const {
    // Only the last extension is dropped: "Notes.txt" shows as "Notes", "a.tar.gz" as "a.tar".
    if (const auto& url = fileURL()) return url->stem().string();
    return impl_->untitledName.empty() ? "Untitled" : impl_->untitledName;
}

// ---- What the document class can do -----------------------------------------

std::vector<std::string> Document::writableTypesForSaveOperation(SaveOperation) const { return writableTypes(); }

bool Document::isNativeType(const std::string& typeName) const { return listsType(writableTypes(), typeName); }

// Keeps the current type if it can be written, otherwise takes the first writable one. An empty
// result means that no type can be written, and callers must expect it: autosave turns it into an
// error, and saveToURL refuses it.
std::string Document::autosavingFileType() const {
    auto types = writableTypesForSaveOperation(SaveOperation::saveAs);
    if (listsType(types, fileType())) return fileType();
    return types.empty() ? std::string() : types.front();
}

// ---- Changes ----------------------------------------------------------------

const std::shared_ptr<UndoManager>& Document::undoManager() const { return impl_->undo; }

// Two edits and one undo leave changes at 3 and changeCount at 1: the first tells whether the
// contents moved at all since a write took them, the second how far they are from the saved state.
void Document::updateChangeCount(DocumentChangeType change) {
    auto& d = *impl_;
    switch (change) {
        case DocumentChangeType::done:
        case DocumentChangeType::redone:
            ++d.changes;
            ++d.changeCount;
            d.changesToAskAbout = d.unautosaved = true;
            break;
        case DocumentChangeType::undone:
            ++d.changes;
            --d.changeCount;
            d.changesToAskAbout = d.unautosaved = true;
            break;
        case DocumentChangeType::discardable:
            // Playing is not an edit: no autosave rewrites the package for it.
            d.discardable = true;
            break;
        case DocumentChangeType::readOtherContents:
            ++d.changes;
            d.readOtherContents = d.changesToAskAbout = d.unautosaved = true;
            break;
        // The running total in changes is left alone, because finishWriting compares it with the
        // value noted when the write began.
        case DocumentChangeType::cleared:
            d.changeCount = 0;
            d.readOtherContents = d.changesToAskAbout = d.unautosaved = d.discardable = false;
            break;
        // The document stays edited: its contents are held by an autosaved copy, not by its own
        // file.
        case DocumentChangeType::autosaved:
            d.unautosaved = false;
            break;
    }
    changeStateMoved();
}

// Derives the published state and the timer from the flags, so it must run after each change to
// them; finishWriting calls it directly after setting some by hand.
void Document::changeStateMoved() {
    auto& d = *impl_;
    const bool edited = d.changeCount != 0 || d.readOtherContents;
    // Back where it was saved: what came before is no longer a change.
    if (!edited) d.changesToAskAbout = false;
    // Set only on a real change, so further typing in an edited document does not announce the
    // same value again.
    if (edited != d.edited.get()) d.edited.set(edited);
    // This can hold even when the count is back at 0: edit, autosave elsewhere, undo, and the
    // autosaved copy is now the one that is out of date.
    if (d.unautosaved) {
        scheduleAutosave();
    } else {
        d.firstUnautosavedChange.reset();
        d.autosaveTimer.cancel();
    }
}

bool Document::isDocumentEdited() const { return impl_->changeCount != 0 || impl_->readOtherContents; }
const Property<bool>& Document::documentEditedProperty() const { return impl_->edited; }
bool Document::hasUnautosavedChanges() const { return impl_->unautosaved; }
bool Document::hasChangesToAskAbout() const { return impl_->changesToAskAbout; }
bool Document::hasDiscardableChanges() const { return impl_->discardable; }

// ---- The file on disk --------------------------------------------------------

bool Document::fileChangedOnDisk() const {
    const auto& d = *impl_;
    // This document's own write may be putting its item in place.
    if (d.writing) return false;
    // There is nothing to compare before the first read or save, nor when the fingerprint belongs
    // to another location than the present one.
    if (!fileURL() || !d.fingerprint || d.fingerprintedURL != fs::absolute(*fileURL())) return false;
    // An item that can't be examined counts as unchanged, so a document whose file was deleted can
    // still be saved back to its place.
    auto now = diskFingerprint(*d.fingerprintedURL);
    return now && *now != *d.fingerprint;
}

namespace {

Error fileChangedOnDiskError(const fs::path& url) {
    return Error(DocumentErrorDomain, std::int64_t(DocumentErrorCode::fileChangedOnDisk),
                 "The file " + inQuotes(url.filename().string()) +
                     " has been changed by another application since you opened or saved it.",
                 "Save it anyway to replace those changes, or revert to see them.");
}

}  // namespace

Status Document::saveReplacingChangesOnDisk() {
    // With no fingerprint, neither the check in saveToURL nor the one made just before replacing
    // has anything to compare, so the item is replaced.
    impl_->fingerprint.reset();
    return save();
}

// Each change puts the autosave off by the normal delay, but never past the maximum counted from
// the first unautosaved change. With delays of 5 s and 30 s and a first edit at 0 s, an edit at 28
// s gives min(33, 30) = 30, so the timer is set for 2 s.
void Document::scheduleAutosave() {
    auto controller = impl_->controller.lock();
    if (!controller || impl_->closed) return;
    const auto& configuration = controller->configuration();
    const auto now = configuration.scheduler.clock->now();
    if (!impl_->firstUnautosavedChange) impl_->firstUnautosavedChange = now;
    const auto due = std::min(now + configuration.autosavingDelay,
                              *impl_->firstUnautosavedChange + configuration.maximumAutosavingDelay);
    // The lower bound of zero covers a maximum that has already passed. The timer gets a weak
    // reference, so waiting does not keep the document alive.
    impl_->autosaveTimer = Timer::after(configuration.scheduler, std::max(due - now, Clock::Duration::zero()),
                                        weak_from_this(), [](Document& document) { document.autosaveFired(); });
}

void Document::autosaveFired() {
    // The write under way is not joined by another: once it ends, what it did
    // not hold is autosaved in turn.
    if (impl_->writing) return;
    // Raised only around this one call, so an autosave asked for by canClose is written before it
    // returns.
    impl_->writeInBackground = true;
    // Success may mean only that the write was started. If the writing itself fails, finishWriting
    // reports it and sets the next try.
    auto status = autosave();
    impl_->writeInBackground = false;
    if (status) return;
    autosaveDidFail(status.error());
    tryAutosaveAgainLater();
}

void Document::tryAutosaveAgainLater() {
    // Try again, but not at every further edit.
    auto controller = impl_->controller.lock();
    if (!controller || impl_->closed) return;
    const auto& configuration = controller->configuration();
    // Restarts the maximum delay. With 5 s and 30 s, a first edit at 0 s and a failure at 30 s, an
    // edit at 31 s would otherwise be due at 30, already past, and would try again at once; now it
    // is due at 36.
    impl_->firstUnautosavedChange = configuration.scheduler.clock->now();
    impl_->autosaveTimer = Timer::after(configuration.scheduler, configuration.maximumAutosavingDelay, weak_from_this(),
                                        [](Document& document) { document.autosaveFired(); });
}

void Document::autosaveDidFail(const Error& error) {
    logger().error("Could not autosave {}: {}", displayName(), error.debugDescription());
}

// Called after a successful write but before didSave, so the file URL, type and change count are
// still those from before the save.
void Document::didWriteSafely(const Path&, SaveOperation) {}

// ---- Reading and writing ----------------------------------------------------

Status Document::readFromURL(const Path& url, const std::string& typeName) {
    // Taken first: a save that lands while this reads is then asked about.
    const Path absolute = fs::absolute(url);
    auto fingerprint = diskFingerprint(absolute);
    auto wrapper = FileWrapper::readFromURL(url);
    if (!wrapper) return wrapper.error();
    // The wrapper and fingerprint are replaced only on success, so after a failed read they still
    // describe the contents last read or written. The file URL and type are not set here.
    auto status = readFromFileWrapper(*wrapper, typeName);
    if (status) {
        impl_->currentWrapper = *wrapper;
        impl_->fingerprintedURL = absolute;
        impl_->fingerprint = std::move(fingerprint);
    }
    return status;
}

// This version refuses every type, as does fileWrapperOfType below.
Status Document::readFromFileWrapper(const std::shared_ptr<FileWrapper>&, const std::string& typeName) {
    return cocoaError(CocoaErrorCode::FileReadUnknown, "Documents of the type " + inQuotes(typeName) + " can't be read.");
}

// writeSafelyToURL passes this error on before anything on disk is touched.
Result<std::shared_ptr<FileWrapper>> Document::fileWrapperOfType(const std::string& typeName) {
    return cocoaError(CocoaErrorCode::FileWriteUnknown, "Documents of the type " + inQuotes(typeName) + " can't be written.");
}

// Picks the item that already holds this document's contents, to be named in the write options.
// Saving as from a document that has a file gives none, and neither does writing a copy with
// saveTo.
std::optional<Document::Path> Document::linkableContentsURL(const Path& url, SaveOperation operation) const {
    switch (operation) {
        case SaveOperation::save:
        case SaveOperation::autosaveInPlace: return fileURL();
        case SaveOperation::autosaveElsewhere: return autosavedContentsFileURL();
        // An untitled document's autosaved copy is removed once it is saved.
        case SaveOperation::saveAs: return fileURL() ? std::nullopt : autosavedContentsFileURL();
        case SaveOperation::saveTo: return std::nullopt;
    }
    return std::nullopt;
}

Status Document::writeSafelyToURL(const Path& url, const std::string& typeName, SaveOperation operation) {
    // The contents are taken here, on the calling thread, for both kinds of write. Edits made
    // afterwards don't belong to this write.
    auto wrapper = fileWrapperOfType(typeName);
    if (!wrapper) return wrapper.error();
    // Needed for an immediate write too, since afterReplacing leaves its fingerprint there.
    auto writing = std::make_shared<Writing>();
    writing->wrapper = *wrapper;
    writing->url = fs::absolute(url);
    writing->typeName = typeName;
    writing->operation = operation;
    FileWrapper::WriteOptions& options = writing->options;
    options.linkableContentsURL = linkableContentsURL(url, operation);
    // A saveTo only makes a copy elsewhere, and the document goes on working with its own files.
    options.adoptWrittenFiles = operation != SaveOperation::saveTo;
    if (impl_->progressObserver) {
        options.progress = Progress::make();
        options.progress->addObserver(impl_->progressObserver);
    }
    // The check of saveToURL again, under the lock every safe write of the item
    // takes: another process's save may have landed since, and this one would put
    // its package aside. What is written is fingerprinted under the same lock.
    const Path& target = writing->url;
    const bool inPlace = operation == SaveOperation::save || operation == SaveOperation::autosaveInPlace;
    // Skipped when the fingerprint describes another location, since it then says nothing about
    // this target.
    if (inPlace && impl_->fingerprint && impl_->fingerprintedURL == target) {
        // Path and fingerprint are captured by value: the callback may run on the writing thread,
        // where Impl must not be read.
        options.beforeReplacing = [target, expected = *impl_->fingerprint]() -> Status {
            auto now = diskFingerprint(target);
            if (now && *now != expected) return fileChangedOnDiskError(target);
            return {};
        };
    }
    // The write owns what the options point to: no reference back to it.
    options.afterReplacing = [written = writing.get()] { written->writtenFingerprint = diskFingerprint(written->url); };
    // Otherwise didSave could take the fingerprint of an earlier write for this one's if no new
    // one is recorded.
    impl_->writtenFingerprint.reset();
    // Nothing is on disk yet at this point; the empty status says only that the write is ready for
    // saveToURL to start.
    if (impl_->writeInBackground) {
        impl_->handedOver = std::move(writing);
        return {};
    }
    auto status = (*wrapper)->writeSafelyToURL(url, options);
    impl_->writtenFingerprint = writing->writtenFingerprint;
    if (status && operation != SaveOperation::saveTo) impl_->currentWrapper = *wrapper;
    return status;
}

const std::shared_ptr<FileWrapper>& Document::currentFileWrapper() const { return impl_->currentWrapper; }

// ---- Saving -----------------------------------------------------------------

Status Document::saveToURL(const Path& url, const std::string& typeName, SaveOperation operation) {
    // Comes before the checks because ending a write can change the fingerprint, the file URL and
    // the counts, and because two writes of one document must not overlap.
    finishWriting();
    if (!listsType(writableTypesForSaveOperation(operation), typeName)) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " can't be saved as " + inQuotes(typeName) + ".");
    }
    const Path target = fs::absolute(url);
    const bool inPlace = operation == SaveOperation::save || operation == SaveOperation::autosaveInPlace;
    // An early refusal, before the contents are gathered. It can't replace the check under the
    // lock, because the item may still change in between.
    if (inPlace && fileURL() && target == fs::absolute(*fileURL()) && fileChangedOnDisk())
        return fileChangedOnDiskError(target);
    auto status = writeSafelyToURL(target, typeName, operation);
    // Emptied whatever the status, so a prepared write can't be picked up by a later save.
    if (auto writing = std::exchange(impl_->handedOver, nullptr); writing && status) {
        startWriting(std::move(writing));
        // Reports that the write began. didWriteSafely and didSave wait for finishWriting.
        return {};
    }
    if (!status) return withSaveReason(status.error());
    didWriteSafely(target, operation);
    didSave(target, typeName, operation);
    return {};
}

// Must run in the same main-thread pass that took the contents: an edit in between would be
// counted as written though the wrapper lacks it.
void Document::startWriting(std::shared_ptr<Writing> writing) {
    auto& d = *impl_;
    writing->changes = d.changes;
    writing->changeCount = d.changeCount;
    writing->discardable = d.discardable;
    Writing* job = writing.get();
    // Stored before the thread starts, so the job has an owner for as long as the thread uses its
    // plain pointer.
    d.writing = std::move(writing);
    // The thread ends before the write is let go: finishWriting joins it first.
    job->thread = std::thread([job, document = weak_from_this()] {
        job->status = job->wrapper->writeSafelyToURL(job->url, job->options);
        // The document is locked only on the main queue, so the writing thread never holds the
        // last reference; the destructor would then have that thread join itself.
        mainQueue().async([document] {
            if (auto self = document.lock()) self->finishWriting();
        });
    });
}

// Waits for a write under way and records its outcome; returns at once if there is none. It blocks
// the caller for as long as the write still takes.
void Document::finishWriting() {
    auto& d = *impl_;
    // Let go first, so that calls made from here on find no write under way and the outcome is
    // recorded once, even if a save gets here before the call posted by the thread.
    auto writing = std::exchange(d.writing, nullptr);
    if (!writing) return;
    if (writing->thread.joinable()) writing->thread.join();
    d.writtenFingerprint = writing->writtenFingerprint;
    // The counts are not touched, so the document remains edited and unautosaved, and a later try
    // writes everything.
    if (!writing->status) {
        autosaveDidFail(withSaveReason(writing->status.error()));
        tryAutosaveAgainLater();
        return;
    }
    if (writing->operation != SaveOperation::saveTo) d.currentWrapper = writing->wrapper;
    didWriteSafely(writing->url, writing->operation);
    // Read before didSave, which sets the count to 0.
    const std::int64_t changeCount = d.changeCount;
    const bool movedSince = d.discardable && !writing->discardable;
    didSave(writing->url, writing->typeName, writing->operation);
    // What changed while it was written is still to be saved, and autosaved.
    const bool cleared = writing->operation != SaveOperation::autosaveElsewhere;
    if (cleared && movedSince) d.discardable = true;
    // Equal totals mean that no edit or undo came in during the write, so what didSave recorded
    // stands.
    if (d.changes == writing->changes) return;
    // Contents taken at 3 with the count now at 5 leave 2 unsaved edits. One undo during the write
    // gives 2 - 3 = -1, which also counts as edited.
    if (cleared) d.changeCount = changeCount - writing->changeCount;
    d.changesToAskAbout = d.unautosaved = true;
    changeStateMoved();
}

std::optional<Document::Path> Document::locationBeingWritten() const {
    if (!impl_->writing) return std::nullopt;
    return impl_->writing->url;
}

void Document::didSave(const Path& url, const std::string& typeName, SaveOperation operation) {
    auto controller = impl_->controller.lock();
    switch (operation) {
        case SaveOperation::save:
        case SaveOperation::saveAs:
        case SaveOperation::autosaveInPlace:
            // Must come before forgetAutosavedContents, which compares the autosaved copy with the
            // file URL so as not to delete the file just saved.
            if (operation == SaveOperation::saveAs || !fileURL()) setFileURL(url);
            setFileType(typeName);
            impl_->fingerprintedURL = url;
            // The fingerprint taken during the write is preferred, since one taken now could
            // already include another program's change. The disk is read only if the write
            // recorded none.
            impl_->fingerprint = impl_->writtenFingerprint ? impl_->writtenFingerprint : diskFingerprint(url);
            updateChangeCount(DocumentChangeType::cleared);
            forgetAutosavedContents();
            if (controller) {
                // Autosaves happen without the user asking, so they do not move the document up
                // among the recent ones.
                if (operation != SaveOperation::autosaveInPlace) controller->noteNewRecentDocument(*this);
                controller->documentDidChangeLocation(*this);
            }
            break;
        // The file URL, type and fingerprint keep describing the document's own file; only the
        // place of the copy is new.
        case SaveOperation::autosaveElsewhere:
            setAutosavedContentsFileURL(url);
            updateChangeCount(DocumentChangeType::autosaved);
            if (controller) controller->documentDidChangeLocation(*this);
            break;
        // Writing a copy saves nothing of the document itself, so its edits still count.
        case SaveOperation::saveTo: break;
    }
}

void Document::forgetAutosavedContents() {
    // Forgotten even if the removal below fails, so the next autosave elsewhere asks for a new
    // location.
    auto url = std::exchange(impl_->autosavedContents, std::nullopt);
    // When the autosaved contents are the document's own file, only the reference is dropped.
    if (!url || (fileURL() && *url == *fileURL())) return;
    std::error_code ec;
    fs::remove_all(*url, ec);
    if (ec) logger().warning("Could not remove the autosaved copy {}: {}", url->string(), ec.message());
}

Status Document::save() {
    // The type may be one that can be read but not written, in which case a location alone is not
    // enough.
    if (!fileURL() || !listsType(writableTypesForSaveOperation(SaveOperation::save), fileType())) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " has no file to be saved in.",
                          "Choose where to save it.");
    }
    return saveToURL(*fileURL(), fileType(), SaveOperation::save);
}

// Writes in place if the document allows it and its type can be written, and otherwise to a copy:
// the one already in use, or a new place from the controller.
Status Document::autosave() {
    finishWriting();
    // Tested after finishWriting, since the write just ended may have held all the changes.
    if (!impl_->unautosaved || impl_->closed) return {};
    if (fileURL() && autosavesInPlace() &&
        listsType(writableTypesForSaveOperation(SaveOperation::autosaveInPlace), fileType()))
        return saveToURL(*fileURL(), fileType(), SaveOperation::autosaveInPlace);
    const std::string type = autosavingFileType();
    if (type.empty()) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " can't be autosaved: it writes no type.");
    }
    std::optional<Path> url = autosavedContentsFileURL();
    if (!url) {
        auto controller = impl_->controller.lock();
        if (!controller) {
            return cocoaError(CocoaErrorCode::FileWriteUnknown,
                              "The document " + inQuotes(displayName()) + " has no place to be autosaved.");
        }
        // The new location is not stored here; didSave records it once the copy has been written.
        auto location = controller->newAutosaveLocation(displayName(), type);
        if (!location) return location.error();
        url = *location;
    }
    return saveToURL(*url, type, SaveOperation::autosaveElsewhere);
}

void Document::setSaveProgressObserver(Progress::Observer observer) { impl_->progressObserver = std::move(observer); }

// ---- Revert, duplicate, move, rename ----------------------------------------

Status Document::revertToContentsOfURL(const Path& url, const std::string& typeName) {
    // A write that ended after the read would replace what was read with older contents and adjust
    // the counts of a document already reverted.
    finishWriting();
    impl_->autosaveTimer.cancel();
    // The recorded steps apply to the contents about to be replaced.
    impl_->undo->removeAllActions();
    auto status = readFromURL(url, typeName);
    // Reading may have recorded steps of its own; none of them is undoable.
    impl_->undo->removeAllActions();
    if (!status) return status;
    updateChangeCount(DocumentChangeType::cleared);
    return {};
}

Status Document::revertDocumentToSaved() {
    if (!fileURL()) {
        return cocoaError(CocoaErrorCode::FileReadUnknown,
                          "The document " + inQuotes(displayName()) + " has never been saved, so there is nothing to revert to.");
    }
    return revertToContentsOfURL(*fileURL(), fileType());
}

Result<std::shared_ptr<Document>> Document::duplicate() {
    auto controller = impl_->controller.lock();
    if (!controller) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " can't be duplicated: it belongs to no controller.");
    }
    return controller->duplicateDocument(*this);
}

Status Document::moveToURL(const Path& url) {
    // The write under way aims at the old path; were it to end after the move, it would put an
    // item there again.
    finishWriting();
    const Path target = fs::absolute(url);
    // With no file to move, moving means saving for the first time at the target.
    if (!fileURL()) return saveToURL(target, autosavingFileType(), SaveOperation::saveAs);
    const Path source = *fileURL();
    if (source == target) return {};
    struct stat info {};
    // The system's rename would silently replace an existing file. lstat does not follow links, so
    // a link that leads nowhere also counts as taken.
    if (::lstat(target.c_str(), &info) == 0) {
        return cocoaError(CocoaErrorCode::FileWriteFileExists,
                          "An item named " + inQuotes(target.filename().string()) + " already exists in this location.",
                          "Choose another name or place.");
    }
    std::error_code ec;
    // Has to be resolved before the rename: afterwards the source path no longer leads to the
    // item.
    const Path resolvedSource = fs::weakly_canonical(source, ec);
    if (::rename(source.c_str(), target.c_str()) == 0) {
        // Through a link only the link moved; otherwise the files went with the item.
        const Path resolvedTarget = fs::weakly_canonical(target, ec);
        // A link /a/L to /x/F moved to /b/L resolves to /x/F both times, so the wrapper is not
        // told. A plain file moved from /a/F to /b/F is.
        if (impl_->currentWrapper && !ec && resolvedTarget != resolvedSource)
            impl_->currentWrapper->itemDidMove(resolvedSource, resolvedTarget);
    } else if (errno == EXDEV) {
        // Another file system: copy, then remove the original.
        auto wrapper = impl_->currentWrapper;
        // Without a wrapper in memory the contents are read from the source. Either way the
        // contents last read or written are copied, not the unsaved edits.
        if (!wrapper) {
            auto read = FileWrapper::readFromURL(source);
            if (!read) return read.error();
            wrapper = *read;
        }
        FileWrapper::WriteOptions options;
        options.adoptWrittenFiles = true;
        if (auto status = wrapper->writeSafelyToURL(target, options); !status) return status;
        fs::remove_all(source, ec);
        // The copy is complete, so the move still counts as done, and the original stays behind
        // beside it.
        if (ec) logger().warning("Moved {} to {} but could not remove the original: {}", source.string(), target.string(), ec.message());
    } else {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " couldn't be moved.")
            .causedBy(posixError(errno, "rename " + source.string()));
    }
    // The change count is left alone: edits that were unsaved before the move still are.
    setFileURL(target);
    impl_->fingerprintedURL = target;
    // The old fingerprint contains the old path, and a copied item has a new identity, so keeping
    // it would make the next save see a change.
    impl_->fingerprint = diskFingerprint(target);
    if (auto controller = impl_->controller.lock()) {
        controller->noteRecentDocumentURLMoved(source, target);
        controller->documentDidChangeLocation(*this);
    }
    return {};
}

Status Document::rename(const std::string& name) {
    if (!fileURL()) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(displayName()) + " has no file to rename.", "Save it first.");
    }
    if (!FileWrapper::isValidMemberName(name) || name.front() == '.') {
        return cocoaError(CocoaErrorCode::FileWriteInvalidFileName,
                          "The name " + inQuotes(name) + " can't be used.", "Use a name without \u201C/\u201D that does not begin with a dot.");
    }
    // The extension is always added: "Draft.txt" renamed to "Final" becomes "Final.txt", and the
    // name "Final.txt" would give "Final.txt.txt".
    return moveToURL(fileURL()->parent_path() / (name + fileURL()->extension().string()));
}

// ---- Closing ----------------------------------------------------------------

void Document::setSavePrompt(SavePrompt prompt) { impl_->savePrompt = std::move(prompt); }

// Answers true if the document may close, false if the user cancels, and an error if saving
// failed. The answer may come before this returns or later, from the prompt. It does not close the
// document.
void Document::canClose(std::function<void(Result<bool>)> completion) {
    finishWriting();
    auto self = shared_from_this();  // the prompt may answer later
    // Holds completion by reference, so it may be used only before this method returns. The
    // prompt's callback has a copy of its own.
    auto saved = [&completion](const Status& status) {
        completion(status ? Result<bool>(true) : Result<bool>(status.error()));
    };
    if (!isDocumentEdited() && !hasUnautosavedChanges()) {
        // What only moved (the playhead) is kept when nothing else wrote the file meanwhile.
        if (impl_->discardable && fileURL() && autosavesInPlace() && !fileChangedOnDisk() &&
            listsType(writableTypesForSaveOperation(SaveOperation::autosaveInPlace), fileType())) {
            // A failure is only logged: a lost position is no reason to keep the document open.
            if (auto status = saveToURL(*fileURL(), fileType(), SaveOperation::autosaveInPlace); !status)
                logger().warning("Could not keep the playing position of {}: {}", displayName(), status.error().debugDescription());
        }
        return completion(true);
    }
    // Documents that save in place are never asked about. The write is made here, not in the
    // background, so its result is known before the answer.
    if (fileURL() && autosavesInPlace() &&
        listsType(writableTypesForSaveOperation(SaveOperation::autosaveInPlace), fileType()))
        return saved(autosave());
    // Reached, for example, after an edit and its undo: an autosave is still due, but the contents
    // match the saved file, so the copy is dropped.
    if (!hasChangesToAskAbout()) {
        forgetAutosavedContents();
        return completion(true);
    }
    // With no prompt to ask, or where drafts are kept, the changes are autosaved and closing goes
    // ahead if that succeeds.
    if (!impl_->savePrompt || autosavesDrafts()) return saved(autosave());
    impl_->savePrompt(*this, [self, completion](SavePromptAnswer answer) {
        switch (answer.choice) {
            case SavePromptAnswer::Choice::save: {
                // An answer without a type falls back to the one an autosave would use.
                const std::string type = answer.typeName.empty() ? self->autosavingFileType() : answer.typeName;
                auto status = self->saveToURL(answer.url, type, SaveOperation::saveAs);
                completion(status ? Result<bool>(true) : Result<bool>(status.error()));
                return;
            }
            case SavePromptAnswer::Choice::discard:
                self->forgetAutosavedContents();
                completion(true);
                return;
            // Everything stays as it was, the autosaved copy included.
            case SavePromptAnswer::Choice::cancel:
                completion(false);
                return;
        }
    });
}

// Closes without asking or saving; canClose is the step that does both. A second call does
// nothing.
void Document::close() {
    if (impl_->closed) return;
    // Comes before the timer is cancelled, because recording the outcome may set the timer again.
    finishWriting();
    impl_->closed = true;
    impl_->autosaveTimer.cancel();
    // Gives null where shared_from_this would throw, if no shared pointer owns the document any
    // more. The reference also keeps the document alive while the controller removes it.
    auto self = weak_from_this().lock();
    if (auto controller = impl_->controller.lock(); controller && self) controller->removeDocument(self);
}

bool Document::isClosed() const { return impl_->closed; }

// Null once the controller is gone or if none was ever attached.
std::shared_ptr<DocumentController> Document::documentController() const { return impl_->controller.lock(); }

void Document::attachTo(std::weak_ptr<DocumentController> controller) { impl_->controller = std::move(controller); }
void Document::setUntitledName(std::string name) { impl_->untitledName = std::move(name); }

}  // namespace Platform
