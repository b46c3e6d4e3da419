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
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TeskFoundation/TeskUserEntry.h"

// Positions in an array, ascending, each once.
using ZOLTIndexSet = std::vector<std::size_t>;

template <typename Item, typename Hash = std::hash<Item>, typename Equal = std::equal_to<Item>>
class ZOLTChangeset {
public:
    // (item from the new array, item from the old array) → whether their contents are equal.
    using ContentsEqual = std::function<bool(const Item& newItem, const Item& oldItem)>;

    ZOLTChangeset() = default;
    ZOLTChangeset(std::vector<Item> oldItems, std::vector<Item> newItems, const ContentsEqual& contentsEqual)
        : oldItems_(std::move(oldItems)), items_(std::move(newItems)) {
        // The first position of every distinct item, in each array.
        std::unordered_map<Item, std::size_t, Hash, Equal> oldFirst, newFirst;
        oldFirst.reserve(oldItems_.size());
        newFirst.reserve(items_.size());
        for (std::size_t i = 0; i < oldItems_.size(); ++i) oldFirst.emplace(oldItems_[i], i);
        for (std::size_t i = 0; i < items_.size(); ++i) newFirst.emplace(items_[i], i);
        for (const auto& [item, position] : newFirst)
            if (!oldFirst.contains(item)) added_.push_back(position);
        for (const auto& [item, position] : oldFirst) {
            auto kept = newFirst.find(item);
            if (kept == newFirst.end()) {
                removed_.push_back(position);
            } else if (contentsEqual && !contentsEqual(items_[kept->second], oldItems_[position])) {
                changed_.push_back(position);
            }
        }
        std::sort(added_.begin(), added_.end());
        std::sort(removed_.begin(), removed_.end());
        std::sort(changed_.begin(), changed_.end());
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

template <typename E>
std::shared_ptr<const TeskEntryChangeset<E>> makeEntryChangeset(std::vector<std::shared_ptr<E>> oldItems,
                                                               std::vector<std::shared_ptr<E>> newItems) {
    return std::make_shared<const TeskEntryChangeset<E>>(
        std::move(oldItems), std::move(newItems),
        [](const std::shared_ptr<E>& a, const std::shared_ptr<E>& b) { return TeskUserEntryEqual()(a, b); });
}
