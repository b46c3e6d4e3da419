/*
 * Turns JSON text or files into nlohmann values and back, with parse, read and write failures
 * returned as errors. Reading runs from file to bytes to text, and the text overload does the
 * parsing for the other two. Writing runs the other way: the value is checked for numbers that are
 * not finite, dumped to text and handed to an atomic file write, so a refused value never reaches
 * the disk.
 */
#include "Platform/JSON.h"

#include <cmath>
#include <vector>

#include "Platform/FileSystem.h"

namespace Platform {

Result<nlohmann::json> JSONObjectWithData(std::string_view text) {
    if (text.size() > JSONMaxDataSize)
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::TooLarge), "The data couldn't be read because it is too large.");
    // The parser keeps its own stack, so deep nesting costs memory, not the call stack.
    nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, the parser reports bad input, empty text included, as a
    // discarded value. It has to be caught here, before a caller takes it for data.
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
    auto bytes = readWholeFile(path, JSONMaxDataSize);
    if (!bytes) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::FileReadFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be opened.", {},
                     std::make_shared<Error>(bytes.error()));
    }
    auto object = JSONObjectWithData(std::span<const std::uint8_t>(*bytes));
    if (!object) {
        // The copy keeps the domain and code of the parse error, so callers can still tell its
        // kind; only the description changes, to name the file.
        Error error = object.error();
        error.localizedDescription = "The file \"" + path.filename().string() +
                                     "\" couldn't be opened because it isn't in the correct format.";
        return error;
    }
    return object;
}

bool isValidJSONObject(const nlohmann::json& object) {
    // Parsed objects may nest deeply: walk with a stack of our own.
    std::vector<const nlohmann::json*> pending{&object};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        // Integers are always finite, so just the floating-point values need the test.
        if (value->is_number_float() && !std::isfinite(value->get<double>())) return false;
        if (value->is_structured())
            for (const auto& element : *value) pending.push_back(&element);
    }
    return true;
}

std::string dataWithJSONObject(const nlohmann::json& object, bool prettyPrinted) {
    return object.dump(prettyPrinted ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> checkedDataWithJSONObject(const nlohmann::json& object, bool prettyPrinted) {
    if (!isValidJSONObject(object)) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::WriteInvalid),
                     "The data couldn't be written because a number is not finite.");
    }
    return dataWithJSONObject(object, prettyPrinted);
}

Status writeJSONObjectToFile(const nlohmann::json& object, const std::filesystem::path& path, bool prettyPrinted) {
    auto checked = checkedDataWithJSONObject(object, prettyPrinted);
    if (!checked) return checked.error();
    // The span passed below only points into this string, so it must live until the write returns.
    std::string text = std::move(*checked);
    auto status = writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!status) {
        return Error(JSONErrorDomain, std::int64_t(JSONErrorCode::FileWriteFailed),
                     "The file \"" + path.filename().string() + "\" couldn't be saved.", {},
                     std::make_shared<Error>(status.error()));
    }
    return {};
}

}  // namespace Platform
