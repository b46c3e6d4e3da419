#include "Platform/JSON.h"

#include "Platform/internal/FileIO.h"

namespace Platform {

Result<nlohmann::json> JSONObjectWithData(std::string_view text) {
    if (text.size() > JSONMaxDataSize)
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::TooLarge), "The data couldn't be read because it is too large.");
    // The parser keeps its own stack, so deep nesting costs memory, not the call stack.
    nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::ReadCorrupt),
                     "The data couldn't be read because it isn't in the correct format.");
    }
    return object;
}

Result<nlohmann::json> JSONObjectWithData(std::span<const std::uint8_t> data) {
    return JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Result<nlohmann::json> JSONObjectWithContentsOfFile(const std::filesystem::path& path) {
    auto bytes = internal::readWholeFile(path, JSONMaxDataSize);
    if (!bytes) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::FileReadFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be opened.", {},
                     std::make_shared<Error>(bytes.error()));
    }
    auto object = JSONObjectWithData(std::span<const std::uint8_t>(*bytes));
    if (!object) {
        Error error = object.error();
        error.localizedDescription = "The file \"" + path.filename().string() +
                                     "\" couldn't be opened because it isn't in the correct format.";
        return error;
    }
    return object;
}

std::string dataWithJSONObject(const nlohmann::json& object, bool prettyPrinted) {
    return object.dump(prettyPrinted ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status writeJSONObjectToFile(const nlohmann::json& object, const std::filesystem::path& path, bool prettyPrinted) {
    std::string text = dataWithJSONObject(object, prettyPrinted);
    auto status = internal::writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!status) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::FileWriteFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be saved.", {},
                     std::make_shared<Error>(status.error()));
    }
    return {};
}

}  // namespace Platform
