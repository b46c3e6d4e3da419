// The earlier single-file document: one keyed archive that refers to its audio
// file outside it and keeps its markers in four plain lists. Read only; the song
// opens untitled and saves as a package.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Platform/Bundle.h"
#include "Platform/FileSystem.h"
#include "Platform/UUID.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"
#include "Tesk/Document/TeskLegacyFileReference.h"

using Platform::KeyedUnarchiver;
using Platform::Status;

namespace {

namespace fs = std::filesystem;

// Reads the single-file document in two stages: the archive is first decoded into a plain record,
// where a damaged field is skipped or listed as unreadable, and the record is then applied to the
// document with undo registration off. In between, the audio file is looked for at its recorded
// path, then beside the document and, for alias references only, by asking the user. The old
// marker lists become regions, which join the stored entries before these are taken over. Playback
// settings come last, from the same coder.
std::string localized(const char* text) {
    return Platform::localizedString("TeskDocument", "Localizable", text);
}

// The same file name beside the legacy document: where a song folder copied to
// another machine keeps it.
std::optional<fs::path> besideDocument(const std::optional<fs::path>& documentURL,
                                       const std::optional<std::string>& path) {
    // Only the file name of the recorded path is used: for "/Music/song.wav" and a document in
    // "/Volumes/Copy", the candidate is "/Volumes/Copy/song.wav".
    if (!documentURL || !path) return std::nullopt;
    const auto name = fs::path(*path).filename();
    // A path that ends in a slash has no file name, and joining an empty one would give the folder
    // itself.
    if (name.empty()) return std::nullopt;
    auto candidate = documentURL->parent_path() / name;
    if (TeskDocument::testOpeningFileWithAlias(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

// Really opens the file rather than only checking that it exists, because a file can be present
// without the permission to read it. The descriptor is closed at once; only the answer matters.
bool TeskDocument::testOpeningFileWithAlias(const Path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    auto fd = Platform::openRegularFileForReading(path);
    if (!fd) return false;
    ::close(*fd);
    return true;
}

// Each field is decoded on its own, so one that fails keeps its default and the rest are still
// read. An error that concerns the whole archive stays on the coder, and callers have to check it
// before using the record.
TeskLegacyDocumentRecord TeskDocument::decodeLegacyRecord(KeyedUnarchiver& coder) {
    TeskLegacyDocumentRecord record;
    // The identifier names the audio member of the package the song is saved as.
    auto uuid = coder.decodeAllowingFailure([&] { return coder.decodeStringForKey("songUUID"); });
    // An identifier that cannot form a member name is left out, and the reader then makes a new
    // one.
    if (uuid && Platform::FileWrapper::memberName(*uuid, "wav")) record.songUUID = *uuid;

    // Presence alone decides. A bookmark that is there but unreadable leaves the path empty, and
    // the alias is not tried in its place.
    record.hasBookmark = coder.containsValueForKey("audioFileBookmark");
    if (record.hasBookmark) {
        auto data = coder.decodeAllowingFailure([&] { return coder.decodeDataForKey("audioFileBookmark"); });
        if (data) record.bookmarkPath = TeskLegacyFileReference::pathFromBookmarkData(*data);
    } else {
        auto alias = coder.decodeAllowingFailure(
            [&] { return coder.decodeObjectOfClass<std::shared_ptr<TeskLegacyAliasRecord>>("audioFileAlias"); });
        if (alias && *alias) record.aliasPath = TeskLegacyFileReference::pathFromAliasData((*alias)->aliasData);
    }

    if (auto zoom = coder.decodeAllowingFailure([&] { return coder.decodeDoubleForKey("zoomLevel"); })) {
        // A file without one keeps the default zoom.
        if (std::isfinite(*zoom) && *zoom > 0)
            record.zoomLevel = std::clamp(*zoom, kMinimumZoomLevel, kMaximumZoomLevel);
    }
    if (auto intensity = coder.decodeAllowingFailure([&] { return coder.decodeDoubleForKey("intensity"); });
        intensity && std::isfinite(*intensity)) {
        record.intensity = *intensity;
    }
    record.noteEntryStorage =
        coder
            .decodeAllowingFailure(
                [&] { return coder.decodeObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>("noteEntryStorage"); })
            .value_or(nullptr);
    // Named as a package names them: the song saved from this one would lack them.
    if (record.noteEntryStorage) {
        const auto& parts = record.noteEntryStorage->unreadableParts();
        record.unreadable.insert(record.unreadable.end(), parts.begin(), parts.end());
    } else if (!coder.error() && coder.containsValueForKey("noteEntryStorage")) {
        record.unreadable.emplace_back("the chords, beats, markers and regions");
    }

    // Markers of the four kinds: each but the last starts a region to the next.
    static constexpr const char* keys[] = {"genericMarkers", "chorusMarkers", "verseMarkers", "bridgeMarkers"};
    std::vector<std::int64_t> lists[4];
    std::vector<std::int64_t> all;
    for (int kind = 0; kind < 4; ++kind) {
        auto frames =
            coder.decodeAllowingFailure([&] { return coder.decodeArrayOfObjectsOfClass<std::int64_t>(keys[kind]); });
        if (!frames) {
            // Up to four lists can fail, but the user is shown one entry for them all, hence the
            // search before adding.
            if (!coder.error() && coder.containsValueForKey(keys[kind]) &&
                std::find(record.unreadable.begin(), record.unreadable.end(), "the markers") == record.unreadable.end())
                record.unreadable.emplace_back("the markers");
            continue;
        }
        lists[kind] = std::move(*frames);
        all.insert(all.end(), lists[kind].begin(), lists[kind].end());
    }
    std::sort(all.begin(), all.end());
    // Each frame but the last opens a region that runs to the next one. With generic markers at 0
    // and 500 and a chorus marker at 200, the sorted frames 0, 200, 500 give a marker region at 0
    // of length 200 and a chorus region at 200 of length 300. A single marker gives no region.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::int64_t start = all[i - 1];
        for (int kind = 0; kind < 4; ++kind) {
            if (std::find(lists[kind].begin(), lists[kind].end(), start) == lists[kind].end()) continue;
            // The cast needs the region kinds to be numbered in the order of the keys. The
            // subtraction saturates because the frames come from the file and may lie at opposite
            // ends of the range.
            record.regions.push_back(
                {TeskLegacyDocumentRecord::RegionKind(kind), start, TeskSaturating::subtract(all[i], start)});
            break;
        }
    }
    return record;
}

// Decodes the record alone, without applying anything to a document.
Platform::Result<TeskLegacyDocumentRecord> TeskDocument::decodeLegacyData(std::span<const std::uint8_t> data) {
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    if (!coder) return coder.error();
    auto record = decodeLegacyRecord(*coder);
    if (coder->error()) return *coder->error();
    return record;
}

std::optional<TeskDocument::Path> TeskDocument::fileAliasFromRecordedPath(const std::optional<std::string>& recorded) {
    // Holding the modifier keys skips both automatic lookups, so the user can choose another file
    // even when the recorded one opens.
    const bool forceLocate = environment_.locateModifierKeysHeld && environment_.locateModifierKeysHeld();

    if (!forceLocate) {
        if (recorded && testOpeningFileWithAlias(*recorded)) return Path(*recorded);
        if (auto beside = besideDocument(legacyDocumentURL_, recorded)) return beside;
    }

    TeskLocateAudioFileRequest request;
    // When the user forced the choice and a path is known, nothing went wrong, so the message
    // texts stay empty. Otherwise a file that exists has already failed to open, which points to
    // permission; any other case is reported as not found.
    if (!(forceLocate && recorded)) {
        std::error_code error;
        if (recorded && fs::exists(*recorded, error)) {
            request.messageText = localized("Could not load song file");
            request.informativeText = localized(
                "Tesk does not have your permission to load the audio file that this document originally referenced. "
                "Please re-select the file that the document refers to.");
        } else {
            request.messageText = localized("Could not locate song file");
            request.informativeText = localized(
                "Tesk could not find the audio file that this document originally referenced. If the file has moved, "
                "please locate it to continue.");
        }
    }
    request.locateButtonTitle = localized("Locate\u2026");
    request.cancelButtonTitle = localized("Cancel");
    request.panelTitle = localized("Locate audio file");
    if (recorded) request.startPath = Path(*recorded);
    // Without a way to ask, the result is empty, and the caller carries on without setting an
    // audio file.
    if (!environment_.locateAudioFile) {
        log().error("The audio file of the legacy document cannot be located: {}", request.messageText);
        return std::nullopt;
    }
    return environment_.locateAudioFile(request);
}

Status TeskDocument::readFromLegacyFileWrapper(const std::shared_ptr<Platform::FileWrapper>& wrapper,
                                               const std::string&) {
    if (!wrapper || !wrapper->isRegularFile()) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile,
                                    "The document could not be opened because it is not a single file.");
    }
    auto bytes = wrapper->regularFileContents(kMaximumRootDataSize);
    if (!bytes) return bytes.error();
    auto coder = KeyedUnarchiver::initForReadingFromData(*bytes);
    if (!coder) return coder.error();

    auto record = decodeLegacyRecord(*coder);
    if (coder->error()) return *coder->error();

    // Lives until the method returns, so the early error returns below also turn registration back
    // on.
    TeskUndoRegistrationOff undoOff(undoManager());

    if (record.songUUID) {
        songUUID_ = *record.songUUID;
    } else {
        songUUID_ = Platform::UUID().uuidString();
        // The new identifier is not in the file, so the document counts as changed and would
        // otherwise get a different one at each opening.
        updateChangeCount(Platform::DocumentChangeType::done);
    }

    if (record.hasBookmark) {
        const auto& recorded = record.bookmarkPath;
        std::optional<Path> audio;
        if (recorded && testOpeningFileWithAlias(*recorded))
            audio = Path(*recorded);
        else
            audio = besideDocument(legacyDocumentURL_, recorded);
        // A bookmark that leads nowhere ends the read with an error, whereas an alias that cannot
        // be resolved lets it go on.
        if (!audio) {
            return Platform::cocoaError(
                Platform::CocoaErrorCode::FileNoSuchFile,
                recorded ? "The audio file \u201c" + *recorded + "\u201d of the document cannot be found."
                         : std::string("The document\u2019s reference to its audio file cannot be read."));
        }
        setAudioFileURL(*audio);
    } else if (auto located = fileAliasFromRecordedPath(record.aliasPath)) {
        setAudioFileURL(*located);
    }

    if (record.zoomLevel) zoomLevel_ = *record.zoomLevel;
    intensity_ = record.intensity;
    // The file itself is never written, so nothing is held: the user is told.
    readProblems_ = {};
    readProblems_.unreadableParts = record.unreadable;
    holdsDamagedPackage_ = false;
    // The regions the marker lists make are read as the stored entries are, so that
    // they are mended and named with them.
    auto entries = record.noteEntryStorage;
    if (!entries && !record.regions.empty()) {
        // Marker lists can survive without a readable entry storage. A new storage filled from the
        // document's own then gives their regions a place to go.
        entries = std::make_shared<TeskNoteEntryStorage>();
        entries->populateWithNoteEntryStorageEntries(*noteEntryStorage_);
    }
    if (entries) {
        std::vector<std::shared_ptr<TeskRegionEntry>> regions;
        for (const auto& made : record.regions) {
            std::shared_ptr<TeskRegionEntry> region;
            switch (made.kind) {
                case TeskLegacyDocumentRecord::RegionKind::marker:
                    region = entries->newMarkerRegionEntry();
                    break;
                case TeskLegacyDocumentRecord::RegionKind::chorus:
                    region = entries->newChorusRegionEntry();
                    break;
                case TeskLegacyDocumentRecord::RegionKind::verse:
                    region = entries->newVerseRegionEntry();
                    break;
                case TeskLegacyDocumentRecord::RegionKind::bridge:
                    region = entries->newBridgeRegionEntry();
                    break;
            }
            region->setLocation(made.location);
            region->setLength(made.length);
            regions.push_back(std::move(region));
        }
        // Added before the storage is handed over, so the regions pass through the same treatment
        // as the stored entries.
        if (!regions.empty()) entries->addRegionEntriesFromArray(regions);
        takeDecodedNoteEntryStorage(*entries, true);
    }

    if (auto status = beginProcessingNewAudioFile(); !status) return status;
    // The coder is kept until here for this call. A failed start of the audio processing returns
    // above, before any playback setting is applied.
    playbackController()->decodeSettings(*coder);
    return {};
}
