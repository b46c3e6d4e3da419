/*
 * Checks the rules that decide when to show the changelog and when to ask for a review, along with
 * the preference store that both rely on. Each rule is built from a preferences record and a
 * version source, and keeps its memory in the record alone. The tests pass a version source that
 * reads a local string, so assigning to that string acts as an update. One test compares the live
 * version with the one in the project's CMake file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <unordered_set>

#include "AppStoreReviewRequest.h"
#include "ApplicationData.h"
#include "Changelog.h"
#include "TeskCommandLine.h"
#include "Platform/UserDefaults.h"

namespace {

TEST(ApplicationData, TextAndIntegersLiveApart) {
    // Runs the same checks on a purely in-memory record and on one laid over user defaults, since
    // both must behave alike.
    for (auto preferences : {PreferencesContext::inMemory(), PreferencesContext::over(Platform::UserDefaults::inMemory())}) {
        preferences.writeInt("count", 5);
        EXPECT_EQ(preferences.readInt("count"), 5);
        preferences.writeString("name", "text");
        EXPECT_EQ(preferences.readInt("name"), std::nullopt);
        EXPECT_EQ(preferences.readString("missing"), std::nullopt);
    }
    auto memory = PreferencesContext::inMemory();
    memory.writeInt("n", 3);
    EXPECT_EQ(memory.readString("n"), std::nullopt);
    // Copies share their tables; a fresh record does not.
    auto copy = memory;
    EXPECT_EQ(copy.readInt("n"), 3);
    EXPECT_EQ(PreferencesContext::inMemory().readInt("n"), std::nullopt);

    // Keys made from a literal and from a std::string must be equal and also hash alike, or the
    // set lookup below would miss.
    PreferencesContext::Key a = "key", b = std::string("key");
    EXPECT_EQ(a, b);
    std::unordered_set<PreferencesContext::Key> set{a};
    EXPECT_TRUE(set.contains(b));
}

// The version the changelog and the review request remember is the project's
// own, the one `tesk --version` shows: a stale or missing build version would
// show the changelog at the wrong start, or never.
TEST(ApplicationData, LiveVersionIsTheBuildVersion) {
    std::ifstream lists(std::string(TESK_SOURCE_DIR) + "/CMakeLists.txt");
    // The match results point into this string, so it has to stay alive until found[1] is read.
    const std::string text((std::istreambuf_iterator<char>(lists)), std::istreambuf_iterator<char>());
    std::smatch found;
    // Group 1 is the three-part number alone, for example "1.2.3" from "project(tesk VERSION
    // 1.2.3".
    ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(project\(tesk VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
    const std::string version = VersionContext::live().currentApplicationVersion();
    EXPECT_EQ(version, found[1].str());
    const std::string shown = TeskCommandLine::versionText();
    EXPECT_EQ(shown.substr(0, shown.find('\n')), "tesk " + version);
}

TEST(Changelog, ShownOncePerVersionChange) {
    auto preferences = PreferencesContext::inMemory();
    std::string running = "41";
    VersionContext version{[&] { return running; }};
    ChangelogDisplayController controller(ChangelogCheckContext::live(preferences, version));

    // A fresh installation records its version and shows nothing.
    EXPECT_FALSE(controller.hasChangelogUpdate());
    // The first query writes as well as reads: it stores "41", and so the second query finds
    // nothing new.
    EXPECT_EQ(preferences.readString("ChangelogLastDisplayVersion"), "41");
    EXPECT_FALSE(controller.hasChangelogUpdate());

    running = "42";
    EXPECT_TRUE(controller.hasChangelogUpdate());
    // Asked twice on purpose: a query does not use up the update, only didPresentChangelog does.
    EXPECT_TRUE(controller.hasChangelogUpdate());
    controller.didPresentChangelog();
    EXPECT_FALSE(controller.hasChangelogUpdate());

    // The stored version is now "42", and any different one counts, not just a higher one.
    running = "40";  // a downgrade counts as a change too
    EXPECT_TRUE(controller.hasChangelogUpdate());
}

TEST(AppStoreReview, RequestsOncePerVersionAfterEnoughEvents) {
    auto preferences = PreferencesContext::inMemory();
    std::string running = "1";
    VersionContext version{[&] { return running; }};
    auto events = SuccessfulEventContext::live(preferences, version);
    int requests = 0;
    // The 3 is the number of events needed. Two events give no request, the third allows one, and
    // a fourth in the same version gives no second one.
    AppStoreReviewRequestController controller(ReviewEligibilityContext::live(preferences, events, version, 3),
                                               AppStoreReviewRequestContext{[&] { ++requests; }});

    events.markSuccessfulEvent();
    events.markSuccessfulEvent();
    controller.requestReviewIfAppropriate();
    EXPECT_EQ(requests, 0);
    events.markSuccessfulEvent();
    controller.requestReviewIfAppropriate();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(preferences.readString("AppStoreReviewRequestLastVersionReviewed"), "1");
    events.markSuccessfulEvent();
    controller.requestReviewIfAppropriate();
    EXPECT_EQ(requests, 1);

    // An update restarts the count.
    running = "2";
    events.markSuccessfulEvent();
    // The count is 1 and not 5: the four events of version "1" are dropped once an event arrives
    // under "2". Two more reach 3 again, and the second request follows.
    EXPECT_EQ(events.getEventCount(), 1);
    controller.requestReviewIfAppropriate();
    EXPECT_EQ(requests, 1);
    events.markSuccessfulEvent();
    events.markSuccessfulEvent();
    controller.requestReviewIfAppropriate();
    EXPECT_EQ(requests, 2);
}

TEST(AppStoreReview, CountWithoutVersionIsIgnored) {
    auto preferences = PreferencesContext::inMemory();
    // A count stored without its version cannot be assigned to any version, so the next event
    // starts at 1 instead of reaching 11, and records "7" beside it.
    preferences.writeInt("AppStoreReviewRequestSuccessfulEventCount", 10);
    auto events = SuccessfulEventContext::live(preferences, VersionContext::fixed("7"));
    events.markSuccessfulEvent();
    EXPECT_EQ(events.getEventCount(), 1);
    EXPECT_EQ(preferences.readString("AppStoreReviewRequestSuccessfulEventCountApplicationVersion"), "7");
}

}  // namespace
