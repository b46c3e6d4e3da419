/*
 * Checks a metadata reader against real audio files that are made on the spot, and against
 * ffprobe's reading of the same files. The fixture gives each test a scratch folder, and its
 * helper has ffmpeg write a short tone there. The reader's fields are then compared with the JSON
 * that ffprobe prints, or with fixed values for files without tags or without audio. The last test
 * needs no files and covers only the two text parsers. The file tests need ffmpeg and ffprobe on
 * the path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "AudioFileMetadata.h"

namespace {

// Collects the command's whole standard output. The exit status is dropped, and a pipe that fails
// to open gives an empty string, which the JSON parser would then reject by throwing.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    return output;
}

class AudioFileMetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("tesk-metadata-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // ffmpeg picks the container from the extension in `name`. The quotes around the path let
    // names with spaces through, such as "My Song.wav".
    std::filesystem::path tagged(const std::string& name, const std::string& tags) {
        auto path = folder_ / name;
        std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.5 " + tags + " '" +
                              path.string() + "'";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a path.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(AudioFileMetadataTest, TagsEqualWhatFFprobeReads) {
    const std::string tags =
        "-metadata title='Blue Train' -metadata artist='Ann, Bob' -metadata album='Songs' "
        "-metadata album_artist='The Band' -metadata track=7/12 -metadata date=2019-05-04";
    for (const char* name : {"tagged.mp3", "tagged.m4a", "tagged.flac"}) {
        auto file = tagged(name, tags);
        auto metadata = readAudioFileMetadata(file);
        ASSERT_TRUE(metadata) << name;
        auto probe = nlohmann::json::parse(run("ffprobe -v error -show_format -show_streams -of json '" + file.string() + "'"));
        auto format = probe["format"];
        nlohmann::json probed = format.value("tags", nlohmann::json::object());
        // Containers differ in where ffprobe lists their tags, so the first stream's tags stand in
        // when the format has none.
        if (probed.empty()) probed = probe["streams"][0].value("tags", nlohmann::json::object());
        auto probedTag = [&](const char* key) {
            for (auto& [k, v] : probed.items()) {
                std::string lower = k;
                // Tag keys may come in upper case, so they are lowered before the comparison. The
                // cast matters because tolower is undefined for negative char values.
                for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (lower == key) return v.get<std::string>();
            }
            return std::string();
        };
        EXPECT_EQ(metadata->title, probedTag("title")) << name;
        EXPECT_EQ(metadata->artist, probedTag("artist")) << name;
        EXPECT_EQ(metadata->album, probedTag("album")) << name;
        EXPECT_EQ(metadata->albumArtist, probedTag("album_artist")) << name;
        // Number and year are checked against literals because the tags hold longer text: "7/12"
        // must give 7 and "2019-05-04" must give 2019.
        EXPECT_EQ(metadata->track, 7u) << name;
        EXPECT_EQ(metadata->recordingYear, 2019u) << name;
        ASSERT_TRUE(metadata->duration) << name;
        // ffprobe writes the duration as a JSON string, hence the stod; one millisecond of
        // difference is allowed.
        EXPECT_NEAR(*metadata->duration, std::stod(format["duration"].get<std::string>()), 1e-3) << name;
    }
}

TEST_F(AudioFileMetadataTest, UntaggedFileTakesItsNameAsTitle) {
    auto file = tagged("My Song.wav", "");
    auto metadata = readAudioFileMetadata(file);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, "My Song");
    EXPECT_FALSE(metadata->artist);
    EXPECT_FALSE(metadata->track);
    EXPECT_FALSE(metadata->recordingYear);
}

TEST_F(AudioFileMetadataTest, UnreadableFileIsAnError) {
    // The extension promises audio but the content is plain text, so success cannot come from the
    // name alone.
    auto path = folder_ / "text.mp3";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("not audio at all", f);
    std::fclose(f);
    EXPECT_FALSE(readAudioFileMetadata(path));
    EXPECT_FALSE(readAudioFileMetadata(folder_ / "missing.mp3"));
}

TEST(AudioFileMetadataParsing, TrackNumbersAndYears) {
    EXPECT_EQ(parseTrackNumber("7"), 7u);
    EXPECT_EQ(parseTrackNumber(" 7/12 "), 7u);
    EXPECT_EQ(parseTrackNumber("-3"), std::nullopt);
    EXPECT_EQ(parseTrackNumber("seven"), std::nullopt);
    EXPECT_EQ(parseTrackNumber("7a"), std::nullopt);
    // Twenty nines exceed the largest 64-bit value, about 1.8e19, and must give none instead of a
    // wrapped number.
    EXPECT_EQ(parseTrackNumber("99999999999999999999"), std::nullopt);
    EXPECT_EQ(parseRecordingYear("2019"), 2019u);
    EXPECT_EQ(parseRecordingYear("2019-05-04T10:00:00Z"), 2019u);
    // A year is exactly four leading digits: two or five are refused, while a date may follow
    // after a dash.
    EXPECT_EQ(parseRecordingYear("19"), std::nullopt);
    EXPECT_EQ(parseRecordingYear("20190"), std::nullopt);
    EXPECT_EQ(parseRecordingYear("May 2019"), std::nullopt);
}

}  // namespace
