/*
 * Exercises a key-value store of JSON values, in memory and backed by a file. The plain tests
 * mostly use an in-memory instance; the fixture tests work on a path inside a new temporary folder
 * and often open several instances on it. Changes go in through the public setters and are then
 * checked through the accessors, the parsed file or a second instance, so a value that was only
 * remembered and never written is noticed. The last two tests cover observer calls and how the
 * standard path follows the environment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/UserDefaults.h"

namespace fs = std::filesystem;
using namespace Platform;
using json = nlohmann::json;

namespace {

// GoogleTest builds a new fixture object for each test, so no file is left over from one test to
// the next.
class UserDefaultsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six trailing X characters and replaces them in place, which is why the
        // path is held in a string that can be changed and is read back afterwards.
        std::string pattern = (fs::temp_directory_path() / "tesk-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The "tesk" folder is not created here, so the store has to create it on its first write,
        // and a test can put something else in its place.
        file = folder / "tesk" / "UserDefaults.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // A file that cannot be opened reads as an empty string, so check that it exists first where a
    // missing and an empty file must be told apart.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The stream is a temporary, destroyed at the end of its statement, so the text is flushed and
    // the file closed before this returns.
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Parsing throws when the file is missing or malformed, and GoogleTest reports that as a
    // failure of the running test.
    json onDisk() const { return json::parse(read(file)); }

    fs::path folder;
    fs::path file;
};

// Each row is stored under the same key and read through the accessors, so a row also replaces a
// value of another kind. Fractions are cut toward zero (-2.75 gives -2) and numbers too large for
// the integer type stop at its maximum (1e300). Strings convert only as a whole: " 17 " gives 17,
// but "12abc" gives 0 and not 12. "2.5" is false as a boolean although it reads as 2 and 2.5.
TEST(UserDefaults, TypedAccessorsReadEveryKindOfValue) {
    struct Case {
        json stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    const Case cases[] = {
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {42, true, 42, 42.0, "42"},
        {0, false, 0, 0.0, "0"},
        {-2.75, true, -2, -2.75, "-2.75"},
        {1e300, true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
        {std::numeric_limits<std::uint64_t>::max(), true, std::numeric_limits<std::int64_t>::max(), 1.8446744073709552e19,
         "18446744073709551615"},
        {"YES", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"no", false, 0, 0.0, "no"},
        {" 17 ", true, 17, 17.0, " 17 "},
        {"2.5", false, 2, 2.5, "2.5"},
        {"12abc", false, 0, 0.0, "12abc"},
        {json::array({1}), false, 0, 0.0, std::nullopt},
        {json::object({{"a", 1}}), false, 0, 0.0, std::nullopt},
    };
    auto defaults = UserDefaults::inMemory();
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults->setObject(c.stored, "key").ok()) << c.stored.dump();
        EXPECT_EQ(defaults->boolForKey("key"), c.asBool) << c.stored.dump();
        EXPECT_EQ(defaults->integerForKey("key"), c.asInteger) << c.stored.dump();
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("key"), c.asDouble) << c.stored.dump();
        EXPECT_EQ(defaults->stringForKey("key"), c.asString) << c.stored.dump();
        // The container accessors answer only for their own kind; a string or number is never
        // wrapped into an array.
        EXPECT_EQ(defaults->arrayForKey("key").has_value(), c.stored.is_array()) << c.stored.dump();
        EXPECT_EQ(defaults->dictionaryForKey("key").has_value(), c.stored.is_object()) << c.stored.dump();
    }
    EXPECT_FALSE(defaults->boolForKey("absent"));
    EXPECT_EQ(defaults->integerForKey("absent"), 0);
    EXPECT_EQ(defaults->stringForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults->objectForKey("absent"), std::nullopt);
}

TEST(UserDefaults, DataIsBase64OrAnArrayOfBytes) {
    auto defaults = UserDefaults::inMemory();
    // Lengths 1, 2 and 3 end in two, one and no padding characters, 0 must come back as empty data
    // and not as a missing value, and 256 runs through every byte value once.
    for (std::size_t length : {0, 1, 2, 3, 4, 256}) {
        UserDefaults::Data data(length);
        for (std::size_t i = 0; i < length; ++i) data[i] = std::uint8_t(255 - i);
        ASSERT_TRUE(defaults->setData(data, "data").ok());
        EXPECT_EQ(defaults->dataForKey("data"), data) << length;
    }
    ASSERT_TRUE(defaults->setData({'M', 'a', 'n'}, "data").ok());
    // Three bytes fill exactly one group of four base64 characters, so no padding appears, and the
    // stored form is an ordinary string.
    EXPECT_EQ(defaults->stringForKey("data"), "TWFu");

    // Reading is strict: missing padding ("TWE"), padding in the middle ("TW=E") and a character
    // outside the alphabet ("T!E=") give no data, nor does an array with an element outside 0 to
    // 255 or one that is not a number.
    const std::pair<json, std::optional<UserDefaults::Data>> cases[] = {
        {"TWE=", UserDefaults::Data{'M', 'a'}},
        {json::array({0, 127, 255}), UserDefaults::Data{0, 127, 255}},
        {"TWE", std::nullopt},
        {"TW=E", std::nullopt},
        {"T!E=", std::nullopt},
        {json::array({0, 256}), std::nullopt},
        {json::array({-1}), std::nullopt},
        {json::array({"a"}), std::nullopt},
        {7, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(defaults->setObject(stored, "data").ok());
        EXPECT_EQ(defaults->dataForKey("data"), expected) << stored.dump();
    }
}

TEST(UserDefaults, ValuesJSONCannotHoldAreRefused) {
    auto defaults = UserDefaults::inMemory();
    ASSERT_TRUE(defaults->setDouble(0.5, "level").ok());
    // JSON text has no form for NaN, infinity or binary values. The infinity inside an array shows
    // that containers must be searched too, not only the top value.
    const json refused[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            json::array({1, -std::numeric_limits<double>::infinity()}),
                            json::binary({1, 2})};
    for (const auto& value : refused) {
        auto status = defaults->setObject(value, "level");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().domain, UserDefaultsErrorDomain);
        EXPECT_EQ(status.error().code, std::int64_t(UserDefaultsErrorCode::InvalidValue));
        // A refused write leaves the earlier value in place.
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("level"), 0.5);
    }
    EXPECT_FALSE(defaults->setDouble(std::nan(""), "level").ok());
}

TEST_F(UserDefaultsFile, ValuesPersistAndRegisteredDefaultsDoNot) {
    {
        auto defaults = UserDefaults::withFile(file);
        EXPECT_FALSE(fs::exists(file));  // nothing is written until something changes
        defaults->registerDefaults({{"TeskPlaybackVolume", 1.0}, {"countInMode", 2}});
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("TeskPlaybackVolume"), 1.0);
        ASSERT_TRUE(defaults->setBool(true, "AcceptedEULA").ok());
        ASSERT_TRUE(defaults->setInteger(-7, "TeskRunCount").ok());
        ASSERT_TRUE(defaults->setObject(json::array({json::object({{"commands", json::array()}})}), "TeskPlaybackCommands").ok());
        ASSERT_TRUE(defaults->setObject("chords", "songViewMode").ok());
        // The whole object is compared, so the registered volume would fail this if it leaked into
        // the file.
        EXPECT_EQ(onDisk(), (json{{"AcceptedEULA", true},
                                  {"TeskRunCount", -7},
                                  {"TeskPlaybackCommands", json::array({json::object({{"commands", json::array()}})})},
                                  {"songViewMode", "chords"}}));
        // Removing a stored value brings the registered one back.
        ASSERT_TRUE(defaults->setInteger(0, "countInMode").ok());
        // A stored 0 counts as a value and hides the registered 2.
        EXPECT_EQ(defaults->integerForKey("countInMode"), 0);
        ASSERT_TRUE(defaults->removeObjectForKey("countInMode").ok());
        EXPECT_EQ(defaults->integerForKey("countInMode"), 2);
        // Storing null removes the key instead of writing a null.
        ASSERT_TRUE(defaults->setObject(nullptr, "songViewMode").ok());
        EXPECT_FALSE(onDisk().contains("songViewMode"));
    }
    // The first instance is gone by now, so these values can only come from the file, and what it
    // had registered is gone with it.
    auto again = UserDefaults::withFile(file);
    EXPECT_TRUE(again->boolForKey("AcceptedEULA"));
    EXPECT_EQ(again->integerForKey("TeskRunCount"), -7);
    EXPECT_EQ(again->arrayForKey("TeskPlaybackCommands")->size(), 1u);
    EXPECT_EQ(again->objectForKey("TeskPlaybackVolume"), std::nullopt);

    ASSERT_TRUE(again->removeAllObjects().ok());
    // Clearing leaves a file with an empty object, not a missing file.
    EXPECT_EQ(onDisk(), json::object());
    EXPECT_FALSE(again->boolForKey("AcceptedEULA"));
}

TEST_F(UserDefaultsFile, AFileThatDoesNotReadIsKeptAside) {
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"AcceptedEULA\": tru"},
        {"not an object", "[1, 2]"},
        {"empty", ""},
    };
    // Counts the files already set aside, which stay in the folder: the first is named ".corrupt",
    // the next two ".corrupt-2" and ".corrupt-3".
    int n = 0;
    for (const auto& [what, text] : cases) {
        write(file, text);
        auto defaults = UserDefaults::withFile(file);
        // Opening alone moves the bad file away, before any value is asked for.
        EXPECT_FALSE(fs::exists(file)) << what;
        const fs::path aside = file.string() + (n == 0 ? ".corrupt" : ".corrupt-" + std::to_string(n + 1));
        ASSERT_TRUE(fs::exists(aside)) << what;
        EXPECT_EQ(read(aside), text) << what;
        EXPECT_FALSE(defaults->boolForKey("AcceptedEULA"));
        ASSERT_TRUE(defaults->setBool(true, "AcceptedEULA").ok());
        EXPECT_EQ(onDisk(), (json{{"AcceptedEULA", true}})) << what;
        fs::remove(file);
        ++n;
    }

    // A file spoiled while an instance is in use is kept aside on the next access.
    auto defaults = UserDefaults::withFile(file);
    ASSERT_TRUE(defaults->setInteger(3, "TeskRunCount").ok());
    write(file, "{ spoiled");
    // The 3 set earlier is not served from memory once the file is spoiled. The name ends in 4
    // because the loop left three files behind.
    EXPECT_EQ(defaults->integerForKey("TeskRunCount"), 0);
    EXPECT_EQ(read(file.string() + ".corrupt-4"), "{ spoiled");
}

TEST_F(UserDefaultsFile, AFailedWriteIsReportedAndTheValueKept) {
    // A plain file on the folder's path blocks the write even for root, which permission bits
    // would not.
    write(folder / "tesk", "a file where the folder should be");
    auto defaults = UserDefaults::withFile(file);
    auto status = defaults->setInteger(5, "TeskRunCount");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, std::int64_t(UserDefaultsErrorCode::WriteFailed));
    // The value stays readable in this instance although it never reached the disk.
    EXPECT_EQ(defaults->integerForKey("TeskRunCount"), 5);
    EXPECT_EQ(read(folder / "tesk"), "a file where the folder should be");
}

TEST_F(UserDefaultsFile, ChangesByAnotherInstanceAreSeen) {
    auto first = UserDefaults::withFile(file);
    auto second = UserDefaults::withFile(file);
    ASSERT_TRUE(first->setInteger(1, "a").ok());
    EXPECT_EQ(second->integerForKey("a"), 1);
    ASSERT_TRUE(second->setInteger(2, "b").ok());
    EXPECT_EQ(first->integerForKey("b"), 2);
    // The first instance must take in "b" before it writes "c"; saving from its older copy would
    // drop that key.
    ASSERT_TRUE(first->setInteger(3, "c").ok());
    EXPECT_EQ(onDisk(), (json{{"a", 1}, {"b", 2}, {"c", 3}}));
}

TEST_F(UserDefaultsFile, ConcurrentWritersLoseNothing) {
    auto defaults = UserDefaults::withFile(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(defaults->setInteger(i, "key" + std::to_string(t) + "-" + std::to_string(i)).ok());
                // This thread wrote its "-0" key in its first round, so it must be present in
                // every round, whatever the others write.
                EXPECT_TRUE(defaults->objectForKey("key" + std::to_string(t) + "-0").has_value());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads with ten distinct keys each make 40, so one lost update shows in the count.
    EXPECT_EQ(onDisk().size(), 40u);
    EXPECT_EQ(UserDefaults::withFile(file)->integerForKey("key3-9"), 9);
}

TEST(UserDefaults, ObserversHearChangesOfTheirKey) {
    auto defaults = UserDefaults::inMemory();
    std::vector<std::optional<json>> heard;
    auto token = defaults->addObserver("chordsSize", [&](const std::string& key, const std::optional<json>& value) {
        EXPECT_EQ(key, "chordsSize");
        // The change is visible (and no lock held) when the observer runs.
        EXPECT_EQ(defaults->objectForKey(key), value);
        heard.push_back(value);
    });
    defaults->registerDefaults({{"chordsSize", 1}});
    ASSERT_TRUE(defaults->setInteger(3, "chordsSize").ok());
    ASSERT_TRUE(defaults->setInteger(4, "chordsDisplay").ok());
    defaults->registerDefaults({{"chordsSize", 2}});  // hidden by the stored value
    ASSERT_TRUE(defaults->removeObjectForKey("chordsSize").ok());
    ASSERT_TRUE(defaults->setInteger(5, "chordsSize").ok());
    ASSERT_TRUE(defaults->removeAllObjects().ok());
    // Observers get the value now in effect, not the stored one: registering gives 1, storing
    // gives 3, removal falls back to the registered 2, then come 5 and 2 again. The other key and
    // the hidden registration add nothing.
    EXPECT_EQ(heard, (std::vector<std::optional<json>>{1, 3, 2, 5, 2}));

    defaults->removeObserver(token);
    ASSERT_TRUE(defaults->setInteger(6, "chordsSize").ok());
    EXPECT_EQ(heard.size(), 5u);
}

TEST(UserDefaults, TheStandardFileFollowsXDGConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointer from getenv.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    EXPECT_EQ(UserDefaults::standardFilePath(), fs::path("/srv/config/tesk/UserDefaults.json"));
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME.
    EXPECT_EQ(UserDefaults::standardFilePath(), fs::path(std::getenv("HOME")) / ".config/tesk/UserDefaults.json");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
