/*
 * Builds the errors the tag readers share and opens the reader that fits an audio file's
 * extension, turning a reader's failure into a null pointer and a debug log line.
 */
#include "TeskAudio/SongTags/SongTags.h"

#include <fcntl.h>

#include "Platform/Log.h"
#include "TeskAudio/SongTags/FLACTags.h"
#include "TeskAudio/SongTags/MP3Tags.h"
#include "TeskAudio/SongTags/MP4/MP4Tags.h"

namespace TeskAudio {

Platform::Error songTagsError(SongTagsErrorCode code, std::string description) {
    return Platform::Error(SongTagsErrorDomain, std::int64_t(code), std::move(description));
}

std::shared_ptr<SongTags> AudioFileSongTags::forAudioFile(const std::filesystem::path& url) {
    static const Platform::Logger log("com.quorvane.TeskAudio", "SongTags");
    std::string extension = url.extension().string();
    // Only ASCII letters are folded, so ".M4A" becomes ".m4a" whatever the locale.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    // The generic parameter accepts whichever result type a reader returns and converts its value
    // to the shared base pointer.
    auto answer = [&](auto result) -> std::shared_ptr<SongTags> {
        if (result) return *result;
        log.debug("No song tags from “{}”: {}", url.filename().string(), result.error().debugDescription());
        return nullptr;
    };
    if (extension == ".mp4" || extension == ".m4a") return answer(MP4Tags::withMP4File(url, O_RDONLY));
    if (extension == ".mp3") return answer(MP3Tags::withMP3File(url));
    if (extension == ".flac") return answer(FLACTags::withFLACFile(url));
    return nullptr;
}

}  // namespace TeskAudio
