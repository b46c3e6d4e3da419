#pragma once

// An ID3v2 tag (versions 2.3.0 and 2.4.0) at the start of an MP3 file, read
// whole into memory and taken apart frame by frame: each frame's header gives
// the size that leads to the next, up to the padding or the end of the tag.
// Unsynchronisation (of the tag in 2.3, of frames in 2.4), extended headers,
// grouping bytes and data-length indicators are undone; compressed and
// encrypted frames are not read.
//
// Every size is checked against what holds it: a tag larger than its file, or
// a frame that reaches past the tag, is an error or ends the walk, never a read
// past the bytes.
//
// One thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"
#include "TeskAudio/SongTags/SongTagImage.h"

namespace TeskAudio {

namespace internal {
class TagFile;
}

class ZOLTID3v2Tag;

// Text encodings of ID3v2.
enum class ID3v2Encoding : std::uint8_t {
    latin1 = 0,
    utf16 = 1,    // with a byte-order mark (little-endian without one)
    utf16BE = 2,  // big-endian (a byte-order mark, where present, is honoured)
    utf8 = 3,     // and every higher value
};

// (b0 & 0x7F) << 21 | (b1 & 0x7F) << 14 | (b2 & 0x7F) << 7 | (b3 & 0x7F).
std::uint32_t readSynchsafeUInt32(const std::uint8_t* bytes);

// Text in an ID3v2 encoding as UTF-8.
std::string decodeID3v2Text(std::span<const std::uint8_t> bytes, std::uint8_t encoding);
// The length of a string ended by the encoding's terminator (one NUL byte, or
// two on a two-byte boundary for UTF-16), without it; none when the bytes end
// first.
std::optional<std::size_t> lengthOfNullTerminatedString(std::span<const std::uint8_t> bytes, std::uint8_t encoding);

class ZOLTID3v2Frame {
public:
    // The frame whose header starts at `offset` of the tag's frame area; an error
    // when the header does not fit or its size reaches past the tag.
    static Platform::Result<ZOLTID3v2Frame> atOffset(const ZOLTID3v2Tag& tag, std::size_t offset);

    const std::string& identifier() const { return identifier_; }
    // The size the header states.
    std::uint32_t size() const { return size_; }
    std::uint16_t flags() const { return flags_; }
    // Offset of the header in the frame area, and of the data after it.
    std::size_t offset() const { return offset_; }
    std::size_t dataOffset() const { return offset_ + 10; }
    // The frame's content with unsynchronisation, grouping byte and
    // data-length indicator undone; an error for a compressed or encrypted
    // frame.
    Platform::Result<std::vector<std::uint8_t>> content() const;

private:
    ZOLTID3v2Frame() = default;

    std::string identifier_;
    std::uint32_t size_ = 0;
    std::uint16_t flags_ = 0;
    std::size_t offset_ = 0;
    std::uint16_t version_ = 0;
    bool tagUnsynchronised_ = false;
    std::span<const std::uint8_t> data_;
};

class ZOLTID3v2TextFrame {
public:
    // A text frame ("T..."): encoding, then one or more strings, which are joined
    // with "/". A comment or lyrics frame ("COMM", "USLT"): encoding, language,
    // content descriptor, then the text.
    static Platform::Result<ZOLTID3v2TextFrame> fromFrame(const ZOLTID3v2Frame& frame);

    const std::string& identifier() const { return identifier_; }
    std::uint8_t encoding() const { return encoding_; }
    // The text without NUL characters at either end.
    const std::string& text() const { return text_; }
    // Comment and lyrics frames: their language and content descriptor.
    const std::string& language() const { return language_; }
    const std::string& contentDescriptor() const { return descriptor_; }

private:
    std::string identifier_;
    std::uint8_t encoding_ = 0;
    std::string text_;
    std::string language_;
    std::string descriptor_;
};

class ZOLTID3v2PictureFrame {
public:
    // An "APIC" frame: encoding, MIME type (Latin-1, NUL-ended), picture type,
    // description (ended as its encoding ends strings), then the picture. An
    // error when a field reaches past the frame or the picture does not decode.
    static Platform::Result<ZOLTID3v2PictureFrame> fromFrame(const ZOLTID3v2Frame& frame);

    std::uint8_t encoding() const { return encoding_; }
    const std::string& mimeType() const { return mimeType_; }
    std::uint8_t pictureType() const { return pictureType_; }
    const std::string& description() const { return description_; }
    const SongTagImage& image() const { return *image_; }

private:
    std::uint8_t encoding_ = 0;
    std::string mimeType_;
    std::uint8_t pictureType_ = 0;
    std::string description_;
    std::optional<SongTagImage> image_;
};

class ZOLTID3v2Tag {
public:
    // The tag at the start of the file: "ID3", version 2.3.0 or 2.4.0, a
    // synchsafe size that fits in the file. An error (SongTagsErrorDomain noTag,
    // unsupported or malformed) otherwise.
    static Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> withFileHandle(const internal::TagFile& file);
    // The same from the bytes of a file's start.
    static Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> withData(std::span<const std::uint8_t> bytes);

    // Major version in the high byte, revision in the low byte: 0x0300 or 0x0400.
    std::uint16_t version() const { return version_; }
    std::uint8_t flags() const { return flags_; }
    // The size the header states (the tag without its 10-byte header).
    std::uint32_t size() const { return size_; }
    std::int64_t frameDataStartOffset() const { return 10; }
    std::int64_t frameDataEndOffset() const { return std::int64_t(size_) + 10; }

    // The frames in order, up to the padding, the end of the tag or the first
    // damaged frame.
    const std::vector<ZOLTID3v2Frame>& frames() const { return frames_; }
    // The first frame of the identifier.
    const ZOLTID3v2Frame* frameWithIdentifier(std::string_view identifier) const;
    // The first readable text frame of the identifier; for "COMM" and "USLT" the
    // first with an empty content descriptor, else the first readable one.
    std::optional<ZOLTID3v2TextFrame> textFrameWithIdentifier(std::string_view identifier) const;
    // The first readable picture frame of the identifier.
    std::optional<ZOLTID3v2PictureFrame> pictureFrameWithIdentifier(std::string_view identifier) const;

    // The frame area after undoing the tag's unsynchronisation (2.3).
    std::span<const std::uint8_t> frameArea() const { return area_; }

private:
    friend class ZOLTID3v2Frame;
    ZOLTID3v2Tag() = default;
    static Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> parse(std::span<const std::uint8_t> header, std::vector<std::uint8_t> body);

    std::uint16_t version_ = 0;
    std::uint8_t flags_ = 0;
    std::uint32_t size_ = 0;
    std::vector<std::uint8_t> area_;
    std::vector<ZOLTID3v2Frame> frames_;
};

}  // namespace TeskAudio
