/*
 * Keeps settings as one JSON object in memory, mirrored to a file, with registered defaults as a
 * fallback. Getters go through Impl::lookup(), which takes the mutex, reads the file again if its
 * signature changed, and returns a copy to convert. Changes synchronize first, edit the stored
 * object, write the whole file and collect the observer calls under the same lock, then make those
 * calls after releasing it. Methods ending in Locked need the mutex held by the caller. Without a
 * path, the file steps return early and the rest works the same.
 */
#include "Platform/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include "Platform/FileSystem.h"
#include "Platform/JSON.h"
#include "Platform/Log.h"

namespace Platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const Logger& logger() {
    static const Logger log("com.quorvane.Platform", "UserDefaults");
    return log;
}

// What tells one version of the file from another: a safe write replaces the
// file, so its inode changes even when size and time do not.
struct FileSignature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

// Any failure of stat, not just a missing file, gives no signature, and synchronizeLocked() then
// treats the file as absent.
std::optional<FileSignature> signatureOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileSignature{info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                         info.st_mtim.tv_nsec};
}

// Checks arrays and objects to full depth, so one NaN deep inside a value rejects the whole of it.
// Nested nulls pass, since JSON can hold them.
bool holdsOnlyJSONValues(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_binary() || value.is_discarded()) return false;
    if (value.is_structured()) {
        for (const auto& element : value)
            if (!holdsOnlyJSONValues(element)) return false;
    }
    return true;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes as four 6-bit digits; a short last group is filled with zero bits and marked
// with '='. The single byte 0x4D gives the chunk 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64Encode(const UserDefaults::Data& data) {
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) chunk |= data[i + 2];
        text += base64Alphabet[(chunk >> 18) & 63];
        text += base64Alphabet[(chunk >> 12) & 63];
        text += i + 1 < data.size() ? base64Alphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < data.size() ? base64Alphabet[chunk & 63] : '=';
    }
    return text;
}

// Strict: whole groups of four, padding only at the end.
std::optional<UserDefaults::Data> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    UserDefaults::Data data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted in the last group alone; elsewhere '=' reaches digit(), gives -1 and
        // fails the decode.
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // One '=' in third place followed by another character, as in "TQ=A", is malformed.
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;
        std::uint32_t chunk = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding counts as zero bits, so "TQ==" rebuilds 0x4D0000; with padding 2, just its
            // top byte, 0x4D, is kept below.
            int value = k >= 4 - padding ? 0 : digit(text[i + k]);
            if (value < 0) return std::nullopt;
            chunk = (chunk << 6) | std::uint32_t(value);
        }
        data.push_back(std::uint8_t(chunk >> 16));
        if (padding < 2) data.push_back(std::uint8_t(chunk >> 8));
        if (padding < 1) data.push_back(std::uint8_t(chunk));
    }
    return data;
}

// Surrounding white space and a leading '+' are removed first because std::from_chars accepts
// neither. It also ignores the locale, so the decimal separator is a point everywhere.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    Number number{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be used: "12px" gives none, and so does "3.5" read as an integer, which
    // lets integerForKey() go on to try it as a double.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

// Converting an out-of-range double to an integer is undefined behaviour, so the limits are tested
// before the cast.
std::int64_t saturatingInteger(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63, which a double holds exactly. The largest int64, 2^63 - 1, would round up
    // to it, hence >= here, while the lower bound -2^63 is itself a valid result and needs <.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool equalCaseInsensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter because std::tolower is undefined for negative values, which a plain char
    // may have.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

struct UserDefaults::Impl {
    std::optional<fs::path> path;

    // Guards the fields below. The path is set before the object is shared and not changed
    // afterwards, so filePath() reads it without the lock.
    std::mutex mutex;
    json stored = json::object();
    json registered = json::object();
    bool loaded = false;
    std::optional<FileSignature> signature;  // of the file as last read or written
    // Set while an unreadable file still stands at the path; it makes writeLocked() refuse until
    // the file's signature changes.
    std::optional<Error> notWritable;
    std::map<ObserverToken, std::pair<std::string, Observer>> observers;
    ObserverToken nextToken = 1;

    // Reads the file again when it is not the version last read or written.
    void synchronizeLocked() {
        // Values kept in memory have nothing to compare with, so they are left as they are.
        if (!path) return;
        auto current = signatureOf(*path);
        if (loaded && current == signature) return;
        loaded = true;
        // The file's content replaces everything in memory, including a value whose write failed
        // earlier. Observers are not told about a reload.
        stored = json::object();
        // The signature is taken before reading. If the file is replaced in between, the next
        // access sees a different signature and reads again, so the newer version is not missed.
        signature = current;
        notWritable.reset();
        if (!current) return;

        auto contents = JSONObjectWithContentsOfFile(*path);
        if (contents && contents->is_object()) {
            stored = std::move(*contents);
            return;
        }
        if (!contents && contents.error().underlyingError && contents.error().underlyingError->code == ENOENT) {
            signature.reset();  // gone since the stat
            return;
        }
        const std::string reason = contents ? "it does not hold an object" : contents.error().debugDescription();
        auto aside = keepAside(*path, ".corrupt");
        if (aside) {
            logger().error("The defaults file {} could not be read ({}); it was kept as {}", path->string(), reason,
                           aside->string());
            // The path is free now, so "no file" is the state to compare with; the next access
            // finds it unchanged and keeps what is in memory.
            signature.reset();
        } else {
            logger().error("The defaults file {} could not be read ({}) nor kept aside ({}); it will not be overwritten",
                           path->string(), reason, aside.error().debugDescription());
            // The signature of the bad file is kept, so later accesses neither read it nor log the
            // error again until it changes.
            notWritable = Error(UserDefaultsErrorDomain, std::int64_t(UserDefaultsErrorCode::FileNotWritable),
                                "The settings file \"" + path->filename().string() +
                                    "\" couldn't be read, so it was not overwritten.",
                                "Move the file away and try again.", std::make_shared<Error>(aside.error()));
        }
    }

    Status writeLocked() {
        if (!path) return {};
        // This comes before any file operation, so the content that could not be read stays on
        // disk.
        if (notWritable) return *notWritable;
        std::error_code ec;
        fs::create_directories(path->parent_path(), ec);
        Status status = ec ? Status(posixError(ec.value(), "create " + path->parent_path().string()))
                           : writeJSONObjectToFile(stored, *path);
        // After a failure the signature is left alone, so the value stays in memory while the file
        // is unchanged, and the next successful write saves it too.
        if (!status) {
            logger().error("Could not write the defaults file: {}", status.error().debugDescription());
            return Error(UserDefaultsErrorDomain, std::int64_t(UserDefaultsErrorCode::WriteFailed),
                         "The settings couldn't be saved.", {}, std::make_shared<Error>(status.error()));
        }
        // Records the file just written; otherwise the next access would take our own write for
        // another process's change and read it back.
        signature = signatureOf(*path);
        return {};
    }

    // Returns a copy, which stays valid after the mutex is released. A null stored in the file
    // counts as found and hides the registered default.
    std::optional<json> lookupLocked(const std::string& key) const {
        if (auto it = stored.find(key); it != stored.end()) return *it;
        if (auto it = registered.find(key); it != registered.end()) return *it;
        return std::nullopt;
    }

    std::optional<json> lookup(const std::string& key) {
        std::lock_guard lock(mutex);
        synchronizeLocked();
        return lookupLocked(key);
    }

    using Notification = std::tuple<Observer, std::string, std::optional<json>>;

    // Call this after the change, so the value is the new one. Observers and value are copied,
    // because the calls are made once the lock is gone, and the lookup is skipped when nobody
    // watches the key.
    void collectLocked(const std::string& key, std::vector<Notification>& into) const {
        std::optional<json> value;
        bool looked = false;
        for (const auto& [token, entry] : observers) {
            if (entry.first != key) continue;
            if (!looked) value = lookupLocked(key), looked = true;
            into.emplace_back(entry.second, key, value);
        }
    }

    // Must run with the mutex released: it is not recursive, so an observer that read a setting
    // would deadlock.
    static void post(const std::vector<Notification>& notifications) {
        for (const auto& [observer, key, value] : notifications) observer(key, value);
    }

    // Sets (or, with none, removes) one stored value and writes the file.
    Status change(const std::string& key, const std::optional<json>& value) {
        std::vector<Notification> notifications;
        Status status;
        {
            std::lock_guard lock(mutex);
            // The write below replaces the whole file, so the edit must start from its latest
            // content, or keys changed by another process would be lost.
            synchronizeLocked();
            if (value)
                stored[key] = *value;
            else
                stored.erase(key);
            status = writeLocked();
            // Collected even when the write failed, because the value in memory has changed. Old
            // and new values are not compared, so setting an equal value notifies as well.
            collectLocked(key, notifications);
        }
        post(notifications);
        return status;
    }
};

UserDefaults::UserDefaults(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UserDefaults::~UserDefaults() = default;

fs::path UserDefaults::standardFilePath() { return configurationDirectory() / "UserDefaults.json"; }

// The static is initialized once, even when several threads make the first call together.
std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static const std::shared_ptr<UserDefaults> standard = withFile(standardFilePath());
    return standard;
}

std::shared_ptr<UserDefaults> UserDefaults::withFile(fs::path path) {
    auto impl = std::make_unique<Impl>();
    impl->path = std::move(path);
    {
        std::lock_guard lock(impl->mutex);
        impl->synchronizeLocked();  // a corrupt file is kept aside at once
    }
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::move(impl)));
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::make_unique<Impl>()));
}

std::optional<fs::path> UserDefaults::filePath() const { return impl_->path; }

void UserDefaults::registerDefaults(const json& defaults) {
    if (!defaults.is_object()) {
        logger().error("registerDefaults needs an object; ignored");
        return;
    }
    std::vector<Impl::Notification> notifications;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->synchronizeLocked();
        for (const auto& [key, value] : defaults.items()) {
            auto before = impl_->lookupLocked(key);
            impl_->registered[key] = value;
            // Compares what the key answers before and after. With 12 stored under a key,
            // registering 10 for it changes nothing visible, and its observers are not called.
            if (before != impl_->lookupLocked(key)) impl_->collectLocked(key, notifications);
        }
    }
    Impl::post(notifications);
}

std::optional<json> UserDefaults::objectForKey(const std::string& key) const { return impl_->lookup(key); }

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        if (equalCaseInsensitive(text, "yes") || equalCaseInsensitive(text, "true")) return true;
        // Text is read as an integer here, so "2" is true but "0.5" is false, although the number
        // 0.5 is true.
        auto number = parseNumber<std::int64_t>(text);
        return number && *number != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value) return 0;
    // This test must come first, because is_number_integer() is also true for unsigned values, and
    // one above the int64 maximum has to be capped.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                 : std::int64_t(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) return saturatingInteger(value->get<double>());
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // The integer reading goes first to keep every digit: "9007199254740993" would lose its
        // last unit as a double. Text such as "3.9" or "9223372036854775808" falls through to the
        // next line and gives 3 and the int64 maximum.
        if (auto number = parseNumber<std::int64_t>(text)) return *number;
        if (auto number = parseNumber<double>(text)) return saturatingInteger(*number);
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value) return 0.0;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_string()) return parseNumber<double>(value->get_ref<const std::string&>()).value_or(0.0);
    return 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Gives digits rather than words, which boolForKey() and integerForKey() read back to the same
    // meaning.
    if (value->is_boolean()) return std::string(value->get<bool>() ? "1" : "0");
    if (value->is_number()) return dataWithJSONObject(*value);
    return std::nullopt;
}

std::optional<UserDefaults::Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value) return std::nullopt;
    // Stored data carries no mark of its type, so any text that happens to be valid base64, such
    // as "abcd", is answered as bytes.
    if (value->is_string()) return base64Decode(value->get_ref<const std::string&>());
    if (!value->is_array()) return std::nullopt;
    Data data;
    data.reserve(value->size());
    for (const auto& element : *value) {
        // One element outside 0 to 255, or not an integer, rejects the whole array rather than
        // giving part of the data.
        if (!element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)
            return std::nullopt;
        data.push_back(std::uint8_t(element.get<std::int64_t>()));
    }
    return data;
}

// The result is a copy; editing it changes the settings once it is passed back to setObject().
std::optional<json> UserDefaults::arrayForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value;
}

std::optional<json> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = impl_->lookup(key);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

Status UserDefaults::setObject(const json& value, const std::string& key) {
    // Removing an absent key still writes the file and notifies the key's observers.
    if (value.is_null()) return impl_->change(key, std::nullopt);
    // Checked before the lock and the change, so a refused value leaves memory and file untouched.
    if (!holdsOnlyJSONValues(value))
        return Error(UserDefaultsErrorDomain, std::int64_t(UserDefaultsErrorCode::InvalidValue),
                     "The value for \"" + key + "\" can't be stored in the settings.");
    return impl_->change(key, value);
}

Status UserDefaults::setBool(bool value, const std::string& key) { return setObject(value, key); }
Status UserDefaults::setInteger(std::int64_t value, const std::string& key) { return setObject(value, key); }
// Goes through the check in setObject(), so NaN and the infinities return InvalidValue.
Status UserDefaults::setDouble(double value, const std::string& key) { return setObject(value, key); }
Status UserDefaults::setData(const Data& value, const std::string& key) { return setObject(base64Encode(value), key); }
Status UserDefaults::removeObjectForKey(const std::string& key) { return impl_->change(key, std::nullopt); }

Status UserDefaults::removeAllObjects() {
    std::vector<Impl::Notification> notifications;
    Status status;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->synchronizeLocked();
        // The old object is kept to know which keys to report. By then the store is empty, so each
        // observer gets the registered default or none.
        json removed = std::exchange(impl_->stored, json::object());
        status = impl_->writeLocked();
        for (const auto& [key, value] : removed.items()) impl_->collectLocked(key, notifications);
    }
    Impl::post(notifications);
    return status;
}

// The observer is not called with the current value; it first hears of the next change.
UserDefaults::ObserverToken UserDefaults::addObserver(const std::string& key, Observer observer) {
    std::lock_guard lock(impl_->mutex);
    const ObserverToken token = impl_->nextToken++;
    impl_->observers.emplace(token, std::make_pair(key, std::move(observer)));
    return token;
}

// A change on another thread may have collected its calls already, so the observer can still be
// called once after this returns.
void UserDefaults::removeObserver(ObserverToken token) {
    std::lock_guard lock(impl_->mutex);
    impl_->observers.erase(token);
}

}  // namespace Platform
