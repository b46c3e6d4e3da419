#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/FileWrapper.h"
#include "TextPackageDocument.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace PlatformTests;

namespace {

constexpr std::uint64_t mediaSize = std::uint64_t(50) << 20;
constexpr std::size_t markerSize = 4096;
constexpr int markerCount = 11;

std::uint64_t markerOffset(int index) { return std::min<std::uint64_t>(index * (mediaSize / 10), mediaSize - markerSize); }

std::string markerText(int index) {
    std::string text;
    while (text.size() < markerSize) text += "marker " + std::to_string(index) + "; ";
    text.resize(markerSize);
    return text;
}

// A 50 MB recording that costs almost nothing to make: a sparse file with a few
// written blocks, so that a copy cut short or shuffled shows.
void makeMedia(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(mediaSize)), 0);
    for (int i = 0; i < markerCount; ++i) {
        const std::string text = markerText(i);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), off_t(markerOffset(i))), ssize_t(text.size()));
    }
    ::close(fd);
}

bool mediaIsWhole(const fs::path& path) {
    std::error_code ec;
    if (fs::file_size(path, ec) != mediaSize || ec) return false;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool whole = true;
    std::string block(markerSize, '\0');
    for (int i = 0; i < markerCount && whole; ++i)
        whole = ::pread(fd, block.data(), markerSize, off_t(markerOffset(i))) == ssize_t(markerSize) && block == markerText(i);
    ::close(fd);
    return whole;
}

// A folder in memory where there is one: the test writes gigabytes in all, and
// what it checks does not depend on the disk.
fs::path scratchRoot() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

struct SaverRun {
    int status = 0;
    std::string output;
    std::chrono::steady_clock::duration took{};
    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs the saver; kills it after `killAfter` when given.
SaverRun runSaver(const std::vector<std::string>& arguments, std::optional<std::chrono::microseconds> killAfter = {}) {
    const std::string program = std::string(TESK_TEST_HELPER_DIR) + "/PlatformPackageSaver";
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    SaverRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << program;
        ::close(out[0]);
        return run;
    }
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(pid, SIGKILL);
    }
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, std::size_t(n));
    ::close(out[0]);
    ::waitpid(pid, &run.status, 0);
    run.took = std::chrono::steady_clock::now() - started;
    return run;
}

// The body of the package at `path`, when it is a whole package: every member
// there, readable and complete. Empty otherwise.
std::string bodyOfWholePackage(const fs::path& path, const std::string& mediaMember) {
    auto document = TextPackageDocument::make();
    if (!document->readFromURL(path, TextPackageDocument::packageType)) return {};
    if (namesIn(path) != std::vector<std::string>{mediaMember, "root.dat"}) return {};
    if (!mediaIsWhole(path / mediaMember)) return {};
    return document->body;
}

}  // namespace

TEST(PackageSaveCrash, ASaveKilledAtAnyPointLeavesTheOldOrTheNewPackageWhole) {
    std::string pattern = (scratchRoot() / "tesk-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{folder};
    const fs::path media = folder / "recording.wav";
    const fs::path package = folder / "Song.textpackage";
    makeMedia(media);

    auto original = TextPackageDocument::make();
    original->mediaSource = media;
    original->body = "version 0";
    ASSERT_TRUE(original->saveToURL(package, TextPackageDocument::packageType, Platform::SaveOperation::saveAs).ok());
    const std::string member = original->mediaMemberName();
    ASSERT_EQ(bodyOfWholePackage(package, member), "version 0");

    // Uninterrupted saves of both kinds: how many progress reports each makes,
    // how long it takes, and how much memory the copy of the media needs.
    struct Kind {
        std::vector<std::string> arguments;
        long reports = 0;
        std::chrono::steady_clock::duration took{};
        std::uint64_t peakBytes = 0;
    };
    std::array<Kind, 2> kinds{Kind{{"copy", media.string()}}, Kind{{"link"}}};
    int version = 1;
    for (auto& kind : kinds) {
        std::vector<std::string> arguments{package.string(), "version " + std::to_string(version)};
        arguments.insert(arguments.end(), kind.arguments.begin(), kind.arguments.end());
        SaverRun run = runSaver(arguments);
        ASSERT_TRUE(run.succeeded()) << run.output;
        long peakKilobytes = 0;
        std::istringstream(run.output) >> kind.reports >> peakKilobytes;
        kind.took = run.took;
        EXPECT_GT(kind.reports, 3);
        EXPECT_GT(peakKilobytes, 0);
        kind.peakBytes = std::uint64_t(peakKilobytes) * 1024;
        EXPECT_EQ(bodyOfWholePackage(package, member), "version " + std::to_string(version));
        ++version;
    }

    // Copying the media costs no more memory than leaving it where it is. (A
    // sanitizer's own memory makes any process large, whatever it does.)
    const Kind& copy = kinds[0];
    const Kind& link = kinds[1];
    EXPECT_LT(copy.peakBytes, link.peakBytes + mediaSize / 4) << "the media member passed through memory";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(copy.peakBytes, mediaSize) << "the media member passed through memory";
#endif

    // Fifty saves killed at random points: half of them kill themselves at a
    // chosen progress report, half are killed from here after a random delay.
    std::mt19937 random(33);
    std::string committed = "version " + std::to_string(version - 1);
    int killed = 0;
    for (int attempt = 0; attempt < 50; ++attempt, ++version) {
        const Kind& kind = kinds[attempt % 2];
        const std::string body = "version " + std::to_string(version);
        std::vector<std::string> arguments{package.string(), body};
        arguments.insert(arguments.end(), kind.arguments.begin(), kind.arguments.end());
        std::optional<std::chrono::microseconds> killAfter;
        if (attempt % 4 < 2) {
            const long report = std::uniform_int_distribution<long>(1, kind.reports)(random);
            arguments.insert(arguments.end(), {"--kill-at", std::to_string(report)});
        } else {
            const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(kind.took);
            killAfter = std::chrono::microseconds(std::uniform_int_distribution<long>(0, long(longest.count()))(random));
        }
        SaverRun run = runSaver(arguments, killAfter);
        ASSERT_TRUE(run.killed() || run.succeeded()) << "attempt " << attempt << ": " << run.output;
        killed += run.killed();

        const std::string found = bodyOfWholePackage(package, member);
        ASSERT_TRUE(found == committed || found == body)
            << "attempt " << attempt << (run.killed() ? " (killed)" : "") << " left " << (found.empty() ? "a broken package" : found);
        committed = found;
    }
    EXPECT_GE(killed, 25) << "every save told to kill itself was killed";

    // The next save clears what the killed ones left beside the package.
    SaverRun run = runSaver({package.string(), "final", "link"});
    ASSERT_TRUE(run.succeeded()) << run.output;
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Song.textpackage", "recording.wav"}));
    EXPECT_EQ(bodyOfWholePackage(package, member), "final");
}

namespace {

// A saver started with --wait: it has read the package when it says "read", and
// saves when it is given a line.
struct WaitingSaver {
    pid_t pid = 0;
    int input = -1;
    int output = -1;
    std::string said;
    int status = 0;

    static WaitingSaver start(const fs::path& package, const std::string& body) {
        const std::string program = std::string(TESK_TEST_HELPER_DIR) + "/PlatformPackageSaver";
        std::vector<std::string> all{program, package.string(), body, "link", "--wait"};
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        WaitingSaver saver;
        EXPECT_EQ(::posix_spawn(&saver.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        saver.input = in[1];
        saver.output = out[0];
        return saver;
    }

    bool hasRead() {
        char buffer[256];
        while (said.find("read\n") == std::string::npos) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) return false;
            said.append(buffer, std::size_t(n));
        }
        return true;
    }

    void save() { EXPECT_EQ(::write(input, "\n", 1), 1); }

    // 0: saved; 4: refused, the package had changed; anything else failed.
    int finish() {
        ::close(input);
        char buffer[256];
        for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
        ::close(output);
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace

// Two processes that read one package and then save it at the same moment, on
// its own path or through a link to it: one save lands and the other is refused
// as a change on disk. Both landing would lose the first one's edit.
TEST(PackageWriters, TwoProcessesSavingAtOnceNeverBothLand) {
    std::string pattern = (scratchRoot() / "tesk-writers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { fs::remove_all(folder); }
    } cleanup{folder};
    const fs::path media = folder / "recording.wav";
    writeFile(media, "RIFF and then the samples");
    const fs::path package = folder / "real" / "Song.textpackage";
    const fs::path link = folder / "Song.textpackage";
    fs::create_directories(package.parent_path());
    fs::create_symlink(package, link);
    auto original = TextPackageDocument::make();
    original->mediaSource = media;
    original->body = "version 0";
    ASSERT_TRUE(original->saveToURL(package, TextPackageDocument::packageType, Platform::SaveOperation::saveAs).ok());

    struct Case {
        const char* name;
        const fs::path& first;
        const fs::path& second;
    } cases[] = {
        {"both on the package", package, package},
        {"one through the link", package, link},
        {"both through the link", link, link},
    };
    for (int round = 0; round < 24; ++round) {
        const Case& c = cases[round % 3];
        SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
        const std::string firstBody = "first " + std::to_string(round), secondBody = "second " + std::to_string(round);
        WaitingSaver first = WaitingSaver::start(c.first, firstBody);
        WaitingSaver second = WaitingSaver::start(c.second, secondBody);
        ASSERT_TRUE(first.hasRead()) << first.said;
        ASSERT_TRUE(second.hasRead()) << second.said;
        first.save();
        second.save();
        const int firstEnded = first.finish(), secondEnded = second.finish();
        const std::set<int> ends{firstEnded, secondEnded};
        ASSERT_EQ(ends, (std::set<int>{0, 4})) << "the first ended with " << firstEnded << ", the second with " << secondEnded;
        auto reread = TextPackageDocument::make();
        ASSERT_TRUE(reread->readFromURL(package, TextPackageDocument::packageType).ok());
        EXPECT_EQ(reread->body, firstEnded == 0 ? firstBody : secondBody);
        EXPECT_TRUE(fs::is_symlink(link));
    }
}
