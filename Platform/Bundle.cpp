/*
 * Finds a library's resource files on disk and looks up strings in JSON tables among them. The
 * root folder comes from an environment variable, else from where the loaded library lies, else
 * from the working directory, and is worked out afresh for each lookup. A string lookup goes
 * through pathForResource to a table that is parsed once per path and then shared by every Bundle
 * in the process.
 */
#include "Platform/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

namespace Platform {

namespace fs = std::filesystem;

fs::path resourcesRootForLibraries(const fs::path& libraryDirectory) {
    const fs::path beside = libraryDirectory / "resources";
    std::error_code ec;
    // The error code overload turns a failed check into false, so the installed path is tried
    // instead of an exception leaving here.
    if (fs::is_directory(beside, ec)) return beside;
    return (libraryDirectory / TESK_INSTALLED_RESOURCES_FROM_LIBRARIES).lexically_normal();
}

fs::path resourcesRoot() {
    if (const char* override = std::getenv("TESK_RESOURCE_PATH"); override && *override) return fs::path(override);
    // Found from the library that holds this function, so that a moved install still finds them.
    Dl_info info{};
    // The reported file name may be relative, so it is made absolute first: the parent of a bare
    // "libx.so" would be empty.
    if (dladdr(reinterpret_cast<const void*>(&resourcesRoot), &info) && info.dli_fname) {
        return resourcesRootForLibraries(fs::absolute(fs::path(info.dli_fname)).parent_path());
    }
    return fs::current_path() / "resources";
}

Bundle::Bundle(std::string name) : name_(std::move(name)) {}

fs::path Bundle::resourceDirectory() const { return resourcesRoot() / name_; }

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view extension) const {
    std::string file(name);
    if (!extension.empty()) {
        file += '.';
        file += extension;
    }
    // Resource names come from our own code; a name that climbs out of the folder is refused.
    fs::path relative = fs::path(file).lexically_normal();
    // Normalising first makes the test on the first part enough: "a/../b" becomes "b" and passes,
    // "a/../../b" becomes "../b" and is refused.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    fs::path path = resourceDirectory() / relative;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

namespace {

using StringTable = std::map<std::string, std::string, std::less<>>;

// The reference stays valid after the lock is released, because map nodes do not move and no entry
// is erased. A file that cannot be opened or parsed is remembered as an empty table, so it is not
// read again.
const StringTable& loadTable(const fs::path& path) {
    static std::mutex mutex;
    static std::map<fs::path, StringTable> tables;
    std::lock_guard lock(mutex);
    if (auto it = tables.find(path); it != tables.end()) return it->second;
    StringTable table;
    std::ifstream in(path);
    if (in) {
        // Without exceptions a malformed file gives a discarded value, which is_object() rejects.
        auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        if (json.is_object()) {
            for (auto& [key, value] : json.items()) {
                if (value.is_string()) table.emplace(key, value.get<std::string>());
            }
        }
    }
    return tables.emplace(path, std::move(table)).first->second;
}

}  // namespace

std::string Bundle::localizedString(std::string_view key, std::string_view table) const {
    // The default table "Localizable" thus leads to "Localizable.strings.json".
    std::string file = std::string(table) + ".strings";
    auto path = pathForResource(file, "json");
    if (!path) return std::string(key);
    const auto& strings = loadTable(*path);
    if (auto it = strings.find(key); it != strings.end()) return it->second;
    return std::string(key);
}

std::string localizedString(const std::string& bundle, std::string_view table, std::string_view key) {
    return Bundle(bundle).localizedString(key, table);
}

}  // namespace Platform
