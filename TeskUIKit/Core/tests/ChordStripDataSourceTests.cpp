/*
 * Checks the data source between the chord storage and the strip by driving a whole document of
 * fixtures and comparing the delegate calls that come out. Changes enter through the storage, the
 * chord manager, the settings or the transposition, and a recorder turns what the source tells its
 * delegate into short strings. The source answers from its own list, which follows the storage
 * only at a reload, so item numbers refer to the last reloaded list. Each test empties the
 * recorder between steps, which ties a call to the step that caused it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordStripFixtures.h"

using namespace ChordStripTest;

namespace {

// Writes every delegate call as one string, so a single comparison checks the kind, the number and
// the order of the calls, and an unexpected extra call fails the test too.
struct Recorder final : TeskChordEntryContainerDataSourceDelegate {
    std::vector<std::string> calls;
    void didChangeChords(const TeskEntryChangeset<TeskChordEntry>& c, TeskChordEntryContainerDataSource&) override {
        calls.push_back("change +" + std::to_string(c.added().size()) + " -" + std::to_string(c.removed().size()));
    }
    void needsReload(std::size_t item, TeskChordEntryContainerDataSource&) override {
        calls.push_back("reload " + std::to_string(item));
    }
    void needsReloadData(TeskChordEntryContainerDataSource&) override { calls.push_back("reload all"); }
    void reflectSelection(std::size_t item, TeskChordEntryContainerDataSource&) override {
        calls.push_back("select " + std::to_string(item));
    }
    void clearSelection(TeskChordEntryContainerDataSource&) override { calls.push_back("clear"); }
    // Hands over the calls and leaves the list empty, so the next expectation sees only what came
    // after this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// The chords are stored before the source is made and the delegate is set last, so the initial
// filling leaves no calls in the recorder.
struct Fixture {
    Document document;
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    std::shared_ptr<TeskChordEntryContainerDataSource> source;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    explicit Fixture(const std::vector<std::pair<std::int64_t, const char*>>& chords) {
        entries = addChords(*document.storage, chords);
        source = document.makeDataSource();
        source->setDelegate(recorder);
    }
};

}  // namespace

TEST(ChordStripDataSource, FindsItemsBetweenFramesByBinarySearch) {
    Fixture f({{100, "C"}, {200, "G"}, {200, "D"}, {300, "Am"}});
    struct Case {
        std::int64_t from, to;
        std::vector<std::size_t> expected;
    };
    // Both ends count: 200…200 finds the two chords that share frame 200 as items 1 and 2, while
    // 201…299 falls between places and finds none.
    for (const auto& c : std::vector<Case>{{200, 200, {1, 2}},
                                           {201, 299, {}},
                                           {0, 1000, {0, 1, 2, 3}},
                                           {100, 100, {0}},
                                           {301, 400, {}},
                                           {150, 300, {1, 2, 3}}})
        EXPECT_EQ(f.source->itemIndexes(c.from, c.to), c.expected) << c.from << "…" << c.to;
    Document empty;
    EXPECT_EQ(empty.makeDataSource()->numberOfChords(), 0u);
    EXPECT_TRUE(empty.makeDataSource()->itemIndexes(0, 1'000'000).empty());
}

TEST(ChordStripDataSource, StorageChangesArriveAsChangeSetsAndTheListWaitsForAReload) {
    Fixture f({{100, "C"}, {200, "G"}});
    // Place 150 lies between the two shown chords, so the reload below makes F item 1 and moves G
    // to item 2.
    addChords(*f.document.storage, {{150, "F"}});
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"change +1 -0"}));
    EXPECT_EQ(f.source->numberOfChords(), 2u);
    f.source->reloadChords();
    EXPECT_EQ(f.source->numberOfChords(), 3u);
    EXPECT_EQ(*f.source->chordEntry(1)->chord(), chord("F"));

    // Deleting: nothing for no index; two indexes in one change.
    f.source->deleteChordEntries({});
    EXPECT_TRUE(f.recorder->take().empty());
    // The indexes refer to the reloaded list C, F, G: 0 and 2 remove C and G, which leaves one
    // stored chord.
    f.source->deleteChordEntries({0, 2});
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"change +0 -2"}));
    EXPECT_EQ(f.document.storage->chordEntries().size(), 1u);
}

TEST(ChordStripDataSource, SelectionFollowsTheChordManager) {
    Fixture f({{100, "C"}, {200, "G"}});
    f.source->selectChordEntry(f.entries[1]);
    EXPECT_EQ(f.document.chordManager->selectedChordEntry(), f.entries[1]);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"select 1"}));
    f.source->clearSelectedChordEntry();
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"clear"}));

    // An entry added after the last reload is not shown: selecting it clears.
    auto late = addChords(*f.document.storage, {{300, "D"}});
    // Drops the change set that the addition caused, so the next expectation holds the answer to
    // the selection alone.
    f.recorder->take();
    f.document.chordManager->setSelectedChordEntry(late[0]);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"clear"}));
}

TEST(ChordStripDataSource, ShapesSettingsAndTranspositionAskForReloads) {
    Fixture f({{100, "C"}, {200, "G"}});
    f.document.chordManager->setShapeForChordEntry(ZOLTChordShape::shapeForFretNumberString("320003"), f.entries[1]);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"reload 1"}));
    // A shape change of an entry the strip does not show tells nothing.
    auto late = addChords(*f.document.storage, {{300, "D"}});
    f.recorder->take();
    // The entry has no user shape to erase, but the manager posts its notification all the same,
    // so the silence comes from the source not showing the entry.
    f.document.chordManager->setShapeForChordEntry(std::nullopt, late[0]);
    EXPECT_TRUE(f.recorder->take().empty());

    // Each value set from here on differs from the fixture's starting one (interval 0,
    // right-handed, size 0), so every step is a real change.
    f.document.transposition->setTranspositionInterval(3);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"reload all"}));
    f.document.settings->setLeftHandedChords(true);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"reload all"}));
    f.document.settings->setChordsSize(1);
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"reload all"}));
    f.document.storage->setInstrumentDescription(
        ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(), "Baritone"));
    EXPECT_EQ(f.recorder->take(), (std::vector<std::string>{"reload all"}));
    EXPECT_EQ(f.source->leftHandedChords(), true);
    EXPECT_EQ(f.source->chordsSize(), 1);

    // Without a delegate, or once the source is gone, nothing is told.
    f.source->setDelegate({});
    // The source is still alive here and has lost only its delegate; the transposition change
    // further down comes after the source itself has been released.
    f.document.settings->setChordsSize(0);
    f.source.reset();
    f.document.transposition->setTranspositionInterval(0);
    EXPECT_TRUE(f.recorder->take().empty());
}
