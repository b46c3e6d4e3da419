#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Error.h"

namespace Platform {

inline constexpr const char* UserDefaultsErrorDomain = "com.quorvane.Platform.UserDefaults";

enum class UserDefaultsErrorCode : std::int64_t {
    // A value JSON cannot hold (a number that is not finite, binary data).
    InvalidValue = 1,
    // The file could not be written; the value is kept in memory.
    WriteFailed = 2,
    // The file could neither be read nor kept aside, so it is not overwritten.
    FileNotWritable = 3,
};

// The application's settings: one JSON object file, by default
// $XDG_CONFIG_HOME/tesk/UserDefaults.json (~/.config/tesk/UserDefaults.json).
//
// A value is found in the stored values first, then in the registered defaults,
// which live in memory only. Every change writes the whole file (temporary file,
// then rename) before the setter returns; a file changed by another process is
// read again before the next access. A file that exists but does not hold a JSON
// object is renamed aside as "<name>.corrupt" ("<name>.corrupt-2", ...) and the
// instance starts empty.
//
// Data is stored as base64 text; `dataForKey` also reads an array of byte values.
//
// Thread-safe: any thread may read and write. Observers are called on the thread
// that made the change, after it is stored, with no lock held.
class UserDefaults {
public:
    using Data = std::vector<std::uint8_t>;
    using ObserverToken = std::uint64_t;
    // The key and its value after the change (none when nothing is left, not even
    // a registered default).
    using Observer = std::function<void(const std::string& key, const std::optional<nlohmann::json>& value)>;

    // The process's defaults on the file above, made on first use.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    static std::filesystem::path standardFilePath();
    // An instance on another file (read now, created on the first change).
    static std::shared_ptr<UserDefaults> withFile(std::filesystem::path path);
    // An instance that keeps its values in memory only, for tests and previews.
    static std::shared_ptr<UserDefaults> inMemory();

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The file, none in memory.
    std::optional<std::filesystem::path> filePath() const;

    // Values answered for keys that have no stored value. Merged into the ones
    // registered before; never written to the file. `defaults` must be an object.
    void registerDefaults(const nlohmann::json& defaults);

    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    // True for true, a non-zero number, or the text "YES", "true" or a non-zero
    // integer; false otherwise and when absent.
    bool boolForKey(const std::string& key) const;
    // Numbers (a floating value truncated toward zero, saturated), booleans and
    // numeric text; 0 otherwise.
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // Text, or the text of a number; none otherwise.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Base64 text or an array of byte values; none otherwise.
    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<nlohmann::json> arrayForKey(const std::string& key) const;
    std::optional<nlohmann::json> dictionaryForKey(const std::string& key) const;

    // Setting null removes the value. Fails, changing nothing, for a value JSON
    // cannot hold; fails after the change when the file cannot be written.
    Status setObject(const nlohmann::json& value, const std::string& key);
    Status setBool(bool value, const std::string& key);
    Status setInteger(std::int64_t value, const std::string& key);
    Status setDouble(double value, const std::string& key);
    Status setData(const Data& value, const std::string& key);
    Status removeObjectForKey(const std::string& key);
    // Every stored value of the application (the registered defaults stay).
    Status removeAllObjects();

    // Calls `observer` after every change that reaches `key`: a set or removal of
    // the key, or a registration that changes what it answers.
    ObserverToken addObserver(const std::string& key, Observer observer);
    void removeObserver(ObserverToken token);

private:
    struct Impl;
    explicit UserDefaults(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
