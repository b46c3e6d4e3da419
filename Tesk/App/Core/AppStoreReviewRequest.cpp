/*
 * Keeps a count of successful events and the last version asked about in the preferences, and
 * decides from them whether to request a review. The eligibility check reads the count through the
 * events record it is given, so marking and checking meet in the stored values. The request
 * controller runs check, request and note in that order.
 */
#include "AppStoreReviewRequest.h"

#include "Platform/Log.h"

namespace {
const PreferencesContext::Key countedVersionKey = "AppStoreReviewRequestSuccessfulEventCountApplicationVersion";
const PreferencesContext::Key countKey = "AppStoreReviewRequestSuccessfulEventCount";
const PreferencesContext::Key lastReviewedKey = "AppStoreReviewRequestLastVersionReviewed";
}  // namespace

SuccessfulEventContext SuccessfulEventContext::live(PreferencesContext preferences, VersionContext version) {
    return SuccessfulEventContext{
        [preferences, version] {
            std::string current = version.currentApplicationVersion();
            auto counted = preferences.readString(countedVersionKey);
            // A missing or different stored version takes the else branch: seven events under
            // "1.0" followed by one under "1.1" leave "1.1" and 1. The fallback to 0 covers a
            // stored version whose count is absent or not a number.
            if (counted && *counted == current) {
                preferences.writeInt(countKey, preferences.readInt(countKey).value_or(0) + 1);
            } else {
                preferences.writeString(countedVersionKey, current);
                preferences.writeInt(countKey, 1);
            }
        },
        [preferences] { return preferences.readInt(countKey).value_or(0); },
    };
}

ReviewEligibilityContext ReviewEligibilityContext::live(PreferencesContext preferences, SuccessfulEventContext events,
                                                        VersionContext version, std::int64_t minimumEventCount) {
    return ReviewEligibilityContext{
        [preferences, events, version, minimumEventCount] {
            std::string current = version.currentApplicationVersion();
            auto lastReviewed = preferences.readString(lastReviewedKey);
            // The minimum itself qualifies: with a minimum of 5, a count of 4 stops here and 5
            // goes on to the version test.
            if (events.getEventCount() < minimumEventCount) return false;
            return !lastReviewed || *lastReviewed != current;
        },
        [preferences, version] { preferences.writeString(lastReviewedKey, version.currentApplicationVersion()); },
    };
}

AppStoreReviewRequestContext AppStoreReviewRequestContext::live() {
    return AppStoreReviewRequestContext{[] {
        static const Platform::Logger log("com.quorvane.tesk", "AppStoreReviewRequest");
        log.info("No review prompt is available on this platform");
    }};
}

void AppStoreReviewRequestController::requestReviewIfAppropriate() const {
    if (!eligibility_.eligibleForReviewRequest()) return;
    reviewRequest_.performReviewRequest();
    // Storing the running version is what makes the next call return at the check. It happens
    // whatever the request did, since that callable returns nothing to test.
    eligibility_.noteRequestForReview();
}

std::shared_ptr<AppStoreReviewSuccessfulEventController> AppStoreReviewSuccessfulEventController::liveController() {
    return std::make_shared<AppStoreReviewSuccessfulEventController>(
        SuccessfulEventContext::live(PreferencesContext::live(), VersionContext::live()));
}

std::shared_ptr<AppStoreReviewRequestController> AppStoreReviewRequestController::liveController(
    std::int64_t eventCount, const AppStoreReviewSuccessfulEventController& successfulEventController) {
    // Takes the event controller's own record, so the count checked here is the one that
    // controller raises.
    return std::make_shared<AppStoreReviewRequestController>(
        ReviewEligibilityContext::live(PreferencesContext::live(), successfulEventController.successfulEvents(),
                                       VersionContext::live(), eventCount),
        AppStoreReviewRequestContext::live());
}
