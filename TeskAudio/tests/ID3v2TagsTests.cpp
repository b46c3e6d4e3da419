/*
 * Builds ID3v2 tags byte by byte, writes them to files and checks what MP3Tags reads from them.
 * Small builders nest: text(), comment() and picture() make a frame's content, frame() puts a
 * header before it, and tag() wraps the frames in a tag header, padding and a few bytes of audio.
 * The readable cases are also given to mutagen, so that an error made alike in the builders and
 * the reader would show. Other tests cover refused files and a changed title that must not reach
 * the disk.
 */
#include <gtest/gtest.h>

#include "SongTagsTestSupport.h"
#include "TeskAudio/SongTags/MP3Tags.h"
#include "TeskAudio/SongTags/ZOLTID3v2Tag.h"

namespace TeskAudioTests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TeskAudio::MP3Tags;
using TeskAudio::SongTagsErrorCode;
using TeskAudio::SongTagsErrorDomain;
using TeskAudio::ZOLTID3v2Tag;

// A string literal ends at its first NUL on the way to string_view, so text with a NUL inside must
// be passed with its length, as the case of several values does.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Four bytes of seven bits each, highest first, so that no byte has its top bit set: 200 becomes
// 00 00 01 48, since 200 = 1 * 128 + 72. Values of 2^28 and more lose their upper bits.
void appendSynchsafe(Bytes& out, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(std::uint8_t((value >> shift) & 0x7F));
}

// A frame of a 2.3 or 2.4 tag; `sizeField` overrides the size the header states.
Bytes frame(std::string_view id, const Bytes& content, int major = 4, std::uint16_t flags = 0, std::optional<std::uint32_t> sizeField = {}) {
    Bytes out = bytes(id);
    const std::uint32_t size = sizeField.value_or(std::uint32_t(content.size()));
    // The two versions differ in how they write the size: 200 is 00 00 01 48 in 2.4 but 00 00 00
    // C8 in 2.3. Up to 127 both give the same bytes, so short frames cannot tell a reader that
    // mixes them up.
    if (major == 4) {
        appendSynchsafe(out, size);
    } else {
        appendBigEndian(out, size, 4);
    }
    appendBigEndian(out, flags, 2);
    return out + content;
}

Bytes tag(const Bytes& frames, int major = 4, int revision = 0, std::uint8_t flags = 0, std::size_t padding = 16) {
    Bytes out = bytes("ID3");
    out.push_back(std::uint8_t(major));
    out.push_back(std::uint8_t(revision));
    out.push_back(flags);
    // The size counts the frames and the padding but not the tag's own ten-byte header. It is
    // synchsafe in both versions, unlike the size of a frame.
    appendSynchsafe(out, std::uint32_t(frames.size() + padding));
    out = out + frames;
    // Zero bytes after the last frame, where a reader has to see that no further frame follows.
    out.resize(out.size() + padding, 0);
    // A little of an MPEG frame after the tag, as in a real file.
    return out + Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};
}

// The first byte names the encoding: 0 is Latin-1, 1 is UTF-16 with a byte order mark, 2 is UTF-16
// big-endian without one and 3 is UTF-8.
Bytes text(std::uint8_t encoding, const Bytes& body) { return Bytes{encoding} + body; }
Bytes utf8(std::string_view s) { return text(3, bytes(s)); }
// The descriptor ends with a single NUL, which suits Latin-1 and UTF-8 only; the UTF-16 comment
// among the cases is therefore put together by hand.
Bytes comment(std::uint8_t encoding, std::string_view descriptor, std::string_view body) {
    return Bytes{encoding} + bytes("eng") + bytes(descriptor) + Bytes{0} + bytes(body);
}
// The 0 ends the MIME type and the 3 is the picture type for a front cover. The description must
// bring its own terminator, one NUL in Latin-1 and two in UTF-16, or the image would be taken for
// part of it.
Bytes picture(std::uint8_t encoding, const Bytes& description, const Bytes& image) {
    return Bytes{encoding} + bytes("image/jpeg") + Bytes{0, 3} + description + image;
}

Bytes jpeg() { return fileBytes(fs::path(TESK_TEST_DATA_DIR) / "cover.jpg"); }
std::string jpegHex() { return hex(jpeg()); }

// Unsynchronisation: a zero byte after every 0xFF that is followed by a byte
// of 0xE0 or more, or by zero, or ends the data.
Bytes unsynchronised(const Bytes& in) {
    Bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // FF D8 stays as it is, while FF E0 becomes FF 00 E0 and FF 00 becomes FF 00 00. The start
        // of a JPEG file, FF D8 FF E0, thus grows by one byte.
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] >= 0xE0 || in[i + 1] == 0)) out.push_back(0);
    }
    return out;
}

// The expected values stand in the order title, artist, album, lyrics, comment, date and picture,
// the picture as hex text. An empty one means that the reader must find nothing.
struct ReadCase {
    const char* name;
    Bytes file;
    TagValues expected;
};

std::vector<ReadCase> readCases() {
    // Both frames state their size as 00 00 02 01: 513 bytes in 2.3, 257 in 2.4.
    const Bytes title512(512, 'a');
    // With the encoding byte these are 257 bytes. Were the size read by the other version's rule,
    // the reader would step to the wrong place and miss the artist frame that follows, which is
    // why that frame is there.
    const Bytes title256(256, 'b');
    const Bytes pictureContent = unsynchronised(picture(0, Bytes{0}, jpeg()));
    Bytes dataLength;
    // The data length states the size before the zero bytes were put in, whereas the size in the
    // frame header counts these four bytes and the lengthened content.
    appendSynchsafe(dataLength, std::uint32_t(picture(0, Bytes{0}, jpeg()).size()));
    // In 2.3 the whole tag is unsynchronised, frame headers included. The frame sizes therefore
    // hold for the restored bytes, and the zeros have to be taken out before the frames are
    // walked.
    Bytes exampleUnsynchronised = frame("TIT2", utf8("Unsynced"), 3) + frame("APIC", picture(0, Bytes{0}, jpeg()), 3);
    // In the flags of a 2.4 frame 0x0002 means unsynchronised, 0x0001 a data length and 0x0008
    // compressed; in a tag header 0x80 means unsynchronised and 0x40 an extended header. Both
    // extended headers state a size of 6 but differ in length: 2.3 leaves out the four size bytes,
    // which makes ten, while 2.4 counts them, which makes six. The pair 3D D8 B5 DC is the
    // surrogates D83D DCB5, that is U+1F4B5, or F0 9F 92 B5 in UTF-8.
    return {
        {"plain 2.4 text frames", tag(frame("TIT2", utf8("Song\0")) + frame("TPE1", utf8("Artist")) + frame("TALB", utf8("Album"))),
         {"Song", "Artist", "Album", {}, {}, {}, {}}},
        {"2.3 sizes are plain numbers", tag(frame("TIT2", text(0, title512), 3) + frame("TPE1", utf8("After"), 3), 3),
         {std::string(512, 'a'), "After", {}, {}, {}, {}, {}}},
        {"2.4 sizes are synchsafe", tag(frame("TIT2", text(0, title256)) + frame("TPE1", utf8("After"))),
         {std::string(256, 'b'), "After", {}, {}, {}, {}, {}}},
        {"Latin-1 text", tag(frame("TIT2", text(0, Bytes{'C', 'a', 'f', 0xE9}))), {"Café", {}, {}, {}, {}, {}, {}}},
        {"UTF-16 with a little-endian mark", tag(frame("TIT2", text(1, Bytes{0xFF, 0xFE, 'H', 0, 0xE9, 0}))), {"Hé", {}, {}, {}, {}, {}, {}}},
        {"UTF-16 with a big-endian mark", tag(frame("TIT2", text(1, Bytes{0xFE, 0xFF, 0, 'H', 0, 0xE9}))), {"Hé", {}, {}, {}, {}, {}, {}}},
        {"UTF-16 big-endian without a mark", tag(frame("TIT2", text(2, Bytes{0, 'H', 0, 0xE9}))), {"Hé", {}, {}, {}, {}, {}, {}}},
        {"UTF-16 outside the basic plane", tag(frame("TIT2", text(1, Bytes{0xFF, 0xFE, 0x3D, 0xD8, 0xB5, 0xDC}))),
         {"\xF0\x9F\x92\xB5", {}, {}, {}, {}, {}, {}}},
        {"several values of one frame", tag(frame("TPE1", utf8(std::string_view("One\0Two", 7)))), {{}, "One/Two", {}, {}, {}, {}, {}}},
        {"several UTF-16 values, each with its mark",
         tag(frame("TPE1", text(1, Bytes{0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B'}))), {{}, "A/B", {}, {}, {}, {}, {}}},
        {"an identifier inside another frame's data is not a frame",
         tag(frame("COMM", comment(3, "", "see TALB here")) + frame("TALB", utf8("Real Album"))),
         {{}, {}, "Real Album", {}, "see TALB here", {}, {}}},
        {"the comment a person wrote, not a player's numbers",
         tag(frame("COMM", comment(3, "iTunNORM", " 000001")) + frame("COMM", comment(3, "", "Nice"))),
         {{}, {}, {}, {}, "Nice", {}, {}}},
        {"a described comment when there is no other", tag(frame("COMM", comment(0, "Note", "Only"))), {{}, {}, {}, {}, "Only", {}, {}}},
        {"lyrics without language and descriptor", tag(frame("USLT", comment(3, "", "Line one\nLine two"))),
         {{}, {}, {}, "Line one\nLine two", {}, {}, {}}},
        {"UTF-16 comment with a descriptor",
         tag(frame("COMM", Bytes{1} + bytes("eng") + Bytes{0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'c', 0})), {{}, {}, {}, {}, "c", {}, {}}},
        {"recording time first", tag(frame("TDOR", utf8("1970")) + frame("TDRC", utf8("1999-04-01"))), {{}, {}, {}, {}, {}, "1999-04-01", {}}},
        {"2.3 year", tag(frame("TYER", text(0, bytes("1984")), 3), 3), {{}, {}, {}, {}, {}, "1984", {}}},
        {"original release time alone", tag(frame("TDOR", utf8("2001"))), {{}, {}, {}, {}, {}, "2001", {}}},
        {"picture after one NUL in Latin-1", tag(frame("APIC", picture(0, Bytes{0}, jpeg()))), {{}, {}, {}, {}, {}, {}, jpegHex()}},
        {"picture after two NULs in UTF-16", tag(frame("APIC", picture(1, Bytes{0xFF, 0xFE, 0, 0}, jpeg()))), {{}, {}, {}, {}, {}, {}, jpegHex()}},
        {"a UTF-16 description ends on a character boundary",
         tag(frame("APIC", picture(1, Bytes{0xFF, 0xFE, 0x00, 0x01, 0, 0}, jpeg()))), {{}, {}, {}, {}, {}, {}, jpegHex()}},
        {"a picture that does not decode is no cover", tag(frame("APIC", picture(0, Bytes{0}, bytes("not a picture")))), {}},
        {"a picture frame cut short in its MIME type", tag(frame("APIC", Bytes{0} + bytes("image/jpe"))), {}},
        {"a picture frame cut short in its description", tag(frame("APIC", Bytes{1} + bytes("image/png") + Bytes{0, 3, 0xFF, 0xFE, 'x'})), {}},
        {"a frame that reaches past the tag ends the frames",
         tag(frame("TIT2", utf8("Kept")) + frame("TPE1", utf8("Lost"), 4, 0, 0x0FFFFFFF)), {"Kept", {}, {}, {}, {}, {}, {}}},
        {"unsynchronised 2.3 tag", tag(unsynchronised(exampleUnsynchronised), 3, 0, 0x80), {"Unsynced", {}, {}, {}, {}, {}, jpegHex()}},
        {"unsynchronised 2.4 frame with a data length", tag(frame("APIC", dataLength + pictureContent, 4, 0x0003)),
         {{}, {}, {}, {}, {}, {}, jpegHex()}},
        {"2.3 extended header", tag(Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0} + frame("TIT2", utf8("Ext"), 3), 3, 0, 0x40), {"Ext", {}, {}, {}, {}, {}, {}}},
        {"2.4 extended header", tag(Bytes{0, 0, 0, 6, 1, 0} + frame("TIT2", utf8("Ext")), 4, 0, 0x40), {"Ext", {}, {}, {}, {}, {}, {}}},
        {"a compressed frame is not read", tag(frame("TIT2", utf8("x"), 4, 0x0008) + frame("TPE1", utf8("Artist"))), {{}, "Artist", {}, {}, {}, {}, {}}},
        {"an empty text frame", tag(frame("TIT2", Bytes{})), {}},
    };
}

TEST(ID3v2Tags, FramesAreWalkedAndDecodedAsTheirHeadersSay) {
    TemporaryFolder folder;
    std::vector<fs::path> written;
    for (const auto& c : readCases()) {
        SCOPED_TRACE(c.name);
        // Each file is named by its place in the list and kept until the end, so that mutagen can
        // read them all in one call and its results line up with the cases.
        const fs::path path = folder / (std::to_string(written.size()) + ".mp3");
        writeBytes(path, c.file);
        written.push_back(path);
        auto tags = MP3Tags::withMP3File(path);
        ASSERT_TRUE(tags) << tags.error().debugDescription();
        EXPECT_EQ(valuesOf(**tags), c.expected);
    }
    // mutagen, an independent reader, agrees with every case it reads alike.
    const auto cases = readCases();
    const auto mutagen = mutagenValues(written);
    // Stops the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(mutagen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Cases are left out by words in their names, so renaming one can change whether it is
        // compared. The extended header is matched in full because the 2.4 case is to be compared.
        const std::string name = cases[i].name;
        // mutagen trims nothing, searches no further for a picture that does
        // not decode, reads no frame once one reaches past the tag and refuses
        // a 2.3 extended header.
        if (name.find("cut short") != std::string::npos || name.find("does not decode") != std::string::npos ||
            name.find("reaches past") != std::string::npos || name.find("empty text") != std::string::npos ||
            name.find("compressed") != std::string::npos || name.find("plain 2.4") != std::string::npos ||
            name == "2.3 extended header") {
            continue;
        }
        EXPECT_EQ(mutagen[i], cases[i].expected) << name;
    }
}

TEST(ID3v2Tags, TagsThatAreNotVersion23Or24AreRefused) {
    struct Case {
        const char* name;
        Bytes file;
        SongTagsErrorCode code;
    };
    // Four bytes of 7F state 268435455 bytes, the most a synchsafe size can hold, in a file of a
    // few dozen at most.
    Bytes hugeTag = bytes("ID3") + Bytes{4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F} + frame("TIT2", utf8("x"));
    // The codes tell apart a file without a tag at its very first byte (noTag), a version the
    // reader does not take (unsupported) and sizes that contradict the data (malformed). The last
    // case has no padding: its tag holds just six bytes, while the extended header claims
    // 268435455.
    const std::vector<Case> cases = {
        {"2.2", tag(frame("TIT2", utf8("x")), 2), SongTagsErrorCode::unsupported},
        {"2.4.1", tag(frame("TIT2", utf8("x")), 4, 1), SongTagsErrorCode::unsupported},
        {"no tag", Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}, SongTagsErrorCode::noTag},
        {"a tag later in the file", Bytes{0, 0, 0} + tag(frame("TIT2", utf8("x"))), SongTagsErrorCode::noTag},
        {"a file shorter than a header", bytes("ID3"), SongTagsErrorCode::noTag},
        {"a size past the end of the file", hugeTag, SongTagsErrorCode::malformed},
        {"an extended header larger than the tag", tag(Bytes{0x7F, 0x7F, 0x7F, 0x7F, 1, 0}, 4, 0, 0x40, 0), SongTagsErrorCode::malformed},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "song.mp3";
        writeBytes(path, c.file);
        auto tags = MP3Tags::withMP3File(path);
        ASSERT_FALSE(tags);
        EXPECT_EQ(tags.error().domain, SongTagsErrorDomain);
        EXPECT_EQ(tags.error().code, std::int64_t(c.code)) << tags.error().debugDescription();
    }
    // A file that does not exist also gives an error; which one is left open here.
    EXPECT_FALSE(MP3Tags::withMP3File(folder / "missing.mp3"));
}

TEST(ID3v2Tags, SettingAValueChangesTheReaderNotTheFile) {
    TemporaryFolder folder;
    const fs::path path = folder / "song.mp3";
    const Bytes file = tag(frame("TIT2", utf8("Before")) + frame("TPE1", utf8("Artist")));
    writeBytes(path, file);
    auto tags = MP3Tags::withMP3File(path);
    ASSERT_TRUE(tags);
    (*tags)->setTitle("After");
    EXPECT_EQ((*tags)->title(), "After");
    // Only the values that are present are listed, each followed by a comma and a space, the last
    // one too.
    EXPECT_EQ((*tags)->description(), "<MP3Tags: title: After, artist: Artist, >");
    // The bytes on disk are compared first, then a fresh reader is opened: the new title lives in
    // the first reader alone.
    EXPECT_EQ(fileBytes(path), file);
    EXPECT_EQ((*MP3Tags::withMP3File(path))->title(), "Before");
}

}  // namespace
}  // namespace TeskAudioTests
