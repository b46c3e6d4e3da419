#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Error.h"

namespace Platform {

class Document;
class UserDefaults;

// User-defaults keys of the document controller.
// The recent documents: an array of paths, most recent first.
inline constexpr const char* RecentDocumentsKey = "RecentDocuments";
// The documents open at the end of the last run: an array of {"path", "untitled"}
// objects, front first; "untitled" marks the autosaved copy of an untitled document.
inline constexpr const char* OpenDocumentsKey = "OpenDocuments";
// The files the autosaved copies of untitled documents were made from: an
// object from a copy's path to its source's path (Document::sourceFileURL).
inline constexpr const char* AutosavedDocumentSourcesKey = "AutosavedDocumentSources";

// A kind of file the application opens.
struct DocumentType {
    std::string identifier;               // "com.quorvane.tesk.document"
    std::vector<std::string> extensions;  // lower case; the first names new files
    // A folder (package) rather than a single file.
    bool isPackage = false;
    // A new, empty document of the class that reads (and writes) this type.
    std::function<std::shared_ptr<Document>()> make;
};

// The application's open documents: opening by URL with the type found from
// the extension, one document per file, untitled documents, the front-to-back
// order that the views report, recent documents, the documents to reopen at
// the next start, and closing them all. An application subclasses it for its
// own policies (addDocument).
//
// The recent documents and the open documents are kept in the user defaults,
// so a new controller over the same defaults (the next run) finds them.
//
// Owned by the main thread: every call, and every callback it makes, is there.
class DocumentController : public std::enable_shared_from_this<DocumentController> {
public:
    using Path = std::filesystem::path;

    struct Configuration {
        // The first type is the default type of new documents.
        std::vector<DocumentType> documentTypes;
        std::shared_ptr<UserDefaults> userDefaults;
        // The clock of autosave and the queue its saves run on.
        Scheduler scheduler = Scheduler::main();
        // Autosave runs once edits have settled for this long, and at the latest
        // this long after the first change it has not written.
        Clock::Duration autosavingDelay = std::chrono::seconds(5);
        Clock::Duration maximumAutosavingDelay = std::chrono::seconds(30);
        // Where untitled documents are autosaved: $XDG_DATA_HOME/tesk/Autosave Information.
        Path autosaveDirectory;
        std::size_t maximumRecentDocumentCount = 10;
    };

    struct OpenedDocument {
        std::shared_ptr<Document> document;
        bool wasAlreadyOpen = false;
    };

    // What reopenDocumentsFromLastRun finds.
    struct RestorableDocument {
        Path url;
        // The autosaved copy of an untitled document.
        bool isUntitled = false;
        // For an autosaved copy: the file its document was made from, if any.
        std::optional<Path> sourceURL;
        friend bool operator==(const RestorableDocument&, const RestorableDocument&) = default;
    };

    static std::shared_ptr<DocumentController> make(Configuration configuration);
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    const Configuration& configuration() const;

    // ---- Types -------------------------------------------------------------

    const DocumentType* documentType(const std::string& identifier) const;
    // The type whose extensions hold the file's extension (in any case).
    Result<std::string> typeForContentsOfURL(const Path& url) const;
    const std::string& defaultType() const;

    // ---- Open documents ----------------------------------------------------

    // Front to back.
    std::vector<std::shared_ptr<Document>> documents() const;
    std::size_t documentCount() const;
    // The front document, none when nothing is open.
    std::shared_ptr<Document> currentDocument() const;
    // The open document whose file is `url` (through any symbolic links), or
    // the untitled one made from it (Document::sourceFileURL).
    std::shared_ptr<Document> documentForURL(const Path& url) const;
    // The views report that a document's window came to the front.
    void noteDocumentActivated(const std::shared_ptr<Document>& document);
    // Adds a document at the front. Subclasses add their policies and call this.
    virtual void addDocument(const std::shared_ptr<Document>& document);
    // Called when a document closes.
    virtual void removeDocument(const std::shared_ptr<Document>& document);

    // ---- Opening -----------------------------------------------------------

    // The open document of that file brought to the front, or a new document
    // read from it and added; displayed (makeWindowControllers, showWindows)
    // when asked. A file whose extension names no type, or whose kind (file or
    // folder) is not its type's, is refused.
    Result<OpenedDocument> openDocumentWithContentsOfURL(const Path& url, bool display);
    // A new document of `typeName` read from `url`, not added; while it reads,
    // its documentController() is this one already. A document the read left
    // untitled keeps `url` as its sourceFileURL.
    Result<std::shared_ptr<Document>> makeDocumentWithContentsOfURL(const Path& url, const std::string& typeName);
    Result<std::shared_ptr<Document>> openUntitledDocumentAndDisplay(bool display);
    // A new untitled document, not added.
    Result<std::shared_ptr<Document>> makeUntitledDocumentOfType(const std::string& typeName);
    // What Document::duplicate does: the document's contents written to a new
    // autosave location and opened from there as an untitled document.
    Result<std::shared_ptr<Document>> duplicateDocument(Document& document);

    // ---- Recent documents --------------------------------------------------

    void noteNewRecentDocumentURL(const Path& url);
    // Notes the document's file, when it has one.
    void noteNewRecentDocument(const Document& document);
    // Most recent first; files that are gone are left out.
    std::vector<Path> recentDocumentURLs() const;
    void clearRecentDocuments();

    // ---- The next start ----------------------------------------------------

    // The documents that were open at the end of the last run, front first, and
    // then the autosaved copies of untitled documents that were not reopened;
    // files that are gone and documents open now are left out.
    std::vector<RestorableDocument> restorableDocuments() const;
    // Opens one of them: a document with a file as openDocumentWithContentsOfURL
    // does, an autosaved copy as an untitled, edited document that keeps the
    // file it was made from.
    Result<std::shared_ptr<Document>> reopenDocument(const RestorableDocument& restorable, bool display);
    // Reopens every restorable document in its order; the errors of those that
    // could not be read (they are left out from then on).
    std::vector<Error> reopenDocumentsFromLastRun(bool display);

    // ---- Closing -----------------------------------------------------------

    // Asks each document, front first, whether it may close (Document::canClose)
    // and closes it; stops at the first that may not. Answers whether all closed.
    void closeAllDocuments(std::function<void(bool allClosed)> completion);
    // At the end of the run: every document with unsaved changes is autosaved
    // without asking, the open documents are recorded for the next start, and
    // all close. Answers false, closing none, when an autosave failed.
    void closeAllDocumentsForTermination(std::function<void(Result<bool> allClosed)> completion);

    // ---- For documents -----------------------------------------------------

    // A new place in the autosave folder for a document of `typeName` named `name`.
    Result<Path> newAutosaveLocation(const std::string& name, const std::string& typeName) const;
    // Records where the documents are now (a save as, a move, an autosave).
    void documentDidChangeLocation(const Document& document);
    // A recent document was moved or renamed: it keeps its place in the list.
    void noteRecentDocumentURLMoved(const Path& from, const Path& to);

protected:
    explicit DocumentController(Configuration configuration);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
