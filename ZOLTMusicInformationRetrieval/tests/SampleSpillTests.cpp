#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/FileSizeLimit.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SampleSpill.h"

using namespace ZOLTMIR;

namespace {

// Sets an environment variable for the scope, and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (_old) ::setenv(_name.c_str(), _old->c_str(), 1);
        else ::unsetenv(_name.c_str());
    }

private:
    std::string _name;
    std::optional<std::string> _old;
};

}  // namespace

// A disk that refuses a write midway: what it took moves into memory with the rest,
// and nothing is lost.
TEST(SampleSpill, AWriteTheDiskRefusesMovesEverythingIntoMemory) {
    std::vector<float> values(100000);
    std::iota(values.begin(), values.end(), 0.25f);
    SampleSpill spill;
    ASSERT_TRUE(spill.isOnDisk());
    {
        const TestSupport::ScopedFileSizeLimit full(64 * 1024);
        for (std::size_t at = 0; at < values.size(); at += 4096) {
            const std::size_t piece = std::min<std::size_t>(4096, values.size() - at);
            spill.append(std::span<const float>(values.data() + at, piece));
        }
    }
    EXPECT_FALSE(spill.isOnDisk());
    ASSERT_EQ(spill.size(), values.size());
    std::vector<float> read(values.size());
    ASSERT_TRUE(spill.read(0, read));
    EXPECT_EQ(read, values);
}

// Values appended in pieces of any size read back in ranges of any size, on disk or,
// with no temporary folder to hold the file, in memory.
TEST(SampleSpill, ReadsBackWhatWasAppended) {
    for (const bool disk : {true, false}) {
        SCOPED_TRACE(disk ? "on disk" : "in memory");
        std::optional<ScopedEnvironment> noFolder;
        if (!disk) noFolder.emplace("TMPDIR", "/nonexistent/tesk-no-folder");
        SampleSpill spill;
        EXPECT_EQ(spill.isOnDisk(), disk);
        std::vector<float> values(100000);
        std::iota(values.begin(), values.end(), -5.5f);
        std::size_t at = 0;
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(4095), std::size_t(65536)}) {
            spill.append(std::span<const float>(values.data() + at, piece));
            at += piece;
        }
        spill.append(std::span<const float>(values.data() + at, values.size() - at));
        ASSERT_EQ(spill.size(), values.size());
        for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, 100000}, {4096, 1}, {99999, 1},
                                           {70000, 0}, {123, 65537}}) {
            std::vector<float> read(count, 42.0f);
            ASSERT_TRUE(spill.read(first, read));
            EXPECT_TRUE(std::equal(read.begin(), read.end(), values.begin() + std::ptrdiff_t(first)))
                << first << " + " << count;
        }
    }
}
