#pragma once

// Song tags of an MP3 file, from the ID3v2 tag at its start, read once when the
// reader is made: title "TIT2", artist "TPE1", album "TALB", lyrics "USLT",
// comment "COMM", release date (the first of "TDRC", "TYER" and "TDOR" that
// the tag holds) and cover art (the first "APIC" whose picture decodes).
// Setting a value changes this object only, never the file.
//
// One thread at a time.

#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/SongTags.h"
#include "TeskAudio/SongTags/ZOLTID3v2Tag.h"

namespace TeskAudio {

class MP3Tags final : public SongTags {
public:
    // An error when the file cannot be opened or has no ID3v2 tag of version
    // 2.3.0 or 2.4.0 at its start.
    static Platform::Result<std::shared_ptr<MP3Tags>> withMP3File(const std::filesystem::path& path, int openFlags = O_RDONLY);

    std::optional<std::string> title() const override { return title_; }
    std::optional<std::string> artist() const override { return artist_; }
    std::optional<std::string> album() const override { return album_; }
    std::optional<std::string> lyrics() const override { return lyrics_; }
    std::optional<std::string> comment() const override { return comment_; }
    std::optional<std::string> releaseDate() const override { return releaseDate_; }
    std::optional<SongTagImage> coverArt() const override { return coverArt_; }

    void setTitle(std::optional<std::string> value) { title_ = std::move(value); }
    void setArtist(std::optional<std::string> value) { artist_ = std::move(value); }
    void setAlbum(std::optional<std::string> value) { album_ = std::move(value); }
    void setLyrics(std::optional<std::string> value) { lyrics_ = std::move(value); }
    void setComment(std::optional<std::string> value) { comment_ = std::move(value); }
    void setReleaseDate(std::optional<std::string> value) { releaseDate_ = std::move(value); }
    void setCoverArt(std::optional<SongTagImage> value) { coverArt_ = std::move(value); }

    const std::shared_ptr<ZOLTID3v2Tag>& tag() const { return tag_; }

    // "<MP3Tags: title: …, artist: …, album: …, comment: …, >" with the values present.
    std::string description() const;

private:
    MP3Tags() = default;

    std::shared_ptr<ZOLTID3v2Tag> tag_;
    std::optional<std::string> title_, artist_, album_, lyrics_, comment_, releaseDate_;
    std::optional<SongTagImage> coverArt_;
};

}  // namespace TeskAudio
