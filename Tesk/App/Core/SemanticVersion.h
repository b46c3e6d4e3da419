#pragma once

// Three-part version numbers such as 1.2.3: read leniently from text, compared
// field by field, printed with dots.

#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Error.h"
#include "Platform/PropertyList.h"

struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // None unless the text starts with a digit and one field comes out above 0.
    // A piece that is not a whole (optionally signed) 64-bit number reads 0.
    static std::optional<SemanticVersion> fromString(std::string_view text);

    // Decoded from a list whose first element is the version's text.
    static Platform::Result<SemanticVersion> decode(const Platform::PropertyList& container);

    std::string description() const;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    friend std::strong_ordering operator<=>(const SemanticVersion&, const SemanticVersion&) = default;
};
