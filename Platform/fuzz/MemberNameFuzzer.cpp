// Feeds arbitrary identifier and extension text (split at the first newline) to
// the check of member names read from a document: a name it accepts must be a
// single, ordinary member name, never a path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/FileWrapper.h"
#include "Platform/UUID.h"

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t split = input.find('\n');
    const std::string_view identifier = input.substr(0, split);
    const std::string_view extension = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    auto name = FileWrapper::memberName(identifier, extension);
    if (!name) return 0;
    if (!FileWrapper::isValidMemberName(*name)) std::abort();
    if (name->find('/') != std::string::npos || name->starts_with(".") || name->size() > 36 + 1 + 10) std::abort();
    auto uuid = UUID::fromString(identifier);
    if (!uuid || *UUID::fromString(uuid->uuidString()) != *uuid) std::abort();
    return 0;
}
