/*
 * Opens the file, has ZOLTID3v2Tag parse the tag and copies the values of the known frames into an
 * MP3Tags. The getters and setters then work on these copies, so a changed value does not show up
 * in the object returned by tag().
 */
#include "TeskAudio/SongTags/MP3Tags.h"

#include "TeskAudio/SongTags/internal/TagFile.h"

namespace TeskAudio {

Platform::Result<std::shared_ptr<MP3Tags>> MP3Tags::withMP3File(const std::filesystem::path& path, int openFlags) {
    auto file = internal::TagFile::open(path, openFlags);
    if (!file) return file.error();
    auto tag = ZOLTID3v2Tag::withFileHandle(*file);
    if (!tag) return tag.error();

    auto tags = std::shared_ptr<MP3Tags>(new MP3Tags());
    tags->tag_ = *tag;
    // A frame the tag lacks gives nullopt, so a missing value stays distinct from one that is
    // present.
    auto text = [&](std::string_view identifier) -> std::optional<std::string> {
        auto frame = (*tag)->textFrameWithIdentifier(identifier);
        if (!frame) return std::nullopt;
        return frame->text();
    };
    tags->title_ = text("TIT2");
    tags->artist_ = text("TPE1");
    tags->album_ = text("TALB");
    tags->lyrics_ = text("USLT");
    tags->comment_ = text("COMM");
    // 2.4 keeps the recording time in TDRC, 2.3 the year in TYER.
    for (const auto* identifier : {"TDRC", "TYER", "TDOR"}) {
        tags->releaseDate_ = text(identifier);
        // The order decides: with both TDRC and TYER present, TDRC is used.
        if (tags->releaseDate_) break;
    }
    if (auto picture = (*tag)->pictureFrameWithIdentifier("APIC")) tags->coverArt_ = picture->image();
    return tags;
}

// Lyrics, release date and cover art are left out. A title "A" alone gives "<MP3Tags: title: A,
// >".
std::string MP3Tags::description() const {
    std::string text = "<MP3Tags: ";
    if (title_) text += "title: " + *title_ + ", ";
    if (artist_) text += "artist: " + *artist_ + ", ";
    if (album_) text += "album: " + *album_ + ", ";
    if (comment_) text += "comment: " + *comment_ + ", ";
    return text + ">";
}

}  // namespace TeskAudio
