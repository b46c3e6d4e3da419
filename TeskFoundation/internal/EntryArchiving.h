#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/KeyedArchiver.h"

namespace TeskFoundation::detail {

// A signed number that may have been written as an unsigned one (lengths are
// archived as unsigned 64-bit numbers): an unsigned value above the signed range
// reads back as its two's complement. None when the key is missing.
std::optional<std::int64_t> decodeWrappingInt64(Platform::KeyedUnarchiver& coder, std::string_view key);

// The entry list under `key`: an array of `T` (or its subclasses). A member that
// does not decode (a missing required key, another class, a damaged value) is left
// out and counted in `dropped`, so one bad entry costs only itself; so is a member
// whose identifier an earlier one has (the same object referred to twice, or a
// damaged identifier): the views key bars, chords and sections by it. None when the
// key is missing or holds no array; a limit error stays on the unarchiver.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> decodeEntryList(Platform::KeyedUnarchiver& coder, std::string_view key,
                                                               std::size_t& dropped) {
    using List = std::vector<std::shared_ptr<T>>;
    return coder.decodeAllowingFailure([&]() -> std::optional<List> {
        const Platform::PropertyList* value = coder.valueForKey(key);
        if (!value) return std::nullopt;
        Platform::KeyedUnarchiver::Scope scope(coder);
        auto elements = coder.elementsAt(*value, Platform::ArchiveClass::array(), scope);
        if (!elements) return std::nullopt;
        List result;
        result.reserve(elements->size());
        std::unordered_set<std::uint64_t> identifiers;
        for (const Platform::PropertyList* element : *elements) {
            auto decoded = coder.decodeAllowingFailure([&]() -> std::optional<std::shared_ptr<T>> {
                return Platform::ArchiveCoding<std::shared_ptr<T>>::decode(coder, *element, nullptr);
            });
            if (coder.error()) return std::nullopt;  // a limit: nothing more is read
            if (decoded && *decoded && identifiers.insert((*decoded)->eventId()).second) {
                result.push_back(std::move(*decoded));
            } else {
                ++dropped;
            }
        }
        return result;
    });
}

}  // namespace TeskFoundation::detail
