#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

namespace Tavrin {

// The place of one element of a collection: section, then item within it.
struct IndexPath {
    int section = 0;
    int item = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

using IndexPathSet = std::set<IndexPath>;

inline std::string toString(const IndexPath& p) {
    return "[" + std::to_string(p.section) + "," + std::to_string(p.item) + "]";
}

}  // namespace Tavrin

template <>
struct std::hash<Tavrin::IndexPath> {
    std::size_t operator()(const Tavrin::IndexPath& p) const noexcept {
        return std::hash<long long>()((static_cast<long long>(p.section) << 32) ^ static_cast<unsigned>(p.item));
    }
};
