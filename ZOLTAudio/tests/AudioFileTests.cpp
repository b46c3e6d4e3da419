/*
 * Checks that AudioFile gives the right length and samples for many formats, for reads at and past
 * the end, and for files that are malformed, cut short or damaged. A test writes a tone with the
 * library's writer or has ffmpeg encode one, opens it, reads it from start to end as the
 * reference, then seeks and expects the same samples again. Lengths and packet positions come from
 * ffprobe, soxi and ffmpeg, which must be installed. The damage tests also capture stderr before
 * opening the file, because the frame ranges in the reader's warnings decide which differences are
 * allowed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "AudioTestSupport.h"
#include "ZOLTAudio/AudioError.h"
#include "ZOLTAudio/AudioFile.h"

using namespace ZOLTAudio;
using namespace ZOLTAudioTests;

namespace {

// How a test file is made: written by our writer, or by the ffmpeg tool from a
// WAV that our writer made (for codecs the writer does not produce).
struct FormatCase {
    // Also becomes the test's name in GoogleTest, so it must be unique and made of letters and
    // digits only.
    const char* name;
    // For files made by ffmpeg the extension also selects the container. For our writer the type
    // in `settings` decides, as with the m4r row, which is written as m4a.
    const char* extension;
    // For rows with a codec this describes the intermediate WAV. The sample rate is filled in
    // later from `sampleRate`.
    AudioFileSettings settings;
    // Pasted unquoted after `-c:a`, so it may carry further options, as in "libmp3lame -write_xing
    // 0".
    const char* ffmpegCodec;  // non-null: convert the written WAV with ffmpeg
    bool coverArt;            // with a picture stream beside the audio (ffmpeg only)
    // Turns on the comparison with the written samples. Such a row must also set exactLength,
    // because that comparison runs over the number of frames written.
    bool lossless;
    bool soxCounts;       // soxi reads this format
    bool editListLength;  // the container's edit list trims the end padding
    bool exactLength;     // the file holds exactly the frames written
    double sampleRate;
    std::uint32_t channels;
    // How far a read after a seek may be from the sequential decode. AAC's noise
    // substitution draws from a generator that runs through the whole file, so
    // its noise bands differ after a seek; our writer does not use it.
    float seekTolerance = 0.0f;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it, failures would show the struct as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

AudioFileSettings settings(AudioFileType type, std::uint32_t bits = 16, bool floatingPoint = false) {
    AudioFileSettings s;
    s.fileType = type;
    s.bitDepth = bits;
    s.floatingPoint = floatingPoint;
    return s;
}

// The values are positional. In the "alac" row the five flags read: no cover art, lossless, not
// counted by soxi, edit list used, exact length. A field added in the middle of the struct shifts
// every row, and a last value left out means a seek tolerance of 0.
const FormatCase formatCases[] = {
    {"wav16", "wav", settings(AudioFileType::wav), nullptr, false, true, true, false, true, 44100, 2},
    {"wav24mono48k", "wav", settings(AudioFileType::wav, 24), nullptr, false, true, true, false, true, 48000, 1},
    {"wavFloat", "wav", settings(AudioFileType::wav, 32, true), nullptr, false, true, true, false, true, 44100, 2},
    {"aiff16", "aiff", settings(AudioFileType::aiff), nullptr, false, true, true, false, true, 44100, 2},
    {"aiff24", "aif", settings(AudioFileType::aiff, 24), nullptr, false, true, true, false, true, 44100, 2},
    {"cafFloat", "caf", settings(AudioFileType::caf, 32, true), nullptr, false, true, true, false, true, 44100, 2},
    {"caf24mono", "caf", settings(AudioFileType::caf, 24), nullptr, false, true, true, false, true, 48000, 1},
    {"flac16", "flac", settings(AudioFileType::flac), nullptr, false, true, true, false, true, 44100, 2},
    {"flac24", "flac", settings(AudioFileType::flac, 24), nullptr, false, true, true, false, true, 96000, 2},
    {"alac", "m4a", settings(AudioFileType::wav), "alac", false, true, false, true, true, 44100, 2},
    {"alacWithCoverArt", "m4a", settings(AudioFileType::wav), "alac", true, true, false, true, true, 44100, 2},
    {"aac", "m4a", settings(AudioFileType::m4a), nullptr, false, false, false, true, true, 44100, 2},
    {"aacMono22k", "m4r", settings(AudioFileType::m4a), nullptr, false, false, false, true, true, 22050, 1},
    {"aacWithNoiseSubstitution", "m4a", settings(AudioFileType::wav), "aac", false, false, false, true, false, 44100, 2, 0.25f},
    {"mp3", "mp3", settings(AudioFileType::wav), "libmp3lame", false, false, false, false, false, 44100, 2},
    // No LAME tag: no stated delay or padding, every frame's samples count.
    {"mp3WithoutLameTag", "mp3", settings(AudioFileType::wav), "libmp3lame -write_xing 0", false, false, false, false, false, 44100, 2},
    // Fragments: the sample table at the start holds no packets.
    {"aacFragmented", "m4a", settings(AudioFileType::wav), "aac -movflags frag_keyframe+empty_moov", false, false, false, true, false, 44100, 2, 0.25f},
    {"mp3Mono", "mp3", settings(AudioFileType::wav), "libmp3lame", false, false, false, false, false, 32000, 1},
    {"mp3WithCoverArt", "mp3", settings(AudioFileType::wav), "libmp3lame", true, false, false, false, false, 44100, 2},
};

// Frames of a sequential decode as ffprobe counts them, cut to the edit list.
std::int64_t ffprobeFrames(const fs::path& path, bool editListLength) {
    // ffprobe prints one sample count per decoded frame, each on its own line; the sum is the
    // length before any trimming by the container.
    std::istringstream frames(commandOutput("ffprobe -v error -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 '" +
                                            path.string() + "'"));
    std::int64_t total = 0;
    for (std::string line; std::getline(frames, line);) {
        if (!line.empty()) total += std::stoll(line);
    }
    if (editListLength) {
        const std::string duration = commandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 '" +
                                                   path.string() + "'");
        // ffprobe may print "N/A" for a duration it does not know, on which stoll would throw; the
        // plain sum then stands.
        if (!duration.empty() && std::isdigit(static_cast<unsigned char>(duration[0]))) {
            // The duration is taken as a number of frames, which holds when the stream's time base
            // is one over the sample rate. The smaller value wins, so a duration longer than the
            // decoded audio adds nothing.
            total = std::min<std::int64_t>(total, std::stoll(duration));
        }
    }
    return total;
}

class AudioFileFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    TemporaryFolder folder;
    // The samples as handed to the writer, set by makeFile and compared later with what the
    // lossless formats give back.
    Channels written;

    // Writes the tone straight to the final file when the row names no codec; otherwise it goes
    // through a WAV that ffmpeg encodes. Either way `written` holds the source samples afterwards.
    fs::path makeFile(std::int64_t frames) {
        const FormatCase& c = GetParam();
        // A copy, because the test parameter is const and the rate has to be put in.
        auto s = c.settings;
        s.sampleRate = c.sampleRate;
        written = tone(c.sampleRate, c.channels, frames);
        const fs::path path = folder / (std::string("tone.") + c.extension);
        if (!c.ffmpegCodec) {
            writeFile(path, written, s);
            return path;
        }
        const fs::path wav = folder / "source.wav";
        writeFile(wav, written, s);
        std::string picture;
        if (c.coverArt) {
            const fs::path cover = folder / "cover.jpg";
            // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value and cannot
            // be used in a function that returns a path. Here ffmpeg draws a single red picture of
            // 16 by 16 pixels.
            EXPECT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i color=red:s=16x16:d=0.04 -frames:v 1 '" + cover.string() + "'"));
            // The explicit maps take the audio from the first input and the picture from the
            // second. The disposition marks the picture as cover art, which the reader has to pass
            // over to find the audio.
            picture = " -i '" + cover.string() + "' -map 0:a -map 1:v -c:v copy -disposition:v attached_pic";
        }
        EXPECT_TRUE(runCommand("ffmpeg -v error -y -i '" + wav.string() + "'" + picture + " -c:a " + c.ffmpegCodec + " '" +
                               path.string() + "'"));
        return path;
    }
};

TEST_P(AudioFileFormats, LengthMatchesOtherToolsAndSeekReadsMatchSequentialDecode) {
    const FormatCase& c = GetParam();
    // At 44100 Hz this is 57330 + 17 = 57347 frames, which is 56 * 1024 + 3. The last AAC packet
    // is therefore only partly used, and a reader that does not trim it reports a wrong length.
    const std::int64_t frames = std::int64_t(c.sampleRate * 1.3) + 17;
    const fs::path path = makeFile(frames);
    auto opened = AudioFile::forReading(path);
    ASSERT_TRUE(opened) << opened.error().debugDescription();
    AudioFile& file = **opened;
    EXPECT_EQ(file.processingFormat().sampleRate(), c.sampleRate);
    EXPECT_EQ(file.processingFormat().channelCount(), c.channels);

    EXPECT_EQ(file.length(), ffprobeFrames(path, c.editListLength));
    if (c.soxCounts) {
        EXPECT_EQ(file.length(), std::stoll(commandOutput("soxi -s '" + path.string() + "'")));
    }
    if (c.exactLength) {
        EXPECT_EQ(file.length(), frames) << "the encoder's delay and padding are trimmed";
    }

    // The file was just opened, so this reads from frame 0. The result is the reference for all
    // the seeks below.
    const Channels sequential = readToEnd(file);
    ASSERT_EQ(std::int64_t(sequential[0].size()), file.length());
    if (c.lossless) {
        // Round trip through the file: within half a step of the integer format.
        const double step = c.settings.floatingPoint ? 0.0 : std::ldexp(1.0, -int(c.settings.bitDepth) + 1);
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            for (std::int64_t i = 0; i < frames; i += 97) {
                ASSERT_NEAR(sequential[ch][i], written[ch][i], step / 2 + 1e-9) << "channel " << ch << " frame " << i;
            }
        }
    }

    // Zero, the value in most rows, demands identical samples.
    const float tolerance = c.seekTolerance;
    // The fixed seed gives the same positions on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The edges: the start, one frame in, a read that ends exactly at the end of the file, and one
    // that finds a single frame left.
    std::vector<std::int64_t> positions = {0, 1, file.length() / 2, file.length() - 1000, file.length() - 1};
    for (int i = 0; i < 40; ++i) positions.push_back(std::int64_t(random() % std::uint64_t(file.length())));
    auto block = AudioPCMBuffer::create(file.processingFormat(), 1000);
    // The positions jump forward and back in no order, so what the decoder keeps from one read
    // must not leak into the next.
    for (std::int64_t position : positions) {
        file.setFramePosition(position);
        auto status = file.readIntoBuffer(*block);
        ASSERT_TRUE(status) << status.error().debugDescription();
        // In a file of 57347 frames a read at 57346 gives 1 frame, and one at 56347 still gives
        // the full 1000.
        const std::int64_t expected = std::min<std::int64_t>(1000, file.length() - position);
        ASSERT_EQ(block->frameLength(), std::uint32_t(expected)) << "at " << position;
        EXPECT_EQ(file.framePosition(), position + expected);
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            for (std::int64_t k = 0; k < expected; ++k) {
                ASSERT_NEAR(block->channelData(ch)[k], sequential[ch][position + k], tolerance)
                    << "channel " << ch << ", frame " << position + k << " read from " << position;
            }
        }
    }
}

// The prefix is left empty, so the names come out as the test's name followed by the row's name,
// such as "/wav16".
INSTANTIATE_TEST_SUITE_P(, AudioFileFormats, ::testing::ValuesIn(formatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

class AudioFileReading : public ::testing::Test {
protected:
    TemporaryFolder folder;

    // Writes a stereo tone at 44100 Hz and opens it. The type has to be passed along with a
    // matching name, since the extension does not choose it here. Returns null when the file does
    // not open, so callers assert the pointer before using it.
    std::shared_ptr<AudioFile> openTone(const std::string& name, std::int64_t frames, AudioFileType type = AudioFileType::wav) {
        AudioFileSettings s;
        s.fileType = type;
        writeFile(folder / name, tone(44100, 2, frames), s);
        auto opened = AudioFile::forReading(folder / name);
        EXPECT_TRUE(opened) << opened.error().debugDescription();
        return opened ? *opened : nullptr;
    }
};

TEST_F(AudioFileReading, ReadsAtAndPastTheEndAreShortOrEmpty) {
    auto file = openTone("tone.flac", 10000, AudioFileType::flac);
    ASSERT_TRUE(file);
    auto block = AudioPCMBuffer::create(file->processingFormat(), 1000);
    struct Case {
        std::int64_t position;
        std::uint32_t frames;
    } cases[] = {{9500, 500}, {10000, 0}, {10001, 0}, {std::int64_t(1) << 40, 0}};
    for (const auto& c : cases) {
        file->setFramePosition(c.position);
        ASSERT_TRUE(file->readIntoBuffer(*block));
        EXPECT_EQ(block->frameLength(), c.frames) << "at " << c.position;
    }
    // A request shorter than the buffer reads only that much.
    file->setFramePosition(0);
    ASSERT_TRUE(file->readIntoBuffer(*block, 10));
    EXPECT_EQ(block->frameLength(), 10u);
    EXPECT_EQ(file->framePosition(), 10);
}

TEST_F(AudioFileReading, EmptyAudioHasLengthZero) {
    // A WAV with a header and no samples is valid and opens; its first read already finds the end.
    auto file = openTone("empty.wav", 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->length(), 0);
    auto block = AudioPCMBuffer::create(file->processingFormat(), 100);
    ASSERT_TRUE(file->readIntoBuffer(*block));
    EXPECT_EQ(block->frameLength(), 0u);
}

TEST_F(AudioFileReading, BufferOfAnotherFormatIsRefused) {
    auto file = openTone("tone.wav", 1000);
    ASSERT_TRUE(file);
    // Same rate but one channel, while the file has two.
    auto mono = AudioPCMBuffer::create(*AudioFormat::standardFormat(44100, 1), 100);
    auto status = file->readIntoBuffer(*mono);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::invalidArgument));
    EXPECT_EQ(mono->frameLength(), 0u);
}

TEST_F(AudioFileReading, FileCutShortAfterOpeningReportsTheErrorAndKeepsWhatWasRead) {
    auto file = openTone("tone.flac", 200000, AudioFileType::flac);
    ASSERT_TRUE(file);
    // Read in full before the cut, to have the samples to compare with.
    const Channels whole = readToEnd(*file);
    // The file stays open across the cut, so `file` goes on reporting the length it found at
    // opening while two thirds of the bytes are gone.
    fs::resize_file(folder / "tone.flac", fs::file_size(folder / "tone.flac") / 3);

    file->setFramePosition(0);
    auto block = AudioPCMBuffer::create(file->processingFormat(), 8192);
    std::int64_t delivered = 0;
    // A default Status counts as success, which lets the loop begin.
    Platform::Status status;
    while (status) {
        status = file->readIntoBuffer(*block);
        // The frames are checked even when the read failed, since the failing read can still
        // deliver those it decoded before the cut.
        for (std::uint32_t k = 0; k < block->frameLength(); ++k) {
            ASSERT_EQ(block->channelData(1)[k], whole[1][delivered + k]) << "frame " << delivered + k;
        }
        delivered += block->frameLength();
        // Success without frames is how the end of a file looks. Leaving here with a good status
        // makes the assertion below fail, as the missing part must not pass for the end.
        if (status && block->frameLength() == 0) break;
    }
    ASSERT_FALSE(status) << "the missing part is reported, not read as silence or as the end";
    EXPECT_EQ(status.error().code, std::int64_t(AudioErrorCode::readFailed));
    EXPECT_GT(delivered, 0);
    EXPECT_LT(delivered, file->length());
    // The position counts the frames of the failing read too, so a caller knows where the good
    // audio stops.
    EXPECT_EQ(file->framePosition(), delivered);
}

// Files that are not audio, or whose header lies.
class AudioFileBadInput : public ::testing::Test {
protected:
    TemporaryFolder folder;

    // The stream is a temporary and closes at the end of its statement, so all the bytes are in
    // the file before the path is returned and opened.
    fs::path writeBytes(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }

    // Built byte by byte, lowest first, so the result does not depend on the machine's byte order:
    // 16 becomes 10 00 00 00 in hex. The braces keep the zero bytes in the string.
    static std::string le32(std::uint32_t v) {
        return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    }
    static std::string le16(std::uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }

    // A 16-bit PCM WAV header with the given fields, followed by `dataBytes` bytes of ramp.
    static std::string wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t claimedDataSize, std::size_t dataBytes) {
        // The RIFF size counts everything after its first 8 bytes: 36 bytes of header plus the
        // data. The sum is unsigned and wraps, so a claim of 0xfffffff0 gives 20.
        std::string s = "RIFF" + le32(36 + claimedDataSize) + "WAVE";
        // A 16-byte fmt chunk: tag 1 for PCM, then channels, rate, bytes per second, bytes per
        // frame and bits per sample. Stereo at 44100 Hz gives 176400 bytes per second and 4 per
        // frame.
        s += "fmt " + le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16);
        s += "data" + le32(claimedDataSize);
        // The ramp wraps at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
        for (std::size_t i = 0; i < dataBytes; ++i) s += char(i * 7);
        return s;
    }
};

TEST_F(AudioFileBadInput, NonAudioFilesGiveErrors) {
    std::mt19937 random(3);
    std::string garbage(20000, '\0');
    for (auto& b : garbage) b = char(random());
    // The last entry is cut to 20 bytes, right after the size of the fmt chunk and before any of
    // its fields.
    const std::pair<std::string, std::string> cases[] = {
        {"zero.wav", ""},
        {"garbage.wav", garbage},
        {"garbage.mp3", garbage},
        {"garbage.m4a", "\0\0\0\x20" "ftypM4A " + garbage},
        {"text.flac", "This is not audio at all, only a few words of text.\n"},
        {"header-only.wav", wav(44100, 2, 0, 0).substr(0, 20)},
    };
    for (const auto& [name, bytes] : cases) {
        // For noise either outcome is accepted. If it opens, the length must be small and the
        // reading must come to an end; if not, the error must carry the library's own domain.
        auto opened = AudioFile::forReading(writeBytes(name, bytes));
        if (opened) {
            // A decoder may find a frame or two by chance in noise; nothing more.
            EXPECT_LT((*opened)->length(), 20000) << name;
            readToEnd(**opened);
        } else {
            EXPECT_EQ(opened.error().domain, ZOLTAudioErrorDomain) << name;
        }
    }
    // This file is still there from the loop above, while missing.wav was never written. For these
    // three names refusal is the only right answer.
    EXPECT_FALSE(AudioFile::forReading(folder / "zero.wav")) << "a zero-length file";
    EXPECT_FALSE(AudioFile::forReading(folder / "missing.wav"));
    EXPECT_FALSE(AudioFile::forReading(folder / "text.flac"));
}

TEST_F(AudioFileBadInput, AbsurdHeadersGiveErrorsOrShortFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        // False means that opening must fail. True means it must succeed, with a length that fits
        // the bytes present.
        bool mayOpen;
    } cases[] = {
        {"rate-1Hz.wav", wav(1, 2, 4000, 4000), false},
        {"rate-7999Hz.wav", wav(7999, 1, 4000, 4000), false},
        {"rate-1GHz.wav", wav(1000000000, 1, 4000, 4000), false},
        {"channels-0.wav", wav(44100, 0, 4000, 4000), false},
        {"channels-1000.wav", wav(44100, 1000, 4000, 4000), false},
        {"claims-4GB.wav", wav(44100, 2, 0xfffffff0u, 4000), true},
        {"truncated-data.wav", wav(44100, 2, 400000, 999), true},
    };
    for (const auto& c : cases) {
        auto opened = AudioFile::forReading(writeBytes(c.name, c.bytes));
        if (!c.mayOpen) {
            EXPECT_FALSE(opened) << c.name;
            continue;
        }
        ASSERT_TRUE(opened) << c.name << ": " << opened.error().debugDescription();
        // 4000 bytes of 16-bit stereo are 4000 / 4 = 1000 frames, which is the bound. The 999
        // bytes of the other file hold at most 249 whole frames, far from the 100000 its header
        // claims.
        EXPECT_LE((*opened)->length(), 1000) << c.name << ": the length comes from the data, not the header";
        EXPECT_EQ(std::int64_t(readToEnd(**opened)[0].size()), (*opened)->length()) << c.name;
    }
    // The rates at the limits are accepted.
    EXPECT_TRUE(AudioFile::forReading(writeBytes("8k.wav", wav(8000, 1, 400, 400))));
    EXPECT_TRUE(AudioFile::forReading(writeBytes("384k.wav", wav(384000, 1, 400, 400))));
}

TEST_F(AudioFileBadInput, TruncatedCompressedFilesReadUpToTheCut) {
    TemporaryFolder& f = folder;
    AudioFileSettings s;
    s.fileType = AudioFileType::wav;
    writeFile(f / "source.wav", tone(44100, 2, 100000), s);
    ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + (f / "source.wav").string() + "' '" + (f / "tone.mp3").string() + "'"));
    s.fileType = AudioFileType::flac;
    writeFile(f / "tone.flac", tone(44100, 2, 100000), s);
    s.fileType = AudioFileType::m4a;
    writeFile(f / "tone.m4a", tone(44100, 2, 100000), s);
    for (const char* name : {"tone.mp3", "tone.flac", "tone.m4a"}) {
        const fs::path path = f / name;
        // The cut comes before opening here, so the reader has only the shortened file to work out
        // a length from.
        fs::resize_file(path, fs::file_size(path) / 2 + 3);
        auto opened = AudioFile::forReading(path);
        if (!opened) continue;  // a container whose index is gone may refuse to open
        EXPECT_LT((*opened)->length(), 100000) << name;
        auto block = AudioPCMBuffer::create((*opened)->processingFormat(), 5000);
        // The start, the middle and ten frames before the reported end, where the cut is nearest.
        // Whether these reads succeed is left open; they only have to return.
        for (std::int64_t position : {std::int64_t(0), (*opened)->length() / 2, (*opened)->length() - 10}) {
            (*opened)->setFramePosition(position);
            (void)(*opened)->readIntoBuffer(*block);
        }
    }
}


// Files damaged after they were written: bytes zeroed or replaced in a file the test
// encodes, as a bad disk sector or a broken download leaves them.
class AudioFileDamage : public ::testing::Test {
protected:
    TemporaryFolder folder;

    struct Packet {
        // `position` and `size` are bytes in the file. `firstFrame` and `frames` are ffprobe's pts
        // and duration, which count frames when the time base is one over the sample rate. The MP3
        // case uses only `position`.
        std::int64_t position, size, firstFrame, frames;
    };

    // The audio packets as ffprobe lists them, with their frames in the output.
    static std::vector<Packet> packetsOf(const fs::path& path) {
        // ffprobe writes the fields in its own order, whatever order they are asked for in: pts,
        // duration, size, pos. The parsing below follows that order.
        std::istringstream lines(commandOutput("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size,pts,duration "
                                               "-of csv=p=0:nk=1 '" + path.string() + "'"));
        std::vector<Packet> out;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string pts, duration, size, pos;
            std::getline(fields, pts, ',');
            std::getline(fields, duration, ',');
            std::getline(fields, size, ',');
            std::getline(fields, pos, ',');
            // A packet without a known byte position cannot be overwritten, so it is left out; an
            // index into the result then counts only the packets that are kept.
            if (pos.empty() || pos == "N/A") continue;
            out.push_back({std::stoll(pos), std::stoll(size), std::stoll(pts), std::stoll(duration)});
        }
        return out;
    }

    static void overwrite(const fs::path& path, std::int64_t at, const std::string& bytes) {
        // Opening for reading and writing keeps the contents. With `out` alone the file would be
        // emptied, and nothing but the damage would be left.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        file.write(bytes.data(), std::streamsize(bytes.size()));
    }

    // Reads the whole file in blocks; every read must succeed.
    static Channels readAll(AudioFile& file) {
        // The rewind makes the result independent of earlier reads.
        file.setFramePosition(0);
        return readToEnd(file);
    }

    // Frame ranges named by the reader's warnings: "frames A to B".
    static std::vector<std::pair<std::int64_t, std::int64_t>> namedRanges(const std::string& log) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        const std::regex range("frames ([0-9]+) to ([0-9]+)");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), range); it != std::sregex_iterator(); ++it) {
            out.emplace_back(std::stoll((*it)[1]), std::stoll((*it)[2]));
        }
        return out;
    }
};

TEST_F(AudioFileDamage, AnUndecodablePacketOfALosslessFileReadsAsSilenceOfItsLength) {
    struct Case {
        const char* name;
        const char* ffmpegCodec;  // null: our writer's FLAC
        bool atStart;             // the packet's first bytes, else bytes in its middle
    } cases[] = {{"tone.flac", nullptr, false}, {"tone.m4a", "alac", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        AudioFileSettings s;
        // Our writer makes the FLAC directly at `path`; for ALAC it makes a WAV that ffmpeg then
        // encodes.
        s.fileType = c.ffmpegCodec ? AudioFileType::wav : AudioFileType::flac;
        const fs::path source = c.ffmpegCodec ? folder / "source.wav" : path;
        writeFile(source, tone(44100, 2, 220500), s);
        if (c.ffmpegCodec) {
            ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + source.string() + "' -c:a " + c.ffmpegCodec + " '" +
                                   path.string() + "'"));
        }
        Channels intact;
        {
            // The inner scope releases this reader before the file is overwritten, so the damaged
            // file is read by a fresh one.
            auto opened = AudioFile::forReading(path);
            ASSERT_TRUE(opened);
            intact = readAll(**opened);
        }
        // Listed while the file is still intact, since ffprobe might not report a damaged packet
        // the same way.
        const auto packets = packetsOf(path);
        ASSERT_GT(packets.size(), 10u);
        // A packet from the middle has intact audio on both sides, so the test sees whether
        // reading recovers after it.
        const Packet damaged = packets[packets.size() / 2];
        // Four zero bytes, and the file's size stays the same. A FLAC frame ends in a checksum, so
        // a change in its middle is noticed; the ALAC packet is hit at its very start.
        overwrite(path, damaged.position + (c.atStart ? 0 : damaged.size / 2), std::string(4, '\0'));

        testing::internal::CaptureStderr();
        auto opened = AudioFile::forReading(path);
        ASSERT_TRUE(opened) << opened.error().debugDescription();
        EXPECT_EQ((*opened)->length(), std::int64_t(intact[0].size())) << "the length does not change";
        const Channels read = readAll(**opened);
        // Reading the packet again, after a seek, gives the same and warns no more.
        (*opened)->setFramePosition(damaged.firstFrame - 10);
        auto block = AudioPCMBuffer::create((*opened)->processingFormat(), 100);
        EXPECT_TRUE((*opened)->readIntoBuffer(*block));
        // The log covers the opening, the full read and the read after the seek. Exactly one range
        // is expected below, so a second warning for the same packet would fail the test.
        const std::string log = testing::internal::GetCapturedStderr();

        ASSERT_EQ(read[0].size(), intact[0].size()) << "the reads go on after the damage";
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < intact[ch].size(); ++i) {
                const bool inside = std::int64_t(i) >= damaged.firstFrame && std::int64_t(i) < damaged.firstFrame + damaged.frames;
                // Exact on both sides: pure zeros inside the packet, and outside it the very
                // samples of the intact file, up to the frame next to the damage.
                ASSERT_EQ(read[ch][i], inside ? 0.0f : intact[ch][i]) << "channel " << ch << ", frame " << i;
            }
        }
        for (std::uint32_t k = 0; k < 100; ++k) {
            EXPECT_EQ(block->channelData(0)[k], read[0][damaged.firstFrame - 10 + k]);
        }
        const auto ranges = namedRanges(log);
        ASSERT_EQ(ranges.size(), 1u) << log;
        EXPECT_EQ(ranges[0].first, damaged.firstFrame);
        // The warning names the last silent frame, hence the minus one: a packet of 4096 frames
        // from 106496 ends at 110591.
        EXPECT_EQ(ranges[0].second, damaged.firstFrame + damaged.frames - 1);
    }
}

TEST_F(AudioFileDamage, DamagedLossyFilesReadTheSameAfterASeekOrSayWhichFramesDiffer) {
    // The generator is local and has a fixed seed, so the same count gives the same bytes at each
    // call.
    auto bytes = [](std::int64_t count, bool zeros) {
        std::string out(std::size_t(count), '\0');
        std::mt19937 random(11);
        if (!zeros) {
            for (char& b : out) b = char(random());
        }
        return out;
    };
    struct Case {
        const char* name;
        const char* ffmpegCodec;  // null: our writer's AAC
        // Runs once the finished file is on disk, and changes it in place.
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"zeros.mp3", "libmp3lame", [&](const fs::path& path) { overwrite(path, 4096, bytes(65536, true)); }},
        // The global gain of the first granule's first channel (side-information bits
        // 41 to 48 after the 4-byte header) at its largest in three frames: they
        // decode to samples thousands of times full scale.
        {"loud.mp3", "libmp3lame",
         [&](const fs::path& path) {
             const auto packets = packetsOf(path);
             for (std::size_t k = 100; k < 103; ++k) {
                 std::ifstream in(path, std::ios::binary);
                 // Bit 41 after the 32 header bits is bit 73 of the packet, the second bit of byte
                 // 9. The eight bits of the gain thus fill the low seven bits of byte 9 and the
                 // top bit of byte 10.
                 in.seekg(packets[k].position + 9);
                 char gain[2];
                 in.read(gain, 2);
                 // OR sets only the gain's own bits, 0x7f here and 0x80 in the next byte, and
                 // leaves the neighbouring fields as they were.
                 gain[0] = char(gain[0] | 0x7f);
                 gain[1] = char(gain[1] | 0x80);
                 overwrite(path, packets[k].position + 9, std::string(gain, 2));
             }
         }},
        {"start.m4a", nullptr, [&](const fs::path& path) { overwrite(path, 64, bytes(4032, false)); }},
        {"middle.m4a", nullptr, [&](const fs::path& path) { overwrite(path, 40000, bytes(4096, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        AudioFileSettings s;
        s.fileType = c.ffmpegCodec ? AudioFileType::wav : AudioFileType::m4a;
        const fs::path source = c.ffmpegCodec ? folder / "source.wav" : path;
        writeFile(source, tone(44100, 2, 441000), s);
        if (c.ffmpegCodec) {
            ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + source.string() + "' -c:a " + c.ffmpegCodec + " '" +
                                   path.string() + "'"));
        }
        c.damage(path);

        // Capturing starts before the file is opened, so that warnings given while opening are in
        // the log as well.
        testing::internal::CaptureStderr();
        auto opened = AudioFile::forReading(path);
        ASSERT_TRUE(opened) << opened.error().debugDescription();
        AudioFile& file = **opened;
        const Channels sequential = readAll(file);
        ASSERT_EQ(std::int64_t(sequential[0].size()), file.length());
        for (const auto& channel : sequential) {
            // Full scale is 1.0, so 8 leaves room for the overshoot of lossy coding while the
            // boosted frames of loud.mp3 would be far above it.
            for (float v : channel) ASSERT_LE(std::abs(v), 8.0f) << "samples far beyond full scale are damage, not audio";
        }

        // Reads after seeks all over the first two seconds, where the damage is.
        std::vector<std::pair<std::int64_t, std::int64_t>> differing;
        auto block = AudioPCMBuffer::create(file.processingFormat(), 1000);
        // The step of 613 is shorter than the block of 1000, so neighbouring reads overlap and
        // many frames are decoded from two different starting points. That makes 144 seeks.
        for (std::int64_t position = 0; position < 88200; position += 613) {
            file.setFramePosition(position);
            ASSERT_TRUE(file.readIntoBuffer(*block));
            for (std::uint32_t k = 0; k < block->frameLength(); ++k) {
                const std::int64_t frame = position + k;
                // Exact comparison: after a seek the decoder must arrive at the same state as in
                // the sequential read, or the frame needs a warning.
                if (block->channelData(0)[k] != sequential[0][frame] || block->channelData(1)[k] != sequential[1][frame]) {
                    // The start of the read is kept with the frame, because the same frame may
                    // come out right from one position and wrong from another.
                    differing.emplace_back(position, frame);
                }
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        const auto ranges = namedRanges(log);
        for (const auto& [position, frame] : differing) {
            // The rule works one way only: a frame that differs must be named, but a named frame
            // may well be equal.
            const bool named = std::any_of(ranges.begin(), ranges.end(),
                                           [&](const auto& r) { return frame >= r.first && frame <= r.second; });
            ASSERT_TRUE(named) << "frame " << frame << " read from " << position
                               << " differs from the sequential read and no warning names it:\n" << log;
        }
    }
}

// AAC that FFmpeg's encoder made from a Vorbis source: the Vorbis blocks' irregular
// timing gives pairs of packets durations of 1472 and 576 frames in the sample table,
// while each decodes to 1024. The file reads as the ffmpeg tool decodes it; a packet
// damaged among them is still named.
TEST_F(AudioFileDamage, AACWithIrregularPacketDurationsReadsAsFFmpegDecodesIt) {
    const fs::path vorbis = folder / "source.ogg";
    // Clicks in a tone make the Vorbis encoder switch between long and short blocks.
    ASSERT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i \"aevalsrc='if(lt(mod(t,0.5),0.01),random(0)*2-1,0.3*sin(2*PI*440*t))|"
                           "if(lt(mod(t,0.37),0.01),random(1)*2-1,0.3*sin(2*PI*660*t))':s=44100:d=6\" -c:a libvorbis '" +
                           vorbis.string() + "'"));
    const fs::path intact = folder / "intact.m4a";
    ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + vorbis.string() + "' -c:a aac -aac_pns 0 '" + intact.string() + "'"));
    const auto packets = packetsOf(intact);
    std::vector<std::size_t> irregular;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        // A pair of 1472 and 576 adds up to 2048, two packets of 1024, so the sample table is
        // right again after each pair and wrong only in between.
        if (packets[k].frames == 1472) irregular.push_back(k);
    }
    // These two assertions guard the test itself: if an encoder stopped producing such packets, or
    // produced them too early, the checks below would pass without testing anything.
    ASSERT_GT(irregular.size(), 4u) << "the encoder no longer writes irregular durations";
    ASSERT_GT(irregular.front(), 4u) << "the first packets, decoded at open, must be regular for the fault to show";

    // The ffmpeg tool's decode, interleaved.
    const std::string raw = commandOutput("ffmpeg -v error -i '" + intact.string() + "' -f f32le -c:a pcm_f32le -");
    // Two floats per frame, left then right. The bytes are copied because a string's buffer need
    // not be aligned for floats.
    std::vector<float> reference(raw.size() / sizeof(float));
    std::memcpy(reference.data(), raw.data(), reference.size() * sizeof(float));

    struct Case {
        const char* name;
        bool damaged;  // random bytes over the payload of one 1472-frame packet
    } cases[] = {{"intact.m4a", false}, {"damaged.m4a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        if (c.damaged) {
            fs::copy_file(intact, path, fs::copy_options::overwrite_existing);
            // One of the long packets, from the middle of their list, so that the frames it
            // decodes to lie off the place its duration suggests.
            const Packet& hit = packets[irregular[irregular.size() / 2]];
            std::mt19937 random(5);
            std::string bytes(std::size_t(hit.size), '\0');
            for (char& b : bytes) b = char(random());
            // The replacement is as long as the packet, so the packets behind it stay at the
            // offsets the container gives.
            overwrite(path, hit.position, bytes);
        }
        testing::internal::CaptureStderr();
        auto opened = AudioFile::forReading(path);
        ASSERT_TRUE(opened) << opened.error().debugDescription();
        AudioFile& file = **opened;
        const Channels sequential = readAll(file);
        // After seeks all over the file.
        std::vector<std::int64_t> seekDiffers;
        auto block = AudioPCMBuffer::create(file.processingFormat(), 1500);
        // Stops while a whole block still fits, so these reads are not cut short by the end of the
        // file.
        for (std::int64_t position = 0; position + 1500 < file.length(); position += 7919) {
            file.setFramePosition(position);
            ASSERT_TRUE(file.readIntoBuffer(*block));
            for (std::uint32_t k = 0; k < block->frameLength(); ++k) {
                for (std::uint32_t ch = 0; ch < 2; ++ch) {
                    // A frame that differs in both channels is listed twice, which does not matter
                    // as each entry is only checked for a warning.
                    if (block->channelData(ch)[k] != sequential[ch][std::size_t(position + k)]) seekDiffers.push_back(position + k);
                }
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        const auto ranges = namedRanges(log);
        auto named = [&](std::int64_t frame) {
            return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return frame >= r.first && frame <= r.second; });
        };

        // The tool keeps the last packet's padding that the edit list trims.
        ASSERT_EQ(sequential[0].size(), std::size_t(file.length()));
        // Makes sure the indexing below stays inside the reference, which has two floats per
        // frame.
        ASSERT_LE(std::size_t(file.length()) * 2, reference.size());
        // Six seconds are 264600 frames; the length may fall short of that by less than one
        // packet.
        EXPECT_GT(file.length(), 6 * 44100 - 1024);
        std::int64_t differing = 0, firstDiffering = -1;
        for (std::size_t i = 0; i < sequential[0].size(); ++i) {
            for (std::uint32_t ch = 0; ch < 2; ++ch) {
                // Frames named by a warning are left out, so in the damaged file everything else
                // must still equal ffmpeg's decode of the intact one.
                if (sequential[ch][i] != reference[2 * i + ch] && !named(std::int64_t(i))) {
                    if (firstDiffering < 0) firstDiffering = std::int64_t(i);
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at frame " << firstDiffering << ":\n" << log;
        for (const std::int64_t frame : seekDiffers) ASSERT_TRUE(named(frame)) << "frame " << frame << " differs after a seek:\n" << log;
        if (c.damaged) {
            // Each packet decodes to 1024 frames; the first one's are the encoder's delay.
            const std::int64_t first = std::int64_t(irregular[irregular.size() / 2]) * 1024 - 1024;
            EXPECT_TRUE(named(first) && named(first + 1023)) << log;
        } else {
            // Irregular durations alone are no damage, so the intact file must not cause a single
            // warning.
            EXPECT_TRUE(ranges.empty()) << log;
        }
    }
}

TEST_F(AudioFileDamage, DamagedAACWithoutAContainerReadsTheSameAfterASeekOrSaysWhichFramesDiffer) {
    // Random bytes over stretches of an AAC stream without a container, as a broken
    // download leaves it. Some packets no longer decode, and some decode without an
    // error into another decoder state; what a decoder keeps of them depends on what
    // it decoded before. A read after a seek must give the frames a read from the
    // start gives, or a warning must name them. (Without noise substitution, whose
    // noise depends on all that was decoded before.)
    const fs::path source = folder / "source.wav";
    AudioFileSettings wav;
    wav.fileType = AudioFileType::wav;
    writeFile(source, tone(44100, 2, 441000), wav);
    const fs::path intact = folder / "intact.aac";
    ASSERT_TRUE(runCommand("ffmpeg -v error -y -i '" + source.string() + "' -c:a aac -aac_pns 0 -b:a 128k '" +
                           intact.string() + "'"));
    const auto size = std::int64_t(fs::file_size(intact));
    // Counted over all seeds, for the check at the end.
    int reads = 0, failedReads = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const fs::path path = folder / "damaged.aac";
        // Each seed begins with a fresh copy, so damage does not pile up from one round to the
        // next.
        fs::copy_file(intact, path, fs::copy_options::overwrite_existing);
        std::mt19937 random{seed};
        std::string bytes(64, '\0');
        for (char& b : bytes) b = char(random());
        // The offset lies between 4096 and size - 4097, which keeps both ends of the file intact.
        // With a size of 160000 the 64 bytes begin somewhere from 4096 to 155903.
        overwrite(path, 4096 + std::int64_t(random() % std::uint32_t(size - 8192)), bytes);

        testing::internal::CaptureStderr();
        auto opened = AudioFile::forReading(path);
        ASSERT_TRUE(opened) << opened.error().debugDescription();
        AudioFile& file = **opened;
        const Channels sequential = readAll(file);
        ASSERT_EQ(std::int64_t(sequential[0].size()), file.length());
        auto block = AudioPCMBuffer::create(file.processingFormat(), 1000);
        std::vector<std::int64_t> differing;
        // A step of 997 with blocks of 1000 lets neighbouring reads share three frames, so between
        // them the reads cover the whole file.
        for (std::int64_t position = 0; position < file.length(); position += 997) {
            file.setFramePosition(position);
            ++reads;
            // A read that fails says so; only silent differences are faults here.
            if (!file.readIntoBuffer(*block)) {
                ++failedReads;
                continue;
            }
            // The last blocks are shorter; frameLength keeps the index within the sequential
            // samples.
            for (std::uint32_t k = 0; k < block->frameLength(); ++k) {
                const auto frame = std::size_t(position + k);
                if (block->channelData(0)[k] != sequential[0][frame] || block->channelData(1)[k] != sequential[1][frame]) {
                    differing.push_back(position + k);
                }
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        const auto ranges = namedRanges(log);
        for (const std::int64_t frame : differing) {
            const bool named = std::any_of(ranges.begin(), ranges.end(),
                                           [&](const auto& r) { return frame >= r.first && frame <= r.second; });
            ASSERT_TRUE(named) << "frame " << frame << " differs after a seek and no warning names it:\n" << log;
        }
    }
    // Most damage leaves every read working.
    EXPECT_LT(failedReads, reads / 4);
}

}  // namespace
