/*
 * Keeps the list of open documents, front first, and writes it to the user defaults so that the
 * next start can bring the same documents back. A path turns into a document by its extension: the
 * extension picks a type, the type makes an empty document, and that document reads the item
 * before it joins the list. Untitled documents live as copies in the autosave folder, and a second
 * record ties such a copy to the file it was made from. Adding, removing or activating a document
 * rewrites both records, so what is on disk follows the list. Paths are compared through one
 * canonical spelling, which stops a file from being opened twice under two names. At termination
 * the records are written a last time and then frozen before the documents close.
 */
#include "Platform/DocumentController.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Assert.h"
#include "Platform/Document.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace Platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "DocumentController");
    return log;
}

std::string lowercased(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which plain char can give for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string inQuotes(const std::string& name) { return "\u201C" + name + "\u201D"; }

// One spelling per file: absolute, links resolved where the item exists.
fs::path canonicalKey(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path), ec);
    // Where the links can't be resolved, for example in a loop of links, the key is the absolute
    // path with its dots folded away. Two spellings that differ by a link then no longer match,
    // but a lookup still works without throwing.
    return ec ? fs::absolute(path).lexically_normal() : key;
}

bool itemExists(const fs::path& path) {
    // lstat looks at the link and not at its target, so a dangling link counts as existing. A new
    // autosave copy therefore doesn't take a name that such a link holds.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A file name made from a document's name, which may come from a song's tags.
std::string fileNameFrom(const std::string& name) {
    std::string text;
    // Slashes would split the name into folders, and control characters make it unreadable, so
    // each becomes a dash: "Take 3/4" gives "Take 3-4".
    for (unsigned char c : name) text += (c == '/' || c < 0x20 || c == 0x7F) ? '-' : char(c);
    // Leading dots would hide the file, and the scan of the autosave folder skips hidden names, so
    // such a copy would not be found there. A name made of dots and spaces alone is erased whole,
    // as find_first_not_of answers npos, and ends as "Untitled".
    text.erase(0, text.find_first_not_of(". "));
    constexpr std::size_t longest = 100;
    if (text.size() > longest) {
        // The limit counts bytes, not characters. When a three-byte UTF-8 character starts at byte
        // 99, byte 100 is a continuation byte, so the cut steps back to 99 and the whole character
        // is dropped.
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep whole characters
        text.resize(cut);
    }
    return text.empty() ? "Untitled" : text;
}

}  // namespace

// The controller's state and the helpers that need nothing else. The configuration is set once in
// the constructor, so pointers into its documentTypes stay valid as long as the controller lives.
struct DocumentController::Impl {
    Configuration configuration;
    std::vector<std::shared_ptr<Document>> documents;  // front first
    // From the end of the run on, closing documents no longer changes what the
    // next start reopens.
    bool terminating = false;

    // Records the list in its present order. A document with a file is stored by that file, an
    // untitled one by its autosaved copy; an untitled document that was not autosaved yet is left
    // out, as there is nothing on disk to reopen. Call it after a change to the list, its order or
    // a document's location.
    void writeOpenDocuments() const {
        if (terminating) return;
        json list = json::array();
        for (const auto& document : documents) {
            if (document->fileURL())
                list.push_back({{"path", fs::absolute(*document->fileURL()).string()}, {"untitled", false}});
            else if (document->autosavedContentsFileURL())
                list.push_back({{"path", document->autosavedContentsFileURL()->string()}, {"untitled", true}});
        }
        // A failure is logged and not returned, so that opening or closing a document still
        // succeeds when the record can't be written.
        if (auto status = configuration.userDefaults->setObject(list, OpenDocumentsKey); !status)
            logger().error("Could not record the open documents: {}", status.error().debugDescription());
        writeAutosavedSources();
    }

    // Copies closed during the run keep their entries while they exist: they
    // come back at the next start too.
    void writeAutosavedSources() const {
        // Built anew from two sides: stored entries whose copy still exists are carried over, then
        // the open untitled documents overwrite theirs. Entries of deleted copies drop out on the
        // way, so the record doesn't grow without end.
        json sources = json::object();
        if (auto stored = configuration.userDefaults->dictionaryForKey(AutosavedDocumentSourcesKey)) {
            for (const auto& [copy, source] : stored->items())
                if (source.is_string() && itemExists(copy)) sources[copy] = source;
        }
        for (const auto& document : documents) {
            if (document->fileURL() || !document->autosavedContentsFileURL()) continue;
            const std::string copy = canonicalKey(*document->autosavedContentsFileURL()).string();
            // An open copy without a source must lose any carried-over entry, because its path may
            // have belonged to an earlier draft. Otherwise it would come back tied to that draft's
            // source file.
            if (document->sourceFileURL()) sources[copy] = document->sourceFileURL()->string();
            else sources.erase(copy);
        }
        if (auto status = configuration.userDefaults->setObject(sources, AutosavedDocumentSourcesKey); !status)
            logger().error("Could not record the sources of the autosaved documents: {}", status.error().debugDescription());
    }

    // Looks the copy up under the same canonical spelling that writeAutosavedSources stores; a
    // path spelled through a link would miss its entry otherwise. Answers none when nothing is
    // recorded or the entry is not a string.
    std::optional<fs::path> autosavedSource(const fs::path& copy) const {
        auto stored = configuration.userDefaults->dictionaryForKey(AutosavedDocumentSourcesKey);
        if (!stored) return std::nullopt;
        auto found = stored->find(canonicalKey(copy).string());
        if (found == stored->end() || !found->is_string()) return std::nullopt;
        return fs::path(found->get<std::string>());
    }

    // Finds the first free name among the open untitled documents, starting the numbers at 2. With
    // "Untitled" and "Untitled 3" open, the answer is "Untitled 2". Documents with a file don't
    // count, even when they show the same name.
    std::string untitledName(const std::string& base) const {
        auto taken = [&](const std::string& name) {
            return std::any_of(documents.begin(), documents.end(), [&](const auto& document) {
                return !document->fileURL() && document->displayName() == name;
            });
        };
        if (!taken(base)) return base;
        for (int n = 2;; ++n) {
            std::string name = base + " " + std::to_string(n);
            if (!taken(name)) return name;
        }
    }

    bool isOpenUntitledCopy(const fs::path& url) const {
        const fs::path key = canonicalKey(url);
        return std::any_of(documents.begin(), documents.end(), [&](const auto& document) {
            // A first autosave being written has taken its place already.
            if (auto writing = document->locationBeingWritten(); writing && canonicalKey(*writing) == key) return true;
            return document->autosavedContentsFileURL() && canonicalKey(*document->autosavedContentsFileURL()) == key;
        });
    }
};

std::shared_ptr<DocumentController> DocumentController::make(Configuration configuration) {
    // The controller has to be owned by a shared_ptr from the start: documents are attached
    // through weak_from_this, which is empty without such an owner.
    return std::shared_ptr<DocumentController>(new DocumentController(std::move(configuration)));
}

DocumentController::DocumentController(Configuration configuration) : impl_(std::make_unique<Impl>()) {
    // defaultType takes the first entry of this list without checking, so an empty list must not
    // get past this point.
    PLATFORM_ASSERT(!configuration.documentTypes.empty());
    if (!configuration.userDefaults) configuration.userDefaults = UserDefaults::standardUserDefaults();
    if (configuration.autosaveDirectory.empty())
        configuration.autosaveDirectory = applicationSupportDirectory() / "Autosave Information";
    // Lowercased once here, so that typeForContentsOfURL needs to lowercase just the path's side.
    // The extensions are expected without their dot.
    for (auto& type : configuration.documentTypes)
        for (auto& extension : type.extensions) extension = lowercased(extension);
    impl_->configuration = std::move(configuration);
}

DocumentController::~DocumentController() = default;

const DocumentController::Configuration& DocumentController::configuration() const { return impl_->configuration; }

// ---- Types ------------------------------------------------------------------

const DocumentType* DocumentController::documentType(const std::string& identifier) const {
    // Identifiers compare without regard to case, and the first match in the order of the
    // configuration wins. The pointer leads into the configuration: don't delete it, and don't
    // keep it longer than the controller.
    const std::string wanted = lowercased(identifier);
    for (const auto& type : impl_->configuration.documentTypes)
        if (lowercased(type.identifier) == wanted) return &type;
    return nullptr;
}

Result<std::string> DocumentController::typeForContentsOfURL(const Path& url) const {
    // A package is a folder and may be named with a trailing slash. "/a/Demo.ext/" has no file
    // name of its own, so its parent path "/a/Demo.ext" is used and the extension is found.
    Path path = url.has_filename() ? url : url.parent_path();
    std::string extension = path.extension().string();
    if (!extension.empty()) {
        // substr(1) drops the dot, so "Demo.EXT" is looked up as "ext". Just the last extension
        // counts, and the contents are not read; where two types claim one extension, the earlier
        // in the configuration gets it.
        extension = lowercased(extension.substr(1));
        for (const auto& type : impl_->configuration.documentTypes) {
            if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end())
                return type.identifier;
        }
    }
    return cocoaError(CocoaErrorCode::FileReadUnknown,
                      "The file " + inQuotes(path.filename().string()) + " couldn't be opened because it is not a kind of file this application opens.");
}

const std::string& DocumentController::defaultType() const { return impl_->configuration.documentTypes.front().identifier; }

// ---- Open documents ---------------------------------------------------------

std::vector<std::shared_ptr<Document>> DocumentController::documents() const { return impl_->documents; }
std::size_t DocumentController::documentCount() const { return impl_->documents.size(); }

std::shared_ptr<Document> DocumentController::currentDocument() const {
    return impl_->documents.empty() ? nullptr : impl_->documents.front();
}

// Finds the open document a path belongs to, by canonical spelling, so that a link to an open file
// leads to the same document.
std::shared_ptr<Document> DocumentController::documentForURL(const Path& url) const {
    const Path key = canonicalKey(url);
    for (const auto& document : impl_->documents) {
        // An untitled document made from a foreign file is found by that file. As soon as it has a
        // file of its own the source no longer counts, and opening the source makes a new
        // document.
        const auto& file = document->fileURL() ? document->fileURL() : document->sourceFileURL();
        if (file && canonicalKey(*file) == key) return document;
    }
    return nullptr;
}

void DocumentController::noteDocumentActivated(const std::shared_ptr<Document>& document) {
    auto& documents = impl_->documents;
    auto found = std::find(documents.begin(), documents.end(), document);
    if (found == documents.end() || found == documents.begin()) return;
    // Moves the document to the front and keeps the others in order: activating C in A, B, C gives
    // C, A, B. A document not in the list, or in front already, returned above without a write.
    std::rotate(documents.begin(), found, found + 1);
    impl_->writeOpenDocuments();
}

void DocumentController::addDocument(const std::shared_ptr<Document>& document) {
    PLATFORM_ASSERT(document);
    auto& documents = impl_->documents;
    // Removed first, so that adding a document a second time moves it to the front instead of
    // listing it twice.
    std::erase(documents, document);
    documents.insert(documents.begin(), document);
    document->attachTo(weak_from_this());
    impl_->writeOpenDocuments();
    // A document can arrive with changes made before it was added. The autosave runs on the
    // controller's delay and clock, so the document must be attached before this call.
    if (document->hasUnautosavedChanges()) document->scheduleAutosave();
}

// Does no harm for a document that is not in the list. Once termination has begun, the write
// inside does nothing, so closing documents stay recorded for the next start.
void DocumentController::removeDocument(const std::shared_ptr<Document>& document) {
    std::erase(impl_->documents, document);
    impl_->writeOpenDocuments();
}

// ---- Opening ----------------------------------------------------------------

namespace {

// A package type needs a folder and any other type a file, so that a document
// class never sees a kind of item it does not read.
Status checkKind(const fs::path& url, const DocumentType& type) {
    // stat follows links, unlike itemExists, so a link to a readable file is accepted and a
    // dangling one is reported as no such file.
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) {
        return cocoaError(CocoaErrorCode::FileNoSuchFile,
                          "The file " + inQuotes(url.filename().string()) + " couldn't be opened because there is no such file.")
            .causedBy(posixError(errno, "open " + url.string()));
    }
    if (type.isPackage ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
        // A pipe or a device named like a song is no song of another format.
        const std::string why = type.isPackage || S_ISDIR(info.st_mode)
                                    ? "it isn't in the correct format."
                                    : "it is not a regular file (a folder, a pipe or a device).";
        return cocoaError(CocoaErrorCode::FileReadCorruptFile,
                          "The file " + inQuotes(url.filename().string()) + " couldn't be opened because " + why);
    }
    return {};
}

}  // namespace

// Opens a file, or brings forward the document that already shows it; the flag in the answer is
// true in the second case. The list and the recent documents change after reading has succeeded,
// so a file that can't be read leaves no trace in either.
Result<DocumentController::OpenedDocument> DocumentController::openDocumentWithContentsOfURL(const Path& url, bool display) {
    const Path path = fs::absolute(url);
    if (auto open = documentForURL(path)) {
        noteDocumentActivated(open);
        if (display) open->showWindows();
        return OpenedDocument{open, true};
    }
    auto type = typeForContentsOfURL(path);
    if (!type) return type.error();
    auto document = makeDocumentWithContentsOfURL(path, *type);
    if (!document) return document.error();
    addDocument(*document);
    noteNewRecentDocument(**document);
    if (display) {
        (*document)->makeWindowControllers();
        (*document)->showWindows();
    }
    return OpenedDocument{*document, false};
}

Result<std::shared_ptr<Document>> DocumentController::makeDocumentWithContentsOfURL(const Path& url, const std::string& typeName) {
    const DocumentType* type = documentType(typeName);
    if (!type) return typeForContentsOfURL(Path()).error();
    // Checked before the document is made, so that a reader doesn't start on a pipe, where opening
    // could block.
    if (auto status = checkKind(url, *type); !status) return status.error();
    auto document = type->make();
    PLATFORM_ASSERT(document);
    // File and type are set before reading because a reader may look at them, and may also clear
    // the file again.
    document->setFileURL(fs::absolute(url));
    document->setFileType(type->identifier);
    document->attachTo(weak_from_this());  // a reader may note recent documents
    if (auto status = document->readFromURL(url, type->identifier); !status) return status.error();
    // A reader that cleared the file has turned the document into an untitled one. The path is
    // then kept as its source, so that opening the same file again finds this document through
    // documentForURL.
    if (!document->fileURL()) document->setSourceFileURL(fs::absolute(url).lexically_normal());
    return document;
}

Result<std::shared_ptr<Document>> DocumentController::openUntitledDocumentAndDisplay(bool display) {
    auto document = makeUntitledDocumentOfType(defaultType());
    if (!document) return document;
    addDocument(*document);
    if (display) {
        (*document)->makeWindowControllers();
        (*document)->showWindows();
    }
    return document;
}

Result<std::shared_ptr<Document>> DocumentController::makeUntitledDocumentOfType(const std::string& typeName) {
    const DocumentType* type = documentType(typeName);
    if (!type) return typeForContentsOfURL(Path()).error();
    auto document = type->make();
    PLATFORM_ASSERT(document);
    document->setFileType(type->identifier);
    // The name is chosen against the documents in the list, and this one is not in it yet. Add it
    // before making the next one, or both get the same name.
    document->setUntitledName(impl_->untitledName("Untitled"));
    document->attachTo(weak_from_this());
    return document;
}

// Duplicates by writing the original to a new place in the autosave folder and reading that item
// into a fresh document. The copy thus holds the unsaved changes too, shares no state with the
// original through this path, and has a draft on disk from its first moment.
Result<std::shared_ptr<Document>> DocumentController::duplicateDocument(Document& original) {
    const std::string typeName = original.autosavingFileType();
    const DocumentType* type = documentType(typeName);
    if (!type) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown,
                          "The document " + inQuotes(original.displayName()) + " can't be duplicated.");
    }
    // Duplicating "Demo" gives "Demo copy", and a second time "Demo copy 2" while the first is
    // still untitled.
    const std::string name = impl_->untitledName(original.displayName() + " copy");
    auto location = newAutosaveLocation(name, typeName);
    if (!location) return location.error();
    // saveTo leaves the original's file, its type and its record of changes as they were.
    if (auto status = original.saveToURL(*location, typeName, SaveOperation::saveTo); !status) return status.error();
    auto copy = type->make();
    PLATFORM_ASSERT(copy);
    copy->setFileType(type->identifier);
    copy->attachTo(weak_from_this());
    if (auto status = copy->readFromURL(*location, type->identifier); !status) {
        // A leftover item would be found in the autosave folder and offered at the next start,
        // though no document ever came of it. The error code is ignored, as the read error is the
        // one worth telling.
        std::error_code ec;
        fs::remove_all(*location, ec);
        return status.error();
    }
    copy->setAutosavedContentsFileURL(*location);
    copy->setUntitledName(name);
    // The order matters: the first call marks the document edited and due for autosave, the second
    // takes back just the autosave part. It stays edited until saved, and addDocument has no
    // autosave to schedule.
    copy->updateChangeCount(DocumentChangeType::readOtherContents);
    copy->updateChangeCount(DocumentChangeType::autosaved);  // the copy on disk is current
    addDocument(copy);
    return copy;
}

// ---- Recent documents -------------------------------------------------------

void DocumentController::noteNewRecentDocumentURL(const Path& url) {
    const std::string entry = fs::absolute(url).lexically_normal().string();
    // The new entry goes first and its older mention is skipped, so with B, A, C stored, noting A
    // gives A, B, C. The loop ends once the list has reached the configured maximum, which drops
    // the oldest entries.
    json list = json::array({entry});
    if (auto stored = impl_->configuration.userDefaults->arrayForKey(RecentDocumentsKey)) {
        for (const auto& item : *stored) {
            if (list.size() >= impl_->configuration.maximumRecentDocumentCount) break;
            if (item.is_string() && item.get<std::string>() != entry) list.push_back(item);
        }
    }
    if (auto status = impl_->configuration.userDefaults->setObject(list, RecentDocumentsKey); !status)
        logger().error("Could not record the recent documents: {}", status.error().debugDescription());
}

void DocumentController::noteNewRecentDocument(const Document& document) {
    if (document.fileURL()) noteNewRecentDocumentURL(*document.fileURL());
}

std::vector<DocumentController::Path> DocumentController::recentDocumentURLs() const {
    std::vector<Path> urls;
    if (auto stored = impl_->configuration.userDefaults->arrayForKey(RecentDocumentsKey)) {
        // Items that are gone are hidden here but stay in the record, so a file on a volume that
        // is away for now shows up again when the volume is back.
        for (const auto& item : *stored)
            if (item.is_string() && itemExists(item.get<std::string>())) urls.emplace_back(item.get<std::string>());
    }
    return urls;
}

void DocumentController::clearRecentDocuments() {
    if (auto status = impl_->configuration.userDefaults->removeObjectForKey(RecentDocumentsKey); !status)
        logger().error("Could not clear the recent documents: {}", status.error().debugDescription());
}

// ---- The next start ---------------------------------------------------------

std::vector<DocumentController::RestorableDocument> DocumentController::restorableDocuments() const {
    std::vector<RestorableDocument> restorable;
    std::set<Path> seen;
    // Adds an item once, if it exists and is not open. The recorded list is offered before the
    // folder, so a copy found in both keeps its recorded place. An untitled item is matched
    // against open copies and a file against open documents, as documentForURL doesn't look at
    // autosaved copies.
    auto offer = [&](Path url, bool untitled) {
        const Path key = canonicalKey(url);
        if (!itemExists(url) || !seen.insert(key).second) return;
        if (untitled ? impl_->isOpenUntitledCopy(url) : documentForURL(url) != nullptr) return;
        auto source = untitled ? impl_->autosavedSource(url) : std::nullopt;
        restorable.push_back({std::move(url), untitled, std::move(source)});
    };
    if (auto stored = impl_->configuration.userDefaults->arrayForKey(OpenDocumentsKey)) {
        for (const auto& item : *stored) {
            // The record comes from disk and may hold something else than expected, so entries of
            // another shape are passed over and a missing flag counts as false.
            if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) continue;
            const bool untitled = item.contains("untitled") && item["untitled"].is_boolean() && item["untitled"].get<bool>();
            offer(item["path"].get<std::string>(), untitled);
        }
    }
    // Copies of untitled documents that closed without being saved or discarded.
    std::vector<Path> copies;
    std::error_code ec;
    // With the error code, a folder that doesn't exist yet gives an empty iteration instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(impl_->configuration.autosaveDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".") && typeForContentsOfURL(entry.path())) copies.push_back(entry.path());
    }
    // The order of a directory iteration is unspecified; sorting makes the drafts come back in the
    // same order each time.
    std::sort(copies.begin(), copies.end());
    for (auto& copy : copies) offer(std::move(copy), true);
    return restorable;
}

// A document with a file goes the usual way of opening. A draft is read from its copy but gets no
// file URL: the copy becomes its autosave location, so the first save still has to ask for a
// place.
Result<std::shared_ptr<Document>> DocumentController::reopenDocument(const RestorableDocument& restorable, bool display) {
    if (!restorable.isUntitled) {
        auto opened = openDocumentWithContentsOfURL(restorable.url, display);
        if (!opened) return opened.error();
        return opened->document;
    }
    auto typeName = typeForContentsOfURL(restorable.url);
    if (!typeName) return typeName.error();
    const DocumentType* type = documentType(*typeName);
    if (auto status = checkKind(restorable.url, *type); !status) return status.error();
    auto document = type->make();
    PLATFORM_ASSERT(document);
    document->setFileType(type->identifier);
    document->attachTo(weak_from_this());
    if (auto status = document->readFromURL(restorable.url, type->identifier); !status) return status.error();
    document->setAutosavedContentsFileURL(restorable.url);
    // Set before addDocument, which rewrites the record of sources: without a source at that
    // moment, the entry of this copy would be erased.
    document->setSourceFileURL(restorable.sourceURL);
    document->setUntitledName(impl_->untitledName("Untitled"));
    document->updateChangeCount(DocumentChangeType::readOtherContents);
    document->updateChangeCount(DocumentChangeType::autosaved);  // its copy on disk is current
    addDocument(document);
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

std::vector<Error> DocumentController::reopenDocumentsFromLastRun(bool display) {
    std::vector<Error> errors;
    // Taken as a whole before the loop, since each document added rewrites the record it is read
    // from.
    const auto restorable = restorableDocuments();
    // Back to front, so that the front document ends in front.
    for (auto item = restorable.rbegin(); item != restorable.rend(); ++item) {
        auto document = reopenDocument(*item, display);
        if (document) continue;
        logger().error("Could not reopen {}: {}", item->url.string(), document.error().debugDescription());
        errors.push_back(document.error());
        if (item->isUntitled) {
            // Kept for a person to rescue, but not offered again.
            if (auto aside = keepAside(item->url, ".unreadable"); !aside)
                logger().error("Could not keep {} aside: {}", item->url.string(), aside.error().debugDescription());
        }
    }
    // A failed item adds no document and so causes no write. When none could be reopened, this
    // call is what replaces the old list.
    impl_->writeOpenDocuments();
    return errors;
}

// ---- Closing ----------------------------------------------------------------

namespace {

// Asks one document after the other; lives as long as a question is open.
struct ClosingAll : std::enable_shared_from_this<ClosingAll> {
    std::vector<std::shared_ptr<Document>> documents;
    std::function<void(bool)> completion;
    std::size_t index = 0;

    // Goes on to the next open document, or reports true after the last. A document may have been
    // closed otherwise while an earlier question waited, so closed ones are skipped. The callback
    // holds this object and the document, since the answer can come after closeAllDocuments has
    // returned.
    void next() {
        while (index < documents.size() && documents[index]->isClosed()) ++index;
        if (index == documents.size()) return completion(true);
        auto document = documents[index];
        document->canClose([self = shared_from_this(), document](Result<bool> answer) {
            // A cancel and a failed save both end the run with false. Documents closed before that
            // stay closed; the rest are not asked.
            if (!answer || !*answer) return self->completion(false);
            document->close();
            ++self->index;
            self->next();
        });
    }
};

}  // namespace

void DocumentController::closeAllDocuments(std::function<void(bool)> completion) {
    auto closing = std::make_shared<ClosingAll>();
    // A copy of the list, because closing a document takes it out of the controller's own.
    closing->documents = impl_->documents;
    closing->completion = std::move(completion);
    closing->next();
}

void DocumentController::closeAllDocumentsForTermination(std::function<void(Result<bool>)> completion) {
    const auto documents = impl_->documents;
    // Everything is autosaved before anything closes, so a failure here leaves all documents open.
    // Nobody is asked about unsaved changes: they are in the documents' files or in drafts that
    // the next start offers.
    for (const auto& document : documents) {
        if (!document->hasUnautosavedChanges()) continue;
        if (auto status = document->autosave(); !status) return completion(status.error());
    }
    // Written while the list is still full, and then frozen by the flag. In the other order, this
    // write would do nothing and the record would miss the autosave locations just given.
    impl_->writeOpenDocuments();
    impl_->terminating = true;
    for (const auto& document : documents) document->close();
    completion(true);
}

// ---- For documents ----------------------------------------------------------

Result<DocumentController::Path> DocumentController::newAutosaveLocation(const std::string& name, const std::string& typeName) const {
    const DocumentType* type = documentType(typeName);
    if (!type || type->extensions.empty()) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown, "Documents of the type " + inQuotes(typeName) + " can't be autosaved.");
    }
    const Path& folder = impl_->configuration.autosaveDirectory;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return cocoaError(CocoaErrorCode::FileWriteUnknown, "The autosave folder couldn't be made.")
            .causedBy(posixError(ec.value(), "create " + folder.string()));
    }
    const std::string base = fileNameFrom(name);
    const std::string extension = "." + type->extensions.front();
    for (int n = 1;; ++n) {
        Path candidate = folder / ((n == 1 ? base : base + " " + std::to_string(n)) + extension);
        // Looking at the disk is not enough, as an open document may hold a location where no item
        // exists at the moment.
        if (!itemExists(candidate) && !impl_->isOpenUntitledCopy(candidate)) return candidate;
    }
}

void DocumentController::documentDidChangeLocation(const Document&) { impl_->writeOpenDocuments(); }

void DocumentController::noteRecentDocumentURLMoved(const Path& from, const Path& to) {
    auto stored = impl_->configuration.userDefaults->arrayForKey(RecentDocumentsKey);
    if (!stored) return;
    // Spelled just as noteNewRecentDocumentURL stores entries, with links left unresolved, or the
    // old entry would not be found.
    const std::string oldEntry = fs::absolute(from).lexically_normal().string();
    const std::string newEntry = fs::absolute(to).lexically_normal().string();
    json list = json::array();
    for (const auto& item : *stored) {
        // The moved file keeps the old entry's place, and an earlier mention of its new path is
        // dropped. With A, B, C stored, moving A to C gives C, B.
        if (!item.is_string() || item.get<std::string>() == newEntry) continue;
        list.push_back(item.get<std::string>() == oldEntry ? json(newEntry) : item);
    }
    if (auto status = impl_->configuration.userDefaults->setObject(list, RecentDocumentsKey); !status)
        logger().error("Could not record the recent documents: {}", status.error().debugDescription());
}

}  // namespace Platform
