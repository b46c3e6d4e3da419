#pragma once

#include <string>
#include <string_view>

#include "Platform/Bundle.h"

namespace TeskFoundation::detail {

// The library's resources (its strings table).
inline const Platform::Bundle& foundationBundle() {
    static const Platform::Bundle bundle("TeskFoundation");
    return bundle;
}

// The English text is the key; a missing translation gives the key itself.
inline std::string localized(std::string_view key) { return foundationBundle().localizedString(key); }

}  // namespace TeskFoundation::detail
