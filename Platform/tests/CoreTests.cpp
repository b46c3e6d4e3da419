#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Error.h"
#include "Platform/Log.h"
#include "Platform/Memory.h"
#include "Platform/UUID.h"

namespace fs = std::filesystem;
using namespace Platform;

namespace {

Result<int> parsePositive(int n) {
    if (n <= 0) return Error("TestErrorDomain", 1, "not positive");
    return n;
}

}  // namespace

TEST(Result, CarriesValueOrError) {
    auto good = parsePositive(3);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 3);
    auto bad = parsePositive(-1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().domain, "TestErrorDomain");
    EXPECT_EQ(bad.valueOr(7), 7);

    Status fine;
    EXPECT_TRUE(fine);
    Status failed = Error("D", 2, "broken").causedBy(posixError(ENOENT, "open"));
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().underlyingError);
    EXPECT_EQ(failed.error().underlyingError->code, ENOENT);
    EXPECT_NE(failed.error().debugDescription().find("open"), std::string::npos);
}

TEST(UUID, RandomVersionFourAndRoundTrip) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID id;
        auto text = id.uuidString();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_TRUE(std::string("89AB").find(text[19]) != std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second);
        auto parsed = UUID::fromString(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, id);
    }
    EXPECT_TRUE(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("bundle-test-" + UUID().uuidString());
        fs::create_directories(root / "Lib");
        std::ofstream(root / "Lib" / "Localizable.strings.json") << R"({"Guitar": "Gitarre", "n": 3})";
        std::ofstream(root / "Lib" / "data.txt") << "x";
        std::ofstream(root / "secret.txt") << "outside";
        setenv("TESK_RESOURCE_PATH", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TESK_RESOURCE_PATH");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(BundleTest, FindsResourcesAndStrings) {
    Bundle bundle("Lib");
    EXPECT_EQ(bundle.pathForResource("data", "txt"), root / "Lib" / "data.txt");
    EXPECT_FALSE(bundle.pathForResource("missing", "txt"));
    EXPECT_FALSE(bundle.pathForResource("../secret", "txt"));
    EXPECT_EQ(bundle.localizedString("Guitar"), "Gitarre");
    EXPECT_EQ(bundle.localizedString("Standard"), "Standard");  // missing key falls back
    EXPECT_EQ(bundle.localizedString("n"), "n");                // non-string value falls back
    EXPECT_EQ(localizedString("Lib", "Other", "Guitar"), "Guitar");  // missing table
    EXPECT_EQ(localizedString("Nope", "Localizable", "Guitar"), "Guitar");
}

TEST(Bundle, ResourcesOfABuildTreeOrAnInstalledTree) {
    const fs::path root = fs::temp_directory_path() / ("bundle-root-" + UUID().uuidString());
    // A build tree: resources beside the libraries.
    fs::create_directories(root / "build" / "lib" / "resources");
    EXPECT_EQ(resourcesRootForLibraries(root / "build" / "lib"), root / "build" / "lib" / "resources");
    // An installed tree, wherever it was moved: lib/tesk reaches share/tesk/resources.
    fs::create_directories(root / "moved" / "lib" / "tesk");
    EXPECT_EQ(resourcesRootForLibraries(root / "moved" / "lib" / "tesk"),
              root / "moved" / "share" / "tesk" / "resources");
    // A file named resources is no folder of resources.
    fs::create_directories(root / "odd" / "lib" / "tesk");
    std::ofstream(root / "odd" / "lib" / "tesk" / "resources") << "x";
    EXPECT_EQ(resourcesRootForLibraries(root / "odd" / "lib" / "tesk"), root / "odd" / "share" / "tesk" / "resources");
    fs::remove_all(root);
}

TEST(Logger, SwitchedByEnvironment) {
    unsetenv("TESK_TEST_LOG_SWITCH");
    Logger off("com.quorvane.Test", "Switch", "TESK_TEST_LOG_SWITCH");
    EXPECT_FALSE(off.isEnabled());
    setenv("TESK_TEST_LOG_SWITCH", "", 1);
    Logger on("com.quorvane.Test", "Switch", "TESK_TEST_LOG_SWITCH");
    EXPECT_TRUE(on.isEnabled());
    unsetenv("TESK_TEST_LOG_SWITCH");
    Logger plain("com.quorvane.Test", "Plain");
    EXPECT_TRUE(plain.isEnabled());
    { SignpostInterval interval(plain, "phase"); }
    plain.debug("value {}", 3);
}

namespace {

// The pages of this process in memory, in bytes.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

// The analysis steps end on worker threads and each gives its freed memory back, so
// several do it at once, as the first thing the C library's heap sees under a
// sanitizer. What they freed lies below a block still in use, where the heap cannot
// shrink by itself: it leaves the process all the same.
TEST(Memory, ManyThreadsGiveFreedMemoryBackAtOnce) {
    constexpr int threadCount = 16;
    constexpr std::size_t blockSize = std::size_t(64) << 10;  // from the heap, not a mapping of its own
    constexpr int blocksPerThread = 64;
    constexpr std::int64_t freedBytes = std::int64_t(threadCount) * blocksPerThread * std::int64_t(blockSize);
    std::latch freed(threadCount + 1), release(1), released(threadCount + 1), leave(1);
    const std::int64_t baseline = residentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            std::vector<std::unique_ptr<char[]>> blocks;
            for (int i = 0; i < blocksPerThread; ++i) {
                blocks.emplace_back(new char[blockSize]);
                std::memset(blocks.back().get(), 'x', blockSize);
            }
            auto fence = std::make_unique<char[]>(64);  // above them in the thread's heap
            blocks.clear();
            freed.arrive_and_wait();
            release.wait();
            releaseFreedMemory();
            released.arrive_and_wait();
            leave.wait();
        });
    freed.arrive_and_wait();
    const std::int64_t before = residentBytes();
    release.count_down();
    released.arrive_and_wait();
    const std::int64_t after = residentBytes();
    leave.count_down();
    for (auto& thread : threads) thread.join();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)baseline, (void)before, (void)after, (void)freedBytes;  // the sanitizer's heap keeps what it keeps
#else
    // Freed, the blocks stayed (most of them: the heap gives back what lies at its top).
    EXPECT_GT(before - baseline, freedBytes / 4) << before - baseline << " bytes freed and kept";
    EXPECT_LT(after - baseline, (before - baseline) / 4)
        << before - baseline << " bytes freed and kept, " << after - baseline << " still there after they were given back";
#endif
}
