#pragma once

// The list operations both storages build their families from. The caller holds
// the storage's lock; nothing here locks.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "TeskFoundation/TeskUserEntry.h"

namespace TeskFoundation::detail {

template <typename E>
using EntryArray = std::vector<std::shared_ptr<E>>;

// A new array sorted by location; entries at one location keep their list order.
template <typename E>
EntryArray<E> sortedByLocation(EntryArray<E> list) {
    auto earlier = [](const auto& a, const auto& b) { return a->location() < b->location(); };
    // Lists are mostly in order already (the beat list always is).
    if (!std::is_sorted(list.begin(), list.end(), earlier)) std::stable_sort(list.begin(), list.end(), earlier);
    return list;
}

// A list's entries in location order, kept between reads. Entries can change their
// location in place without telling the storage, so a read checks the order before
// it trusts the kept array (and sorts again when it is out of order).
template <typename E>
struct SortedCache {
    EntryArray<E> entries;
    bool valid = false;

    // Adds entries at their place in the order (a few; many make the next read sort).
    void insert(const EntryArray<E>& added) {
        if (!valid) return;
        if (added.size() > 64) {
            valid = false;
            return;
        }
        for (const auto& entry : added) {
            auto at = std::upper_bound(entries.begin(), entries.end(), entry->location(),
                                       [](std::int64_t location, const auto& e) { return location < e->location(); });
            entries.insert(at, entry);
        }
    }
    template <typename F>
    void read(const EntryArray<E>& list, F&& use) {
        auto earlier = [](const auto& a, const auto& b) { return a->location() < b->location(); };
        if (!valid || !std::is_sorted(entries.begin(), entries.end(), earlier)) {
            entries = sortedByLocation(list);
            valid = true;
        }
        use(entries);
    }
};

// Entries with range.location ≤ location < range.location + range.length, in list
// order, compared as unsigned 64-bit numbers (a negative location counts as a very
// large one); the end saturates instead of wrapping.
template <typename E>
EntryArray<E> entriesInRange(const EntryArray<E>& list, TeskFrameRange range) {
    const auto start = static_cast<std::uint64_t>(range.location);
    std::uint64_t end = 0;
    if (__builtin_add_overflow(start, static_cast<std::uint64_t>(range.length), &end))
        end = std::numeric_limits<std::uint64_t>::max();
    EntryArray<E> result;
    for (const auto& entry : list) {
        const auto location = static_cast<std::uint64_t>(entry->location());
        if (start <= location && location < end) result.push_back(entry);
    }
    return result;
}

template <typename E, typename F>
bool containsEntry(const EntryArray<E>& list, const F& entry) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e->eventId() == entry.eventId(); });
}

// Removes every stored entry with the identifier of one in `entries`.
template <typename E>
void removeEntries(EntryArray<E>& list, const EntryArray<E>& entries) {
    if (entries.empty() || list.empty()) return;
    if (entries.size() <= 8) {  // the usual single edit: no set to build
        std::erase_if(list, [&](const auto& e) {
            return std::any_of(entries.begin(), entries.end(),
                               [&](const auto& r) { return r && r->eventId() == e->eventId(); });
        });
        return;
    }
    std::unordered_set<std::uint64_t> identifiers;
    for (const auto& entry : entries)
        if (entry) identifiers.insert(entry->eventId());
    std::erase_if(list, [&](const auto& e) { return identifiers.contains(e->eventId()); });
}

// The earliest and the latest location among the entries; (0, 0) for none.
template <typename E>
TeskFrameSpan spanOfEntries(const EntryArray<E>& entries) {
    bool any = false;
    TeskFrameSpan span;
    for (const auto& entry : entries) {
        if (!entry) continue;
        if (!any) {
            span = {entry->location(), entry->location()};
            any = true;
        } else {
            span.first = std::min(span.first, entry->location());
            span.last = std::max(span.last, entry->location());
        }
    }
    return span;
}

}  // namespace TeskFoundation::detail
