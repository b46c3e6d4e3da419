/*
 * Checks the binary form of TeskChordResults: a 13-byte header followed by one variable-length
 * record for each frame. Results are encoded, compared with fixed bytes, read by an independent
 * Python parser and decoded again. The damage cases start from a good encoding and change one
 * aspect at a time, so the expected error can be traced to it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "TeskFoundation/Analysis/TeskChordResults.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TeskChordResults twoFrameExample() {
    TeskChordResults results;
    results.frames = {{44100, {3, 17}, {0.75f, 0.25f}}, {88200, {3, 17}, {0.75f, 0.25f}}};
    return results;
}

Bytes encode(const TeskChordResults& results) {
    // A failed encoding is reported here and yields an empty vector, so the calling test carries
    // on and may report further failures.
    auto bytes = results.encoded();
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().debugDescription());
    return bytes.ok() ? *bytes : Bytes{};
}

}  // namespace

TEST(ChordResultsCache, TwoFrameExampleByteForByte) {
    const Bytes bytes = encode(twoFrameExample());
    const Bytes expectedStart = {0x43, 0x68, 0x52, 0x45, 0x31, 0x30, 0x30, 0x61, 0x01, 0x02, 0x00, 0x00, 0x00,
                                 0x44, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x11,
                                 0x00, 0x00, 0x40, 0x3F, 0x00, 0x00, 0x80, 0x3E};
    // The header takes 4 + 4 + 1 + 4 = 13 bytes. A frame takes 8 for the location, 1 for the
    // number of candidates, then 1 for a label and 4 for a score per candidate: 19 with two
    // candidates, and 13 + 2 * 19 = 51.
    ASSERT_EQ(bytes.size(), 51u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expectedStart.size()), expectedStart);

    auto decoded = TeskChordResults::decode(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    EXPECT_EQ(*decoded, twoFrameExample());
}

TEST(ChordResultsCache, PythonStructReadsTheFile) {
    const auto path = std::filesystem::temp_directory_path() / ("chord-results-" + std::to_string(::getpid()));
    {
        const Bytes bytes = encode(twoFrameExample());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The < in the formats means little-endian without padding; native alignment would move the
    // count and break the offset of 13. The scores 0.75 and 0.25 are exact in binary, so Python
    // can compare them with ==. A failed assert gives a nonzero exit status.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "magic,ver,lab,count=struct.unpack_from('<4s4sBI',d,0)\n"
        "o=13;out=[]\n"
        "while o<len(d):\n"
        "  loc,n=struct.unpack_from('<QB',d,o);o+=9\n"
        "  labels=list(d[o:o+n]);o+=n\n"
        "  scores=struct.unpack_from('<%df'%n,d,o);o+=4*n\n"
        "  out.append((loc,labels,scores))\n"
        "assert (magic,ver,lab,count)==(b'ChRE',b'100a',1,2),(magic,ver,lab,count)\n"
        "assert out==[(44100,[3,17],(0.75,0.25)),(88200,[3,17],(0.75,0.25))],out\n";
    // The quoted PY marker keeps the shell from expanding anything inside the script.
    const std::string command = "/usr/bin/python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(path);
}

TEST(ChordResultsCache, EmptyResultsAndFramesWithoutCandidates) {
    const Bytes empty = encode(TeskChordResults{});
    EXPECT_EQ(empty, (Bytes{0x43, 0x68, 0x52, 0x45, 0x31, 0x30, 0x30, 0x61, 0x01, 0, 0, 0, 0}));
    auto decodedEmpty = TeskChordResults::decode(empty);
    ASSERT_TRUE(decodedEmpty.ok());
    EXPECT_TRUE(decodedEmpty->frames.empty());

    TeskChordResults bare;
    bare.frames = {{7, {}, {}}};
    const Bytes bytes = encode(bare);
    // A frame without candidates still takes its 8-byte location and the count byte.
    EXPECT_EQ(bytes.size(), 13u + 9u);
    auto decoded = TeskChordResults::decode(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bare);
}

TEST(ChordResultsCache, DamagedFilesAreRefused) {
    const Bytes good = encode(twoFrameExample());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* description;  // null: any error
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes bytes = good;
        // Flipping one bit in turn shows that all four magic bytes are compared.
        bytes[i] ^= 0x20;
        cases.push_back({"magic byte", bytes, "Missing chord results header"});
    }
    // A file too short for a header but long enough for a magic is told by its magic.
    for (std::size_t length = 4; length < 13; ++length) {
        Bytes bytes(good.begin(), good.begin() + std::ptrdiff_t(length));
        bytes[1] ^= 0x20;
        cases.push_back({"short, wrong magic", bytes, "Missing chord results header"});
    }
    cases.push_back({"three bytes", Bytes(good.begin(), good.begin() + 3), nullptr});
    cases.push_back({"no bytes", Bytes{}, nullptr});
    {
        Bytes bytes = good;
        bytes[7] = 'b';
        cases.push_back({"version", bytes, nullptr});
        bytes = good;
        bytes[8] = 2;
        cases.push_back({"labeling", bytes, nullptr});
        bytes = good;
        bytes[9] = 3;
        cases.push_back({"count says three, two frames", bytes, "Mismatched results count"});
        bytes = good;
        bytes[9] = 1;
        cases.push_back({"count says one, two frames", bytes, "Mismatched results count"});
        bytes = good;
        // The largest 32-bit count has to end in the same mismatch error as a count that is off by
        // one, so it can't be trusted as a size to reserve.
        bytes[9] = 0xFF;
        bytes[10] = 0xFF;
        bytes[11] = 0xFF;
        bytes[12] = 0xFF;
        cases.push_back({"huge count", bytes, "Mismatched results count"});
    }
    {
        // Frames come in the order of the song, one per location; scores are numbers.
        auto withLocation = [&](std::uint64_t location) {
            // The encoder accepts frames in the wrong order and scores that are not finite, which
            // is how these cases get their bytes; refusing them is left to decode. Locations must
            // rise strictly, so a second frame at 44100 fails just as one at 100 does.
            TeskChordResults results = twoFrameExample();
            results.frames[1].location = location;
            return encode(results);
        };
        cases.push_back({"second frame first", withLocation(100), "Chord result frames out of order"});
        cases.push_back({"two frames at one place", withLocation(44100), "Chord result frames out of order"});
        for (float score : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
            TeskChordResults results = twoFrameExample();
            results.frames[1].scores[1] = score;
            cases.push_back({"score that is no number", encode(results), "A chord result score is not a number"});
        }
    }
    for (std::size_t cut = 1; cut < good.size(); ++cut) {
        if (cut == 13 + 19) continue;  // a whole first frame: decodes, but the count is wrong
        cases.push_back({"cut short", Bytes(good.begin(), good.begin() + cut), nullptr});
    }
    {
        Bytes bytes = good;
        // The extra byte begins another frame that is too short to hold a location and a count.
        bytes.push_back(0);
        cases.push_back({"trailing byte", bytes, nullptr});
    }
    for (const auto& c : cases) {
        auto decoded = TeskChordResults::decode(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name << " (" << c.bytes.size() << " bytes)";
        if (c.description) {
            EXPECT_EQ(decoded.error().localizedDescription, c.description) << c.name;
        }
    }
}

TEST(ChordResultsCache, ValuesTheFormatCannotHoldAreNotWritten) {
    TeskChordResults tooMany;
    // The number of candidates is stored in one byte, so 255 is the most a frame can hold; 256
    // would wrap to 0 and leave its labels to be read as the next frame.
    tooMany.frames = {{0, std::vector<std::uint8_t>(256, 1), std::vector<float>(256, 0.5f)}};
    EXPECT_FALSE(tooMany.encoded().ok());

    TeskChordResults unpaired;
    // One count serves both labels and scores, so lists of different lengths have no valid form.
    unpaired.frames = {{0, {1, 2}, {0.5f}}};
    EXPECT_FALSE(unpaired.encoded().ok());
}
