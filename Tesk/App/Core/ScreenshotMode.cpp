/*
 * Reads the sample address from the user defaults, checks and decodes the definition, and works
 * out where its members lie on the server and on disk. Names are checked once, in decode; the path
 * and address builders rely on that and do not check again. isAllowedSampleURL is a separate test
 * that the other functions here do not call.
 */
#include "ScreenshotMode.h"

#include <algorithm>
#include <cctype>

#include "LocalPagePolicy.h"
#include "Platform/FileSystem.h"
#include "Platform/UserDefaults.h"
#include "TeskSupportedFiles.h"

AutomatedScreenshotInfo& AutomatedScreenshotInfo::sharedInstance() {
    static AutomatedScreenshotInfo shared(Platform::UserDefaults::standardUserDefaults());
    return shared;
}

bool AutomatedScreenshotInfo::isGatheringScreenshots() const {
    auto value = defaults_->objectForKey(TeskSampleDocumentURLKey);
    // Any string turns the mode on, even one that sampleDocumentURL refuses, so a caller can see
    // the mode on and still get no address.
    return value && value->is_string();
}

std::optional<std::string> AutomatedScreenshotInfo::sampleDocumentURL() const {
    auto value = defaults_->objectForKey(TeskSampleDocumentURLKey);
    if (!value || !value->is_string()) return std::nullopt;
    std::string text = value->get<std::string>();
    std::string scheme = urlScheme(text);
    if (scheme.empty() || text.compare(scheme.size(), 3, "://") != 0 || text.size() <= scheme.size() + 3)
        return std::nullopt;
    if (text.find_first_of(" \t\n") != std::string::npos) return std::nullopt;
    return text;
}

namespace {
// A NUL would end the name early in system calls that take C strings, so the name used would
// differ from the name checked.
bool isSingleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

Platform::Error definitionError(const std::string& why) {
    return Platform::Error("com.quorvane.tesk", -1, "The sample definition is not usable: " + why);
}
}  // namespace

Platform::Result<ScreenshotDefinition> ScreenshotDefinition::decode(const nlohmann::json& json) {
    if (!json.is_object()) return definitionError("not a JSON object");
    auto name = json.find("name");
    if (name == json.end() || !name->is_string()) return definitionError("no \"name\"");
    ScreenshotDefinition definition;
    definition.name = name->get<std::string>();
    if (!isSingleName(definition.name)) return definitionError("\"name\" is not a single file name");
    // A null display name counts as absent, and folderName then falls back to the name.
    if (auto display = json.find("displayName"); display != json.end() && !display->is_null()) {
        if (!display->is_string() || !isSingleName(display->get<std::string>()))
            return definitionError("\"displayName\" is not a single file name");
        definition.displayName = display->get<std::string>();
    }
    auto files = json.find("files");
    if (files == json.end() || !files->is_array()) return definitionError("no \"files\" list");
    for (const auto& file : *files) {
        // One bad entry refuses the whole definition; an empty list is accepted.
        if (!file.is_string() || !isSingleName(file.get<std::string>()))
            return definitionError("a file entry is not a single file name");
        definition.files.push_back(file.get<std::string>());
    }
    return definition;
}

nlohmann::json ScreenshotDefinition::encode() const {
    nlohmann::json json = {{"name", name}, {"files", files}};
    if (displayName) json["displayName"] = *displayName;
    return json;
}

std::string ScreenshotDefinition::remoteMemberURL(const std::string& definitionURL, const std::string& file) const {
    std::string base = definitionURL.substr(0, definitionURL.find_first_of("?#"));
    base = base.substr(0, base.rfind('/') + 1);
    return base + TeskSupportedFiles::percentEncoded(name) + "/" + TeskSupportedFiles::percentEncoded(file);
}

std::filesystem::path ScreenshotDefinition::localPackageFolder(const std::filesystem::path& samplesFolder) const {
    // The display name wins here, while remoteMemberURL uses the plain name, so the two folders
    // may be called differently.
    return samplesFolder / folderName();
}

std::filesystem::path sampleDocumentsFolder() {
    return Platform::applicationSupportDirectory() / "Documents" / "Samples";
}

bool isAllowedSampleURL(const std::string& url, bool allowLoopbackHTTP) {
    std::string scheme = urlScheme(url);
    // For https the host does not matter; the rest of the function concerns plain http only.
    if (scheme == "https") return true;
    if (scheme != "http" || !allowLoopbackHTTP) return false;
    // The host as a URL parser reads it: "http://127.0.0.1:1@evil.example/" is evil.example.
    const std::size_t start = url.find("://");
    // Parsers differ on a backslash (a path separator to some, a user name to others).
    if (start == std::string::npos || url.find('\\') != std::string::npos) return false;
    const std::string authority = url.substr(start + 3, url.find_first_of("/?#", start + 3) - (start + 3));
    // No user part, and nothing a parser might read another way.
    if (authority.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") !=
        std::string::npos)
        return false;
    std::string host = authority, port;
    // Brackets hold an IPv6 address, whose own colons must not be taken for the port's. "[::1]:80"
    // gives host "::1" and port ":80"; the port keeps its colon for the check below.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        port = authority.substr(close + 1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    // At most a colon and five digits. Text straight after the bracket, as in "[::1]x", fails on
    // the missing colon.
    if (!port.empty() && (port.front() != ':' || port.size() > 6 ||
                          port.find_first_not_of("0123456789", 1) != std::string::npos))
        return false;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The whole host must match, so "localhost.example" is refused.
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}
