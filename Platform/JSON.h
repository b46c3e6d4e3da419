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
    WriteInvalid = 3852,  // a value JSON cannot hold: a number that is not finite
};

// Texts larger than this are refused before parsing.
inline constexpr std::size_t JSONMaxDataSize = std::size_t(64) << 20;

Result<nlohmann::json> JSONObjectWithData(std::string_view text);
Result<nlohmann::json> JSONObjectWithData(std::span<const std::uint8_t> data);
Result<nlohmann::json> JSONObjectWithContentsOfFile(const std::filesystem::path& path);

// False when the object holds a number that is not finite (NaN or infinite),
// which JSON has no text for.
bool isValidJSONObject(const nlohmann::json& object);

// Independent of the locale; invalid UTF-8 in strings is replaced, never thrown.
// A number that is not finite is written as null: check isValidJSONObject first,
// or use checkedDataWithJSONObject.
std::string dataWithJSONObject(const nlohmann::json& object, bool prettyPrinted = false);
// The same, or a WriteInvalid error for an object that is not valid, so that a
// setting that is not a number is not saved as null.
Result<std::string> checkedDataWithJSONObject(const nlohmann::json& object, bool prettyPrinted = false);

// Writes to a temporary file beside `path`, then renames it over `path`. An
// object that is not valid is refused (WriteInvalid) and the file left as it was.
Status writeJSONObjectToFile(const nlohmann::json& object, const std::filesystem::path& path,
                             bool prettyPrinted = true);

}  // namespace Platform
