/*
 * Turns a drag, or the path of one file, into a verdict: a path to open, or a reason for refusal
 * that can be made into a localized error. Music metadata is tried before plain file URLs, and a
 * track that is neither remote nor protected has its location put through the same extension check
 * as a dropped file. The checks go by metadata and file names; no audio is read.
 */
#include "SongDragValidator.h"

#include "Platform/Bundle.h"
#include "TeskSupportedFiles.h"

const std::vector<std::string>& ZOLTMusicMetadataPasteboardReader::pasteboardTypes() {
    static const std::vector<std::string> types = {"com.apple.itunes.metadata", "com.apple.tv.metadata",
                                                   "com.apple.music.metadata"};
    return types;
}

std::optional<ZOLTMusicMetadataPasteboardReader> ZOLTMusicMetadataPasteboardReader::fromPasteboard(
    const DragPasteboard& pasteboard) {
    // The order of the list is the order of preference. The first type present decides alone: if
    // its data can't be read, the result is empty and later types are not tried.
    for (const auto& type : pasteboardTypes()) {
        auto it = pasteboard.dataByType.find(type);
        if (it != pasteboard.dataByType.end()) return fromMetadataPlistData(std::span<const std::uint8_t>(it->second));
    }
    return std::nullopt;
}

std::optional<ZOLTMusicMetadataPasteboardReader> ZOLTMusicMetadataPasteboardReader::fromMetadataPlistData(
    std::optional<std::span<const std::uint8_t>> data) {
    if (!data) return std::nullopt;
    auto plist = Platform::PropertyList::propertyListWithData(*data);
    if (!plist) return std::nullopt;
    const Platform::PropertyList* tracks = plist->find("Tracks");
    if (!tracks) return std::nullopt;
    const auto* dictionary = tracks->dictionaryValue();
    // With two or more tracks there is no single song to judge, so the whole payload is turned
    // down. The entry's key is not looked at, only its value, which holds the track's fields.
    if (!dictionary || dictionary->size() != 1) return std::nullopt;
    return ZOLTMusicMetadataPasteboardReader(dictionary->begin()->second);
}

bool ZOLTMusicMetadataPasteboardReader::isRemoteFile() const {
    const auto* type = track_.find("Track Type");
    const auto* text = type ? type->stringValue() : nullptr;
    return text && *text == "Remote";
}

// The flag may be stored as a boolean, an integer or a real, so each form is tried in turn; 1 and
// 1.0 both mean protected. A missing value, or one of another type, counts as not protected.
bool ZOLTMusicMetadataPasteboardReader::isProtected() const {
    const auto* value = track_.find("Protected");
    if (!value) return false;
    if (auto flag = value->boolValue()) return *flag;
    if (auto number = value->int64Value()) return *number != 0;
    if (auto real = value->realValue()) return *real != 0;
    return false;
}

std::optional<std::filesystem::path> ZOLTMusicMetadataPasteboardReader::fileURL() const {
    const auto* location = track_.find("Location");
    const auto* text = location ? location->stringValue() : nullptr;
    if (!text) return std::nullopt;
    return TeskSupportedFiles::pathFromFileURL(*text);
}

// Two outcomes leave the drag open: the reason other, and an accepted result without a path, which
// comes from a track that is neither remote nor protected and has no usable location.
bool SongDragValidationResult::conclusive() const {
    if (failureReason_) return *failureReason_ != SongDragFailureReason::other;
    return url_.has_value();
}

SongDragFailureText songDragFailureText(SongDragFailureReason reason) {
    switch (reason) {
        case SongDragFailureReason::remote:
            return {"Download this song first",
                    "This song is stored in the cloud. Download it in Music, then drag it into Tesk again."};
        case SongDragFailureReason::protected_:
            return {"This song is copy-protected",
                    "Tesk can't open songs from an Apple Music subscription, or older purchases with copy "
                    "protection. You'll need a DRM-free copy of the song."};
        case SongDragFailureReason::unsupportedFile:
            return {"Unsupported file type",
                    "Tesk can open MP3, M4A, AIFF, WAV, and FLAC files. Check that the file's extension matches "
                    "its contents, and contact support if you think this is a mistake."};
        case SongDragFailureReason::other:
            break;
    }
    return {"Nothing to open",
            "Tesk couldn't find an audio file in what you dragged. Please contact support and let us know what "
            "you were dragging."};
}

std::optional<Platform::Error> SongDragValidationResult::error() const {
    if (!failureReason_) return std::nullopt;
    SongDragFailureText text = songDragFailureText(*failureReason_);
    Platform::Bundle bundle("TeskAppCore");
    return Platform::Error(TeskShellErrorDomain, -1, bundle.localizedString(text.title),
                           bundle.localizedString(text.message));
}

SongDragValidationResult SongDragValidator::resultFromReader(const ZOLTMusicMetadataPasteboardReader& reader) {
    std::optional<SongDragFailureReason> reason;
    // Remote is tested first, so a cloud track that is also protected asks for a download. A
    // refused track keeps its path, if it has one, in the result.
    if (reader.isRemoteFile()) reason = SongDragFailureReason::remote;
    else if (reader.isProtected()) reason = SongDragFailureReason::protected_;
    // A track's location is checked as a dropped file is: the payload is outside input.
    if (!reason && reader.fileURL()) return validateWithFileURL(*reader.fileURL());
    return SongDragValidationResult(reader.fileURL(), reason);
}

SongDragValidationResult SongDragValidator::validateWithPasteboard(const DragPasteboard& pasteboard,
                                                                   std::uint32_t sourceOperationMask) {
    // Metadata wins over file URLs and does not depend on the operation mask. Unreadable metadata
    // falls through to the files.
    if (auto reader = ZOLTMusicMetadataPasteboardReader::fromPasteboard(pasteboard)) return resultFromReader(*reader);
    // Only the copy bit matters: a mask of 3 passes, since 3 & 1 is 1, while 2 ends in other. When
    // several files are dragged, just the first is judged.
    if (pasteboard.hasFileURLType && (sourceOperationMask & copyOperation) && !pasteboard.fileURLs.empty())
        return validateWithFileURL(pasteboard.fileURLs.front());
    return SongDragValidationResult(std::nullopt, SongDragFailureReason::other);
}

SongDragValidationResult SongDragValidator::validateWithFileURL(const std::filesystem::path& url) {
    // Settled before the supported extensions are consulted, so an m4p gets the copy-protection
    // message instead of the unsupported-file one.
    if (TeskSupportedFiles::lowercaseExtension(url) == "m4p")
        return SongDragValidationResult(url, SongDragFailureReason::protected_);
    if (TeskSupportedFiles::canOpenFile(url)) return SongDragValidationResult(url, std::nullopt);
    return SongDragValidationResult(url, SongDragFailureReason::unsupportedFile);
}

std::optional<SongDragValidationResult> SongDragValidator::resultFromMusicMetadataData(
    std::span<const std::uint8_t> data) {
    auto reader = ZOLTMusicMetadataPasteboardReader::fromMetadataPlistData(data);
    if (!reader) return std::nullopt;
    return resultFromReader(*reader);
}
