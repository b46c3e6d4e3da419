#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// The resources of one library: the files of its Resources/ folder, as
// resources/<name>/ beside the libraries in the build tree and as
// share/tesk/resources/<name>/ in an installed tree. TESK_RESOURCE_PATH names
// another folder that holds <name> subfolders (the tests use it).
class Bundle {
public:
    explicit Bundle(std::string name);

    const std::string& name() const { return name_; }

    // The folder the resources are read from.
    std::filesystem::path resourceDirectory() const;

    // The path of `name` (with `extension` appended after a dot when given), or none
    // when the file is not there.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension = {}) const;

    // The string for `key` in the JSON string table `table` (the file
    // "<table>.strings.json", an object of key to text); the key itself when
    // the table or the key is missing.
    std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;

private:
    std::string name_;
};

// The folder that holds every library's resources.
std::filesystem::path resourcesRoot();

// The resources of libraries in `libraryDirectory`: its resources/ folder when
// there is one (a build tree), otherwise the installed share/tesk/resources
// reached from it.
std::filesystem::path resourcesRootForLibraries(const std::filesystem::path& libraryDirectory);

// Bundle(bundle).localizedString(key, table).
std::string localizedString(const std::string& bundle, std::string_view table, std::string_view key);

}  // namespace Platform
