/*
 * Ties one song together: its notes, its player, its analysis, its windows and its saving. Opening
 * starts in readFromURL(), which handles audio files itself and hands packages and legacy songs to
 * the base class, with readFromFileWrapper() choosing the reader by type. For an audio file,
 * beginProcessingNewAudioFile() makes the player, starts the metadata import and the analysis, and
 * subscribes to the analysis's notifications. The document window comes later through
 * showDocumentWindow(), asked for by the main queue and by the spectrogram's notification,
 * whichever is first.
 */
#include "Tesk/Document/TeskDocument.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "Platform/UUID.h"
#include "Platform/UndoManager.h"

namespace fs = std::filesystem;
using Platform::Status;

namespace {

// A static inside a function is built at its first use, so code that runs during static
// initialization elsewhere can already use it.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to shared state: hold environmentMutex() for as long as it is used.
TeskDocumentEnvironment& storedEnvironment() {
    static TeskDocumentEnvironment environment;
    return environment;
}

// Works byte by byte, which is enough for file extensions in ASCII. The lambda takes an unsigned
// char because std::tolower is undefined for negative values.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

const Platform::Logger& TeskDocument::log() {
    static const Platform::Logger logger("com.quorvane.tesk", "TeskDocument");
    return logger;
}

// ---- creation --------------------------------------------------------------

std::shared_ptr<TeskDocument> TeskDocument::make(TeskDocumentEnvironment environment) {
    // The shared_ptr has to own the object before the set-up below: shared_from_this() does not
    // work inside the constructor.
    auto document = std::shared_ptr<TeskDocument>(new TeskDocument(std::move(environment)));
    // Before observing: the inferred instrument is where a new song starts, not an edit.
    document->setupInferredInstrumentDescriptionDefaults();
    document->beginObservingNoteEntryStorage(document->noteEntryStorage_);
    document->startObservingSongStructureStorage(document->songStructureStorage_);
    return document;
}

std::shared_ptr<TeskDocument> TeskDocument::make() { return make(defaultEnvironment()); }

void TeskDocument::setDefaultEnvironment(TeskDocumentEnvironment environment) {
    std::lock_guard lock(environmentMutex());
    storedEnvironment() = std::move(environment);
}

// Returns a copy made under the lock, so a later setDefaultEnvironment() affects only documents
// made after it.
TeskDocumentEnvironment TeskDocument::defaultEnvironment() {
    std::lock_guard lock(environmentMutex());
    return storedEnvironment();
}

// The defaults are read from environment_, not from the parameter, which has been moved from by
// then. This needs environment_ to be declared before userDefaults_ in the class.
TeskDocument::TeskDocument(TeskDocumentEnvironment environment)
    : environment_(std::move(environment)),
      userDefaults_(environment_.userDefaults ? environment_.userDefaults : Platform::UserDefaults::standardUserDefaults()),
      songUUID_(Platform::UUID().uuidString()) {
    // The storage comes first because the selection controller is built on it, and later the
    // player and the analysis receive the same object.
    noteEntryStorage_ = std::make_shared<TeskNoteEntryStorage>();
    noteEntryStorage_->setUseLegacyBeatFiltering(false);
    selectionController_ = std::make_shared<TeskSelectedItemsController>(noteEntryStorage_);
    PLATFORM_ASSERT(undoManager() != nullptr);  // "Undo manager should not be nil!"
    noteEntryStorage_->setUndoManager(undoManager());
    songStructureStorage_ = std::make_shared<TeskSongStructureStorage>();
    setInitialViewportValues();
}

// The importer is shared and may outlive the document, so it is told to report to nobody.
TeskDocument::~TeskDocument() {
    analysisSubscriptions_.clear();
    if (metadataImporter_) metadataImporter_->setDelegate({});
}

// Valid only while a shared_ptr owns the document, so not from the constructor or the destructor.
std::shared_ptr<TeskDocument> TeskDocument::sharedDocument() {
    return std::static_pointer_cast<TeskDocument>(shared_from_this());
}

std::vector<Platform::DocumentType> TeskDocument::documentTypes() {
    auto make = [] { return std::static_pointer_cast<Platform::Document>(TeskDocument::make()); };
    return {
        {TeskDocumentPackageType, {TeskDocumentPackageExtension}, true, make},
        {TeskLegacyDocumentType, {TeskLegacyDocumentExtension}, false, make},
        {"public.mp3", {"mp3"}, false, make},
        {"com.apple.m4a-audio", {"m4a", "m4r", "mp4"}, false, make},
        {"public.aiff-audio", {"aiff", "aif", "aifc"}, false, make},
        {"com.microsoft.waveform-audio", {"wav", "wave"}, false, make},
        {"org.xiph.flac", {"flac"}, false, make},
    };
}

const std::vector<std::string>& TeskDocument::audioFileExtensions() {
    // The document types are the one list: what opens is what is offered and dropped.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list;
        for (const auto& type : documentTypes()) {
            // Whatever is not one of the song's two own formats counts as audio; a further type
            // that is not audio would have to be skipped here as well.
            if (type.identifier == TeskDocumentPackageType || type.identifier == TeskLegacyDocumentType) continue;
            list.insert(list.end(), type.extensions.begin(), type.extensions.end());
        }
        return list;
    }();
    return extensions;
}

// Goes by the name alone and does not open the file. "Take.M4A" gives ".m4a", then "m4a" without
// the dot, which is in the list; a name without an extension is refused.
bool TeskDocument::isSupportedAudioFile(const Path& url) {
    std::string extension = lowercase(url.extension().string());
    if (extension.empty()) return false;
    extension.erase(0, 1);
    const auto& extensions = audioFileExtensions();
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// ---- the song ----------------------------------------------------------------

void TeskDocument::setAudioFileURL(std::optional<Path> url) {
    // No security scope to start or stop here: a file the user chose stays readable.
    if (url == audioFileURL_) return;
    audioFileURL_ = std::move(url);
    // The fingerprint belongs to the previous recording. Setting the same URL again returns
    // earlier and keeps it.
    recordingFingerprint_.reset();
}

bool TeskDocument::hasChords() const { return !noteEntryStorage_->chordEntries().empty(); }
bool TeskDocument::hasNotes() const { return !noteEntryStorage_->noteEntries().empty(); }

// 0 also stands for a song that has no player yet.
std::int64_t TeskDocument::totalFrames() const {
    auto controller = playbackController();
    return controller ? controller->totalFrames() : 0;
}

std::shared_ptr<TeskAudio::TeskSpectrumManager> TeskDocument::spectrumManager() const {
    auto controller = playbackController();
    return controller ? controller->spectrumManager() : nullptr;
}

// Null as long as there is no player, or the player has no spectrum manager; callers have to
// check.
std::shared_ptr<TeskAudio::MirethSettingsController> TeskDocument::mirethSettingsController() const {
    auto manager = spectrumManager();
    return manager ? manager->mirethSettingsController() : nullptr;
}

// ---- windows -------------------------------------------------------------------

void TeskDocument::addWindowController(std::shared_ptr<TeskWindowController> controller) {
    // Null is turned away here and in showDocumentWindow(), because the loops over the list call
    // each entry unchecked.
    if (controller) windowControllers_.push_back(std::move(controller));
}

void TeskDocument::removeWindowController(const std::shared_ptr<TeskWindowController>& controller) {
    std::erase(windowControllers_, controller);
}

// Looks at the front entry only, which is where showDocumentWindow() inserts the document window.
// While the song-drop window stands there, the result is null.
std::shared_ptr<TeskWindowController> TeskDocument::documentWindowController() const {
    if (windowControllers_.empty()) return nullptr;
    const auto& first = windowControllers_.front();
    return first->kind() == TeskWindowController::Kind::documentWindow ? first : nullptr;
}

void TeskDocument::makeWindowControllers() {
    // A document with a file opens its window once its player is made.
    if (fileURL() || !environment_.makeSongDropWindowController) return;
    addWindowController(environment_.makeSongDropWindowController(*this));
}

void TeskDocument::showWindows() {
    for (const auto& controller : windowControllers_) controller->showWindow();
}

// The window does not exist yet at this point, so the completion is stored and
// showDocumentWindow() calls it once the window is shown. For another identifier the result is
// false and the completion is not called.
bool TeskDocument::restoreDocumentWindowWithIdentifier(const std::string& identifier,
                                                       TeskWindowRestorationCompletion completion) {
    if (identifier != "TeskDocumentWindow") return false;
    stateRestorationCompletion_ = std::move(completion);
    return true;
}

void TeskDocument::setFileURL(std::optional<Path> url) {
    // The base class takes the URL first, since the window titles are then brought in line with
    // the name that follows from it.
    Platform::Document::setFileURL(std::move(url));
    for (const auto& controller : windowControllers_) controller->synchronizeWindowTitleWithDocumentName();
}

// Without a file the song title is used, an empty one counting as none, then the audio file's
// name: "Blue Sky.mp3" shows as "Blue Sky".
std::string TeskDocument::displayName() const {
    if (fileURL()) return Platform::Document::displayName();
    if (songTitle_ && !songTitle_->empty()) return *songTitle_;
    if (audioFileURL_) return audioFileURL_->stem().string();
    return "";
}

// ---- types ---------------------------------------------------------------------

std::vector<std::string> TeskDocument::writableTypesForSaveOperation(Platform::SaveOperation) const {
    return {TeskDocumentPackageType};
}

bool TeskDocument::isNativeType(const std::string& typeName) const { return typeName == TeskDocumentPackageType; }

// A song opened from an MP3 or a legacy file has a type that cannot be written, so it is autosaved
// as a package instead.
std::string TeskDocument::autosavingFileType() const {
    const auto writable = writableTypesForSaveOperation(Platform::SaveOperation::saveAs);
    if (std::find(writable.begin(), writable.end(), fileType()) != writable.end()) return Platform::Document::autosavingFileType();
    return TeskDocumentPackageType;
}

// ---- opening -------------------------------------------------------------------

Status TeskDocument::readFromURL(const Path& url, const std::string& typeName) {
    if (typeName == TeskLegacyDocumentType) {
        // Set only while the base class reads, so that the legacy reader, which is given a wrapper
        // and no URL, can learn where the song came from. Cleared on failure too.
        legacyDocumentURL_ = url;
        auto status = Platform::Document::readFromURL(url, typeName);
        legacyDocumentURL_.reset();
        // A legacy song opens untitled, whatever the read gave.
        setFileURL(std::nullopt);
        return status;
    }
    if (typeName == TeskDocumentPackageType) {
        bundleLoadURL_ = url;
        return Platform::Document::readFromURL(url, typeName);
    }
    // The environment's own test, when there is one, replaces the check by extension.
    const bool canOpen = environment_.canOpenFile ? environment_.canOpenFile(url) : isSupportedAudioFile(url);
    if (!canOpen) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileReadUnknown,
                                    "The file \u201c" + url.filename().string() + "\u201d couldn\u2019t be opened.");
    }
    setAudioFileURL(url);
    // The audio file must not become the document's file, or a save would be aimed at the
    // recording itself.
    setFileURL(std::nullopt);
    auto status = beginProcessingNewAudioFile();
    // Only a file that could be processed is put among the recent documents.
    if (status) {
        if (auto controller = documentController()) controller->noteNewRecentDocumentURL(url);
    }
    updateChangeCount(Platform::DocumentChangeType::readOtherContents);
    return status;
}

Status TeskDocument::readFromFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                         const std::string& typeName) {
    if (typeName == TeskLegacyDocumentType) return readFromLegacyFileWrapper(wrapper, typeName);
    if (typeName == TeskDocumentPackageType) return teskReadFromFileWrapper(wrapper, typeName);
    return Platform::cocoaError(Platform::CocoaErrorCode::FileReadUnknown,
                                "Documents of the type \u201c" + typeName + "\u201d can\u2019t be read.");
}

Platform::Result<std::shared_ptr<Platform::FileWrapper>> TeskDocument::fileWrapperOfType(const std::string& typeName) {
    PLATFORM_ASSERT(typeName == TeskDocumentPackageType);
    return teskFileWrapperOfType(typeName);
}

Status TeskDocument::writeSafelyToURL(const Path& url, const std::string& typeName, Platform::SaveOperation operation) {
    // The window holds the current state, so it is fetched before the base class writes. What the
    // window does not supply, or the lack of a window, leaves the document's last values in place.
    if (auto window = documentWindowController()) {
        if (auto state = window->documentWindowState()) documentWindowState_ = std::move(state);
        if (auto zoom = window->musicViewZoomLevel()) zoomLevel_ = *zoom;
    }
    const bool inPlace = operation == Platform::SaveOperation::save || operation == Platform::SaveOperation::autosaveInPlace;
    // Refuses only writes over the damaged package; a Save As goes elsewhere and passes. The flag
    // is cleared in didWriteSafely() once that has succeeded.
    if (holdsDamagedPackage_ && inPlace) {
        return Platform::cocoaError(
            Platform::CocoaErrorCode::FileWriteUnknown,
            "The document \u201c" + displayName() + "\u201d was not saved, so that what could not be read stays in its package.",
            "Save it under another name to keep your changes, or allow saving over it in the message shown when it opened.");
    }
    // No cloud container here: no metadata copy is written after the save.
    return Platform::Document::writeSafelyToURL(url, typeName, operation);
}

void TeskDocument::didWriteSafely(const Path& url, Platform::SaveOperation operation) {
    Platform::Document::didWriteSafely(url, operation);
    autosaveFailureShown_ = false;
    // After a Save As the document lives in the newly written package. Other operations leave it
    // with the package it had, so the flag stays as it is.
    if (operation == Platform::SaveOperation::saveAs) holdsDamagedPackage_ = false;
}

void TeskDocument::autosaveDidFail(const Platform::Error& error) {
    Platform::Document::autosaveDidFail(error);
    // Tried again later: one message until a save succeeds, not one at every try.
    if (autosaveFailureShown_) return;
    auto window = documentWindowController();
    // Returns before the flag is set: a failure with no window to show it in does not use up the
    // one message.
    if (!window) return;
    autosaveFailureShown_ = true;
    window->presentError(error);
}

// ---- processing ------------------------------------------------------------------

Status TeskDocument::beginProcessingNewAudioFile() {
    PLATFORM_ASSERT(noteEntryStorage_ != nullptr);
    if (!audioFileURL_) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileNoSuchFile, "The song has no audio file.");
    }
    auto playback = playbackController();
    // With both the player and the analysis already on this file, only the playback state is
    // reloaded and their work is kept. If either is missing or on another file, both are made
    // anew.
    if (playback && analysisController_ && playback->audioFileURL() == *audioFileURL_ &&
        analysisController_->audioFileURL() == *audioFileURL_) {
        playback->reloadPlaybackState();
        return {};
    }

    auto made = TeskAudio::TeskPlaybackController::create(*audioFileURL_, noteEntryStorage_, selectionController_,
                                                         environment_.playback);
    // Nothing has been replaced so far, so a failure here leaves the previous player, importer and
    // analysis as they were.
    if (!made) return made.error();
    // The delegates and observers below get weak references to this: the document owns those
    // objects, and strong references back would keep all of them alive for good.
    auto self = sharedDocument();
    (*made)->setDelegate(std::weak_ptr<TeskAudio::TeskPlaybackControllerDelegate>(self));
    playbackController_.set(*made);

    if (!metadata_ && environment_.makeMetadataImporter) {
        // A late result from the previous importer would describe the wrong song, so it is
        // detached before being replaced.
        if (metadataImporter_) metadataImporter_->setDelegate({});
        metadataImporter_ = environment_.makeMetadataImporter(*audioFileURL_, std::weak_ptr<MetadataImporterDelegate>(self));
        if (metadataImporter_) {
            // Set before the import begins, so that even an import that ends at once finds its
            // delegate, whatever the factory did with the one passed to it.
            metadataImporter_->setDelegate(std::weak_ptr<MetadataImporterDelegate>(self));
            metadataImporter_->beginMetadataImport();
        }
    }

    // An extension already known is kept. Otherwise "Take.MP3" gives "MP3", with its case
    // unchanged, and a file without an extension gives an empty string, which counts as known from
    // then on.
    if (!songFileExtension_) {
        std::string extension = audioFileURL_->extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        songFileExtension_ = extension;
    }

    // The old analysis is stopped and its observers dropped before the new controller takes its
    // place, so its results do not reach the new song.
    if (analysisController_) analysisController_->cancelProcessing();
    analysisSubscriptions_.clear();
    analysisController_ = TeskMusicInformationRetrievalController::make(*audioFileURL_, songUUID_, noteEntryStorage_,
                                                                        environment_.analysis);
    registerForMusicInformationRetrievalNotifications();
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Limits the observers to this document's own analysis; other open songs post notifications of
    // the same names.
    const void* sender = analysisController_.get();
    std::weak_ptr<TeskDocument> weak = self;
    // Turns a member function into an observer. lock() also keeps the document alive while the
    // handler runs, and a notification that comes after its end is ignored.
    auto route = [weak](void (TeskDocument::*handler)(const Platform::Notification&)) {
        return [weak, handler](const Platform::Notification& notification) {
            if (auto document = weak.lock()) ((*document).*handler)(notification);
        };
    };
    analysisSubscriptions_.push_back(
        center.addObserver(TeskChordDetectionDidEndNotification, sender, route(&TeskDocument::chordDetectionDidEnd)));
    analysisSubscriptions_.push_back(center.addObserver(TeskSpectrogramDidBeginProcessingNotification, sender,
                                                        route(&TeskDocument::spectrogramDidBeginProcessing)));
    analysisSubscriptions_.push_back(center.addObserver(TeskWaveformDidBeginProcessingNotification, sender,
                                                        route(&TeskDocument::waveformDidBeginProcessing)));

    // Begun only once the observers are in place, as a notification posted during this call would
    // otherwise be missed. On failure no window is queued, but the new player stays set.
    if (auto status = analysisController_->beginProcessing(); !status) return status;
    prepareShapesOfTuning();
    (*made)->reloadPlaybackState();
    // The player is ready now; the analysis (its tuning pass first) takes longer
    // the longer the song, so the window does not wait for it. From the main
    // queue: the document is registered with its controller by then.
    Platform::mainQueue().async([weak, analysis = std::weak_ptr(analysisController_)] {
        const auto document = weak.lock();
        const auto controller = analysis.lock();
        // Not for a document closed meanwhile, nor for a song replaced by another.
        if (!document || document->isClosed() || !controller || controller != document->analysisController_) return;
        document->showDocumentWindow();
    });
    return {};
}

void TeskDocument::close() {
    // The analysis is stopped before the base class closes the document, so no further work is
    // done for a song that is going away.
    if (analysisController_) analysisController_->cancelProcessing();
    Platform::Document::close();
}

void TeskDocument::chordDetectionDidEnd(const Platform::Notification& notification) {
    // userInfoAs gives null for a record of another type; the earlier detector is then kept.
    if (const auto* info = notification.userInfoAs<TeskChordDetectorInfo>(); info && info->chordDetector) {
        chordDetector_ = info->chordDetector;
    }
}

// A provider set explicitly goes before the detector of the last analysis. Null when there is
// neither.
std::shared_ptr<ZOLTMIR::ZOLTChordDetectionResultsProvider> TeskDocument::chordCandidateProvider() const {
    if (chordCandidateProvider_) return chordCandidateProvider_;
    return chordDetector_;
}

void TeskDocument::waveformDidBeginProcessing(const Platform::Notification& notification) {
    if (const auto* info = notification.userInfoAs<TeskWaveformInfo>(); info && info->waveform) waveform_.set(info->waveform);
}

void TeskDocument::spectrogramDidBeginProcessing(const Platform::Notification& notification) {
    const auto* info = notification.userInfoAs<TeskSpectrogramInfo>();
    if (!info || !info->spectrogram) return;
    // Stored before the window is asked for, so the window's factory already finds the spectrogram
    // in the document.
    spectrogram_.set(info->spectrogram);
    showDocumentWindow();
}

// May be called repeatedly: once the document window is in front, further calls do nothing. Before
// that, the window in front, such as the song-drop window, is removed and closed to make way.
void TeskDocument::showDocumentWindow() {
    if (documentWindowController()) return;
    if (!windowControllers_.empty()) {
        // A copy, not a reference into the list: it keeps the controller alive for close() after
        // its entry has been erased.
        auto first = windowControllers_.front();
        removeWindowController(first);
        first->close();
    }
    if (!environment_.makeDocumentWindowController) return;
    auto window = environment_.makeDocumentWindowController(*this);
    if (!window) return;
    // Goes in at the front, the only place where documentWindowController() looks.
    windowControllers_.insert(windowControllers_.begin(), window);
    window->showWindow();
    // The exchange empties the member before the call, so the completion runs once even if it
    // leads back here.
    if (auto completion = std::exchange(stateRestorationCompletion_, nullptr)) completion(window, std::nullopt);
}
