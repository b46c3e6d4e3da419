/*
 * Decides by extension what can be opened, and converts between paths and file URLs. The extension
 * checks compare against lowercaseExtension, so the lists they are given must hold lowercase names
 * without a dot. pathFromFileURL reads back what fileURLFromPath writes for an absolute path.
 */
#include "TeskSupportedFiles.h"

#include <algorithm>
#include <cctype>

#include "Tesk/Document/TeskDocument.h"

namespace TeskSupportedFiles {

const std::vector<std::string>& teskDocumentFileExtensions() {
    static const std::vector<std::string> extensions = {"teskbundle", "tesk"};
    return extensions;
}

std::vector<std::string> supportedAudioFileExtensions() {
    // Song documents are in this list too, so canOpenFile accepts them along with audio.
    std::vector<std::string> list = teskDocumentFileExtensions();
    const auto& audio = TeskDocument::audioFileExtensions();
    list.insert(list.end(), audio.begin(), audio.end());
    return list;
}

std::string lowercaseExtension(const std::filesystem::path& url) {
    std::string ext = url.extension().string();
    if (ext.empty()) return {};
    // song.MP3 gives mp3. A file named just .mp3 has no extension by the rules of std::filesystem,
    // and a trailing dot leaves an empty string.
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool isURLInListOfSupportedExtensions(const std::filesystem::path& url, const std::vector<std::string>& list) {
    std::string ext = lowercaseExtension(url);
    if (ext.empty()) return false;
    return std::find(list.begin(), list.end(), ext) != list.end();
}

bool isTeskDocument(const std::filesystem::path& url) {
    return isURLInListOfSupportedExtensions(url, teskDocumentFileExtensions());
}

bool canOpenFile(const std::filesystem::path& url) {
    return isURLInListOfSupportedExtensions(url, supportedAudioFileExtensions());
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    // A local path can't stand for a file on another host.
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string_view encoded = rest.substr(slash);
    // A query or fragment is no part of a file's path.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            // Both digits have to be there: %4 at the end is refused, while %41 becomes 4 * 16 + 1
            // = 65, the letter A. Decoding comes after the cut at ? and #, so %23 can still put a
            // # into the name.
            if (i + 2 >= encoded.size()) return std::nullopt;
            int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            char decoded = char(high * 16 + low);
            // A zero byte would end the path early in system calls, which take C strings.
            if (decoded == '\0') return std::nullopt;
            path.push_back(decoded);
            i += 2;
        } else {
            path.push_back(encoded[i]);
        }
    }
    return std::filesystem::path(path);
}

std::string percentEncoded(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned, so c >> 4 stays within 0 to 15 as an index into hex. A space,
    // 0x20, becomes %20.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            alsoAllowed.find(char(c)) != std::string_view::npos) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Slashes stay as separators. The path should be absolute: Music/a.mp3 would put Music in the
// place of the host, and pathFromFileURL refuses that.
std::string fileURLFromPath(const std::filesystem::path& path) { return "file://" + percentEncoded(path.string(), "/"); }

}  // namespace TeskSupportedFiles
