// Song information: the record, the artwork and what the metadata import brings.

#include <cmath>

#include "Tesk/Document/TeskArtwork.h"
#include "Tesk/Document/TeskDocument.h"

namespace {

// Gives only the last path component, so "/Music/Song.tesk" becomes "Song.tesk"; a document
// without a file URL gets no name.
std::optional<std::string> documentFilename(const std::optional<std::filesystem::path>& fileURL) {
    if (!fileURL) return std::nullopt;
    return fileURL->filename().string();
}

}  // namespace

// The record is built from the song fields on the first call and then kept, so callers share one
// object. Only the file name is read anew on each call, because the document's URL can change
// while the record lives.
std::shared_ptr<TeskDocumentMetadata> TeskDocument::metadata() {
    if (!metadata_) {
        auto record = std::make_shared<TeskDocumentMetadata>();
        record->title = songTitle_;
        record->album = songAlbum_;
        record->artist = songArtist_;
        // The song artist stands in when no album artist is set.
        record->albumArtist = songAlbumArtist_ ? songAlbumArtist_ : songArtist_;
        record->duration = songDuration_;
        record->track = songTrack_;
        record->albumYear = songAlbumYear_;
        record->albumArtworkData = previewAlbumArtworkData();
        record->documentUUID = songUUID_;
        metadata_ = std::move(record);
    }
    metadata_->documentFilename = documentFilename(fileURL());
    return metadata_;
}

// A null record clears the cache, and the next metadata() call builds a new one from the song
// fields. Otherwise missing album, artist and title are filled in on the caller's own object,
// which is shared and not copied.
void TeskDocument::setMetadata(std::shared_ptr<TeskDocumentMetadata> record) {
    metadata_ = std::move(record);
    if (!metadata_) return;
    if (!metadata_->album) metadata_->album = "";
    if (!metadata_->artist) metadata_->artist = "";
    if (!metadata_->title) metadata_->title = TeskUnknownSongTitle();
    metadata_->documentFilename = documentFilename(fileURL());
}

std::optional<std::vector<std::uint8_t>> TeskDocument::albumArtworkData() const {
    if (!songAlbumArt_) return std::nullopt;
    auto data = TeskArtwork::jpegData(*songAlbumArt_);
    if (!data) {
        log().error("The artwork could not be written as JPEG: {}", data.error().debugDescription());
        return std::nullopt;
    }
    return std::move(*data);
}

// No artwork and a failed preview both come back as none; only the failure is logged.
std::optional<TeskAudio::SongTagImage> TeskDocument::previewAlbumArtwork() const {
    if (!songAlbumArt_) return std::nullopt;
    auto preview = TeskArtwork::previewImage(*songAlbumArt_);
    if (!preview) {
        log().error("The artwork preview could not be made: {}", preview.error().debugDescription());
        return std::nullopt;
    }
    return std::move(*preview);
}

std::optional<std::vector<std::uint8_t>> TeskDocument::previewAlbumArtworkData() const {
    auto preview = previewAlbumArtwork();
    if (!preview) return std::nullopt;
    return preview->data();
}

// Imported values fill gaps only: a field that already holds something is kept.
void TeskDocument::metadataImporterDidFinishImporting(MetadataImporter& importer) {
    if (!songTitle_) songTitle_ = importer.title();
    if (!songAlbum_) songAlbum_ = importer.album();
    if (!songArtist_) songArtist_ = importer.artist();
    if (!songAlbumArt_) songAlbumArt_ = importer.albumArt();
    // A duration this close to zero counts as not set. A negative, infinite or NaN import is
    // refused, leaving the old value.
    if (std::abs(songDuration_) < 0x1p-23) {
        if (auto duration = importer.duration(); duration && std::isfinite(*duration) && *duration >= 0) songDuration_ = *duration;
    }
    if (songTrack_ == 0) songTrack_ = std::uint32_t(importer.track().value_or(0));
    if (songAlbumYear_ == 0) songAlbumYear_ = std::uint32_t(importer.recordingYear().value_or(0));
    for (const auto& controller : windowControllers_) controller->synchronizeWindowTitleWithDocumentName();
}
