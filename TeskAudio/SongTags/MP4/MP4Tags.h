#pragma once

// Song tags of an MPEG-4 audio file (M4A): the iTunes-style items under
// 'moov' → 'udta' → 'meta' → 'ilst', each an item atom holding a 'data' atom
// (type indicator, locale, value). Values are read from the file when asked
// for.
//
// Writing never edits the file in place: the file is written anew beside
// itself with the changed 'moov' and renamed over the old one, so a failure or
// a crash leaves the old file whole. When the 'moov' atom grows or shrinks,
// every chunk offset ('stco' and 'co64', of every track) that points past it
// moves with the media data, so the audio stays intact whether 'moov' lies
// before or after 'mdat'. Fragmented files, whose fragments may hold absolute
// offsets, are not rewritten.
//
// One thread at a time; a reader and a writer of one file take turns.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/MP4/MP4Atom.h"
#include "TeskAudio/SongTags/SongTags.h"

namespace TeskAudio {

namespace internal {
class TagFile;
}

// Item codes.
namespace MP4TagCodes {
inline constexpr MP4AtomType title = 0xA96E616D;        // ©nam
inline constexpr MP4AtomType artist = 0xA9415254;       // ©ART
inline constexpr MP4AtomType album = 0xA9616C62;        // ©alb
inline constexpr MP4AtomType lyrics = 0xA96C7972;       // ©lyr
inline constexpr MP4AtomType comment = 0xA9636D74;      // ©cmt
inline constexpr MP4AtomType releaseDate = 0xA9646179;  // ©day
inline constexpr MP4AtomType coverArt = fourCharCode("covr");
}  // namespace MP4TagCodes

// Data types of a 'data' atom's type indicator (its low 24 bits).
enum class MP4DataType : std::uint32_t {
    raw = 0,
    utf8 = 1,
    jpeg = 13,
    png = 14,
};

// An item's value: text (type 1), a picture (types 13 and 14, and raw bytes
// that are one) or raw bytes (type 0).
using MP4TagValue = std::variant<std::string, SongTagImage, std::vector<std::uint8_t>>;

// One item to write: its code, data type and value bytes.
struct MP4TagItem {
    MP4AtomType code = 0;
    std::uint32_t dataType = std::uint32_t(MP4DataType::utf8);
    std::vector<std::uint8_t> bytes;
};

class MP4Tags final : public SongTags {
public:
    // Values and 'moov' atoms beyond these are refused.
    static constexpr std::uint64_t kMaximumValueSize = 64 * 1024 * 1024;
    static constexpr std::uint64_t kMaximumMoovSize = 256 * 1024 * 1024;

    // Tags of the file, opened with the open(2) flags: O_RDONLY reads only,
    // O_RDWR also writes. An error when the file cannot be opened.
    static Platform::Result<std::shared_ptr<MP4Tags>> withMP4File(const std::filesystem::path& path, int openFlags);
    // For reading and writing.
    static Platform::Result<std::shared_ptr<MP4Tags>> withMP4File(const std::filesystem::path& path) { return withMP4File(path, O_RDWR); }
    ~MP4Tags() override;

    const std::filesystem::path& path() const { return path_; }

    std::optional<std::string> title() const override { return textAtom(MP4TagCodes::title); }
    std::optional<std::string> artist() const override { return textAtom(MP4TagCodes::artist); }
    std::optional<std::string> album() const override { return textAtom(MP4TagCodes::album); }
    std::optional<std::string> lyrics() const override { return textAtom(MP4TagCodes::lyrics); }
    std::optional<std::string> comment() const override { return textAtom(MP4TagCodes::comment); }
    std::optional<std::string> releaseDate() const override { return textAtom(MP4TagCodes::releaseDate); }
    // The "covr" item when it is a picture.
    std::optional<SongTagImage> coverArt() const override;

    // Each setter writes the file at once (as text of type 1; the cover as PNG
    // of type 14). Use setItems to write several in one go.
    Platform::Status setTitle(std::string_view text) { return setText(MP4TagCodes::title, text); }
    Platform::Status setArtist(std::string_view text) { return setText(MP4TagCodes::artist, text); }
    Platform::Status setAlbum(std::string_view text) { return setText(MP4TagCodes::album, text); }
    Platform::Status setLyrics(std::string_view text) { return setText(MP4TagCodes::lyrics, text); }
    Platform::Status setComment(std::string_view text) { return setText(MP4TagCodes::comment, text); }
    Platform::Status setReleaseDate(std::string_view text) { return setText(MP4TagCodes::releaseDate, text); }
    Platform::Status setCoverArt(const SongTagImage& image);

    // The item's value; none when the file has no such item, its first 'data'
    // atom is damaged, or its type is none of those above.
    std::optional<MP4TagValue> readAtom(MP4AtomType code) const;
    // The value of the 'uuid' user-data atom with this identifier under 'udta'.
    std::optional<MP4TagValue> readUUIDAtom(const std::array<std::uint8_t, 16>& identifier) const;

    // Writes one item: replaces the first item of the code where it stands, or
    // adds it, creating 'udta', 'meta' (with its 'hdlr') and 'ilst' as needed.
    Platform::Status setData(std::span<const std::uint8_t> bytes, MP4AtomType code, std::uint32_t dataType);
    // Writes a 'uuid' user-data atom under 'udta', replacing the one with the
    // same identifier.
    Platform::Status setUserData(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 16>& identifier,
                                 std::uint32_t dataType);
    // Writes the items in one rewrite of the file, in order.
    Platform::Status setItems(std::span<const MP4TagItem> items);

    // A value from a data atom's bytes and type indicator: text (NULs trimmed
    // from both ends), a picture, raw bytes, or none for other types.
    static std::optional<MP4TagValue> valueForData(std::span<const std::uint8_t> bytes, std::uint32_t typeIndicator);
    // An item atom of the code (or a 'uuid' atom with the identifier) holding
    // one 'data' atom with the value.
    static std::shared_ptr<MP4MemoryAtom> createDataAtom(MP4AtomType code, std::span<const std::uint8_t> bytes, std::uint32_t dataType);
    static std::shared_ptr<MP4MemoryAtom> createUUIDAtom(const std::array<std::uint8_t, 16>& identifier,
                                                         std::span<const std::uint8_t> bytes, std::uint32_t dataType);

    // The rewrite, apart from the file: puts the items into a parsed 'moov'.
    // Answers the change of its length.
    static Platform::Result<std::int64_t> addItems(MP4MemoryAtom& moov, std::span<const MP4TagItem> items);
    // Adds `delta` to every chunk offset of every track that is at least
    // `from` (the end of the old 'moov': the media data that moved). An
    // error when a table is damaged or a 32-bit offset would overflow.
    static Platform::Status fixStco(MP4MemoryAtom& moov, std::int64_t delta, std::uint64_t from);

private:
    MP4Tags(std::filesystem::path path, std::shared_ptr<internal::TagFile> file, int openFlags);

    std::optional<std::string> textAtom(MP4AtomType code) const;
    Platform::Status setText(MP4AtomType code, std::string_view text);
    Platform::Result<std::shared_ptr<MP4FileAtom>> itemList() const;
    // Rewrites the file with `edit` applied to its 'moov'.
    Platform::Status rewrite(const std::function<Platform::Result<std::int64_t>(MP4MemoryAtom& moov)>& edit);

    std::filesystem::path path_;
    std::shared_ptr<internal::TagFile> file_;
    int openFlags_;
};

}  // namespace TeskAudio
