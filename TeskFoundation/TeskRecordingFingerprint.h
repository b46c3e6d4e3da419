#pragma once

// A cheap fingerprint of a recording's file, to tell a recording from another
// of the same length kept under the same name (a package's audio member
// swapped): the file's size and three stretches of its bytes (the start, the
// middle and the end, 64 KiB each), hashed. It reads at most 192 KiB whatever
// the file's length. A file changed in any byte outside those stretches, with
// its size kept, is not told apart; a recording swapped for another is.

#include <filesystem>
#include <optional>
#include <string>

// 32 hexadecimal digits; none when the file cannot be read.
std::optional<std::string> recordingFingerprint(const std::filesystem::path& file);
