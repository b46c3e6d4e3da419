#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/Progress.h"
#include "Platform/Property.h"

namespace Platform {

class DocumentController;
class FileWrapper;
class UndoManager;

// How a change moves a document's record of unsaved changes.
enum class DocumentChangeType {
    // A change was made (an undo group closed), undone or redone: the change
    // count goes up, down and up again, and a document whose count is back at
    // zero is as it was saved.
    done,
    undone,
    redone,
    // The document was saved: nothing is unsaved.
    cleared,
    // The contents came from another file than the document's own (an audio
    // file, a copy kept by autosave): edited until saved, whatever undo does.
    readOtherContents,
    // The contents were autosaved away from the document's own file: still
    // edited, but nothing is left to autosave.
    autosaved,
    // A change not worth asking about (the playhead moved): the document is
    // not edited and nothing is autosaved for it. It is written with the next
    // save, or when the document closes, in place, if its file is as it was
    // read or last saved.
    discardable,
};

// Errors of the document layer itself.
inline constexpr const char* DocumentErrorDomain = "PlatformDocumentErrorDomain";
enum class DocumentErrorCode : std::int64_t {
    // The document's file was changed by someone else since it was read or
    // last saved; a save in place would replace those changes.
    fileChangedOnDisk = 1,
};

enum class SaveOperation {
    save,               // to the document's own file
    saveAs,             // to a new file, which becomes the document's
    saveTo,             // a copy elsewhere; the document stays what it was
    autosaveInPlace,    // to the document's own file, without asking
    autosaveElsewhere,  // to the autosave location of an untitled document
};

// The views' answer when a document with unsaved changes is about to close.
struct SavePromptAnswer {
    enum class Choice { save, discard, cancel };
    Choice choice = Choice::cancel;
    // For `save`: where, and as what type (the document's autosaving type when
    // empty), as the save panel chose.
    std::filesystem::path url;
    std::string typeName;
};

// One open file of the application: where it lives and as what type, what
// changed since it was saved, undo, reading, safe saving, autosave, revert,
// duplicate, move, rename and close. An application's document class derives
// from it and supplies the reading and writing of its contents
// (readFromFileWrapper and fileWrapperOfType, or readFromURL and
// writeSafelyToURL); windows attach in the views through makeWindowControllers
// and the save prompt.
//
// Saving writes a complete new item beside the file and puts it in place in one
// step (FileWrapper::writeSafelyToURL): a save that fails, or a process killed
// while saving, leaves the previous file whole. Saving in place hard-links the
// members that did not change.
//
// The undo manager moves the change count: a closed undo group counts as done,
// an undo as undone, a redo as redone. Once the document belongs to a document
// controller, every unsaved change schedules an autosave after the
// controller's delay on its clock (a document with a file autosaves in place,
// an untitled one to its autosave location, offered back at the next start).
//
// The autosave the timer starts takes the document's contents on the main
// thread (fileWrapperOfType, the overrides of writeSafelyToURL) and writes
// their files on a thread of its own, so that copying a large member never
// holds the window up; its outcome is told on the main thread. Every other
// save, and revert, move, duplicate and close, first waits for that write and
// tells its outcome, so that they come after it in the order they were asked
// for; a further autosave waits until it has ended.
//
// Owned by the main thread: every call, and every callback it makes, is there
// (the save progress observer excepted).
class Document : public std::enable_shared_from_this<Document> {
public:
    using Path = std::filesystem::path;
    // Asks the user what to do with the unsaved changes of a document that is
    // about to close, and answers through the callback (at once or later).
    using SavePrompt = std::function<void(Document& document, std::function<void(SavePromptAnswer)> answer)>;

    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // ---- Where and what ----------------------------------------------------

    // The document's own file; none for an untitled document.
    const std::optional<Path>& fileURL() const;
    // The file, observable: observers hear of saves as, moves and untitled ones.
    const Property<std::optional<Path>>& fileURLProperty() const;
    virtual void setFileURL(std::optional<Path> url);
    // The type identifier the document was read as or last saved as.
    const std::string& fileType() const;
    void setFileType(std::string typeName);
    // Where an untitled document's contents were last autosaved.
    const std::optional<Path>& autosavedContentsFileURL() const;
    void setAutosavedContentsFileURL(std::optional<Path> url);
    // The file an untitled document was made from (a file of a type it reads
    // but does not write, such as a recording): opening that file again brings
    // this document forward while it stays untitled.
    const std::optional<Path>& sourceFileURL() const;
    void setSourceFileURL(std::optional<Path> url);
    // The file's name without its extension; for an untitled document the name
    // its controller gave it ("Untitled", "Untitled 2", "<name> copy").
    virtual std::string displayName() const;

    // ---- What the document class can do ------------------------------------

    virtual bool autosavesInPlace() const { return true; }
    // Whether an untitled document with changes closes without asking, kept as
    // a draft (its autosaved copy, offered back at the next start), instead of
    // asking the save prompt.
    virtual bool autosavesDrafts() const { return false; }
    // The types the document writes; none by default.
    virtual std::vector<std::string> writableTypes() const { return {}; }
    virtual std::vector<std::string> writableTypesForSaveOperation(SaveOperation operation) const;
    // Whether the type is one the document writes.
    virtual bool isNativeType(const std::string& typeName) const;
    // The type autosave writes: the document's type when it is writable, else
    // the first writable type (a document read from a foreign file autosaves
    // in the application's own format).
    virtual std::string autosavingFileType() const;

    // ---- Changes -----------------------------------------------------------

    const std::shared_ptr<UndoManager>& undoManager() const;
    void updateChangeCount(DocumentChangeType change);
    // There are changes since the document was last saved (or read).
    bool isDocumentEdited() const;
    const Property<bool>& documentEditedProperty() const;
    // There are changes that autosave has not written yet.
    bool hasUnautosavedChanges() const;
    // Some unsaved change is worth asking about before the document closes.
    bool hasChangesToAskAbout() const;
    // A discardable change waits for the next save.
    bool hasDiscardableChanges() const;

    // ---- The file on disk -----------------------------------------------------

    // Whether the document's file (what a link at its path leads to) differs
    // from what was read or last saved there (another process or program wrote
    // it). A save in place (autosave included) of such a document fails with
    // fileChangedOnDisk, so that the user can choose; false for an untitled
    // document or a file that is gone.
    bool fileChangedOnDisk() const;
    // Saves in place although the file changed on disk: the user chose to
    // replace those changes.
    Status saveReplacingChangesOnDisk();

    // ---- Reading and writing: what a document class supplies ---------------

    // Reads the item at `url` (the document's fileURL may be set already, or
    // none when an autosaved copy is read). By default reads the item as a file
    // wrapper and hands it to readFromFileWrapper.
    virtual Status readFromURL(const Path& url, const std::string& typeName);
    // By default answers an error: a document class overrides one of the two.
    virtual Status readFromFileWrapper(const std::shared_ptr<FileWrapper>& wrapper, const std::string& typeName);
    // The contents to write. By default an error.
    virtual Result<std::shared_ptr<FileWrapper>> fileWrapperOfType(const std::string& typeName);
    // Writes the document to `url` as `typeName` without ever leaving a half
    // written item there. By default writes fileWrapperOfType's tree with
    // FileWrapper::writeSafelyToURL. Overrides add their steps and call this.
    virtual Status writeSafelyToURL(const Path& url, const std::string& typeName, SaveOperation operation);
    // The tree last read or written by the default implementations, none before.
    const std::shared_ptr<FileWrapper>& currentFileWrapper() const;

    // ---- Saving ------------------------------------------------------------

    // Writes the document and records what the operation means: a save or a
    // save as makes `url` the document's file and clears its changes, an
    // autosave elsewhere makes it the autosave location, a save to changes
    // nothing. Refused for a type writableTypesForSaveOperation does not list.
    Status saveToURL(const Path& url, const std::string& typeName, SaveOperation operation);
    // Saves to the document's own file; an untitled document needs saveToURL
    // with a place the user chose.
    Status save();
    // Autosaves now, if anything is unsaved: in place for a document with a
    // file of a writable type, else to its autosave location.
    Status autosave();
    // Called with the progress of every save (units: members and bytes), on the
    // thread that writes: the autosave timer's writes are not on the main thread.
    void setSaveProgressObserver(Progress::Observer observer);
    // Waits for the write of an autosave the timer started, if one is under way,
    // and tells its outcome at once (the save recorded, or autosaveDidFail).
    void finishWriting();
    // Told when an autosave the timer started failed; it is tried again after
    // the controller's longest delay. By default logs.
    virtual void autosaveDidFail(const Error& error);
    // Told when the document's contents were written to `url`, before the save
    // is recorded (for the timer's autosave, once its write has ended).
    virtual void didWriteSafely(const Path& url, SaveOperation operation);

    // ---- Revert, duplicate, move, rename -----------------------------------

    // Reads the document again from `url`: every unsaved change and the undo
    // history are dropped.
    Status revertToContentsOfURL(const Path& url, const std::string& typeName);
    Status revertDocumentToSaved();
    // A new untitled document with this one's contents, added to the controller.
    Result<std::shared_ptr<Document>> duplicate();
    // Moves the document's file to `url` (which must not exist) and goes on
    // there; an untitled document is saved there instead.
    virtual Status moveToURL(const Path& url);
    // Moves the file within its folder to `name` plus its extension.
    Status rename(const std::string& name);

    // ---- Closing -----------------------------------------------------------

    // Installed by the views: asked before a document with changes to ask
    // about closes. Without one, such a document is autosaved and closes; its
    // copy is offered back at the next start.
    void setSavePrompt(SavePrompt prompt);
    // Decides whether the document may close, saving what must be saved first:
    // a document with a file autosaves in place; an untitled one with changes
    // to ask about asks the prompt. Answers true to close, false when the user
    // cancelled, or the error of a save that failed.
    void canClose(std::function<void(Result<bool>)> completion);
    // Closes at once: the autosave timer stops and the controller lets the
    // document go. Unsaved changes not yet autosaved are dropped.
    virtual void close();
    bool isClosed() const;

    // ---- Windows (the views' part) -----------------------------------------

    virtual void makeWindowControllers() {}
    virtual void showWindows() {}

    // The controller the document belongs to, none before it is added.
    std::shared_ptr<DocumentController> documentController() const;

protected:
    Document();

private:
    friend class DocumentController;
    struct Impl;
    struct Writing;
    void attachTo(std::weak_ptr<DocumentController> controller);
    void setUntitledName(std::string name);
    void scheduleAutosave();
    void autosaveFired();
    void tryAutosaveAgainLater();
    void changeStateMoved();
    void startWriting(std::shared_ptr<Writing> writing);
    // Where the timer's autosave is writing, none when it is not.
    std::optional<Path> locationBeingWritten() const;
    void didSave(const Path& url, const std::string& typeName, SaveOperation operation);
    void forgetAutosavedContents();
    std::optional<Path> linkableContentsURL(const Path& url, SaveOperation operation) const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
