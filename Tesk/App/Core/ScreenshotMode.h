#pragma once

// Screenshot mode: on while the user default "TeskSampleDocumentURL" holds a
// text, the address of a sample definition (a package's name on the server,
// its name on disk and its member files). The definition comes from outside,
// so its names are checked before any of them names a file here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Error.h"

namespace Platform {
class UserDefaults;
}

inline constexpr const char* TeskSampleDocumentURLKey = "TeskSampleDocumentURL";

class AutomatedScreenshotInfo {
public:
    // Over the process's user defaults.
    static AutomatedScreenshotInfo& sharedInstance();
    explicit AutomatedScreenshotInfo(std::shared_ptr<Platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    bool isGatheringScreenshots() const;
    // The address, when the text is one (scheme and host at least).
    std::optional<std::string> sampleDocumentURL() const;

private:
    std::shared_ptr<Platform::UserDefaults> defaults_;
};

struct ScreenshotDefinition {
    std::string name;
    std::optional<std::string> displayName;
    std::vector<std::string> files;

    // Refuses a definition whose name, display name or any file is empty,
    // ".", "..", or holds a "/" or a NUL: each must stay one name inside the
    // samples folder.
    static Platform::Result<ScreenshotDefinition> decode(const nlohmann::json& json);
    nlohmann::json encode() const;

    const std::string& folderName() const { return displayName ? *displayName : name; }
    // The definition's address without its last component, then the name and the file.
    std::string remoteMemberURL(const std::string& definitionURL, const std::string& file) const;
    std::filesystem::path localPackageFolder(const std::filesystem::path& samplesFolder) const;
};

// The one folder sample packages are written into and deleted from.
std::filesystem::path sampleDocumentsFolder();

// Whether a sample may be fetched from the address: https only, unless the
// test switch allows plain http to a loopback address.
bool isAllowedSampleURL(const std::string& url, bool allowLoopbackHTTP);
