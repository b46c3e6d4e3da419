/*
 * Drives an UndoManager through edits that register their own inverses and checks the contents,
 * the order of the inverses, the limits of each step and the action names. An inverse run by undo
 * registers the redo, and one run by redo registers the next undo, so a pair of opposite methods
 * serves both directions. By default the changes made in one turn of the main queue form one step,
 * and draining the queue ends the turn. The fixture drains it before and after each test, so an
 * open turn does not reach into the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"

using namespace Platform;

namespace {

// A list whose every change registers its inverse, as a document's storage does.
struct List {
    explicit List(std::shared_ptr<UndoManager> manager) : undo(std::move(manager)) {}

    std::shared_ptr<UndoManager> undo;
    std::vector<std::string> items;
    std::vector<std::string> performed;  // the inverse actions run, in order

    // Undoing an add runs remove, which registers an add in turn, and that is what redo runs. The
    // actions capture this, so they must not run after the list is gone.
    void add(const std::string& item) {
        items.push_back(item);
        undo->registerUndo(this, [this, item] {
            performed.push_back("remove " + item);
            remove(item);
        });
    }
    void remove(const std::string& item) {
        // Erases all equal items, while add puts a single one back at the end. The two are
        // therefore exact inverses only for distinct items taken from the end.
        std::erase(items, item);
        undo->registerUndo(this, [this, item] {
            performed.push_back("add " + item);
            add(item);
        });
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override { drainMainQueue(); }
    // Runs before the members are destroyed, so work still queued finds the manager and the list
    // alive.
    void TearDown() override { drainMainQueue(); }

    // Ends the current event, as the main queue does between user actions.
    static void nextEvent() { drainMainQueue(); }

    // Must be declared before the list, whose initializer copies this pointer.
    std::shared_ptr<UndoManager> undo = UndoManager::create();
    List list{undo};
    using Items = std::vector<std::string>;
};

TEST_F(UndoManagerTest, UndoAndRedoStepByStep) {
    EXPECT_FALSE(undo->canUndo());
    list.add("a");
    nextEvent();
    list.add("b");
    nextEvent();
    // The turn of the queue has closed the group that the add opened.
    EXPECT_EQ(undo->groupingLevel(), 0);
    ASSERT_TRUE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());

    undo->undo();
    EXPECT_EQ(list.items, Items{"a"});
    ASSERT_TRUE(undo->canRedo());
    undo->redo();
    EXPECT_EQ(list.items, (Items{"a", "b"}));
    EXPECT_FALSE(undo->canRedo());

    undo->undo();
    undo->undo();
    EXPECT_TRUE(list.items.empty());
    EXPECT_FALSE(undo->canUndo());
    undo->undo();  // nothing left: no change
    EXPECT_TRUE(list.items.empty());

    undo->redo();
    EXPECT_EQ(list.items, Items{"a"});
    // Two steps were undone and one redone, so the add of "b" still waits.
    EXPECT_TRUE(undo->canRedo());
}

TEST_F(UndoManagerTest, OneEventIsOneStepUndoneInReverse) {
    list.add("a");
    list.add("b");
    list.add("c");
    // The first add opened the event's group and the other two joined it.
    EXPECT_EQ(undo->groupingLevel(), 1);
    // Undo closes the event's group itself; the main queue need not run first.
    undo->undo();
    EXPECT_TRUE(list.items.empty());
    // Actions run last to first. While they do, they register their own inverses in the order c,
    // b, a, and redo reverses that again, which gives a, b, c.
    EXPECT_EQ(list.performed, (Items{"remove c", "remove b", "remove a"}));

    list.performed.clear();
    undo->redo();
    EXPECT_EQ(list.items, (Items{"a", "b", "c"}));
    EXPECT_EQ(list.performed, (Items{"add a", "add b", "add c"}));
    EXPECT_FALSE(undo->canRedo());
    EXPECT_TRUE(undo->canUndo());
}

TEST_F(UndoManagerTest, NestedExplicitGroupsFormOneStep) {
    // With event grouping off, the level counts only the groups opened by hand.
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    list.add("a");
    undo->beginUndoGrouping();
    list.add("b");
    list.add("c");
    undo->endUndoGrouping();
    EXPECT_EQ(undo->groupingLevel(), 1);
    // Undo waits for the outer group to close.
    EXPECT_FALSE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(list.items, (Items{"a", "b", "c"}));
    // Joins the outer group, which is still open after the ignored undo.
    list.add("d");
    undo->endUndoGrouping();
    undo->endUndoGrouping();  // unbalanced: ignored
    EXPECT_EQ(undo->groupingLevel(), 0);

    undo->undo();
    EXPECT_TRUE(list.items.empty());
    // The inner group does not run as a separate step: its b and c take their place between d and
    // a in one reversed sequence.
    EXPECT_EQ(list.performed, (Items{"remove d", "remove c", "remove b", "remove a"}));
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    EXPECT_EQ(list.items, (Items{"a", "b", "c", "d"}));
}

TEST_F(UndoManagerTest, WithoutEventGroupingEachLooseRegistrationIsAStep) {
    undo->setGroupsByEvent(false);
    list.add("a");
    list.add("b");
    // A registration outside any group becomes a finished step at once, without a turn of the
    // queue.
    EXPECT_EQ(undo->groupingLevel(), 0);
    undo->undo();
    EXPECT_EQ(list.items, Items{"a"});
}

TEST_F(UndoManagerTest, EmptyGroupsAreDropped) {
    std::vector<UndoManagerNotification> seen;
    undo->addObserver([&](UndoManagerNotification n) { seen.push_back(n); });
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    // A name alone does not make a step; the group still counts as empty.
    undo->setActionName("Nothing");
    undo->endUndoGrouping();
    EXPECT_FALSE(undo->canUndo());
    // didCloseUndoGroup is absent: an empty group announces its opening and its coming close, but
    // not a completed one.
    EXPECT_EQ(seen, (std::vector{UndoManagerNotification::didOpenUndoGroup, UndoManagerNotification::willCloseUndoGroup}));

    // With registration off a group records nothing either.
    undo->disableUndoRegistration();
    undo->beginUndoGrouping();
    // The item is still added to the list; only its inverse goes unrecorded.
    list.add("a");
    undo->endUndoGrouping();
    undo->enableUndoRegistration();
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(UndoManagerTest, ANewChangeEmptiesRedoButChangesMadeWhileUndoingDoNot) {
    list.add("a");
    nextEvent();
    list.add("b");
    nextEvent();
    undo->undo();
    undo->undo();
    EXPECT_TRUE(undo->canRedo());
    // Both undone steps were waiting for redo, and this one registration discards them.
    list.add("c");
    EXPECT_FALSE(undo->canRedo());
    undo->undo();
    EXPECT_TRUE(list.items.empty());

    // An inverse applied later, outside the undo, is a new undo step: undo then
    // toggles the change and nothing is left to redo.
    std::vector<std::string> items;
    // The inverse only queues its work, so the erase and its registration happen after undo has
    // returned and count as an ordinary new change. The function captures itself by reference,
    // which lets the innermost block call it again, so it must outlive the queued blocks.
    std::function<void(std::string)> appendLater = [&](std::string item) {
        items.push_back(item);
        undo->registerUndo(&items, [&, item] {
            mainQueue().async([&, item] {
                std::erase(items, item);
                undo->registerUndo(&items, [&, item] { mainQueue().async([&, item] { appendLater(item); }); });
            });
        });
    };
    // Drops the redo left by undoing "c", so the checks below see only the steps of "x".
    undo->removeAllActions();
    appendLater("x");
    nextEvent();
    undo->undo();
    // Runs the queued erase, which registers the step that the next undo takes.
    nextEvent();
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(undo->canRedo());
    undo->undo();
    nextEvent();
    EXPECT_EQ(items, Items{"x"});
}

TEST_F(UndoManagerTest, DisabledRegistrationNestsAndLeavesNamesAlone) {
    list.add("a");
    undo->setActionName("Add A");
    nextEvent();

    undo->disableUndoRegistration();
    undo->disableUndoRegistration();
    list.add("b");
    undo->setActionName("Hidden");
    // Two disables need two enables, so "c" below is not recorded either.
    undo->enableUndoRegistration();
    EXPECT_FALSE(undo->isUndoRegistrationEnabled());
    list.add("c");
    undo->enableUndoRegistration();
    undo->enableUndoRegistration();  // unbalanced: ignored
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());
    nextEvent();

    EXPECT_EQ(undo->undoActionName(), "Add A");
    undo->undo();
    // Only the inverse of "a" was registered, so the undo leaves "b" and "c" in place.
    EXPECT_EQ(list.items, (Items{"b", "c"}));
    EXPECT_FALSE(undo->canUndo());

    // Registration off also holds while undoing: no redo step is recorded.
    list.add("d");
    nextEvent();
    undo->disableUndoRegistration();
    // The inverse of "d" still runs and removes it, but remove cannot register the add that redo
    // would need.
    undo->undo();
    undo->enableUndoRegistration();
    EXPECT_EQ(list.items, (Items{"b", "c"}));
    EXPECT_FALSE(undo->canRedo());
}

TEST_F(UndoManagerTest, ActionNamesFollowTheStep) {
    list.add("a");
    undo->setActionName("Add A");
    // The name can be read while the event's group is still open.
    EXPECT_EQ(undo->undoActionName(), "Add A");
    nextEvent();
    // No group is open now: the name does not land on the older step.
    undo->setActionName("Too Late");
    EXPECT_EQ(undo->undoActionName(), "Add A");

    list.add("b");
    undo->setActionName("Add B");
    nextEvent();
    undo->undo();
    EXPECT_EQ(undo->undoActionName(), "Add A");
    // A name moves with its step: undoing takes "Add B" to the redo side, and redoing brings it
    // back.
    EXPECT_EQ(undo->redoActionName(), "Add B");
    undo->redo();
    EXPECT_EQ(undo->undoActionName(), "Add B");
    EXPECT_EQ(undo->redoActionName(), "");
}

TEST_F(UndoManagerTest, LevelsOfUndoKeepTheNewestSteps) {
    undo->setLevelsOfUndo(2);
    // With a limit of two, the step of "a" is dropped when that of "c" is complete. The two undos
    // take back "c" and "b", and "a" stays.
    for (const char* item : {"a", "b", "c"}) {
        list.add(item);
        nextEvent();
    }
    undo->undo();
    undo->undo();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(list.items, Items{"a"});
    undo->redo();
    undo->redo();
    EXPECT_EQ(list.items, (Items{"a", "b", "c"}));

    // Lowering the limit drops the oldest steps at once.
    undo->setLevelsOfUndo(1);
    // Of the steps for "b" and "c" only the newer survived, so this undo ends at "a", "b".
    undo->undo();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(list.items, (Items{"a", "b"}));
    EXPECT_EQ(undo->levelsOfUndo(), 1u);
}

TEST_F(UndoManagerTest, RemovingActions) {
    // Both lists share one manager, and each is the target of its own actions. Three steps result:
    // a with x, then y, then b. After the undo, b waits on the redo side, where the removal below
    // must leave it.
    List other{undo};
    list.add("a");
    other.add("x");
    nextEvent();
    other.add("y");
    nextEvent();
    list.add("b");
    nextEvent();
    undo->undo();
    ASSERT_TRUE(undo->canRedo());

    // The step with only the other list's action goes; the shared step keeps ours.
    undo->removeAllActionsWithTarget(&other);
    EXPECT_TRUE(undo->canRedo());
    // The step of "y" is gone and the shared one has lost its action for "x", so this takes back
    // "a" alone and uses up the last step.
    undo->undo();
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(other.items, (Items{"x", "y"}));
    EXPECT_FALSE(undo->canUndo());

    list.add("c");
    undo->beginUndoGrouping();
    undo->removeAllActions();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo());
    // The add opened the event's group and the explicit one lies inside it, which makes two.
    EXPECT_EQ(undo->groupingLevel(), 2);  // open groups stay open
    nextEvent();  // the event's group cannot close around an explicit one
    EXPECT_EQ(undo->groupingLevel(), 2);
    undo->endUndoGrouping();
    // Closes the event's group now that the explicit one is gone. Both lost their actions to
    // removeAllActions, so no step comes of them.
    nextEvent();
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(UndoManagerTest, ActionsOfAGoneTargetDoNothing) {
    auto alive = std::make_shared<int>(1);
    undo->registerUndo(alive, [](int& value) { value = 0; });
    undo->undo();
    EXPECT_EQ(*alive, 0);

    auto counter = std::make_shared<int>(1);
    // The action receives its target as an argument instead of capturing the pointer, so the
    // closure itself does not keep the object alive.
    undo->registerUndo(counter, [](int& value) { value = 0; });
    std::weak_ptr<int> weak = counter;
    counter.reset();
    undo->undo();
    EXPECT_TRUE(weak.expired());

    // The manager survives an action that drops its last owner.
    auto manager = UndoManager::create();
    auto holder = std::make_shared<std::shared_ptr<UndoManager>>(manager);
    // The action holds the holder and the holder owns the manager, a cycle that lasts until the
    // action resets it. Since that happens in the middle of undo, the manager has to stay alive
    // until the call is done.
    manager->registerUndo(nullptr, [holder] { holder->reset(); });
    std::weak_ptr<UndoManager> weakManager = manager;
    manager.reset();
    (*holder)->undo();
    EXPECT_TRUE(weakManager.expired());
}

TEST_F(UndoManagerTest, ObserversHearEveryStage) {
    std::vector<UndoManagerNotification> seen;
    auto token = undo->addObserver([&](UndoManagerNotification n) {
        seen.push_back(n);
        if (n == UndoManagerNotification::willUndoChange) {
            // willUndoChange comes before the manager counts as undoing.
            EXPECT_FALSE(undo->isUndoing());
        }
    });
    list.add("a");
    nextEvent();
    undo->undo();
    undo->redo();
    using N = UndoManagerNotification;
    // The add opens the group and the turn of the queue closes it. Between the will and did of an
    // undo or redo no group is announced, although inverses are registered there.
    EXPECT_EQ(seen, (std::vector{N::didOpenUndoGroup, N::willCloseUndoGroup, N::didCloseUndoGroup, N::willUndoChange,
                                 N::didUndoChange, N::willRedoChange, N::didRedoChange}));
    undo->removeObserver(token);
    undo->undo();
    // Still the seven from above: the undo after removal of the observer adds none.
    EXPECT_EQ(seen.size(), 7u);
}

TEST_F(UndoManagerTest, UndoFromAnActionIsIgnored) {
    bool undoingInside = false;
    // Registered without a target and before the add, so undo runs it last, when "a" has already
    // been removed.
    undo->registerUndo(nullptr, [&] {
        undoingInside = undo->isUndoing();
        undo->undo();
        list.add("z");  // recorded for redo
    });
    list.add("a");
    nextEvent();
    undo->undo();
    EXPECT_TRUE(undoingInside);
    EXPECT_EQ(list.items, Items{"z"});
    undo->redo();
    // The undo recorded the add of "a" and then the removal of "z". Redo runs them in reverse, so
    // "z" goes first and "a" comes back.
    EXPECT_EQ(list.items, Items{"a"});
}

// The flows the document model drives, as scripts: "add x" registers an inverse,
// "event" ends a turn of the main queue, "off"/"on" switch registration,
// "begin"/"end" group explicitly, "name N" names the step being recorded.
TEST_F(UndoManagerTest, CallerFlows) {
    struct Case {
        const char* name;
        const char* script;
        Items items;
        bool canUndo;
        bool canRedo;
        std::string undoName;
    };
    // The expected name is that of the step the next undo would take. It is empty when there is no
    // such step or when the step was never named.
    const Case cases[] = {
        {"each turn of the main queue is a step", "add a event add b event undo", {"a"}, true, true, ""},
        {"undo closes the open turn first", "add a add b undo", {}, false, true, ""},
        {"a bulk change with registration off leaves no step",
         "add a event off begin add b add c end on event undo", {"b", "c"}, false, true, ""},
        {"an explicit group joins the turn it is made in", "add a begin add b add c end event undo", {}, false, true, ""},
        {"results taken in with registration off stay when the turn is undone",
         "add a off add x on add b event undo", {"x"}, false, true, ""},
        {"a new edit empties redo", "add a event undo add b event", {"b"}, true, false, ""},
        {"a name given after the turn ended does not rename it", "add a name A event name B", {"a"}, true, false, "A"},
        {"a name given while registration is off is ignored", "add a name A off name B on event", {"a"}, true, false, "A"},
        {"undo with registration off records nothing to redo", "add a event off undo on", {}, false, false, ""},
        {"redo brings back the whole turn", "add a add b event undo redo", {"a", "b"}, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each script gets its own manager, so no step, name or disabled registration carries over
        // to the next case.
        auto manager = UndoManager::create();
        List items{manager};
        std::istringstream script(c.script);
        for (std::string step; script >> step;) {
            std::string argument;
            // Only these two steps take a word after them. A step that matches no branch ends the
            // test through FAIL, which names it.
            if (step == "add" || step == "name") script >> argument;
            if (step == "add") items.add(argument);
            else if (step == "name") manager->setActionName(argument);
            else if (step == "event") nextEvent();
            else if (step == "off") manager->disableUndoRegistration();
            else if (step == "on") manager->enableUndoRegistration();
            else if (step == "begin") manager->beginUndoGrouping();
            else if (step == "end") manager->endUndoGrouping();
            else if (step == "undo") manager->undo();
            else if (step == "redo") manager->redo();
            else FAIL() << step;
        }
        // Ends the last turn, so a script need not finish with "event" before the stacks and the
        // level are read.
        nextEvent();
        EXPECT_EQ(items.items, c.items);
        EXPECT_EQ(manager->canUndo(), c.canUndo);
        EXPECT_EQ(manager->canRedo(), c.canRedo);
        EXPECT_EQ(manager->undoActionName(), c.undoName);
        EXPECT_EQ(manager->groupingLevel(), 0);
    }
}

// A storage that announces its changes and a document that turns every change
// it hears into the inverse, as the song document does: undo makes a change
// whose announcement registers the redo.
TEST_F(UndoManagerTest, InversesRegisteredFromChangeNotifications) {
    struct Change {
        // A side with nothing in it stays unset, and a change with both sides unset registers no
        // action.
        std::optional<Items> added, removed;
    };
    struct Storage {
        NotificationCenter& center;
        Items entries;
        // Takes the old entries out wherever they are and appends the fresh ones at the end. Undo
        // thus restores which entries exist, not their positions: "m1" comes back behind "beat".
        void replace(const Items& old, const Items& fresh) {
            for (const auto& e : old) std::erase(entries, e);
            entries.insert(entries.end(), fresh.begin(), fresh.end());
            Change change;
            if (!fresh.empty()) change.added = fresh;
            if (!old.empty()) change.removed = old;
            center.post("StorageDidChange", this, change);
        }
    };
    NotificationCenter center;
    Storage storage{center, {}};
    auto observation = center.addObserver("StorageDidChange", &storage, [&](const Notification& n) {
        const auto* change = n.userInfoAs<Change>();
        // The ASSERT leaves the observer here, so the null pointer is not read below.
        ASSERT_NE(change, nullptr);
        if (change->added || change->removed) {
            // Copied into the action, because the posted change is local to replace and is gone by
            // the time of an undo.
            const Items added = change->added.value_or(Items{}), removed = change->removed.value_or(Items{});
            // The arguments are swapped: what was added is now taken out, and what was removed
            // comes back. That call posts again, so this same observer registers the redo.
            undo->registerUndo(&storage, [&storage, added, removed] { storage.replace(added, removed); });
        }
        undo->setActionName("Marker Changes");
    });

    storage.replace({}, {"m1"});
    nextEvent();
    storage.replace({"m1"}, {"m2"});
    nextEvent();
    // Analysis results are taken in without an undo step.
    undo->disableUndoRegistration();
    storage.replace({}, {"beat"});
    undo->enableUndoRegistration();
    nextEvent();

    EXPECT_EQ(undo->undoActionName(), "Marker Changes");
    undo->undo();
    EXPECT_EQ(storage.entries, (Items{"beat", "m1"}));
    undo->undo();
    EXPECT_EQ(storage.entries, Items{"beat"});
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    undo->redo();
    // Redo replays both steps around "beat": "m1" is appended, then replaced by "m2". The entry
    // taken in with registration off is not touched.
    EXPECT_EQ(storage.entries, (Items{"beat", "m2"}));
    EXPECT_EQ(undo->redoActionName(), "");

    // Closing the document: its target's actions go, the others stay.
    undo->removeAllActionsWithTarget(&storage);
    // The redos put both steps back on the undo side. Both have the storage as their target, so
    // none remains.
    EXPECT_FALSE(undo->canUndo());
}

}  // namespace
