// The package: writing the member tree for a save and reading it back.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "Platform/Assert.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskArtwork.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"
#include "TeskAudio/PlaybackController/MirethSettings.h"
#include "TeskFoundation/TeskRecordingFingerprint.h"

using Platform::FileWrapper;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;
using Platform::Status;

namespace {

constexpr const char* kSourceName = "TeskDocumentPackage.cpp";
// Small members (settings, window state, song structure, artwork) are refused beyond this.
constexpr std::size_t kMaximumMemberSize = std::size_t(64) << 20;
// Written with every root: its time signatures over 8 count every stored beat.
constexpr const char* kEighthNoteSignaturesKey = "eighthNoteSignaturesCurrent";
// Written only while the analysis's assumed meter stands: the bars opened again are
// not analysed again, so the mark would otherwise be lost with the window.
constexpr const char* kMeterAssumedKey = "meterAssumed";

// `what` finishes the sentence after "because", so it begins in lower case and brings its own full
// stop. Without a document name the text speaks of "The document".
Platform::Error corruptPackage(const std::string& what, const std::string& documentName = {}) {
    const std::string document = documentName.empty() ? "The document" : "The document \u201c" + documentName + "\u201d";
    return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, document + " could not be opened because " + what);
}

// Null means either missing or not a regular file. A caller that has to tell the two apart asks
// the tree again, as the reading of root.dat does.
std::shared_ptr<FileWrapper> regularMember(const FileWrapper& tree, const std::string& name) {
    auto member = tree.fileWrapper(name);
    return member && member->isRegularFile() ? member : nullptr;
}

// Whether what has the name in the package's folder is neither a file, a folder
// nor a link (a pipe, a socket, a device): the package's reading leaves those out,
// so that nothing waits on them, and the member seems missing.
bool isSpecialFile(const std::optional<std::filesystem::path>& folder, const std::string& name) {
    // lstat looks at the entry itself and not at what a link points to. Without a folder on disk,
    // or when the entry cannot be examined, the answer is false and the member simply counts as
    // missing.
    struct stat info {};
    return folder && ::lstat((*folder / name).c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
}

// A member of the package's folder, or a stand-in that is no file where a special
// file has its name: a member in that state is as unreadable as a folder in its place.
std::shared_ptr<FileWrapper> memberOrStandIn(const FileWrapper& tree, const std::optional<std::filesystem::path>& folder,
                                             const std::string& name) {
    // The empty directory fails the regular-file tests of the readers, which then report the
    // member as unreadable instead of passing over it as absent.
    if (auto member = tree.fileWrapper(name)) return member;
    return isSpecialFile(folder, name) ? FileWrapper::directory() : nullptr;
}

// A value that makes no sense as a zoom (not finite, zero or negative) gives the default, while a
// usable one outside the range goes to the nearer limit.
double clampedZoomLevel(double zoom) {
    // The finite test has to come before the clamp, because NaN compares false with both limits
    // and std::clamp would hand it back unchanged.
    if (!std::isfinite(zoom) || zoom <= 0) return TeskDocument::kDefaultZoomLevel;
    return std::clamp(zoom, TeskDocument::kMinimumZoomLevel, TeskDocument::kMaximumZoomLevel);
}

// Collects what can be read and leaves the judgement to the caller, who has to look at
// coder.error() and at the two names of the audio file before using the record.
TeskDocumentRootRecord decodeRootRecord(KeyedUnarchiver& coder) {
    TeskDocumentRootRecord record;
    // A key that is there but does not decode is named: the next save would drop it.
    auto optional = [&](const char* key, const char* what, auto&& decode) {
        auto value = coder.decodeAllowingFailure(decode);
        // An absent key is no loss and stays unmentioned. A key is named only if it is there, gave
        // no value and the archive as a whole is still in order.
        if (!value && !coder.error() && coder.containsValueForKey(key)) record.unreadable.emplace_back(what);
        return value;
    };
    auto text = [&](const char* key, const char* what) {
        return optional(key, what, [&] { return coder.decodeStringForKey(key); });
    };
    record.songUUID = text("songUUID", "the audio file\u2019s name");
    record.songFileExtension = text("songFileExtension", "the audio file\u2019s type");
    record.songTitle = text("songTitle", "the title");
    record.songAlbum = text("songAlbum", "the album");
    record.songArtist = text("songArtist", "the artist");
    record.songAlbumArtist = text("songAlbumArtist", "the album artist");
    // A failed decode and an absent key both end as a null pointer; the list of unreadable parts
    // keeps the difference.
    record.metadata = optional("songMetadata", "the song information", [&] {
        return coder.decodeObjectOfClass<std::shared_ptr<TeskDocumentMetadata>>("songMetadata");
    }).value_or(nullptr);
    // A number that decodes but is not finite leaves the record's initial intensity and is not
    // listed as unreadable.
    if (auto intensity = optional("intensity", "the spectrogram intensity", [&] { return coder.decodeFloatForKey("intensity"); });
        intensity && std::isfinite(*intensity)) {
        record.intensity = double(*intensity);
    }
    // Without a readable value the record's zoom stays unset, and the document then keeps the zoom
    // it has.
    if (auto zoom = optional("zoomLevel", "the zoom level", [&] { return coder.decodeDoubleForKey("zoomLevel"); })) {
        record.zoomLevel = clampedZoomLevel(*zoom);
    }
    record.noteEntryStorage = optional("noteEntryStorage", "the chords, beats, markers and regions", [&] {
        return coder.decodeObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>("noteEntryStorage");
    }).value_or(nullptr);
    // The storage can decode as a whole and still have lost some of its own parts. Those are added
    // here, so that they count as damage to the package too.
    if (record.noteEntryStorage) {
        const auto& parts = record.noteEntryStorage->unreadableParts();
        record.unreadable.insert(record.unreadable.end(), parts.begin(), parts.end());
    }
    using Shapes = std::map<std::string, ZOLTChordShape>;
    // The newer key is tried first, and the older one only when that gives nothing. Shapes from
    // either key go through the same key check when the document takes them.
    record.userShapes = optional("userShapesV2", "the chord shapes", [&] { return coder.decodeObjectOfClass<Shapes>("userShapesV2"); });
    if (!record.userShapes) {
        record.userShapes = optional("userShapes", "the chord shapes", [&] { return coder.decodeObjectOfClass<Shapes>("userShapes"); });
    }
    // Nothing is lost when it cannot be read: the next save writes the member's own.
    record.recordingFingerprint = coder.decodeAllowingFailure([&] { return coder.decodeStringForKey("recordingFingerprint"); });
    // False for a root without the mark, which is what makes the reader ask for the time signature
    // migration.
    record.eighthNoteSignaturesCurrent =
        coder.decodeAllowingFailure([&] { return coder.decodeBoolForKey(kEighthNoteSignaturesKey); }).value_or(false);
    record.meterAssumed =
        coder.decodeAllowingFailure([&] { return coder.decodeBoolForKey(kMeterAssumedKey); }).value_or(false);
    return record;
}

}  // namespace

// ---- root.dat --------------------------------------------------------------------

Platform::Result<TeskDocumentRootRecord> TeskDocument::decodeRootData(std::span<const std::uint8_t> data) {
    // Decodes root.dat alone, without touching a document. It makes the same demands on the audio
    // file's name as the full reading does.
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    if (!coder) return coder.error();
    auto record = decodeRootRecord(*coder);
    if (coder->error()) return *coder->error();
    // The identifier and extension name the audio member and the analysis caches.
    if (!record.songUUID || !record.songFileExtension) return corruptPackage("its audio file is not named.");
    // The joined name is not kept; the call only establishes that the two parts make an acceptable
    // member name.
    if (auto name = FileWrapper::memberName(*record.songUUID, *record.songFileExtension); !name) return name.error();
    return record;
}

// Not const, because it may compute the recording's fingerprint and keep it for later saves.
Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::rootDataFileWrapper() {
    KeyedArchiver coder;
    coder.encodeString(songUUID_, "songUUID");
    coder.encodeObject(songFileExtension_, "songFileExtension");
    // A text that is not set leaves its key out altogether, which the reading takes as absent and
    // not as unreadable.
    if (songTitle_) coder.encodeString(*songTitle_, "songTitle");
    if (songAlbum_) coder.encodeString(*songAlbum_, "songAlbum");
    if (songArtist_) coder.encodeString(*songArtist_, "songArtist");
    coder.encodeObject(metadata(), "songMetadata");
    coder.encodeDouble(zoomLevel_, "zoomLevel");
    coder.encodeObject(noteEntryStorage_, "noteEntryStorage");
    coder.encodeObject(userShapes_, "userShapesV2");
    // The recording the entries belong to, to tell another of the same length later.
    if (!recordingFingerprint_ && audioFileURL_) recordingFingerprint_ = recordingFingerprint(*audioFileURL_);
    // If no fingerprint could be made the key is left out, and the next reading then makes no
    // statement about a replaced recording.
    if (recordingFingerprint_) coder.encodeString(*recordingFingerprint_, "recordingFingerprint");
    coder.encodeBool(true, kEighthNoteSignaturesKey);
    if (analysisUncertainties_.meterAssumed) coder.encodeBool(true, kMeterAssumedKey);
    // The playback controller adds its settings to this same archive. The reading gives it the
    // root's coder again for that reason, once the controller exists.
    if (auto playback = playbackController()) playback->encodeSettings(coder);
    auto data = coder.encodedData();
    if (!data) return data.error();
    auto wrapper = FileWrapper::regularFile(std::move(*data));
    wrapper->setPreferredFilename(TeskDocumentMember::root);
    return wrapper;
}

// Needs an existing tree. The old root is taken out first, so that the new one can have its place,
// and a preferred filename the old one carried passes to the new one.
void TeskDocument::updatedFileWrapperWithNewRootWrapper(std::shared_ptr<FileWrapper> root) {
    auto old = fileWrapper_->removeFileWrapper(TeskDocumentMember::root);
    if (old && !old->preferredFilename().empty()) root->setPreferredFilename(old->preferredFilename());
    (void)fileWrapper_->setFileWrapper(TeskDocumentMember::root, std::move(root));
}

// ---- writing ---------------------------------------------------------------------

Platform::Result<std::shared_ptr<FileWrapper>> TeskDocument::documentWindowStateFileWrapper() const {
    // No window has shown the song yet (a save before its window opened, or after
    // it closed without one): nothing to write, which is no failure.
    if (!documentWindowState_) return std::shared_ptr<FileWrapper>();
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
    // The root is built before the tree is touched, so a failure here leaves the package in memory
    // as it was.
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
        // The tree is kept in a local until both root and audio are in it. If the audio cannot be
        // added, fileWrapper_ stays null and the next save starts again from the beginning.
        auto tree = FileWrapper::directory();
        (void)tree->setFileWrapper(TeskDocumentMember::root, *root);
        if (auto status = tree->setFileWrapper(*name, *audio); !status) return status.error();
        fileWrapper_ = std::move(tree);
    } else {
        // On later saves only the root is exchanged here; the audio member already in the tree is
        // left alone.
        updatedFileWrapperWithNewRootWrapper(*root);
    }
    PLATFORM_ASSERT(fileWrapper_ != nullptr);  // "File wrapper should not be nil following root update."

    // Artwork is added only when the package has no member of that name, so one that is already
    // there is not overwritten by later saves.
    if (!fileWrapper_->fileWrapper(TeskDocumentMember::artwork)) {
        if (auto artwork = albumArtworkData()) {
            (void)fileWrapper_->setFileWrapper(TeskDocumentMember::artwork, FileWrapper::regularFile(std::move(*artwork)));
        }
    }

    // A producer has three outcomes: an error, which is logged, a null wrapper, which means there
    // is nothing to write, and a new member. The first two leave the tree unchanged, and none of
    // them stops the save.
    struct Producer {
        const char* name;
        std::function<Platform::Result<std::shared_ptr<FileWrapper>>()> produce;
        const char* message;
    };
    // These members are secondary to the root and the audio file, whose failures do end the save
    // above.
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
            log().error("{} : (ERROR) {} {}", kSourceName, producer.message, member.error().debugDescription());
            continue;
        }
        if (!*member) continue;  // nothing of this kind yet; a previous version stays
        (*member)->setPreferredFilename(producer.name);
        // The old member goes only after its successor has been made, and before the successor is
        // added under the same name.
        fileWrapper_->removeFileWrapper(producer.name);
        (void)fileWrapper_->setFileWrapper(producer.name, *member);
    }
    // The caller gets a new directory around the same members and not fileWrapper_ itself, so
    // exchanging members in a later save does not alter the tree handed out now.
    return FileWrapper::directory(fileWrapper_->fileWrappers());
}

// ---- reading ---------------------------------------------------------------------

void TeskDocument::applyNoteEntryStorage(const TeskNoteEntryStorage& decoded, bool migrate) {
    // Observation is off while the storage is filled and migrated, so the document does not take
    // its own loading for edits. Each way through this method has to reach the call that turns it
    // on again.
    stopObservingNoteEntryStorage(noteEntryStorage_);
    // The entries go into the existing storage object, which is kept, so those who hold a pointer
    // to it stay with the right one.
    noteEntryStorage_->populateWithNoteEntryStorageEntries(decoded);
    // The question about migration is put to the document's storage, so it has to come after the
    // entries are in. Legacy beat filtering rules the migration out even when the caller asks for
    // it.
    if (migrate && !noteEntryStorage_->useLegacyBeatFiltering() && noteEntryStorage_->needsTimeSignatureMigration()) {
        noteEntryStorage_->performTimeSignatureMigration();
    }
    beginObservingNoteEntryStorage(noteEntryStorage_);
}

// Changes `decoded` in place before it is taken over. What was left out or mended is added to
// readProblems_, which the caller must have reset beforehand.
void TeskDocument::takeDecodedNoteEntryStorage(TeskNoteEntryStorage& decoded, bool migrate) {
    auto mends = decoded.mendEntriesAsRead();
    auto& problems = readProblems_;
    problems.unreadableParts.insert(problems.unreadableParts.end(), mends.leftOut.begin(), mends.leftOut.end());
    problems.mendedParts.insert(problems.mendedParts.end(), mends.mended.begin(), mends.mended.end());
    // What is left to take is regions of no length: the older documents' marker
    // lists make them (two equal markers), and they show nothing.
    (void)decoded.eliminateBogusEntries();
    applyNoteEntryStorage(decoded, migrate);
}

void TeskDocument::readSongStructureStorageFromFileWrapper(const FileWrapper& wrapper) {
    const std::string member = std::string(" (\u201c") + TeskDocumentMember::songStructure + "\u201d)";
    // A folder, a link, an empty or unreadable file: the sections are as lost as
    // when the archive does not decode, and the next save would make that final.
    auto bytes = wrapper.isRegularFile() ? wrapper.regularFileContents(kMaximumMemberSize)
                                         : Platform::Result<std::vector<std::uint8_t>>(corruptPackage("it is not a file."));
    // An empty file is read without error but holds no archive, so it is turned into a failure of
    // its own before decoding.
    auto decoded = bytes && !bytes->empty()
                       ? KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskSongStructureStorage>>(*bytes)
                       : Platform::Result<std::shared_ptr<TeskSongStructureStorage>>(
                             bytes ? corruptPackage("it is empty.") : bytes.error());
    // Decoding can also succeed with a null pointer, which is handled like a failure. The storage
    // is not touched in either case.
    if (!decoded || !*decoded) {
        log().error("The song structure of the document could not be read; it is left empty: {}",
                    decoded ? std::string("no storage") : decoded.error().debugDescription());
        readProblems_.unreadableParts.push_back("the song structure" + member);
        return;
    }
    // Parts that failed inside a readable archive are named with their member, and the remaining
    // sections are still taken.
    for (const auto& part : (*decoded)->unreadableParts()) readProblems_.unreadableParts.push_back(part + member);
    songStructureStorage_->populateWithSongStructureStorageEntries(**decoded);
}

void TeskDocument::readDocumentWindowStateFromFileWrapper(const FileWrapper& wrapper) {
    // Cleared first, so that a member that fails to read does not leave an earlier state behind.
    // Failures are not reported: only the window's state is lost.
    documentWindowState_ = nullptr;
    if (!wrapper.isRegularFile()) return;
    auto bytes = wrapper.regularFileContents(kMaximumMemberSize);
    if (!bytes) return;
    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskDocumentWindowControllerState>>(*bytes);
    if (decoded) documentWindowState_ = *decoded;
}

// Runs in three stages. The root and the audio member are checked first, then the document takes
// over the record, and the playback, isolation and view settings follow once the audio is being
// processed. The refusals of the first stage return before the document is changed.
Status TeskDocument::teskReadFromFileWrapper(const std::shared_ptr<FileWrapper>& wrapper, const std::string&) {
    // Every refusal names the document and the member it is about.
    const std::string name = bundleLoadURL_ ? bundleLoadURL_->stem().string() : std::string();
    if (!wrapper || !wrapper->isDirectory()) return corruptPackage("it is not a package.", name);

    auto rootMember = regularMember(*wrapper, TeskDocumentMember::root);
    if (!rootMember) {
        // A folder, a link or a special file in its place is there, but no file to read.
        const bool there =
            wrapper->fileWrapper(TeskDocumentMember::root) || isSpecialFile(bundleLoadURL_, TeskDocumentMember::root);
        return corruptPackage(std::string("its \u201croot.dat\u201d ") + (there ? "is not a regular file." : "is missing."),
                              name);
    }
    auto unreadableRoot = [&](const Platform::Error& error) {
        return corruptPackage("its \u201croot.dat\u201d could not be read.", name).causedBy(error);
    };
    auto rootBytes = rootMember->regularFileContents(kMaximumRootDataSize);
    if (!rootBytes) return unreadableRoot(rootBytes.error());
    // The coder is kept beyond the record, because the playback settings are decoded from it much
    // further down.
    auto coder = KeyedUnarchiver::initForReadingFromData(*rootBytes);
    if (!coder) return unreadableRoot(coder.error());
    auto record = decodeRootRecord(*coder);
    if (coder->error()) return unreadableRoot(*coder->error());
    // Decoding leaves these two optional, but without both the audio member cannot be found.
    if (!record.songUUID || !record.songFileExtension) {
        return corruptPackage("its \u201croot.dat\u201d does not name its audio file.", name);
    }
    auto audioName = FileWrapper::memberName(*record.songUUID, *record.songFileExtension);
    if (!audioName) return unreadableRoot(audioName.error());
    // Played straight from the package: only a file of its own, never a link out of it.
    auto audio = wrapper->fileWrapper(*audioName);
    // The package's reading leaves special files out of the tree, so such a file looks missing
    // here. It is asked about first to give the more precise message.
    if (!audio && isSpecialFile(bundleLoadURL_, *audioName)) {
        return corruptPackage("its audio file \u201c" + *audioName + "\u201d is not a regular file.", name);
    }
    if (!audio) return corruptPackage("its audio file \u201c" + *audioName + "\u201d is missing.", name);
    if (!audio->isRegularFile()) {
        return corruptPackage("its audio file \u201c" + *audioName + "\u201d is not a file of the package.", name);
    }

    // From here on the document itself is changed.
    fileWrapper_ = wrapper;
    // Problems from an earlier reading are dropped before the first new ones go in; the steps
    // below only append.
    readProblems_ = {};
    readProblems_.unreadableParts = record.unreadable;

    // Unreadable artwork is logged but not added to the read problems, so it does not mark the
    // package as damaged.
    if (auto artwork = regularMember(*wrapper, TeskDocumentMember::artwork)) {
        auto bytes = artwork->regularFileContents(kMaximumMemberSize);
        auto image = bytes ? TeskAudio::SongTagImage::fromData(*bytes) : Platform::Result<TeskAudio::SongTagImage>(bytes.error());
        if (image) songAlbumArt_ = *image;
        else log().error("The artwork of the document could not be read: {}", image.error().debugDescription());
    }

    // Lasts until this method returns, so that filling the document leaves no undo steps behind.
    TeskUndoRegistrationOff undoOff(undoManager());

    songUUID_ = *record.songUUID;
    songFileExtension_ = *record.songFileExtension;
    if (bundleLoadURL_) audioFileURL_ = *bundleLoadURL_ / *audioName;
    // Taken from the audio file itself and not from the record, so the comparison below tells the
    // two apart and the next save writes the fingerprint of the file now in use.
    recordingFingerprint_ = audioFileURL_ ? recordingFingerprint(*audioFileURL_) : std::nullopt;
    // A package saved before fingerprints were kept tells nothing here.
    readProblems_.audioReplaced =
        record.recordingFingerprint && recordingFingerprint_ && *record.recordingFingerprint != *recordingFingerprint_;

    // The title gets a placeholder when the root has none, while the album and artists below keep
    // what the document has.
    songTitle_ = record.songTitle ? record.songTitle : std::optional<std::string>(TeskUnknownSongTitle());
    if (record.songAlbum) songAlbum_ = record.songAlbum;
    if (record.songArtist) songArtist_ = record.songArtist;
    if (record.songAlbumArtist) songAlbumArtist_ = record.songAlbumArtist;
    if (record.metadata) setMetadata(record.metadata);
    intensity_ = record.intensity;
    if (record.zoomLevel) zoomLevel_ = *record.zoomLevel;

    // A root without the eighth-note mark may hold signatures of the older kind, so its absence
    // turns into the request to migrate.
    if (record.noteEntryStorage) takeDecodedNoteEntryStorage(*record.noteEntryStorage, !record.eighthNoteSignaturesCurrent);
    analysisUncertainties_ = {};
    // The mark says something about stored bars, so it is dropped when no entries could be read.
    analysisUncertainties_.meterAssumed = record.meterAssumed && record.noteEntryStorage;

    if (record.userShapes) {
        UserShapes shapes = std::move(*record.userShapes);
        // The first key speaks for the whole dictionary: without a colon the keys are taken as
        // plain event ids, such as "42", and are converted.
        if (!shapes.empty() && shapes.begin()->first.find(':') == std::string::npos) {
            shapes = updateUserShapeDictionaryToCurrentScheme(shapes);
        }
        userShapes_ = std::move(shapes);
    }

    if (auto structure = memberOrStandIn(*wrapper, bundleLoadURL_, TeskDocumentMember::songStructure)) {
        readSongStructureStorageFromFileWrapper(*structure);
    }
    if (auto state = wrapper->fileWrapper(TeskDocumentMember::documentWindowState)) {
        readDocumentWindowStateFromFileWrapper(*state);
    }

    // The playback controller is fetched right after this and used without a null test, so the
    // settings cannot be applied any earlier.
    if (auto status = beginProcessingNewAudioFile(); !status) return status;
    auto playback = playbackController();

    // A damaged settings member costs only its settings: the song opens with
    // their defaults, and the user is told which.
    auto defaulted = [&](const char* what, const char* member, const Platform::Error& error) {
        log().error("{} could not be read; its defaults are used: {}", member, error.debugDescription());
        readProblems_.defaultedMembers.push_back(std::string(what) + " (\u201c" + member + "\u201d)");
    };
    // The root's settings go first and those of the playback member second, so the member has the
    // last word where both set the same thing.
    playback->decodeSettings(*coder);
    if (auto member = memberOrStandIn(*wrapper, bundleLoadURL_, TeskDocumentMember::playback)) {
        if (auto status = playback->readSettingsFromFileWrapper(*member); !status)
            defaulted("the playback settings", TeskDocumentMember::playback, status.error());
    }
    if (auto member = memberOrStandIn(*wrapper, bundleLoadURL_, TeskDocumentMember::mireth)) {
        auto bytes = member->isRegularFile() ? member->regularFileContents(kMaximumMemberSize)
                                             : Platform::Result<std::vector<std::uint8_t>>(corruptPackage("it is not a file."));
        // The engine takes only settings it can read and keeps its own otherwise: said here.
        auto settings = bytes ? TeskAudio::MirethSettings::fromJSONData(*bytes)
                              : Platform::Result<TeskAudio::MirethSettings>(bytes.error());
        // The parsed settings serve only as a test of readability; the controller receives the
        // original bytes. Reaching the else branch means that the bytes were read, so they can be
        // used there.
        if (!settings) defaulted("the isolation settings", TeskDocumentMember::mireth, settings.error());
        else playback->loadMirethSettingsFromJSONData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    if (auto member = memberOrStandIn(*wrapper, bundleLoadURL_, TeskDocumentMember::viewport)) {
        if (auto status = readViewportSettingsFromFileWrapper(*member); !status)
            defaulted("the view settings", TeskDocumentMember::viewport, status.error());
    }
    // Must follow the steps that add unreadable parts. Mended values and defaulted settings do not
    // count as damage here.
    holdsDamagedPackage_ = !readProblems_.unreadableParts.empty();

    // The analysis caches are checked against the recording by the analysis; the
    // entries are the user's and stay, but a recording that ends before them was
    // replaced or cut, and the user is told.
    const std::int64_t frames = playback->totalFrames();
    const std::int64_t rate = playback->sampleRate();
    std::int64_t last = 0;
    // Entries are measured by where they start, so a region that begins before the end of the
    // audio and runs past it does not count.
    auto reach = [&last](const auto& entries) {
        for (const auto& entry : entries) last = std::max(last, entry->location());
    };
    reach(noteEntryStorage_->beatEntries()), reach(noteEntryStorage_->chordEntries());
    reach(noteEntryStorage_->markerEntries()), reach(noteEntryStorage_->regionEntries());
    reach(noteEntryStorage_->noteEntries());
    // Half a second of overhang is tolerated. At a rate of 44100 and 441000 frames, a last entry
    // at 463050 passes and one at 463051 is reported. A rate of 0 skips the check, which also
    // keeps it from becoming a divisor in readProblemsDescription.
    if (rate > 0 && last > frames + rate / 2) {
        readProblems_.audioShorterThanEntries = TeskDocumentReadProblems::AudioShorterThanEntries{frames, last, rate};
        readProblems_.audioReplaced = false;  // said with where it ends
    }
    return {};
}

// Builds one paragraph per kind of problem, with a blank line between those that are present. The
// result is empty when there is nothing to tell.
std::string TeskDocument::readProblemsDescription() const {
    if (readProblems_.empty()) return {};
    // Joins with commas and a final "and": one item stands alone, two give "a and b", three give
    // "a, b and c".
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
            text += items[i];
        }
        return text;
    };
    const std::string name = "\u201c" + displayName() + "\u201d";
    std::string text;
    if (!readProblems_.unreadableParts.empty()) {
        text = "Parts of " + name + " could not be read: " + list(readProblems_.unreadableParts) + ". They are left out.";
        if (holdsDamagedPackage_) {
            text += " The package is not saved over until you allow it, so you can keep it as it is and save your "
                    "work under another name.";
        }
    }
    if (const auto& shorter = readProblems_.audioShorterThanEntries) {
        // Whole seconds, rounded down: frame 9521190 at 44100 is 215.9 seconds and reads "3:35".
        // Minutes are not folded into hours, so 3700 seconds read "61:40".
        auto time = [&](std::int64_t frame) {
            const std::int64_t seconds = frame / shorter->sampleRate;
            char text[32];
            std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60));
            return std::string(text);
        };
        if (!text.empty()) text += "\n\n";
        text += "The audio file of " + name + " ends at " + time(shorter->audioFrames) +
                ", before its bars, chords and markers, which reach " + time(shorter->lastEntryFrame) +
                ": it may have been replaced or cut. The entries are kept; its analysis is made again.";
    }
    // The reading clears this flag when it reports a recording that is too short, so the two
    // paragraphs about the audio file do not appear together.
    if (readProblems_.audioReplaced) {
        if (!text.empty()) text += "\n\n";
        text += "The audio file of " + name +
                " is not the recording its bars, chords and markers were saved with: it may have been replaced. "
                "The entries are kept; its analysis is made again.";
    }
    if (!readProblems_.mendedParts.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "Some values of " + name + " were mended as it was read: " + list(readProblems_.mendedParts) + ".";
    }
    if (!readProblems_.defaultedMembers.empty()) {
        if (!text.empty()) text += "\n\n";
        text += (readProblems_.defaultedMembers.size() == 1 ? "One setting of " : "Settings of ") + name +
                " could not be read and start at their defaults: " + list(readProblems_.defaultedMembers) + ".";
    }
    return text;
}

// ---- user shape keys ---------------------------------------------------------------

TeskDocument::UserShapes TeskDocument::updateUserShapeDictionaryToCurrentScheme(const UserShapes& shapes) const {
    // Builds a new dictionary, because the keys themselves change while the shapes are carried
    // over.
    UserShapes updated;
    for (const auto& [key, shape] : shapes) {
        std::uint64_t eventId = 0;
        const auto* end = key.data() + key.size();
        auto parsed = std::from_chars(key.data(), end, eventId);
        // The whole key has to be an unsigned decimal number: "42" passes, while "", "42x", "-1"
        // and a number too large for 64 bits are dropped along with their shapes.
        if (parsed.ec != std::errc() || parsed.ptr != end) continue;  // no event id: no entry to give it to
        // Keys such as "07" and "7" parse to the same event id; the shape met later replaces the
        // earlier one.
        updated.insert_or_assign(keyForEntryEventId(eventId), shape);
    }
    return updated;
}
