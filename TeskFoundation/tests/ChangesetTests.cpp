/*
 * Checks how ZOLTChangeset compares an old and a new list: equality decides which items were added
 * or removed, and a separate contents test decides which of the kept ones changed. Small named
 * items cover the index rules, and chord entries cover the tracking by identifier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TeskFoundation/ZOLTChangeset.h"

namespace {

// Items that are equal by name; the version tells whether the contents changed.
struct Item {
    char name;
    int version = 0;
    friend bool operator==(const Item& a, const Item& b) { return a.name == b.name; }
};
struct ItemHash {
    // Hashes the name alone, because items that compare equal must have equal hashes and equality
    // ignores the version.
    std::size_t operator()(const Item& item) const { return std::hash<char>()(item.name); }
};
using Changeset = ZOLTChangeset<Item, ItemHash>;

std::vector<Item> items(const std::string& names) {
    std::vector<Item> result;
    for (char c : names) result.push_back({c});
    return result;
}

bool sameVersion(const Item& a, const Item& b) { return a.version == b.version; }

}  // namespace

TEST(Changesets, IndexSetsFromOldAndNew) {
    struct Case {
        std::vector<Item> oldItems, newItems;
        ZOLTIndexSet added, removed, changed;
    };
    std::vector<Item> editedB = {{'B', 1}, {'A'}};
    // Added indexes count in the new list, removed and changed ones in the old: the edited B is
    // reported at 1, its old place, though it now comes first. A repeated item is reported once,
    // at its first position, so AAB gives 0 and 2. A new order by itself is no change.
    const std::vector<Case> cases = {
        {items("ABC"), items("BCD"), {2}, {0}, {}},
        {items("AB"), editedB, {}, {}, {1}},
        {{}, {}, {}, {}, {}},
        {{}, items("AA"), {0}, {}, {}},
        {items("AAB"), items(""), {}, {0, 2}, {}},
        {items("CBA"), items("ABC"), {}, {}, {}},
    };
    for (const auto& c : cases) {
        Changeset changeset(c.oldItems, c.newItems, sameVersion);
        EXPECT_EQ(changeset.added(), c.added);
        EXPECT_EQ(changeset.removed(), c.removed);
        EXPECT_EQ(changeset.changed(), c.changed);
    }
}

TEST(Changesets, ChangedItemsAreTheOldVersions) {
    std::vector<Item> oldItems = {{'A'}, {'B', 0}};
    std::vector<Item> newItems = {{'B', 1}, {'A'}};
    Changeset changeset(oldItems, newItems, sameVersion);
    ASSERT_EQ(changeset.changedItems().size(), 1u);
    EXPECT_EQ(changeset.changedItems()[0].name, 'B');
    EXPECT_EQ(changeset.changedItems()[0].version, 0);
    EXPECT_NE(changeset.description().find("changed: (1)"), std::string::npos);
}

TEST(Changesets, EntriesAreTrackedByIdentifier) {
    auto a = std::make_shared<TeskChordEntry>(1);
    auto b = std::make_shared<TeskChordEntry>(2);
    auto editedB = std::make_shared<TeskChordEntry>(2);  // same identifier, another object
    auto c = std::make_shared<TeskChordEntry>(3);
    auto changeset = makeEntryChangeset<TeskChordEntry>({a, b}, {editedB, c});
    EXPECT_EQ(changeset->added(), ZOLTIndexSet{1});
    EXPECT_EQ(changeset->removed(), ZOLTIndexSet{0});
    // Identity is the contents test: a kept entry never counts as changed.
    EXPECT_TRUE(changeset->changed().empty());
    // Compares shared pointers, so the changeset must hand out the very objects it was given.
    EXPECT_EQ(changeset->addedItems()[0], c);
    EXPECT_EQ(changeset->removedItems()[0], a);
}
