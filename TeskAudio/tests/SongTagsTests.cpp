/*
 * Checks the song tag readers in two ways. Fixtures made by other tools are read through
 * AudioFileSongTags::forAudioFile and must match what mutagen reads from them, or are copied under
 * new names to show how the extension chooses a reader. FLAC details are tested on files that
 * flacFile builds in memory, so a case can hold duplicate names, bad UTF-8 or pictures that do not
 * decode. The last test cuts or overwrites such a file at known offsets.
 */
#include <gtest/gtest.h>

#include "SongTagsTestSupport.h"
#include "TeskAudio/SongTags/FLACTags.h"
#include "TeskAudio/SongTags/MP3Tags.h"
#include "TeskAudio/SongTags/MP4/MP4Tags.h"
#include "TeskAudio/SongTags/SongTags.h"

namespace TeskAudioTests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TeskAudio::AudioFileSongTags;
using TeskAudio::FLACTags;
using TeskAudio::MP3Tags;
using TeskAudio::MP4Tags;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void appendLittleEndian32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A FLAC file of metadata alone: STREAMINFO (44100 Hz, 2 channels, 16 bits),
// then a VORBIS_COMMENT block with the entries, then a PICTURE block per picture.
Bytes flacFile(const std::vector<std::string>& comments, const std::vector<Bytes>& pictures = {}) {
    Bytes out = bytes("fLaC");
    // The header is one byte, with the last-block flag in its top bit and the type below, then a
    // 3-byte body length. One block must carry the flag: the comment block when there are no
    // pictures, otherwise the final picture.
    auto block = [&](std::uint8_t type, const Bytes& body, bool last) {
        out.push_back(std::uint8_t((last ? 0x80 : 0) | type));
        appendBigEndian(out, body.size(), 3);
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes info;
    appendBigEndian(info, 4096, 2), appendBigEndian(info, 4096, 2);
    appendBigEndian(info, 0, 3), appendBigEndian(info, 0, 3);
    // Packs four fields into 64 bits: 20 for the rate, 3 for channels minus one, 5 for bits per
    // sample minus one and 36 for the sample count, left at zero. So 2 channels are stored as 1
    // and 16 bits as 15.
    appendBigEndian(info, (std::uint64_t(44100) << 44) | (std::uint64_t(1) << 41) | (std::uint64_t(15) << 36), 8);
    // The MD5 signature, left zero, brings the block to its fixed 34 bytes;
    // DamagedOrForeignFilesGiveNoTags counts on that size in its offsets.
    info.resize(info.size() + 16, 0);
    block(0, info, false);

    Bytes vorbis;
    // Vorbis comment lengths are little-endian, unlike the other numbers in a FLAC file.
    appendLittleEndian32(vorbis, 4);
    append(vorbis, "test");
    appendLittleEndian32(vorbis, std::uint32_t(comments.size()));
    for (const auto& entry : comments) {
        appendLittleEndian32(vorbis, std::uint32_t(entry.size()));
        append(vorbis, entry);
    }
    block(4, vorbis, pictures.empty());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Bytes picture;
        // Picture type 3 is the front cover. After the MIME type come an empty description and
        // zeros for width, height, depth and colour count.
        appendBigEndian(picture, 3, 4);
        appendBigEndian(picture, 9, 4), append(picture, "image/png");
        appendBigEndian(picture, 0, 4);
        for (int k = 0; k < 4; ++k) appendBigEndian(picture, 0, 4);
        appendBigEndian(picture, pictures[i].size(), 4);
        picture.insert(picture.end(), pictures[i].begin(), pictures[i].end());
        block(6, picture, i + 1 == pictures.size());
    }
    return out;
}

Bytes png() { return fileBytes(fs::path(TESK_TEST_DATA_DIR) / "cover.png"); }

TEST(SongTags, ToolMadeFilesReadAsMutagenReadsThem) {
    const fs::path& folder = ToolFixtures::folder();
    const std::vector<fs::path> files = {folder / "atomicparsley.m4a", folder / "mutagen.m4a", folder / "eyed3-v24.mp3",
                                         folder / "eyed3-v23.mp3", folder / "metaflac.flac"};
    const auto expected = mutagenValues(files);
    // Has to stop the test here: mutagenValues returns an empty list on failure, and expected[i]
    // would then read past its end.
    ASSERT_EQ(expected.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        auto tags = AudioFileSongTags::forAudioFile(files[i]);
        ASSERT_TRUE(tags);
        EXPECT_EQ(valuesOf(*tags), expected[i]);
        // Every fixture carries a title and a cover: a reader that answers nothing
        // would agree with a mutagen that failed.
        EXPECT_TRUE(expected[i].title && expected[i].coverArt);
    }
}

TEST(SongTags, TheReaderFollowsTheExtension) {
    const fs::path& folder = ToolFixtures::folder();
    TemporaryFolder copies;
    struct Case {
        const char* name;
        fs::path source;
        bool read;
    };
    const std::vector<Case> cases = {
        {"song.m4a", folder / "mutagen.m4a", true},      {"song.M4A", folder / "mutagen.m4a", true},
        {"song.mp4", folder / "mutagen.m4a", true},      {"song.aac", folder / "mutagen.m4a", false},
        {"song.Mp3", folder / "eyed3-v24.mp3", true},    {"song.flac", folder / "metaflac.flac", true},
        {"song.wav", folder / "metaflac.flac", false},   {"song", folder / "mutagen.m4a", false},
        {"song.mp3", folder / "tone.flac", false},  // no ID3v2 tag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On a file system that ignores case, song.M4A is the song.m4a copied before it, and the
        // copy would throw without overwrite_existing.
        fs::copy_file(c.source, copies / c.name, fs::copy_options::overwrite_existing);
        auto tags = AudioFileSongTags::forAudioFile(copies / c.name);
        EXPECT_EQ(tags != nullptr, c.read);
        if (tags) {
            EXPECT_TRUE(tags->title());
        }
    }
    EXPECT_FALSE(AudioFileSongTags::forAudioFile(copies / "missing.m4a"));
    EXPECT_FALSE(AudioFileSongTags::forAudioFile(copies / "missing.flac"));
}

TEST(FLACTags, CommentsAreNamedWithoutCaseAndPicturesMustDecode) {
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::string> title, artist, album;
        bool cover;
    };
    // The file is written as song.flac in every case, which is where the title "song" comes from.
    // A repeated name keeps its last value, so Artist=First followed by ARTIST=Second gives
    // Second.
    const std::vector<Case> cases = {
        {"plain", flacFile({"TITLE=Title", "ARTIST=Artist", "ALBUM=Album"}, {png()}), "Title", "Artist", "Album", true},
        {"an empty title is the file's name", flacFile({"TITLE=", "ARTIST=A"}), "song", "A", {}, false},
        {"no title is the file's name", flacFile({}), "song", {}, {}, false},
        {"names compared after lower-casing", flacFile({"Artist=First", "ARTIST=Second"}), "song", "Second", {}, false},
        {"entries without a name or without '=' are skipped", flacFile({"=x", "ALBUM", "album=Kept"}), "song", {}, "Kept", false},
        {"the value keeps later '=' signs", flacFile({"title=a=b"}), "a=b", {}, {}, false},
        {"a picture that does not decode is no cover", flacFile({}, {bytes("not a picture")}), "song", {}, {}, false},
        {"a later picture that decodes is the cover", flacFile({}, {bytes("junk"), png()}), "song", {}, {}, true},
        {"invalid UTF-8 is replaced", flacFile({"TITLE=a\xFF"}), "a\xEF\xBF\xBD", {}, {}, false},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(folder / "song.flac", c.file);
        auto tags = FLACTags::withFLACFile(folder / "song.flac");
        ASSERT_TRUE(tags) << tags.error().debugDescription();
        EXPECT_EQ((*tags)->title(), c.title);
        EXPECT_EQ((*tags)->artist(), c.artist);
        EXPECT_EQ((*tags)->album(), c.album);
        EXPECT_EQ((*tags)->coverArt().has_value(), c.cover);
        if (c.cover) {
            EXPECT_EQ((*tags)->coverArt()->data(), png());
        }
        EXPECT_EQ((*tags)->metadata().streamInfoSampleRate, 44100u);
        EXPECT_FALSE((*tags)->comment() || (*tags)->lyrics() || (*tags)->releaseDate());
    }
}

TEST(FLACTags, DamagedOrForeignFilesGiveNoTags) {
    Bytes cut = flacFile({"TITLE=Title"});
    // Removes the text Title from the end: the comment block's header still announces 27 bytes,
    // but 22 are left.
    cut.resize(cut.size() - 5);
    // The offset below adds the marker 4, a block header 4, STREAMINFO 34, the next header 4, the
    // vendor length 4 and the vendor text 4. That makes 54, the low byte of the count. Writing
    // 0x40 there and 0x0F two bytes on turns the count 1 into 0x0F0040, or 983104, in a block that
    // holds one entry.
    Bytes overlong = flacFile({"TITLE=Title"});
    // The comment count claims a million entries.
    overlong[4 + 4 + 34 + 4 + 4 + 4] = 0x40, overlong[4 + 4 + 34 + 4 + 4 + 4 + 2] = 0x0F;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"not FLAC", bytes("RIFF....WAVEfmt ")},
        {"cut short in a block", cut},
        {"a comment count beyond the block", overlong},
        {"the marker alone", bytes("fLaC")},
    };
    TemporaryFolder folder;
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        writeBytes(folder / "song.flac", file);
        EXPECT_FALSE(FLACTags::withFLACFile(folder / "song.flac"));
        // The same bytes go through the in-memory entry point, which must refuse them as the file
        // one does.
        EXPECT_FALSE(FLACTags::withFLACData(file, "song.flac"));
    }
}

}  // namespace
}  // namespace TeskAudioTests
