#pragma once

#include <cstddef>

namespace TeskRemoteControl::Support {

// Mixes a value's hash into a running hash.
inline std::size_t combineHash(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A visitor made of lambdas, one per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace TeskRemoteControl::Support
