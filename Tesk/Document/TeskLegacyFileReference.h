#pragma once

// Where a legacy document's audio file was: the path recorded in the
// bookmark or the alias record it stores. Both are the earlier platform's
// binary formats; only the recorded path is read, no volume is mounted and no
// file identifier is looked up. Both readers take any bytes (the document is
// outside input) and answer none for anything they cannot follow.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"

namespace TeskLegacyFileReference {

// A bookmark ("book" header): the path components of its table of contents,
// joined under "/".
std::optional<std::string> pathFromBookmarkData(std::span<const std::uint8_t> data);

// An alias record (versions 2 and 3): its POSIX path, under its volume's mount
// point when that is recorded; failing that its colon-separated full path.
std::optional<std::string> pathFromAliasData(std::span<const std::uint8_t> data);

}  // namespace TeskLegacyFileReference

// The archived wrapper of an alias record: one data value, "aliasData".
class TeskLegacyAliasRecord {
public:
    std::vector<std::uint8_t> aliasData;

    static constexpr bool supportsSecureCoding() { return true; }
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::shared_ptr<TeskLegacyAliasRecord> initWithCoder(Platform::KeyedUnarchiver& coder);
};
