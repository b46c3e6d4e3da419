#pragma once

// The song's descriptive record as it travels inside a package ("songMetadata"
// of root.dat): title, album, artists, the document's identity, numbers and a
// small PNG of the artwork.
//
// Keyed archive "TeskDocumentMetadata": "title", "album", "albumArtist",
// "artist", "documentUUID", "documentFilename", "persistentId", "albumYear",
// "track", "duration", "albumArtworkData", in this order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"

// The title of a song whose title is not known.
std::string TeskUnknownSongTitle();

class TeskDocumentMetadata {
public:
    std::optional<std::string> title;
    std::optional<std::string> album;
    std::optional<std::string> albumArtist;
    std::optional<std::string> artist;
    std::optional<std::string> documentUUID;
    std::optional<std::string> documentFilename;
    std::int64_t persistentId = 0;
    std::uint64_t albumYear = 0;
    std::uint64_t track = 0;
    // Seconds.
    double duration = 0;
    // PNG of the 172 × 172 preview.
    std::optional<std::vector<std::uint8_t>> albumArtworkData;

    // "<TeskDocumentMetadata>, Id: <documentUUID>, Document: <documentFilename>".
    std::string description() const;

    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    // Decoded fields are checked: a duration that is not a finite number of
    // seconds from 0 on reads as 0.
    static std::shared_ptr<TeskDocumentMetadata> initWithCoder(Platform::KeyedUnarchiver& coder);

    friend bool operator==(const TeskDocumentMetadata&, const TeskDocumentMetadata&) = default;
};
