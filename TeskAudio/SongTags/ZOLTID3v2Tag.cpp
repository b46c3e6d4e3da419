/*
 * Loads an ID3v2 tag into memory, lists its frames and decodes their content on request. Both
 * entry points check the "ID3" mark and the size, then pass header and body to parse, which
 * settles the frame area and has ZOLTID3v2Frame::atOffset read one frame after another. Frames are
 * views into that area and are usable only while the tag lives. Text and picture frames are cut
 * from the copy that content() returns, so damage inside a frame surfaces when it is looked up,
 * not during parsing.
 */
#include "TeskAudio/SongTags/ZOLTID3v2Tag.h"

#include <algorithm>

#include "TeskAudio/SongTags/SongTags.h"
#include "TeskAudio/SongTags/internal/TagFile.h"
#include "TeskAudio/SongTags/internal/TagText.h"

namespace TeskAudio {

namespace {

Platform::Error tagError(SongTagsErrorCode code, const std::string& what) { return songTagsError(code, "The ID3v2 tag " + what); }

// Undoes unsynchronisation: every 0xFF 0x00 pair was a lone 0xFF.
std::vector<std::uint8_t> resynchronised(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    // FF 00 00 becomes FF 00: the zero after an FF is skipped, the next one kept. An FF in last
    // place has no pair and stays.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

// A zero byte fails this test, which is how parse recognises padding.
bool isFrameIdentifier(std::span<const std::uint8_t> id) {
    return std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool isUTF16(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

// The strings of a text frame, each ended by the encoding's terminator (the
// last one may end with the frame).
std::vector<std::span<const std::uint8_t>> terminatedStrings(std::span<const std::uint8_t> bytes, std::uint8_t encoding) {
    std::vector<std::span<const std::uint8_t>> strings;
    // Each round removes at least a terminator, so the loop ends. Latin-1 "A", NUL, "B" gives two
    // strings; "A", NUL gives one. The spans point into the caller's bytes.
    while (!bytes.empty()) {
        const auto length = lengthOfNullTerminatedString(bytes, encoding);
        if (!length) {
            strings.push_back(bytes);
            break;
        }
        strings.push_back(bytes.first(*length));
        bytes = bytes.subspan(*length + (isUTF16(encoding) ? 2 : 1));
    }
    return strings;
}

constexpr std::size_t kHeaderLength = 10;

}  // namespace

std::uint32_t readSynchsafeUInt32(const std::uint8_t* b) {
    // The top bit of each byte is masked off, not checked. 00 00 02 01 gives 2 × 128 + 1 = 257;
    // the largest result is 268,435,455.
    return std::uint32_t(b[0] & 0x7F) << 21 | std::uint32_t(b[1] & 0x7F) << 14 | std::uint32_t(b[2] & 0x7F) << 7 | std::uint32_t(b[3] & 0x7F);
}

std::string decodeID3v2Text(std::span<const std::uint8_t> bytes, std::uint8_t encoding) {
    switch (encoding) {
    case 0: return internal::textFromLatin1(bytes);
    case 1: return internal::textFromUTF16(bytes, false);
    case 2: return internal::textFromUTF16(bytes, true);
    default: break;
    }
    // A byte-order mark in UTF-8 is not part of the text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    return internal::textFromUTF8(bytes);
}

std::optional<std::size_t> lengthOfNullTerminatedString(std::span<const std::uint8_t> bytes, std::uint8_t encoding) {
    if (isUTF16(encoding)) {
        // Stepping by two keeps to character boundaries: in big-endian 01 00 00 41 the two zeros
        // belong to different characters and end nothing. An odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
        }
        return std::nullopt;
    }
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    if (nul == bytes.end()) return std::nullopt;
    return std::size_t(nul - bytes.begin());
}

// ---- the tag ----

Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> ZOLTID3v2Tag::withFileHandle(const internal::TagFile& file) {
    auto fileSize = file.size();
    if (!fileSize) return fileSize.error();
    if (*fileSize < kHeaderLength) return tagError(SongTagsErrorCode::noTag, "is missing: the file is too short.");
    std::uint8_t header[kHeaderLength];
    if (auto status = file.read(0, header); !status) return status.error();
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return tagError(SongTagsErrorCode::noTag, "is missing.");
    const std::uint32_t size = readSynchsafeUInt32(header + 6);
    // Checked before the body is read: in a file of 1000 bytes the size may be at most 990. The
    // subtraction cannot wrap, as the file has at least 10 bytes here.
    if (size > *fileSize - kHeaderLength) return tagError(SongTagsErrorCode::malformed, "is larger than its file.");
    auto body = file.read(kHeaderLength, size);
    if (!body) return body.error();
    return parse(header, std::move(*body));
}

Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> ZOLTID3v2Tag::withData(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderLength || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') {
        return tagError(SongTagsErrorCode::noTag, "is missing.");
    }
    const std::uint32_t size = readSynchsafeUInt32(bytes.data() + 6);
    if (size > bytes.size() - kHeaderLength) return tagError(SongTagsErrorCode::malformed, "is larger than its file.");
    // Copied so that the tag owns its bytes; whatever follows the stated size is left out.
    const auto body = bytes.subspan(kHeaderLength, size);
    return parse(bytes.first(kHeaderLength), std::vector<std::uint8_t>(body.begin(), body.end()));
}

Platform::Result<std::shared_ptr<ZOLTID3v2Tag>> ZOLTID3v2Tag::parse(std::span<const std::uint8_t> header, std::vector<std::uint8_t> body) {
    auto tag = std::shared_ptr<ZOLTID3v2Tag>(new ZOLTID3v2Tag());
    tag->version_ = std::uint16_t(header[3] << 8 | header[4]);
    tag->flags_ = header[5];
    // Taken before resynchronisation, which can shorten the bytes, so that frameDataEndOffset
    // stays a position in the file.
    tag->size_ = std::uint32_t(body.size());
    if (tag->version_ != 0x0300 && tag->version_ != 0x0400) {
        return tagError(SongTagsErrorCode::unsupported, "is of version 2." + std::to_string(header[3]) + "." + std::to_string(header[4]) +
                                                             ", not 2.3.0 or 2.4.0.");
    }
    const bool unsynchronised = tag->flags_ & 0x80;
    // In 2.3 the whole tag was unsynchronised, extended header included; in 2.4
    // each frame says so itself.
    tag->area_ = (unsynchronised && tag->version_ == 0x0300) ? resynchronised(body) : std::move(body);
    // Frames keep views into area_, so it must not change from here on. body may have been moved
    // from and is not used again.
    const std::span<const std::uint8_t> area = tag->area_;

    std::size_t position = 0;
    if (tag->flags_ & 0x40) {
        if (area.size() < 6) return tagError(SongTagsErrorCode::malformed, "has an extended header that is cut short.");
        // 2.3: a plain size without its own 4 bytes; 2.4: a synchsafe size with them.
        const std::uint64_t extended = tag->version_ == 0x0300 ? std::uint64_t(internal::readBigEndian32(area.data())) + 4
                                                               : readSynchsafeUInt32(area.data());
        // extended has 64 bits so that adding 4 to a stated 0xFFFFFFFF cannot wrap. A stated 6
        // skips 10 bytes in 2.3 but 6 in 2.4. The upper bound keeps position within the area, as
        // the loop below requires.
        if (extended < 6 || extended > area.size()) return tagError(SongTagsErrorCode::malformed, "has an extended header larger than the tag.");
        position = std::size_t(extended);
    }
    // position never passes the end, since atOffset refuses a frame that reaches beyond it, so the
    // subtraction cannot wrap. Each round advances by at least the 10 header bytes.
    while (area.size() - position >= kHeaderLength) {
        // Padding (zero bytes) or anything that is not a frame ends the frames.
        if (!isFrameIdentifier(area.subspan(position, 4))) break;
        auto frame = ZOLTID3v2Frame::atOffset(*tag, position);
        // A damaged frame ends the walk but not the parse: the frames before it stay usable, and a
        // tag without frames is still a success.
        if (!frame) break;
        // The stated size counts the stored bytes, before content() undoes anything: a frame at 0
        // with size 5 puts the next header at 15.
        position = frame->dataOffset() + frame->size();
        tag->frames_.push_back(std::move(*frame));
    }
    return tag;
}

const ZOLTID3v2Frame* ZOLTID3v2Tag::frameWithIdentifier(std::string_view identifier) const {
    for (const auto& frame : frames_) {
        // The pointer leads into frames_ and is valid only while the tag lives.
        if (frame.identifier() == identifier) return &frame;
    }
    return nullptr;
}

std::optional<ZOLTID3v2TextFrame> ZOLTID3v2Tag::textFrameWithIdentifier(std::string_view identifier) const {
    std::optional<ZOLTID3v2TextFrame> first;
    // Unreadable frames are skipped. Plain text frames have no descriptor, so the first readable
    // one returns at once; a comment with a descriptor is held back in case a later one has none.
    for (const auto& frame : frames_) {
        if (frame.identifier() != identifier) continue;
        auto text = ZOLTID3v2TextFrame::fromFrame(frame);
        if (!text) continue;
        // Players keep their own numbers in comments with a descriptor (such as
        // "iTunNORM"); the comment a person wrote has none.
        if (text->contentDescriptor().empty()) return std::move(*text);
        if (!first) first = std::move(*text);
    }
    return first;
}

std::optional<ZOLTID3v2PictureFrame> ZOLTID3v2Tag::pictureFrameWithIdentifier(std::string_view identifier) const {
    for (const auto& frame : frames_) {
        if (frame.identifier() != identifier) continue;
        auto picture = ZOLTID3v2PictureFrame::fromFrame(frame);
        // A frame whose picture does not decode is passed over, so a later one can still supply
        // the image.
        if (picture) return std::move(*picture);
    }
    return std::nullopt;
}

// ---- frames ----

Platform::Result<ZOLTID3v2Frame> ZOLTID3v2Frame::atOffset(const ZOLTID3v2Tag& tag, std::size_t offset) {
    const std::span<const std::uint8_t> area = tag.area_;
    // The first comparison keeps the subtraction in the second from wrapping.
    if (offset > area.size() || area.size() - offset < kHeaderLength) return tagError(SongTagsErrorCode::malformed, "has a frame header that is cut short.");
    const std::uint8_t* header = area.data() + offset;
    ZOLTID3v2Frame frame;
    frame.identifier_.assign(reinterpret_cast<const char*>(header), 4);
    // 00 00 01 00 means 256 in 2.3 but 128 in 2.4; the wrong reading would send the walk to a
    // wrong offset.
    frame.size_ = tag.version_ == 0x0400 ? readSynchsafeUInt32(header + 4) : internal::readBigEndian32(header + 4);
    frame.flags_ = std::uint16_t(header[8] << 8 | header[9]);
    frame.offset_ = offset;
    frame.version_ = tag.version_;
    frame.tagUnsynchronised_ = (tag.flags_ & 0x80) != 0;
    if (frame.size_ > area.size() - offset - kHeaderLength) {
        return tagError(SongTagsErrorCode::malformed, "has a frame “" + frame.identifier_ + "” that reaches past the tag.");
    }
    // A view, not a copy. Size 0 is accepted here and gives an empty view, which the text and
    // picture readers refuse.
    frame.data_ = area.subspan(offset + kHeaderLength, frame.size_);
    return frame;
}

Platform::Result<std::vector<std::uint8_t>> ZOLTID3v2Frame::content() const {
    std::span<const std::uint8_t> bytes = data_;
    // The low byte holds the format flags, whose bits are laid out differently in 2.3 and 2.4.
    const std::uint8_t format = std::uint8_t(flags_ & 0xFF);
    if (version_ == 0x0300) {
        if (format & 0xC0) return tagError(SongTagsErrorCode::unsupported, "has a compressed or encrypted frame “" + identifier_ + "”.");
        if (format & 0x20) {
            if (bytes.empty()) return tagError(SongTagsErrorCode::malformed, "has a frame “" + identifier_ + "” without its group.");
            bytes = bytes.subspan(1);
        }
        // Nothing to resynchronise: parse has already done it for the whole 2.3 area.
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    if (format & 0x0C) return tagError(SongTagsErrorCode::unsupported, "has a compressed or encrypted frame “" + identifier_ + "”.");
    // Format flags 0x41 mean one grouping byte and four bytes of data length, so 5 bytes are
    // dropped. The length itself is not read.
    const std::size_t extra = ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
    if (bytes.size() < extra) return tagError(SongTagsErrorCode::malformed, "has a frame “" + identifier_ + "” shorter than its header says.");
    bytes = bytes.subspan(extra);
    if ((format & 0x02) || tagUnsynchronised_) return resynchronised(bytes);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Platform::Result<ZOLTID3v2TextFrame> ZOLTID3v2TextFrame::fromFrame(const ZOLTID3v2Frame& frame) {
    auto content = frame.content();
    if (!content) return content.error();
    if (content->empty()) return tagError(SongTagsErrorCode::malformed, "has an empty frame “" + frame.identifier() + "”.");
    ZOLTID3v2TextFrame text;
    text.identifier_ = frame.identifier();
    text.encoding_ = (*content)[0];
    std::span<const std::uint8_t> rest = std::span<const std::uint8_t>(*content).subspan(1);

    if (frame.identifier() == "COMM" || frame.identifier() == "USLT") {
        if (rest.size() < 3) return tagError(SongTagsErrorCode::malformed, "has a frame “" + frame.identifier() + "” without its language.");
        text.language_ = internal::textFromLatin1(rest.first(3));
        rest = rest.subspan(3);
        // Latin-1 content 00 "eng" 00 "Hi" gives language "eng", an empty descriptor and the text
        // "Hi". Without the terminator, descriptor and text could not be told apart.
        const auto descriptorLength = lengthOfNullTerminatedString(rest, text.encoding_);
        if (!descriptorLength) {
            return tagError(SongTagsErrorCode::malformed, "has a frame “" + frame.identifier() + "” whose descriptor does not end.");
        }
        text.descriptor_ = internal::trimmingNULs(decodeID3v2Text(rest.first(*descriptorLength), text.encoding_));
        rest = rest.subspan(*descriptorLength + (isUTF16(text.encoding_) ? 2 : 1));
        text.text_ = internal::trimmingNULs(decodeID3v2Text(rest, text.encoding_));
        return text;
    }

    std::string joined;
    // Empty strings add no separator: "A", NUL, NUL, "B" becomes "A/B". A frame with nothing after
    // its encoding byte gives an empty text, not an error.
    for (const auto& part : terminatedStrings(rest, text.encoding_)) {
        std::string value = internal::trimmingNULs(decodeID3v2Text(part, text.encoding_));
        if (value.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += value;
    }
    text.text_ = std::move(joined);
    return text;
}

Platform::Result<ZOLTID3v2PictureFrame> ZOLTID3v2PictureFrame::fromFrame(const ZOLTID3v2Frame& frame) {
    auto content = frame.content();
    if (!content) return content.error();
    std::span<const std::uint8_t> rest = *content;
    auto cutShort = [&] { return tagError(SongTagsErrorCode::malformed, "has a picture frame whose fields reach past it."); };
    if (rest.empty()) return cutShort();
    ZOLTID3v2PictureFrame picture;
    picture.encoding_ = rest[0];
    rest = rest.subspan(1);
    // The MIME type is Latin-1 whatever the encoding byte says, hence the fixed 0.
    const auto mimeLength = lengthOfNullTerminatedString(rest, 0);
    if (!mimeLength) return cutShort();
    picture.mimeType_ = internal::textFromLatin1(rest.first(*mimeLength));
    rest = rest.subspan(*mimeLength + 1);
    if (rest.empty()) return cutShort();
    picture.pictureType_ = rest[0];
    rest = rest.subspan(1);
    const auto descriptionLength = lengthOfNullTerminatedString(rest, picture.encoding_);
    if (!descriptionLength) return cutShort();
    picture.description_ = internal::trimmingNULs(decodeID3v2Text(rest.first(*descriptionLength), picture.encoding_));
    // The terminator was found inside rest, so this stays in range; if nothing is left, fromData
    // refuses the empty picture.
    rest = rest.subspan(*descriptionLength + (isUTF16(picture.encoding_) ? 2 : 1));
    auto image = SongTagImage::fromData(rest);
    if (!image) return image.error();
    // image() dereferences image_ unchecked, so a picture frame is returned only once this is set.
    // The type recognised from the bytes may differ from mimeType_, which is what the tag states.
    picture.image_ = std::move(*image);
    return picture;
}

}  // namespace TeskAudio
