/*
 * Posts notifications and checks which observers hear them, in what order and on which thread.
 * Observer blocks record what they get in local variables of the test, and the token returned by
 * addObserver keeps an observer active until it is cancelled or let go, so tests hold tokens for
 * as long as they expect calls. Delivery happens inside post, on the posting thread, unless an
 * observer was added with an executor. A payload travels untyped and is read back by its exact
 * type.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"

using namespace Platform;

namespace {

// What an entry storage announces: a typed payload instead of a dictionary.
struct EntriesChange {
    std::vector<int> added;
    // Optional, so that a poster can leave removals out altogether, which differs from announcing
    // an empty list.
    std::optional<std::vector<int>> removed;
};

// Only the addresses of these two matter: they stand for senders, and their values are never read.
int storageA;
int storageB;

}  // namespace

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter center;
    std::vector<std::string> heard;
    std::vector<Subscription> observers;
    // The token must be stored, or the observer would end with this call. The label is captured by
    // value because the parameter is gone by the time the block runs.
    auto observe = [&](const char* label, const char* name, const void* sender) {
        observers.push_back(center.addObserver(name, sender, [&heard, label](const Notification&) { heard.push_back(label); }));
    };
    observe("beats, any storage", "Beats", nullptr);
    observe("beats of A", "Beats", &storageA);
    observe("regions, any storage", "Regions", nullptr);
    observe("regions of B", "Regions", &storageB);
    observe("beats of A, again", "Beats", &storageA);

    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> heard;
    };
    // The lists are compared in order, so observers must be called in the order they were added,
    // whether or not they asked for one sender. A post from A reaches those for A and those for
    // any sender. A post without a sender reaches only the latter.
    const Case cases[] = {
        {"Beats", &storageA, {"beats, any storage", "beats of A", "beats of A, again"}},
        {"Beats", &storageB, {"beats, any storage"}},
        {"Beats", nullptr, {"beats, any storage"}},
        {"Regions", &storageB, {"regions, any storage", "regions of B"}},
        {"Regions", &storageA, {"regions, any storage"}},
        {"Markers", &storageA, {}},
    };
    for (const auto& c : cases) {
        heard.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(heard, c.heard) << c.name;
    }

    // Other centres are separate.
    heard.clear();
    NotificationCenter other;
    other.post("Beats", &storageA);
    EXPECT_TRUE(heard.empty());
}

TEST(NotificationCenter, UserInfoIsTheValueThePosterDefined) {
    NotificationCenter center;
    std::optional<EntriesChange> received;
    bool wrongTypeIsNone = false;
    auto token = center.addObserver("Chords", &storageA, [&](const Notification& n) {
        EXPECT_EQ(n.name, "Chords");
        EXPECT_EQ(n.object, &storageA);
        // Gives a pointer, null when the payload has another type or there is none. The value is
        // copied out so that it can be examined after the post.
        if (auto change = n.userInfoAs<EntriesChange>()) received = *change;
        wrongTypeIsNone = n.userInfoAs<std::string>() == nullptr;
    });
    center.post("Chords", &storageA, EntriesChange{{3, 4}, std::vector<int>{1}});
    ASSERT_TRUE(received);
    EXPECT_EQ(received->added, (std::vector<int>{3, 4}));
    EXPECT_EQ(received->removed, (std::vector<int>{1}));
    EXPECT_TRUE(wrongTypeIsNone);

    // A notification without user info reads as none.
    received.reset();
    // The block runs again, but finds no payload and leaves the value empty.
    center.post("Chords", &storageA);
    EXPECT_FALSE(received);
}

TEST(NotificationCenter, DescriptorsHandTheTypedPayload) {
    NotificationCenter center;
    // Pairs a notification name with a function that takes one part out of the payload. The cast
    // to a reference throws when the payload has another type, so posts of this name that reach
    // such an observer must carry an EntriesChange.
    NotificationDescriptor<std::vector<int>> added{"Regions", [](const std::any& info) {
                                                        return std::any_cast<const EntriesChange&>(info).added;
                                                    }};
    std::vector<std::vector<int>> payloads;
    auto first = center.addObserver(added, &storageA, [&](const std::vector<int>& p) { payloads.push_back(p); });
    center.post("Regions", &storageB, EntriesChange{{9}, {}});  // another storage
    center.post("Regions", &storageA, EntriesChange{{7}, {}});
    EXPECT_EQ(payloads, (std::vector<std::vector<int>>{{7}}));

    // A descriptor whose reading is replaced gives that reading to observers added with it.
    auto counted = added;
    // Changes the copy alone: the observer already added with the first descriptor keeps its own
    // reading. For {5, 6} the first gives {5, 6} and this one gives {2}, the number of entries.
    counted.make = [](const std::any& info) {
        return std::vector<int>{static_cast<int>(std::any_cast<const EntriesChange&>(info).added.size())};
    };
    auto second = center.addObserver(counted, &storageA, [&](const std::vector<int>& p) { payloads.push_back(p); });
    payloads.clear();
    center.post("Regions", &storageA, EntriesChange{{5, 6}, {}});
    EXPECT_EQ(payloads, (std::vector<std::vector<int>>{{5, 6}, {2}}));

    // Removing the token before the next change stops delivery.
    first.cancel();
    payloads.clear();
    center.post("Regions", &storageA, EntriesChange{{1}, {}});
    // Either reading of {1} is {1}, the entry or the count. It is the single payload that shows
    // only the second observer was called.
    EXPECT_EQ(payloads, (std::vector<std::vector<int>>{{1}}));
}

TEST(NotificationCenter, ObserversMayChangeTheCentreWhileCalled) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the blocks that capture them by reference, since those blocks cancel and
    // assign the tokens while a delivery is under way.
    Subscription one, two, three, four, late;
    one = center.addObserver("X", nullptr, [&](const Notification&) {
        calls.push_back("one");
        // Posting from an observer is delivered at once, inside this call.
        center.post("Y", nullptr);
    });
    two = center.addObserver("X", nullptr, [&](const Notification&) {
        calls.push_back("two");
        two.cancel();    // itself
        three.cancel();  // another, not yet called in this delivery
    });
    three = center.addObserver("X", nullptr, [&](const Notification&) { calls.push_back("three"); });
    four = center.addObserver("X", nullptr, [&](const Notification&) { calls.push_back("four"); });
    auto y = center.addObserver("Y", nullptr, [&](const Notification&) {
        calls.push_back("y");
        // Y is posted with each X while the first observer lives, so without this check every
        // round would replace the token with a new one.
        if (!late.isActive())
            late = center.addObserver("X", nullptr, [&](const Notification&) { calls.push_back("late"); });
    });

    center.post("X", nullptr);
    // The nested post puts "y" before "two". "three" is cancelled before its turn and stays
    // silent, while "late", added during this delivery, has to wait for the next.
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "y", "two", "four"}));
    calls.clear();
    center.post("X", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "y", "four", "late"}));

    // An observer that lets go of every subscription, its own among them, mid-delivery.
    calls.clear();
    // Added last, so the others have already been called in the first post when it drops them. The
    // second post then finds no observer of X and adds nothing to the list.
    Subscription all = center.addObserver("X", nullptr, [&](const Notification&) {
        calls.push_back("all");
        one = {};
        four = {};
        late = {};
        all = {};
    });
    center.post("X", nullptr);
    center.post("X", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "y", "four", "late", "all"}));
}

TEST(NotificationCenter, ASubscriptionMayOutliveItsCentre) {
    // Lives outside the inner block, so both the cancel below and its own destruction come after
    // the centre is gone and must manage without it.
    Subscription token;
    {
        NotificationCenter center;
        token = center.addObserver("X", nullptr, [](const Notification&) {});
    }
    token.cancel();
    EXPECT_FALSE(token.isActive());
}

TEST(NotificationCenter, DeliveryThroughAnExecutor) {
    // The main queue is shared by the process, so work left by an earlier test is run off before
    // anything is counted.
    drainMainQueue();
    NotificationCenter center;
    std::vector<int> received;
    bool onMain = false;
    // With an executor, post only queues the call. The payload must therefore last until the queue
    // runs, after the posting thread has ended.
    auto token = center.addObserver("Done", nullptr, mainQueueExecutor(), [&](const Notification& n) {
        received.push_back(*n.userInfoAs<int>());
        onMain = mainQueue().isMainThread();
    });
    // One thread makes both posts, so the expected order 1, 2 is certain.
    std::thread worker([&] {
        center.post("Done", nullptr, 1);
        center.post("Done", nullptr, 2);
    });
    worker.join();
    EXPECT_TRUE(received.empty());  // nothing until the main queue runs
    drainMainQueue();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onMain);

    // A copy still waiting on the queue is dropped once the subscription ends.
    center.post("Done", nullptr, 3);
    // Cancelled after the post but before the queue runs, so the subscription has to be checked
    // again at the moment of delivery.
    token.cancel();
    drainMainQueue();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

// Four threads post while a fifth keeps adding and removing observers of the same name. The steady
// observers must miss nothing and hear nothing twice.
TEST(NotificationCenter, PostingFromSeveralThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    constexpr int threads = 4;
    constexpr int posts = 2000;
    // Never given values, since only the addresses are used to tell the senders apart.
    int senders[threads];
    std::atomic<int> perSender[threads] = {};
    std::atomic<int> anySender{0};
    std::vector<Subscription> steady;
    for (int t = 0; t < threads; ++t)
        steady.push_back(center.addObserver("Tick", &senders[t], [&perSender, t](const Notification&) { ++perSender[t]; }));
    steady.push_back(center.addObserver("Tick", nullptr, [&](const Notification& n) {
        // Atomic, because this block runs on all the posting threads at once. So does the counter
        // of the passing observers.
        ++anySender;
        // Nested posting from observers on every thread.
        if (n.userInfoAs<int>() && *n.userInfoAs<int>() % 100 == 0) center.post("Nested", n.object);
    }));

    std::atomic<bool> stop{false};
    std::atomic<int> churned{0};
    std::thread churn([&] {
        while (!stop.load()) {
            // Both tokens end with each pass of the loop, so observers come and go during
            // deliveries. How many calls they catch depends on timing, and the test makes no claim
            // about it.
            auto passing = center.addObserver("Tick", nullptr, [&](const Notification&) { ++churned; });
            auto nested = center.addObserver("Nested", nullptr, [](const Notification&) {});
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts; ++i) center.post("Tick", &senders[t], i);
        });
    // The posters finish before the churn is told to stop, so that it is not stopped while posts
    // are still being made.
    for (auto& p : posters) p.join();
    stop = true;
    churn.join();

    for (int t = 0; t < threads; ++t) EXPECT_EQ(perSender[t].load(), posts) << t;
    // Four threads with 2000 posts each make 8000. The nested posts have another name and do not
    // count.
    EXPECT_EQ(anySender.load(), threads * posts);
}

TEST(NotificationCenter, TheDefaultCentreIsOneForTheProcess) {
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    int heard = 0;
    // The default centre is shared with everything else in the process, so the name is one that
    // other code is unlikely to post.
    auto token = center.addObserver("com.quorvane.test.DefaultCentre", nullptr, [&](const Notification&) { ++heard; });
    // Posted with neither sender nor payload, which an observer for any sender still hears.
    NotificationCenter::defaultCenter().post("com.quorvane.test.DefaultCentre");
    EXPECT_EQ(heard, 1);
}
