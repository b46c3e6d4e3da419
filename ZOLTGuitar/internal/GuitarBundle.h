#pragma once

#include "Platform/Bundle.h"

namespace ZOLTGuitar::detail {

// The library's resources: strings, the curated shapes and the shape caches.
inline const Platform::Bundle& guitarBundle() {
    static const Platform::Bundle bundle("ZOLTGuitar");
    return bundle;
}

}  // namespace ZOLTGuitar::detail
