#pragma once

// JSON is nlohmann::json; these helpers only turn its exceptions into errors
// and write files safely.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Error.h"

namespace Platform {

inline constexpr const char* JSONErrorDomain = "com.quorvane.Platform.JSON";

enum class JSONErrorCode : std::int64_t {
    ReadCorrupt = 3840,
    TooLarge = 3841,
    FileReadFailed = 260,
    FileWriteFailed = 512,
};

// Texts larger than this are refused before parsing.
inline constexpr std::size_t JSONMaxDataSize = std::size_t(64) << 20;

Result<nlohmann::json> JSONObjectWithData(std::string_view text);
Result<nlohmann::json> JSONObjectWithData(std::span<const std::uint8_t> data);
Result<nlohmann::json> JSONObjectWithContentsOfFile(const std::filesystem::path& path);

// Independent of the locale; invalid UTF-8 in strings is replaced, never thrown.
std::string dataWithJSONObject(const nlohmann::json& object, bool prettyPrinted = false);

// Writes to a temporary file beside `path`, then renames it over `path`.
Status writeJSONObjectToFile(const nlohmann::json& object, const std::filesystem::path& path,
                             bool prettyPrinted = true);

}  // namespace Platform
