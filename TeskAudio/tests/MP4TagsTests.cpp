/*
 * Checks MP4Tags from two sides. Copies of real files are tagged and then read back by mutagen and
 * ffprobe, while ffmpeg's checksums, taken before and after, show that the audio was not
 * disturbed. Small files put together from atom(), dataAtom() and titleItem() carry one chosen
 * kind of damage each, to show when a value is absent and when a write must be refused. Tests that
 * write work on files in a TemporaryFolder, so the shared fixtures stay as they are.
 */
#include <gtest/gtest.h>

#include "SongTagsTestSupport.h"
#include "TeskAudio/SongTags/MP4/MP4Tags.h"
#include "TeskAudio/SongTags/internal/TagFile.h"

namespace TeskAudioTests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TeskAudio::MP4DataType;
using TeskAudio::MP4FileAtom;
using TeskAudio::MP4TagItem;
using TeskAudio::MP4Tags;
using TeskAudio::MP4TagValue;
using TeskAudio::SongTagImage;
using TeskAudio::SongTagsErrorCode;
namespace Codes = TeskAudio::MP4TagCodes;
namespace Types = TeskAudio::MP4AtomTypes;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes png() { return fileBytes(fs::path(TESK_TEST_DATA_DIR) / "cover.png"); }

// Every decoded audio packet's checksum (and any complaint of the decoder), of
// every file in one run of ffmpeg.
std::string decodedAudio(const std::vector<fs::path>& paths) {
    // Errors are merged into the output, so a decoder complaint changes the string and fails a
    // comparison just as a changed checksum does.
    std::string command = "(ffmpeg -nostdin -v error";
    for (const auto& path : paths) command += " -i " + quoted(path);
    // Maps the audio streams of each input explicitly; without this ffmpeg would choose a single
    // audio stream for the whole run.
    for (std::size_t i = 0; i < paths.size(); ++i) command += " -map " + std::to_string(i) + ":a";
    return commandOutput(command + " -f framecrc - 2>&1)");
}
std::string decodedAudio(const fs::path& path) { return decodedAudio(std::vector<fs::path>{path}); }

std::string ffprobeTitle(const fs::path& path) {
    // The nw and nk options drop the section wrapper and the key, leaving the bare title and a
    // newline.
    return commandOutput("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + quoted(path));
}

// Type 1 marks the value as text, the same indicator that valueForData() turns into a string.
MP4TagItem textItem(TeskAudio::MP4AtomType code, std::string_view text) { return {code, 1, bytes(text)}; }

// About two seconds: six files checked by ffmpeg, mutagen and ffprobe, each a
// process of its own, twice.
TEST(MP4Tags, WrittenTagsReadBackAndTheAudioStaysIntact) {
    const fs::path& fixtures = ToolFixtures::folder();
    TemporaryFolder folder;
    auto cover = SongTagImage::fromData(png());
    ASSERT_TRUE(cover);
    // Where 'moov' lies before 'mdat' every chunk offset must move with the
    // media data; after it, none may.
    std::vector<fs::path> paths;
    for (const char* name : {"tone.m4a", "faststart.m4a", "faststart-co64.m4a", "faststart-no-udta.m4a", "two-tracks.m4a",
                             "atomicparsley.m4a"}) {
        paths.push_back(folder / name);
        fs::copy_file(fixtures / name, paths.back(), fs::copy_options::overwrite_existing);
    }
    const std::string audio = decodedAudio(paths);
    // framecrc lines start with the stream index. Six files with one audio stream each would end
    // at index 5, so index 6 proves that a second track was decoded too, and that later
    // comparisons are not between two empty or failed runs.
    ASSERT_NE(audio.find("\n6,"), std::string::npos) << audio;

    const std::string longTitle = "A rather long title for the song";
    const std::vector<MP4TagItem> items = {textItem(Codes::title, longTitle), textItem(Codes::artist, "Ärtist"),
                                           textItem(Codes::album, "Album"), textItem(Codes::releaseDate, "2024")};
    std::vector<std::uintmax_t> sizes;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        auto tags = MP4Tags::withMP4File(path);
        ASSERT_TRUE(tags) << tags.error().debugDescription();
        ASSERT_TRUE((*tags)->setItems(items));
        ASSERT_TRUE((*tags)->setCoverArt(*cover));
        EXPECT_EQ((*tags)->title(), longTitle);
        EXPECT_EQ((*tags)->artist(), "Ärtist");
        ASSERT_TRUE((*tags)->coverArt());
        EXPECT_EQ((*tags)->coverArt()->width(), 16);
        // Taken after both writes, as the base for the check that a shorter title shrinks the
        // file.
        sizes.push_back(fs::file_size(path));
    }
    const auto written = mutagenValues(paths);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(written.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].filename().string());
        EXPECT_EQ(written[i].title, longTitle);
        EXPECT_EQ(written[i].artist, "Ärtist");
        EXPECT_EQ(written[i].album, "Album");
        EXPECT_EQ(written[i].releaseDate, "2024");
        // Opens the file afresh, so the picture compared with mutagen's comes from the disk and
        // not from the object that wrote it.
        EXPECT_EQ(written[i].coverArt, hex((*MP4Tags::withMP4File(paths[i]))->coverArt()->data()));
    }
    // Catches chunk offsets that were not moved along with the media data: ffmpeg would then
    // decode other bytes and give other checksums.
    EXPECT_EQ(decodedAudio(paths), audio);
    EXPECT_EQ(ffprobeTitle(paths[1]), longTitle + "\n");

    // A shorter value shrinks the file by the difference.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE((*MP4Tags::withMP4File(paths[i]))->setTitle("Short"));
        // The long title has 32 bytes and "Short" has 5, so each file must lose exactly 27 bytes,
        // with no padding left in their place.
        EXPECT_EQ(fs::file_size(paths[i]), sizes[i] - (longTitle.size() - 5));
    }
    for (const auto& values : mutagenValues(paths)) EXPECT_EQ(values.title, "Short");
    // Shrinking moves the media data back in files where it follows 'moov', so the offsets have to
    // be right in this direction as well.
    EXPECT_EQ(decodedAudio(paths), audio);
}

TEST(MP4Tags, AMissingItemListIsBuiltWithItsHandler) {
    TemporaryFolder folder;
    const fs::path path = folder / "song.m4a";
    fs::copy_file(ToolFixtures::folder() / "faststart-no-udta.m4a", path);
    const auto before = fs::file_size(path);
    auto tags = MP4Tags::withMP4File(path);
    ASSERT_TRUE(tags);
    EXPECT_FALSE((*tags)->title());
    ASSERT_TRUE((*tags)->setTitle("Song"));
    // 'udta' 8, 'meta' 12, 'hdlr' 34, 'ilst' 8, the item 8 + its 'data' 16 + 4.
    EXPECT_EQ(fs::file_size(path), before + 90);

    // Walks the written atoms directly, because a title that reads back through MP4Tags would not
    // show whether the handler and the version bytes are there.
    auto file = TeskAudio::internal::TagFile::open(path, O_RDONLY);
    ASSERT_TRUE(file);
    auto shared = std::make_shared<const TeskAudio::internal::TagFile>(std::move(*file));
    auto moov = MP4FileAtom::fileAtomWithType(Types::moov, shared);
    // Two checks in one: the outer value tells whether the lookup failed, the inner one whether
    // the atom was found.
    ASSERT_TRUE(moov && *moov);
    auto udta = (*moov)->childAtomWithType(Types::udta);
    ASSERT_TRUE(udta && *udta);
    auto meta = (*udta)->childAtomWithType(Types::meta);
    ASSERT_TRUE(meta && *meta);
    // The children of 'meta' start after its 8-byte header and 4 bytes of version and flags.
    // childData() still includes those 4 bytes, as the check for four zeros below shows.
    EXPECT_EQ((*meta)->childDataOffset(), 12u);
    auto metaPayload = (*meta)->childData();
    ASSERT_TRUE(metaPayload);
    EXPECT_EQ(Bytes(metaPayload->begin(), metaPayload->begin() + 4), Bytes(4, 0));
    auto hdlr = (*meta)->childAtomWithType(Types::hdlr);
    ASSERT_TRUE(hdlr && *hdlr);
    // The 34-byte 'hdlr' less its 8-byte header. Eight zero bytes come first, then 'mdir' at
    // offset 8 and 'appl' at 12; the last ten bytes stay zero.
    Bytes handler(26, 0);
    std::copy_n("mdirappl", 8, handler.begin() + 8);
    EXPECT_EQ((*hdlr)->childData().value(), handler);
    auto ilst = (*meta)->childAtomWithType(Types::ilst);
    ASSERT_TRUE(ilst && *ilst);
    // The list's own header plus one item: 8 for the item, 16 for its 'data' atom up to the value,
    // and 4 for "Song".
    EXPECT_EQ((*ilst)->length(), 8u + 28u);
}

TEST(MP4Tags, DataAtomValuesFollowTheirType) {
    auto cover = SongTagImage::fromData(png());
    ASSERT_TRUE(cover);
    struct Case {
        const char* name;
        Bytes value;
        std::uint32_t indicator;
        // No value means that the data was refused: a picture that can't be decoded or a type that
        // isn't read. Raw bytes of type 0 are a value and come back unchanged.
        std::optional<MP4TagValue> expected;
    };
    // In 0x01000001 the top byte is the version and the lower three hold the type, so it must be
    // read as type 1, text.
    const std::vector<Case> cases = {
        {"text without its NULs", Bytes{0, 'S', 'o', 'n', 'g', 0, 0}, 1, MP4TagValue(std::string("Song"))},
        {"the version byte is not the type", bytes("x"), 0x01000001, MP4TagValue(std::string("x"))},
        {"a PNG picture", png(), 14, MP4TagValue(*cover)},
        {"a picture that does not decode", bytes("nope"), 13, std::nullopt},
        {"raw bytes", Bytes{1, 2, 3}, 0, MP4TagValue(Bytes{1, 2, 3})},
        {"a number type is not read", Bytes{0, 1}, 21, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MP4Tags::valueForData(c.value, c.indicator), c.expected);
    }
}

TEST(MP4Tags, UserDataIsFoundByItsIdentifier) {
    TemporaryFolder folder;
    const fs::path path = folder / "song.m4a";
    fs::copy_file(ToolFixtures::folder() / "faststart.m4a", path);
    const std::string audio = decodedAudio(path);
    auto tags = MP4Tags::withMP4File(path);
    ASSERT_TRUE(tags);
    std::array<std::uint8_t, 16> first{}, second{};
    first.fill(1), second.fill(2);
    ASSERT_TRUE((*tags)->setUserData(bytes("one"), first, 0));
    ASSERT_TRUE((*tags)->setUserData(bytes("two"), second, 0));
    // Writes under the first identifier again. Reading it must now give "uno", while the value
    // under the second identifier stays "two".
    ASSERT_TRUE((*tags)->setUserData(bytes("uno"), first, 0));
    EXPECT_EQ((*tags)->readUUIDAtom(first), MP4TagValue(bytes("uno")));
    EXPECT_EQ((*tags)->readUUIDAtom(second), MP4TagValue(bytes("two")));
    std::array<std::uint8_t, 16> absent{};
    // An identifier that was not written gives no value, rather than the data of another one.
    EXPECT_FALSE((*tags)->readUUIDAtom(absent));
    EXPECT_EQ(decodedAudio(path), audio);
}

// A file of atoms written by hand: 'ftyp', then 'moov' holding `moovBody`,
// then a small 'mdat'.
Bytes atom(std::string_view type, const Bytes& body) {
    Bytes out;
    // The size field counts its own 4 bytes and the 4 of the type, so a 16-byte body gives 24.
    appendBigEndian(out, body.size() + 8, 4);
    append(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// After the header come type 1 for text, in four bytes, and four zero bytes, then the text without
// a terminator: 16 bytes plus the text.
Bytes dataAtom(std::string_view text) { return atom("data", cat({Bytes{0, 0, 0, 1, 0, 0, 0, 0}, bytes(text)})); }
// The item size is written by hand into a single byte, so the text may have at most 231 bytes (8 +
// 16 + 231 = 255). Byte 3 is the low byte of the item's size and byte 11 that of its 'data' atom;
// the damage cases below rely on these positions.
Bytes titleItem(std::string_view text) { return cat({Bytes{0, 0, 0, std::uint8_t(8 + 16 + text.size()), 0xA9, 'n', 'a', 'm'}, dataAtom(text)}); }
Bytes fileWithMoov(const Bytes& moovBody) {
    return cat({atom("ftyp", bytes("M4A \0\0\0\0")), atom("moov", moovBody), atom("mdat", Bytes(16, 0x55))});
}
Bytes withItems(const Bytes& items) {
    // The four zero bytes are the version and flags of 'meta', which come before its first child.
    return fileWithMoov(atom("udta", atom("meta", cat({Bytes(4, 0), atom("ilst", items)}))));
}

TEST(MP4Tags, DamagedAtomsGiveNoValueAndAreNotRewritten) {
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. This one is the
    // largest signed 64-bit number, so adding it to the atom's offset would overflow a signed sum.
    Bytes hugeSixtyFour = {0, 0, 0, 1};
    append(hugeSixtyFour, "free");
    appendBigEndian(hugeSixtyFour, 0x7FFFFFFFFFFFFFFFull, 8);
    // A 64-bit size makes the header 16 bytes long, so a total of 12 can't even hold the header.
    Bytes smallSixtyFour = {0, 0, 0, 1};
    append(smallSixtyFour, "free");
    appendBigEndian(smallSixtyFour, 12, 8);
    Bytes tooSmallChild = {0, 0, 0, 4};
    append(tooSmallChild, "udta");
    // Claims 0x1000 = 4096 bytes inside a 'moov' that holds only these eight.
    Bytes beyondParent = {0, 0, 0x10, 0};
    append(beyondParent, "udta");
    Bytes itemBeyondList = titleItem("Song");
    // The item now claims 240 bytes, though it and its list hold 28.
    itemBeyondList[3] = 0xF0;
    Bytes dataBeyondItem = titleItem("Song");
    // Only the inner 'data' size is wrong: 127 instead of 20. The item's own size still fits its
    // list.
    dataBeyondItem[11] = 0x7F;
    Bytes topBeyondFile = withItems(titleItem("Song"));
    topBeyondFile[16 + 2] = 0xFF;  // 'moov' follows the 16-byte 'ftyp'
    struct Case {
        const char* name;
        Bytes file;
        // Whether setTitle() must succeed despite the damage. It must where the damage lies in an
        // atom after 'mdat' or inside the title item that is being replaced; the other cases must
        // be refused.
        bool writable;
    };
    const std::vector<Case> cases = {
        {"a child smaller than its header", fileWithMoov(tooSmallChild), false},
        {"a child beyond its parent", fileWithMoov(beyondParent), false},
        {"a 64-bit size beyond the file", cat({fileWithMoov({}), hugeSixtyFour}), true},
        {"a 64-bit size smaller than its header", fileWithMoov(smallSixtyFour), false},
        {"an item beyond its list", withItems(itemBeyondList), false},
        {"a data atom beyond its item", withItems(dataBeyondItem), true},
        {"'moov' beyond the file", topBeyondFile, false},
        {"no 'moov'", cat({atom("ftyp", bytes("M4A \0\0\0\0")), atom("mdat", Bytes(8, 0))}), false},
        {"a 'meta' too short for its version", fileWithMoov(atom("udta", atom("meta", Bytes{0, 0}))), false},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "song.m4a";
        writeBytes(path, c.file);
        auto tags = MP4Tags::withMP4File(path);
        // Opening succeeds even for a damaged file; the damage shows only as absent values and,
        // where it matters, as a failed write.
        ASSERT_TRUE(tags);
        EXPECT_FALSE((*tags)->title());
        EXPECT_FALSE((*tags)->coverArt());
        const auto status = (*tags)->setTitle("New");
        EXPECT_EQ(bool(status), c.writable);
        if (!c.writable) {
            // A refused write must leave each byte as it was, so the refusal has to come before
            // anything is changed on disk.
            EXPECT_EQ(fileBytes(path), c.file);
        } else {
            EXPECT_EQ((*tags)->title(), "New");
        }
    }
    // The intact form of the same file reads.
    writeBytes(folder / "good.m4a", withItems(titleItem("Song")));
    // The control for the cases above: the same helpers without damage give a readable title, so
    // the absent values there come from the damage.
    EXPECT_EQ((*MP4Tags::withMP4File(folder / "good.m4a"))->title(), "Song");
}

TEST(MP4Tags, ReadersOpenedForReadingDoNotWrite) {
    TemporaryFolder folder;
    const fs::path path = folder / "song.m4a";
    writeBytes(path, withItems(titleItem("Song")));
    auto tags = MP4Tags::withMP4File(path, O_RDONLY);
    ASSERT_TRUE(tags);
    const auto status = (*tags)->setTitle("Other");
    ASSERT_FALSE(status);
    // The object opened for reading reports its own error code here, and the title checked next is
    // still the old one.
    EXPECT_EQ(status.error().code, std::int64_t(SongTagsErrorCode::notWritable));
    EXPECT_EQ((*tags)->title(), "Song");
    // A missing file fails at opening, unlike a damaged one, so there is no object to ask for a
    // title.
    EXPECT_FALSE(MP4Tags::withMP4File(folder / "missing.m4a", O_RDONLY));
}

}  // namespace
}  // namespace TeskAudioTests
