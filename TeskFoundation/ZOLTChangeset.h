#pragma once

// How one array of items became another: which items are new, which are gone,
// and which are still there with different contents. Membership is decided by the
// items' own equality and hash (for entries: the identifier alone); the caller
// supplies the test that tells whether a kept item's contents changed.
//
// Built once and not changed afterwards, so it may be handed to any thread.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TeskFoundation/TeskUserEntry.h"

// Positions in an array, ascending, each once.
using ZOLTIndexSet = std::vector<std::size_t>;

// A hash whose equal values mean equal items (declares `static constexpr bool
// isExact = true`): the change set then compares hashes only.
template <typename Hash>
concept ZOLTExactHash = requires { requires Hash::isExact; };

template <typename Item, typename Hash = std::hash<Item>, typename Equal = std::equal_to<Item>>
class ZOLTChangeset {
    static constexpr bool kExactHash = ZOLTExactHash<Hash>;

public:
    // (item from the new array, item from the old array) → whether their contents
    // are equal; none when equal items always have equal contents.
    using ContentsEqual = std::function<bool(const Item& newItem, const Item& oldItem)>;

    ZOLTChangeset() = default;
    ZOLTChangeset(std::vector<Item> oldItems, std::vector<Item> newItems, const ContentsEqual& contentsEqual)
        : oldItems_(std::move(oldItems)), items_(std::move(newItems)) {
        // The first position of every distinct item, in each array.
        const FirstPositions oldFirst(oldItems_), newFirst(items_);
        for (std::size_t j = 0; j < items_.size(); ++j) {
            const std::size_t hash = newFirst.hashAt(j);
            if (newFirst.find(items_[j], hash) == j && !oldFirst.find(items_[j], hash)) added_.push_back(j);
        }
        for (std::size_t i = 0; i < oldItems_.size(); ++i) {
            const std::size_t hash = oldFirst.hashAt(i);
            if (oldFirst.find(oldItems_[i], hash) != i) continue;  // a repeat counts once, at its first position
            auto kept = newFirst.find(oldItems_[i], hash);
            if (!kept) {
                removed_.push_back(i);
            } else if (contentsEqual && !contentsEqual(items_[*kept], oldItems_[i])) {
                changed_.push_back(i);
            }
        }
    }

    // Copies of the arrays before and after the change.
    const std::vector<Item>& oldItems() const { return oldItems_; }
    const std::vector<Item>& items() const { return items_; }
    // Positions in items() of the items that were not in oldItems().
    const ZOLTIndexSet& added() const { return added_; }
    // Positions in oldItems() of the items that are not in items().
    const ZOLTIndexSet& removed() const { return removed_; }
    // Positions in oldItems() of kept items whose contents differ.
    const ZOLTIndexSet& changed() const { return changed_; }

    std::vector<Item> addedItems() const { return pick(items_, added_); }
    std::vector<Item> removedItems() const { return pick(oldItems_, removed_); }
    // The versions before the change.
    std::vector<Item> changedItems() const { return pick(oldItems_, changed_); }

    bool isEmpty() const { return added_.empty() && removed_.empty() && changed_.empty(); }

    std::string description() const {
        std::ostringstream text;
        text << "<ZOLTChangeset: " << static_cast<const void*>(this) << "> [\n"
             << "\tadded: " << indexText(added_) << "\n"
             << "\tremoved: " << indexText(removed_) << "\n"
             << "\tchanged: " << indexText(changed_) << "\n]";
        return text.str();
    }

private:
    // The first position of each distinct item of an array, in an open-addressing
    // table (one allocation, however many items): the storages build a change set
    // for every edit, so this runs on every change of a long list.
    class FirstPositions {
    public:
        explicit FirstPositions(const std::vector<Item>& items) : items_(items) {
            std::size_t capacity = 16;
            while (capacity < items.size() * 2) capacity *= 2;
            mask_ = capacity - 1;
            slots_.assign(capacity, kEmpty);
            hashes_.reserve(items.size());
            for (const auto& item : items) hashes_.push_back(Hash()(item));
            for (std::size_t i = 0; i < items.size(); ++i) {
                std::size_t slot = start(hashes_[i]);
                while (slots_[slot] != kEmpty && !same(slots_[slot], hashes_[i], items[i])) slot = (slot + 1) & mask_;
                if (slots_[slot] == kEmpty) slots_[slot] = i;
            }
        }
        // Where an item equal to `item` first stands, or none.
        std::optional<std::size_t> find(const Item& item) const { return find(item, Hash()(item)); }
        std::optional<std::size_t> find(const Item& item, std::size_t hash) const {
            for (std::size_t slot = start(hash);; slot = (slot + 1) & mask_) {
                if (slots_[slot] == kEmpty) return std::nullopt;
                if (same(slots_[slot], hash, item)) return slots_[slot];
            }
        }
        std::size_t hashAt(std::size_t i) const { return hashes_[i]; }

    private:
        static constexpr std::size_t kEmpty = std::size_t(-1);
        // Fibonacci hashing spreads consecutive hashes (identifiers) over the table.
        std::size_t start(std::size_t hash) const {
            return std::size_t((std::uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
        }
        bool same(std::size_t stored, std::size_t hash, const Item& item) const {
            if constexpr (kExactHash) return hashes_[stored] == hash;
            else return hashes_[stored] == hash && Equal()(items_[stored], item);
        }
        const std::vector<Item>& items_;
        std::vector<std::size_t> hashes_;
        std::vector<std::size_t> slots_;
        std::size_t mask_ = 0;
    };

    static std::vector<Item> pick(const std::vector<Item>& from, const ZOLTIndexSet& positions) {
        std::vector<Item> result;
        result.reserve(positions.size());
        for (std::size_t position : positions) result.push_back(from[position]);
        return result;
    }
    static std::string indexText(const ZOLTIndexSet& positions) {
        std::string text = "(";
        for (std::size_t i = 0; i < positions.size(); ++i) text += (i ? " " : "") + std::to_string(positions[i]);
        return text + ")";
    }

    std::vector<Item> oldItems_;
    std::vector<Item> items_;
    ZOLTIndexSet added_;
    ZOLTIndexSet removed_;
    ZOLTIndexSet changed_;
};

// The change set of a list of entries of class E, tracked by identifier. The
// storages pass identity as the contents test, so a kept entry never counts as
// changed in their change sets.
template <typename E>
using TeskEntryChangeset = ZOLTChangeset<std::shared_ptr<E>, TeskUserEntryHash, TeskUserEntryEqual>;

// Identity is the contents test, so no kept entry is tested for a change.
template <typename E>
std::shared_ptr<const TeskEntryChangeset<E>> makeEntryChangeset(std::vector<std::shared_ptr<E>> oldItems,
                                                               std::vector<std::shared_ptr<E>> newItems) {
    return std::make_shared<const TeskEntryChangeset<E>>(std::move(oldItems), std::move(newItems), nullptr);
}
