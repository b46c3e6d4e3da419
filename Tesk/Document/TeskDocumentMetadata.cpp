/*
 * Writes the song's descriptive record to a keyed archive and rebuilds it field by field. The two
 * directions meet only in their key strings, so a key changed on one side has to change on the
 * other. A field that cannot be read falls back to a default, while an error left on the coder
 * itself gives up the whole record. A round trip is not exact: a missing title returns as the
 * unknown-song title, and a missing album or artist as an empty string.
 */
#include "Tesk/Document/TeskDocumentMetadata.h"

#include <cmath>

#include "Platform/Bundle.h"

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

std::string TeskUnknownSongTitle() { return Platform::localizedString("TeskDocument", "Localizable", "Unknown Song"); }

std::string TeskDocumentMetadata::description() const {
    return "<TeskDocumentMetadata>, Id: " + documentUUID.value_or("(null)") +
           ", Document: " + documentFilename.value_or("(null)");
}

const ArchiveClass& TeskDocumentMetadata::archiveClass() {
    // The static makes the registration happen once, at the first call.
    static const auto& cls = ArchiveClass::registerClass<TeskDocumentMetadata>("TeskDocumentMetadata");
    return cls;
}

void TeskDocumentMetadata::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(title, "title");
    coder.encodeObject(album, "album");
    coder.encodeObject(albumArtist, "albumArtist");
    coder.encodeObject(artist, "artist");
    coder.encodeObject(documentUUID, "documentUUID");
    coder.encodeObject(documentFilename, "documentFilename");
    coder.encodeInt64(persistentId, "persistentId");
    coder.encodeUInt64(albumYear, "albumYear");
    coder.encodeUInt64(track, "track");
    coder.encodeDouble(duration, "duration");
    if (albumArtworkData) coder.encodeData(*albumArtworkData, "albumArtworkData");
    else coder.encodeObject(std::optional<std::string>(), "albumArtworkData");
}

std::shared_ptr<TeskDocumentMetadata> TeskDocumentMetadata::initWithCoder(KeyedUnarchiver& coder) {
    auto record = std::make_shared<TeskDocumentMetadata>();
    // Each field is optional: one that does not decode is left out, not the record.
    auto text = [&](const char* key) {
        return coder.decodeAllowingFailure([&] { return coder.decodeStringForKey(key); });
    };
    record->title = text("title");
    if (!record->title) record->title = TeskUnknownSongTitle();
    record->album = text("album").value_or("");
    record->albumArtist = text("albumArtist").value_or("");
    record->artist = text("artist").value_or("");
    record->documentUUID = text("documentUUID");
    record->documentFilename = text("documentFilename");
    if (auto value = coder.decodeAllowingFailure([&] { return coder.decodeInt64ForKey("persistentId"); }))
        record->persistentId = *value;
    if (auto value = coder.decodeAllowingFailure([&] { return coder.decodeUInt64ForKey("albumYear"); }))
        record->albumYear = *value;
    if (auto value = coder.decodeAllowingFailure([&] { return coder.decodeUInt64ForKey("track"); })) record->track = *value;
    // The duration is written as a double but read as a float, so about seven significant digits
    // survive. A value that is refused leaves the initial 0.
    if (auto value = coder.decodeAllowingFailure([&] { return coder.decodeFloatForKey("duration"); })) {
        if (std::isfinite(*value) && *value >= 0) record->duration = double(*value);
    }
    record->albumArtworkData = coder.decodeAllowingFailure([&] { return coder.decodeDataForKey("albumArtworkData"); });
    // Checked last: failures of single fields were allowed above, so an error still standing
    // concerns the archive as a whole.
    if (coder.error()) return nullptr;
    return record;
}
