#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskSelectedItemsController.h"

namespace {

struct Document {
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    TeskSelectedItemsController selection{storage};

    template <typename E>
    std::shared_ptr<E> stored(std::shared_ptr<E> entry) {
        storage->addEntries<E>({entry});
        return entry;
    }
};

}  // namespace

TEST(Selection, FirstSelectionOfAKindClearsTheOthersButTheRegion) {
    Document doc;
    auto noteA = doc.stored(doc.storage->newNoteEntry());
    auto marker = doc.stored(doc.storage->newMarkerEntry());
    auto otherMarker = doc.stored(doc.storage->newMarkerEntry());
    auto region = doc.stored(doc.storage->newRegionEntry());
    auto chordEntry = doc.stored(doc.storage->newChordEntry());

    doc.selection.selectRegionEntry(region);
    doc.selection.selectNoteEntriesFromArray({noteA});
    doc.selection.selectMarkerEntry(marker);  // no marker was selected: the notes go
    EXPECT_FALSE(doc.selection.selectedNoteEntries());
    doc.selection.selectMarkerEntry(otherMarker);  // a marker was selected: the rest stays
    EXPECT_EQ(doc.selection.selectedMarkerEntry(), otherMarker);
    EXPECT_EQ(doc.selection.selectedRegionEntry(), region);
    doc.selection.selectNoteEntriesFromArray({noteA});  // no note set was selected: the marker goes
    EXPECT_EQ(doc.selection.selectedMarkerEntry(), nullptr);
    EXPECT_TRUE(doc.selection.selectedNoteEntries());
    doc.selection.selectChordEntry(chordEntry);
    EXPECT_EQ(doc.selection.selectedRegionEntry(), region);  // clearing never touches the region
    EXPECT_EQ(doc.selection.selectedMarkerEntry(), nullptr);
}

TEST(Selection, FollowsTheStorage) {
    Document doc;
    auto chordEntry = doc.stored(doc.storage->newChordEntry());
    doc.selection.selectChordEntry(chordEntry);
    int changes = 0;
    auto observation = doc.selection.selectedChordEntryProperty().observe(
        [&](const std::shared_ptr<TeskChordEntry>&, const std::shared_ptr<TeskChordEntry>&) { ++changes; });

    // An edit that keeps the identifier keeps the selection.
    auto sameId = std::make_shared<TeskChordEntry>(chordEntry->eventId());
    doc.storage->replaceChordEntry(chordEntry, sameId);
    EXPECT_EQ(doc.selection.selectedChordEntry(), chordEntry);
    EXPECT_EQ(changes, 0);
    // A copy with a new identifier, or a removal, deselects: one change.
    doc.storage->replaceChordEntry(sameId, doc.storage->copyOfChordEntry(*sameId));
    EXPECT_EQ(doc.selection.selectedChordEntry(), nullptr);
    EXPECT_EQ(changes, 1);

    auto region = doc.stored(doc.storage->newRegionEntry());
    doc.selection.selectRegionEntry(region);
    doc.storage->removeRegionEntry(region);
    EXPECT_EQ(doc.selection.selectedRegionEntry(), nullptr);
    // Another storage's notifications do not reach it.
    auto marker = doc.stored(doc.storage->newMarkerEntry());
    doc.selection.selectMarkerEntry(marker);
    TeskNoteEntryStorage other;
    other.removeMarkerEntriesInArray({});
    EXPECT_EQ(doc.selection.selectedMarkerEntry(), marker);
}

TEST(Selection, NotesFollowByIntersection) {
    Document doc;
    auto a = doc.stored(doc.storage->newNoteEntry());
    auto b = doc.stored(doc.storage->newNoteEntry());
    auto region = doc.stored(doc.storage->newRegionEntry());
    auto marker = doc.stored(doc.storage->newMarkerEntry());
    doc.selection.selectRegionEntry(region);
    doc.selection.selectNoteEntriesFromArray({a, b});
    doc.storage->removeNoteEntry(a);
    ASSERT_TRUE(doc.selection.selectedNoteEntries());
    EXPECT_EQ(doc.selection.selectedNoteEntries()->size(), 1u);
    EXPECT_TRUE(doc.selection.selectedNoteEntries()->contains(b));
    doc.selection.selectMarkerEntry(marker);  // a note set is selected... the first marker clears notes
    doc.selection.selectNoteEntriesFromArray({b});
    doc.storage->removeNoteEntry(b);
    EXPECT_FALSE(doc.selection.selectedNoteEntries());
    EXPECT_EQ(doc.selection.selectedRegionEntry(), region);

    // An empty note selection is one; the next note change clears all but the region.
    doc.selection.selectNoteEntriesFromArray({});
    ASSERT_TRUE(doc.selection.selectedNoteEntries());
    EXPECT_TRUE(doc.selection.selectedNoteEntries()->empty());
    doc.storage->addNoteEntry(doc.storage->newNoteEntry());
    EXPECT_FALSE(doc.selection.selectedNoteEntries());
    EXPECT_EQ(doc.selection.selectedRegionEntry(), region);
}
