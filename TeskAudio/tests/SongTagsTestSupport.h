/*
 * Gives the song tag tests one common form for tags, so that the library's answer and mutagen's
 * can be compared with a single ==. On one side valuesOf copies a SongTags object into TagValues;
 * on the other mutagenValues runs song_tags.py on a list of paths and turns its JSON into the same
 * struct. Covers are compared as hex text. The byte helpers build, write and load files for tests
 * that need exact contents.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TeskAudio/SongTags/SongTags.h"
#include "ZOLTAudio/tests/AudioTestSupport.h"

namespace TeskAudioTests {

namespace fs = std::filesystem;
using ZOLTAudioTests::commandOutput;
using ZOLTAudioTests::runCommand;
using ZOLTAudioTests::TemporaryFolder;

inline std::string songTagsScript() { return std::string("/usr/bin/python3 '") + TESK_TEST_DATA_DIR + "/song_tags.py'"; }
inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The seven values as the application shows them; the cover as its bytes in hex.
struct TagValues {
    // Both valuesOf and mutagenValues fill this struct by position, so the order of the members
    // matters: swapping two of these strings would still compile and mix up the values.
    std::optional<std::string> title, artist, album, lyrics, comment, releaseDate, coverArt;
    // Why the reader (mutagen) read nothing.
    std::optional<std::string> error = {};
    // error takes part too: valuesOf leaves it empty, so a file for which the script reports an
    // error compares unequal.
    friend bool operator==(const TagValues&, const TagValues&) = default;
};

inline void PrintTo(const TagValues& v, std::ostream* os) {
    auto show = [&](const char* name, const std::optional<std::string>& value) {
        *os << name << "=" << (value ? "\"" + *value + "\"" : std::string("none")) << " ";
    };
    show("title", v.title), show("artist", v.artist), show("album", v.album), show("lyrics", v.lyrics);
    show("comment", v.comment), show("releaseDate", v.releaseDate), show("coverArt", v.coverArt), show("error", v.error);
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return out;
}

inline TagValues valuesOf(const TeskAudio::SongTags& tags) {
    TagValues v{tags.title(), tags.artist(), tags.album(), tags.lyrics(), tags.comment(), tags.releaseDate(), std::nullopt};
    if (auto cover = tags.coverArt()) v.coverArt = hex(cover->data());
    return v;
}

// What mutagen reads from each file.
inline std::vector<TagValues> mutagenValues(const std::vector<fs::path>& paths) {
    std::string command = songTagsScript() + " read";
    for (const auto& path : paths) command += " " + quoted(path);
    // With exceptions turned off, bad JSON comes back as a discarded value, which is not an array
    // and so takes the failure branch below.
    const auto json = nlohmann::json::parse(commandOutput(command), nullptr, false);
    std::vector<TagValues> result;
    if (!json.is_array()) {
        ADD_FAILURE() << "mutagen could not read the files: " << command;
        return result;
    }
    auto field = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
        // The contains test has to come first, since reading a missing key through a const json
        // object is not allowed.
        if (!object.contains(key) || object[key].is_null()) return std::nullopt;
        return object[key].get<std::string>();
    };
    for (const auto& item : json) {
        result.push_back({field(item, "title"), field(item, "artist"), field(item, "album"), field(item, "lyrics"), field(item, "comment"),
                          field(item, "releaseDate"), field(item, "coverArt"), field(item, "error")});
    }
    return result;
}

inline std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// Writes the low `bytes` bytes of value, highest first, and drops what lies above them: 4096 in 2
// bytes gives 10 00. bytes must not exceed 8, the width of value.
inline void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// The tool-made fixtures (AtomicParsley, eyeD3, metaflac, mutagen), made when
// the tests are built. Copy a file before changing it.
class ToolFixtures {
public:
    static fs::path folder() { return TESKAUDIO_TAG_FIXTURES; }
};

}  // namespace TeskAudioTests
