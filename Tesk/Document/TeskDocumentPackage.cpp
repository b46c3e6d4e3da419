// The package: writing the member tree for a save and reading it back.

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Platform/Assert.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskArtwork.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"

using Platform::FileWrapper;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;
using Platform::Status;

namespace {

constexpr const char* kSourceName = "TeskDocumentPackage.cpp";
// Small members (settings, window state, song structure, artwork) are refused beyond this.
constexpr std::size_t kMaximumMemberSize = std::size_t(64) << 20;


Platform::Error corruptPackage(const std::string& what) {
    return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile,
                                "The document could not be opened because " + what);
}

std::shared_ptr<FileWrapper> regularMember(const FileWrapper& tree, const std::string& name) {
    auto member = tree.fileWrapper(name);
    return member && member->isRegularFile() ? member : nullptr;
}

double clampedZoomLevel(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0) return TeskDocument::kDefaultZoomLevel;
    return std::clamp(zoom, TeskDocument::kMinimumZoomLevel, TeskDocument::kMaximumZoomLevel);
}

TeskDocumentRootRecord decodeRootRecord(KeyedUnarchiver& coder) {
    TeskDocumentRootRecord record;
    auto text = [&](const char* key) {
        return coder.decodeAllowingFailure([&] { return coder.decodeStringForKey(key); });
    };
    record.songUUID = text("songUUID");
    record.songFileExtension = text("songFileExtension");
    record.songTitle = text("songTitle");
    record.songAlbum = text("songAlbum");
    record.songArtist = text("songArtist");
    record.songAlbumArtist = text("songAlbumArtist");
    record.metadata = coder.decodeAllowingFailure([&] {
        return coder.decodeObjectOfClass<std::shared_ptr<TeskDocumentMetadata>>("songMetadata");
    }).value_or(nullptr);
    if (auto intensity = coder.decodeAllowingFailure([&] { return coder.decodeFloatForKey("intensity"); });
        intensity && std::isfinite(*intensity)) {
        record.intensity = double(*intensity);
    }
    if (auto zoom = coder.decodeAllowingFailure([&] { return coder.decodeDoubleForKey("zoomLevel"); })) {
        record.zoomLevel = clampedZoomLevel(*zoom);
    }
    record.noteEntryStorage = coder.decodeAllowingFailure([&] {
        return coder.decodeObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>("noteEntryStorage");
    }).value_or(nullptr);
    using Shapes = std::map<std::string, ZOLTChordShape>;
    record.userShapes = coder.decodeAllowingFailure([&] { return coder.decodeObjectOfClass<Shapes>("userShapesV2"); });
    if (!record.userShapes) {
        record.userShapes = coder.decodeAllowingFailure([&] { return coder.decodeObjectOfClass<Shapes>("userShapes"); });
    }
    return record;
}

}  // namespace

// ---- root.dat --------------------------------------------------------------------

Platform::Result<TeskDocumentRootRecord> TeskDocument::decodeRootData(std::span<const std::uint8_t> data) {
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    if (!coder) return coder.error();
    auto record = decodeRootRecord(*coder);
    if (coder->error()) return *coder->error();
    // The identifier and extension name the audio member and the analysis caches.
    if (!record.songUUID || !record.songFileExtension) return corruptPackage("its audio file is not named.");
    if (auto name = FileWrapper::memberName(*record.songUUID, *record.songFileExtension); !name) return name.error();
    return record;
}

Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::rootDataFileWrapper() {
    KeyedArchiver coder;
    coder.encodeString(songUUID_, "songUUID");
    coder.encodeObject(songFileExtension_, "songFileExtension");
    if (songTitle_) coder.encodeString(*songTitle_, "songTitle");
    if (songAlbum_) coder.encodeString(*songAlbum_, "songAlbum");
    if (songArtist_) coder.encodeString(*songArtist_, "songArtist");
    coder.encodeObject(metadata(), "songMetadata");
    coder.encodeDouble(zoomLevel_, "zoomLevel");
    coder.encodeObject(noteEntryStorage_, "noteEntryStorage");
    coder.encodeObject(userShapes_, "userShapesV2");
    if (auto playback = playbackController()) playback->encodeSettings(coder);
    auto data = coder.encodedData();
    if (!data) return data.error();
    auto wrapper = FileWrapper::regularFile(std::move(*data));
    wrapper->setPreferredFilename(TeskDocumentMember::root);
    return wrapper;
}

void TeskDocument::updatedFileWrapperWithNewRootWrapper(std::shared_ptr<FileWrapper> root) {
    auto old = fileWrapper_->removeFileWrapper(TeskDocumentMember::root);
    if (old && !old->preferredFilename().empty()) root->setPreferredFilename(old->preferredFilename());
    (void)fileWrapper_->setFileWrapper(TeskDocumentMember::root, std::move(root));
}

// ---- writing ---------------------------------------------------------------------

Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::documentWindowStateFileWrapper() const {
    if (!documentWindowState_) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileWriteUnknown, "The document has no window state.");
    }
    auto data = KeyedArchiver::archivedDataWithRootObject(TeskDocumentWindowControllerState(*documentWindowState_));
    if (!data) return data.error();
    return FileWrapper::regularFile(std::move(*data));
}

Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::songStructureStorageFileWrapper() const {
    auto data = KeyedArchiver::archivedDataWithRootObject(songStructureStorage_);
    if (!data) return data.error();
    return FileWrapper::regularFile(std::move(*data));
}

Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::teskFileWrapperOfType(const std::string&) {
    auto root = rootDataFileWrapper();
    if (!root) return root.error();

    if (!fileWrapper_) {
        // The first save: the audio file is copied file to file when the tree is written.
        if (!audioFileURL_) return Platform::cocoaError(Platform::CocoaErrorCode::FileWriteUnknown, "The song has no audio file.");
        auto name = FileWrapper::memberName(songUUID_, songFileExtension_.value_or(""));
        if (!name) {
            return Platform::cocoaError(Platform::CocoaErrorCode::FileWriteUnknown,
                                        "The song\u2019s audio file can\u2019t be saved under its name.");
        }
        auto audio = FileWrapper::regularFileWithContentsOfURL(*audioFileURL_);
        if (!audio) return audio.error();
        (*audio)->setPreferredFilename(*name);
        auto tree = FileWrapper::directory();
        (void)tree->setFileWrapper(TeskDocumentMember::root, *root);
        if (auto status = tree->setFileWrapper(*name, *audio); !status) return status.error();
        fileWrapper_ = std::move(tree);
    } else {
        updatedFileWrapperWithNewRootWrapper(*root);
    }
    PLATFORM_ASSERT(fileWrapper_ != nullptr);  // "File wrapper should not be nil following root update."

    if (!fileWrapper_->fileWrapper(TeskDocumentMember::artwork)) {
        if (auto artwork = albumArtworkData()) {
            (void)fileWrapper_->setFileWrapper(TeskDocumentMember::artwork, FileWrapper::regularFile(std::move(*artwork)));
        }
    }

    struct Producer {
        const char* name;
        std::function<Platform::Result<std::shared_ptr<FileWrapper>>()> produce;
        const char* message;
    };
    const Producer producers[] = {
        {TeskDocumentMember::mireth,
         [this]() -> Platform::Result<std::shared_ptr<FileWrapper>> {
             auto control = playbackControl();
             auto json = control ? control->mirethSettingsJSONData() : std::nullopt;
             if (!json) return Platform::cocoaError(Platform::CocoaErrorCode::FileWriteUnknown, "No isolation settings.");
             return FileWrapper::regularFile(std::string_view(*json));
         },
         "Failed to serialize JSON Mireth data."},
        {TeskDocumentMember::documentWindowState, [this] { return documentWindowStateFileWrapper(); },
         "Failed to serialize document window state."},
        {TeskDocumentMember::playback,
         [this]() -> Platform::Result<std::shared_ptr<FileWrapper>> {
             auto playback = playbackController();
             if (!playback) return Platform::cocoaError(Platform::CocoaErrorCode::FileWriteUnknown, "No playback settings.");
             return playback->settingsFileWrapper();
         },
         "Failed to serialize playback settings."},
        {TeskDocumentMember::viewport, [this] { return viewportSettingsFileWrapper(); },
         "Failed to serialize viewport settings."},
        {TeskDocumentMember::songStructure, [this] { return songStructureStorageFileWrapper(); },
         "Failed to serialize song structure."},
    };
    for (const auto& producer : producers) {
        auto member = producer.produce();
        if (!member) {
            // The member's previous version, if any, stays in the package.
            log().error("{} : (ERROR) {}", kSourceName, producer.message);
            continue;
        }
        (*member)->setPreferredFilename(producer.name);
        fileWrapper_->removeFileWrapper(producer.name);
        (void)fileWrapper_->setFileWrapper(producer.name, *member);
    }
    return FileWrapper::directory(fileWrapper_->fileWrappers());
}

// ---- reading ---------------------------------------------------------------------

void TeskDocument::applyNoteEntryStorage(const TeskNoteEntryStorage& decoded) {
    stopObservingNoteEntryStorage(noteEntryStorage_);
    noteEntryStorage_->populateWithNoteEntryStorageEntries(decoded);
    if (!noteEntryStorage_->useLegacyBeatFiltering() && noteEntryStorage_->needsTimeSignatureMigration()) {
        noteEntryStorage_->performTimeSignatureMigration();
    }
    beginObservingNoteEntryStorage(noteEntryStorage_);
}

void TeskDocument::readSongStructureStorageFromFileWrapper(const FileWrapper& wrapper) {
    if (!wrapper.isRegularFile()) return;
    auto bytes = wrapper.regularFileContents(kMaximumMemberSize);
    if (!bytes || bytes->empty()) return;
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskSongStructureStorage>>(*bytes);
    if (!decoded || !*decoded) {
        log().error("The song structure of the document could not be read; it is left empty.");
        return;
    }
    songStructureStorage_->populateWithSongStructureStorageEntries(**decoded);
}

void TeskDocument::readDocumentWindowStateFromFileWrapper(const FileWrapper& wrapper) {
    documentWindowState_ = nullptr;
    if (!wrapper.isRegularFile()) return;
    auto bytes = wrapper.regularFileContents(kMaximumMemberSize);
    if (!bytes) return;
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskDocumentWindowControllerState>>(*bytes);
    if (decoded) documentWindowState_ = *decoded;
}

Status TeskDocument::teskReadFromFileWrapper(const std::shared_ptr<FileWrapper>& wrapper, const std::string&) {
    if (!wrapper || !wrapper->isDirectory()) return corruptPackage("it is not a package.");

    auto rootMember = regularMember(*wrapper, TeskDocumentMember::root);
    if (!rootMember) return corruptPackage("its \u201croot.dat\u201d is missing.");
    auto rootBytes = rootMember->regularFileContents(kMaximumRootDataSize);
    if (!rootBytes) return rootBytes.error();
    auto coder = KeyedUnarchiver::initForReadingFromData(*rootBytes);
    if (!coder) return coder.error();
    auto record = decodeRootRecord(*coder);
    if (coder->error()) return *coder->error();
    if (!record.songUUID || !record.songFileExtension) return corruptPackage("its audio file is not named.");
    auto audioName = FileWrapper::memberName(*record.songUUID, *record.songFileExtension);
    if (!audioName) return audioName.error();
    // Played straight from the package: only a file of its own, never a link out of it.
    if (!regularMember(*wrapper, *audioName)) return corruptPackage("its audio file is missing.");

    fileWrapper_ = wrapper;

    if (auto artwork = regularMember(*wrapper, TeskDocumentMember::artwork)) {
        auto bytes = artwork->regularFileContents(kMaximumMemberSize);
        auto image = bytes ? TeskAudio::SongTagImage::fromData(*bytes) : Platform::Result<TeskAudio::SongTagImage>(bytes.error());
        if (image) songAlbumArt_ = *image;
        else log().error("The artwork of the document could not be read: {}", image.error().debugDescription());
    }

    TeskUndoRegistrationOff undoOff(undoManager());

    songUUID_ = *record.songUUID;
    songFileExtension_ = *record.songFileExtension;
    if (bundleLoadURL_) audioFileURL_ = *bundleLoadURL_ / *audioName;

    songTitle_ = record.songTitle ? record.songTitle : std::optional<std::string>(TeskUnknownSongTitle());
    if (record.songAlbum) songAlbum_ = record.songAlbum;
    if (record.songArtist) songArtist_ = record.songArtist;
    if (record.songAlbumArtist) songAlbumArtist_ = record.songAlbumArtist;
    if (record.metadata) setMetadata(record.metadata);
    intensity_ = record.intensity;
    if (record.zoomLevel) zoomLevel_ = *record.zoomLevel;

    if (record.noteEntryStorage) {
        record.noteEntryStorage->eliminateBogusEntries();
        applyNoteEntryStorage(*record.noteEntryStorage);
    }

    if (record.userShapes) {
        UserShapes shapes = std::move(*record.userShapes);
        if (!shapes.empty() && shapes.begin()->first.find(':') == std::string::npos) {
            shapes = updateUserShapeDictionaryToCurrentScheme(shapes);
        }
        userShapes_ = std::move(shapes);
    }

    if (auto structure = wrapper->fileWrapper(TeskDocumentMember::songStructure)) {
        readSongStructureStorageFromFileWrapper(*structure);
    }
    if (auto state = wrapper->fileWrapper(TeskDocumentMember::documentWindowState)) {
        readDocumentWindowStateFromFileWrapper(*state);
    }

    if (auto status = beginProcessingNewAudioFile(); !status) return status;
    auto playback = playbackController();

    Status result;
    playback->decodeSettings(*coder);
    if (auto member = wrapper->fileWrapper(TeskDocumentMember::playback)) result = playback->readSettingsFromFileWrapper(*member);
    if (auto member = regularMember(*wrapper, TeskDocumentMember::mireth)) {
        if (auto bytes = member->regularFileContents(kMaximumMemberSize)) {
            playback->loadMirethSettingsFromJSONData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
    }
    if (auto member = wrapper->fileWrapper(TeskDocumentMember::viewport)) result = readViewportSettingsFromFileWrapper(*member);
    return result;
}

// ---- user shape keys ---------------------------------------------------------------

TeskDocument::UserShapes TeskDocument::updateUserShapeDictionaryToCurrentScheme(const UserShapes& shapes) const {
    UserShapes updated;
    for (const auto& [key, shape] : shapes) {
        std::uint64_t eventId = 0;
        const auto* end = key.data() + key.size();
        auto parsed = std::from_chars(key.data(), end, eventId);
        if (parsed.ec != std::errc() || parsed.ptr != end) continue;  // no event id: no entry to give it to
        updated.insert_or_assign(keyForEntryEventId(eventId), shape);
    }
    return updated;
}
