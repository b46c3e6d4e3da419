/*
 * Exercises the strip chooser, the swap queue, a ring buffer and the page dots without views. A
 * data source is built from an identifier, a list of strips and a preferences wrapper over an
 * in-memory store. The store must be filled before the source is built, because the starting index
 * comes from it. Later selections are written back under a key made from the identifier, which is
 * how two sources over one store can share or keep apart their choices. The queue tests take the
 * completion handed to each swap and call it by hand, standing in for a transition that ends.
 */
#include <gtest/gtest.h>

#include "ControlStripDataSource.h"
#include "ControlStripSelection.h"
#include "PageIndicatorGeometry.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "StripSwapQueue.h"

namespace {

// A strip whose title is its identifier in capitals, so a test can tell which of the two a piece
// of code took: "speed" is the identifier and "SPEED" the title.
struct Strip : ControlStripElement {
    explicit Strip(std::string id, std::string sub = {}) : id(std::move(id)), sub(std::move(sub)) {}
    std::optional<std::string> title() const override {
        std::string upper = id;
        for (auto& c : upper) c = char(std::toupper(c));
        return upper;
    }
    std::optional<std::string> stripIdentifier() const override { return id; }
    std::optional<std::string> subheading() const override { return sub; }
    std::string id, sub;
};

// Each call makes new strip objects, so two lists built here share none, even where their
// identifiers match. The test that carries a selection between lists therefore builds its strips
// by hand.
std::vector<std::shared_ptr<ControlStripElement>> strips(std::initializer_list<const char*> ids) {
    std::vector<std::shared_ptr<ControlStripElement>> list;
    for (auto id : ids) list.push_back(std::make_shared<Strip>(id));
    return list;
}

// The order matters, because the tests below expect fixed indices: in the practice list "speed" is
// at 4 and "pitch" at 6, and in the structure list "speed" is at 3.
auto practice() { return strips({"regions", "markers", "chords", "playback", "speed", "key", "pitch"}); }
auto structure() { return strips({"sections", "bars", "playback", "speed"}); }

// Callers keep their own pointer to the defaults, so they can read what a data source wrote and
// hand the same store to a second one.
std::shared_ptr<PreferencesManager> preferences(std::shared_ptr<Platform::UserDefaults> defaults) {
    return std::make_shared<UserDefaultsPreferences>(std::move(defaults));
}

TEST(ControlStripDataSource, StartsOnTheRememberedStripElseSpeedElseTheFirst) {
    struct Case {
        std::optional<nlohmann::json> stored;
        std::vector<std::shared_ptr<ControlStripElement>> list;
        std::int64_t selected;
    };
    // The stored identifier is looked up in the list first, then "speed", then index 0 is taken.
    // "pitch" gives 6 in the practice list, an unknown text falls back to "speed" at 4, and the
    // list of "playback" and "key" has no "speed", so it starts at 0.
    const Case cases[] = {
        {std::nullopt, practice(), 4},
        {"pitch", practice(), 6},
        {"nothing-like-it", practice(), 4},
        {3, practice(), 4},  // not text: as if nothing were stored
        {std::nullopt, strips({"playback", "key"}), 0},
        {"key", strips({"playback", "key"}), 1},
    };
    for (const auto& c : cases) {
        // A new store for each case keeps one case's remembered strip from deciding the next one's
        // start.
        auto defaults = Platform::UserDefaults::inMemory();
        if (c.stored) {
            ASSERT_TRUE(defaults->setObject(*c.stored, "ControlStripDataSource_practice.selectedControlStripIdentifier").ok());
        }
        ControlStripDataSource source({"practice"}, c.list, preferences(defaults));
        EXPECT_EQ(source.indexOfSelectedControlStrip(), c.selected) << (c.stored ? c.stored->dump() : "nothing");
    }
}

TEST(ControlStripDataSource, AnnouncesAndRemembersANewSelectionOnly) {
    auto defaults = Platform::UserDefaults::inMemory();
    ControlStripDataSource source({"practice"}, practice(), preferences(defaults));
    std::vector<std::int64_t> seen;
    // The handler reads the index back through the sender, so a recorded 6 shows that the new
    // index is already in place when the notification arrives. The checks below follow without
    // draining a queue, so delivery has to happen inside the setter.
    auto observation = Platform::NotificationCenter::defaultCenter().addObserver(
        ControlStripDataSourceDidChangeCurrentControlStrip, &source, [&](const Platform::Notification& n) {
            seen.push_back(static_cast<const ControlStripDataSource*>(n.object)->indexOfSelectedControlStrip());
        });
    source.setIndexOfSelectedControlStrip(4);  // already selected
    EXPECT_TRUE(seen.empty());
    // The starting strip is a default, not a choice. It stays out of the store until the selection
    // really changes.
    EXPECT_FALSE(defaults->objectForKey("ControlStripDataSource_practice.selectedControlStripIdentifier"));
    source.setIndexOfSelectedControlStrip(6);
    EXPECT_EQ(seen, std::vector<std::int64_t>{6});
    EXPECT_EQ(defaults->stringForKey("ControlStripDataSource_practice.selectedControlStripIdentifier"), "pitch");
    EXPECT_EQ(*source.currentControlStrip()->stripIdentifier(), "pitch");

    // A second data source of the same identifier starts there; another identifier does not.
    ControlStripDataSource again({"practice"}, practice(), preferences(defaults));
    EXPECT_EQ(again.indexOfSelectedControlStrip(), 6);
    ControlStripDataSource other({"structure"}, structure(), preferences(defaults));
    // Nothing is stored under the structure key, so this source falls back to "speed", at 3 in its
    // own list, although the practice choice sits in the same store.
    EXPECT_EQ(other.indexOfSelectedControlStrip(), 3);
}

TEST(ControlStripSelection, StateNamesTheSelectedStripAndEveryShortcut) {
    ControlStripDataSource source({"practice"}, practice(), preferences(Platform::UserDefaults::inMemory()));
    source.setIndexOfSelectedControlStrip(4);
    auto state = ControlStripSelectionState::make(source);
    EXPECT_EQ(state.numberOfControlStrips, 7);
    EXPECT_EQ(state.indexOfSelectedControlStrip, 4);
    EXPECT_EQ(state.title, "SPEED");
    EXPECT_EQ(state.identifier, "speed");
    ASSERT_EQ(state.entries.size(), 7u);
    // Shortcuts count from 1 while indices and tags count from 0, so index 4 has the key "5".
    EXPECT_EQ(state.entries[4].keyEquivalent, "5");
    EXPECT_EQ(state.entries[4].identifier, "speed");
    EXPECT_EQ(state.entries[0].tag, 0);

    auto empty = ControlStripSelectionState::empty("EMPTY");
    EXPECT_EQ(empty.numberOfControlStrips, 0);
    EXPECT_EQ(empty.identifier, "empty");
    EXPECT_TRUE(empty.entries.empty());

    EXPECT_EQ(stripIndexForKeyEquivalent(source, "1"), 0);
    EXPECT_EQ(stripIndexForKeyEquivalent(source, "7"), 6);
    // Seven strips take the keys "1" to "7". A key outside that range gives no index and is not
    // moved to the nearest strip.
    EXPECT_EQ(stripIndexForKeyEquivalent(source, "8"), std::nullopt);
    EXPECT_EQ(stripIndexForKeyEquivalent(source, "0"), std::nullopt);
}

TEST(ControlStripSelection, SwitchingListsKeepsTheStripWhenTheNewListHasIt) {
    auto defaults = Platform::UserDefaults::inMemory();
    // The shared strip objects stand in several lists, as the display's do.
    auto regions = std::make_shared<Strip>("regions"), playback = std::make_shared<Strip>("playback"),
         speed = std::make_shared<Strip>("speed"), key = std::make_shared<Strip>("key"),
         sections = std::make_shared<Strip>("sections");
    ControlStripDataSource first({"practice"}, {regions, playback, speed, key}, preferences(defaults));
    // With nothing stored for the structure list, this source starts on "speed" at 2. Carrying
    // "playback" over is thus a real change to 1, and the new choice is written under the
    // structure key.
    ControlStripDataSource second({"structure"}, {sections, playback, speed}, preferences(defaults));
    first.setIndexOfSelectedControlStrip(1);  // playback
    carryOverSelection(&first, second);
    EXPECT_EQ(second.indexOfSelectedControlStrip(), 1);
    EXPECT_EQ(defaults->stringForKey(ControlStripDataSource::preferencesKey({"structure"}).rawValue), "playback");

    first.setIndexOfSelectedControlStrip(3);  // key: the structure list has none
    // Index 0 is neither the index of "speed" (2) nor the first list's index (3), so a fallback or
    // a copied index would show up in the check below.
    second.setIndexOfSelectedControlStrip(0);
    carryOverSelection(&first, second);
    EXPECT_EQ(second.indexOfSelectedControlStrip(), 0);
    // A null previous source, as when no list was shown before, leaves the selection alone.
    carryOverSelection(nullptr, second);
    EXPECT_EQ(second.indexOfSelectedControlStrip(), 0);
}

// Each swap logs its start and parks its completion in `pending`, so the test decides when a
// transition ends. The next swap may start no earlier than that.
TEST(StripSwapQueue, RapidSwapsRunOneAfterAnotherInOrder) {
    StripSwapQueue queue;
    std::vector<std::string> log;
    std::vector<StripSwapQueue::Completion> pending;
    for (const char* name : {"a", "b", "c"}) {
        // `name` is captured by value because "b" and "c" run after the loop has moved on, when
        // its variable is gone. The log and the completions are shared by reference.
        queue.enqueue([&, name](StripSwapQueue::Completion done) {
            log.push_back(std::string("start ") + name);
            pending.push_back(std::move(done));
        });
    }
    // Only the first has started; the others wait for its transition to end.
    EXPECT_EQ(log, std::vector<std::string>{"start a"});
    // The running swap is not counted as waiting: three were added, one runs, two wait.
    EXPECT_EQ(queue.waitingCount(), 2u);
    pending[0]();
    pending[0]();  // a second completion of the same swap counts for nothing
    // If the repeated call counted, "c" would have started here while "b" was still in transition.
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b"}));
    pending[1]();
    EXPECT_EQ(log, (std::vector<std::string>{"start a", "start b", "start c"}));
    pending[2]();
    EXPECT_FALSE(queue.isBusy());

    // A swap with nothing to animate completes at once; the next runs straight after.
    queue.enqueue([&](StripSwapQueue::Completion done) { log.push_back("instant"); done(); });
    // The queue is idle again at this point, so the swap runs and completes inside `enqueue`, and
    // its log entry is there as soon as the call returns.
    queue.enqueue([&](StripSwapQueue::Completion done) { log.push_back("after"); done(); });
    EXPECT_EQ(log.back(), "after");
    EXPECT_FALSE(queue.isBusy());
}

// The strip view may end its transition after the window (and its queue) went:
// the swaps still waiting went with the queue, and none of them starts then.
TEST(StripSwapQueue, ACompletionAfterTheQueueIsGoneDoesNothing) {
    // Declared outside the inner block so that the completion outlives the queue it came from.
    StripSwapQueue::Completion late;
    bool secondStarted = false;
    auto held = std::make_shared<int>(0);  // what a waiting swap holds (its views)
    std::weak_ptr<int> watch = held;
    {
        StripSwapQueue queue;
        queue.enqueue([&](StripSwapQueue::Completion done) { late = std::move(done); });
        // The pointer is moved into the waiting swap, which leaves that swap as its sole owner.
        // The weak pointer can then expire only if destroying the queue also destroys the swaps it
        // still holds.
        queue.enqueue([&secondStarted, held = std::move(held)](StripSwapQueue::Completion) { secondStarted = true; });
        EXPECT_EQ(queue.waitingCount(), 1u);
    }
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(late);
    // The first swap ends after its queue is gone. The completion must notice this and must not
    // reach for the next swap.
    late();
    EXPECT_FALSE(secondStarted);
}

// Four reads from three elements wrap round once: the fourth read gives the first element again,
// and the read index is then 4 mod 3 = 1.
TEST(RingBuffer, HandsOutItsElementsInTurn) {
    RingBuffer<int> ring({1, 2, 3});
    std::vector<int> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(ring.next());
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(ring.readIndex(), 1u);
}

// The three numbers are dot size, gap and count. Dots of 4 with a gap of 2 start every 6 points:
// 0, 6, 12. Seven dots need 7 × 4 + 6 × 2 = 40. With no dots the width must be 0, where the same
// sum would give -2.
TEST(PageIndicator, DotsSizeAndActiveFlags) {
    auto frames = dotFrames({4, 2, 3});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].x, 0);
    EXPECT_EQ(frames[1].x, 6);
    EXPECT_EQ(frames[2].x, 12);
    EXPECT_EQ(frames[2].width, 4);
    auto size = intrinsicSize({4, 2, 7});
    EXPECT_EQ(size.width, 40);
    EXPECT_EQ(size.height, 4);
    EXPECT_EQ(intrinsicSize({4, 2, 0}).width, 0);

    EXPECT_EQ(activeFlags(3, 1), (std::vector<bool>{false, true, false}));
    // Out of range (the count itself, or negative): no dot is active.
    EXPECT_EQ(activeFlags(3, 3), std::vector<bool>(3, false));
    EXPECT_EQ(activeFlags(3, -1), std::vector<bool>(3, false));
}

}  // namespace
