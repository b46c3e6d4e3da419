#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Error.h"

namespace TeskRemoteControl::FileIO {

// The whole file as text; an error naming the file when it cannot be read.
Platform::Result<std::string> readFile(const std::filesystem::path& path);

// Writes the text beside the file and renames it into place, so that the old
// file stays whole until the new one is complete. `beforeRename` (for tests)
// runs between the two steps; an error from it leaves the old file untouched.
Platform::Status writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                     const std::function<Platform::Status()>& beforeRename = {});

// Renames a file aside as "<name>.unreadable" (or "<name>.unreadable-2", ...);
// the new path.
Platform::Result<std::filesystem::path> keepAside(const std::filesystem::path& path);

}  // namespace TeskRemoteControl::FileIO
