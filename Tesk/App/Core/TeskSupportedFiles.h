#pragma once

// Which files the application opens: song documents and the audio formats it
// decodes. Extensions compare in lower case.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TeskSupportedFiles {

// "teskbundle", "tesk".
const std::vector<std::string>& teskDocumentFileExtensions();
// The document extensions, then the audio ones; a new list on every call.
std::vector<std::string> supportedAudioFileExtensions();

bool isURLInListOfSupportedExtensions(const std::filesystem::path& url, const std::vector<std::string>& list);
bool isTeskDocument(const std::filesystem::path& url);
bool canOpenFile(const std::filesystem::path& url);

// The lower-cased extension without its dot; empty when there is none.
std::string lowercaseExtension(const std::filesystem::path& url);

// The local path of a "file:" URL (percent escapes decoded, host empty or
// "localhost"); none for any other text.
std::optional<std::filesystem::path> pathFromFileURL(std::string_view url);
// Every byte outside RFC 3986's unreserved characters (and `alsoAllowed`) as %XX.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});
// "file://" and the path with the characters URLs reserve percent-escaped.
std::string fileURLFromPath(const std::filesystem::path& path);

}  // namespace TeskSupportedFiles
