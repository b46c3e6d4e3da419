#pragma once

// The song tags of a recording: title, artist, album, lyrics, comment, release
// date and cover art, read from an MP4 (M4A) file's iTunes-style item list, an
// MP3 file's ID3v2 tag or a FLAC file's Vorbis comments and pictures. Tags are
// written only into MP4 files (MP4Tags).
//
// Every reader treats the file as untrusted: sizes are checked against what
// encloses them and against the file before anything is allocated, and a
// damaged tag gives no value (or an error), never an over-read.
//
// Threads: a reader is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/SongTagImage.h"

namespace TeskAudio {

inline constexpr const char* SongTagsErrorDomain = "com.quorvane.TeskAudio.SongTags";

enum class SongTagsErrorCode : std::int64_t {
    openFailed = 1,     // the file is missing or cannot be opened
    readFailed = 2,     // a read came back short
    malformed = 3,      // a size or field that does not fit where it lies
    noTag = 4,          // the file has no tag of the kind asked for
    unsupported = 5,    // a tag version, picture kind or file layout that is not handled
    writeFailed = 6,    // the new file could not be written or put in place
    tooLarge = 7,       // a value or structure beyond the readers' limits
    notWritable = 8,    // the tags were opened for reading only
};

Platform::Error songTagsError(SongTagsErrorCode code, std::string description);

// What every reader answers. Text is UTF-8; a value the file does not hold
// (or holds damaged) is none.
class SongTags {
public:
    virtual ~SongTags() = default;

    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<std::string> artist() const = 0;
    virtual std::optional<std::string> album() const = 0;
    virtual std::optional<std::string> lyrics() const = 0;
    virtual std::optional<std::string> comment() const = 0;
    virtual std::optional<std::string> releaseDate() const = 0;
    virtual std::optional<SongTagImage> coverArt() const = 0;
};

class AudioFileSongTags {
public:
    // The reader for the file's extension (case does not matter): "mp4" and
    // "m4a" the MP4 reader (read-only), "mp3" the ID3v2 reader, "flac" the FLAC
    // reader; none for any other extension or when the reader cannot read the
    // file (the reason is logged).
    static std::shared_ptr<SongTags> forAudioFile(const std::filesystem::path& url);
};

}  // namespace TeskAudio
