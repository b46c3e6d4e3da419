#pragma once

// Song tags of a FLAC file, read once when the reader is made: libFLAC's
// stream decoder runs over the metadata blocks only and collects the Vorbis
// comments (by lower-cased name; a later one of a name replaces an earlier),
// the last picture that decodes and the stream's sample rate. Title, artist
// and album come from the "title", "artist" and "album" comments; a missing or
// empty title becomes the file's name without its extension. Comment, lyrics
// and release date are not read from FLAC files.
//
// One thread at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/SongTags.h"

namespace TeskAudio {

// What the metadata blocks held.
struct FLACMetadata {
    // Vorbis comment names, lower-cased, with their values.
    std::map<std::string, std::string> comments;
    // The last PICTURE block whose bytes decode.
    std::optional<SongTagImage> artwork;
    // From STREAMINFO.
    std::optional<std::uint32_t> streamInfoSampleRate;
};

class FLACTags final : public SongTags {
public:
    // An error when the file is missing, libFLAC cannot read its metadata, or
    // it has no stream information (it is not a FLAC file).
    static Platform::Result<std::shared_ptr<FLACTags>> withFLACFile(const std::filesystem::path& path);
    // The same from a file's bytes; `name` stands in for the file's name.
    static Platform::Result<std::shared_ptr<FLACTags>> withFLACData(std::span<const std::uint8_t> bytes, const std::string& name);

    std::optional<std::string> title() const override { return title_; }
    std::optional<std::string> artist() const override { return artist_; }
    std::optional<std::string> album() const override { return album_; }
    std::optional<std::string> lyrics() const override { return std::nullopt; }
    std::optional<std::string> comment() const override { return std::nullopt; }
    std::optional<std::string> releaseDate() const override { return std::nullopt; }
    std::optional<SongTagImage> coverArt() const override { return metadata_.artwork; }

    const FLACMetadata& metadata() const { return metadata_; }

private:
    FLACTags() = default;
    static Platform::Result<std::shared_ptr<FLACTags>> read(std::FILE* file, const std::string& name);

    FLACMetadata metadata_;
    std::optional<std::string> title_, artist_, album_;
};

}  // namespace TeskAudio
