#pragma once

// Counts a version's successful moments and asks once per version for a
// review when enough were counted. Nothing in the application marks events or
// asks yet, and Linux has no store prompt: the live request only logs.

#include <cstdint>
#include <functional>
#include <memory>

#include "ApplicationData.h"

struct SuccessfulEventContext {
    std::function<void()> markSuccessfulEvent;
    std::function<std::int64_t()> getEventCount;

    // The count restarts at 1 with every new version.
    static SuccessfulEventContext live(PreferencesContext preferences, VersionContext version);
};

struct ReviewEligibilityContext {
    std::function<bool()> eligibleForReviewRequest;
    std::function<void()> noteRequestForReview;

    static ReviewEligibilityContext live(PreferencesContext preferences, SuccessfulEventContext events,
                                         VersionContext version, std::int64_t minimumEventCount);
};

struct AppStoreReviewRequestContext {
    std::function<void()> performReviewRequest;

    static AppStoreReviewRequestContext live();
};

class AppStoreReviewSuccessfulEventController {
public:
    explicit AppStoreReviewSuccessfulEventController(SuccessfulEventContext successfulEvents)
        : successfulEvents_(std::move(successfulEvents)) {}

    void markSuccessfulEvent() const { successfulEvents_.markSuccessfulEvent(); }
    const SuccessfulEventContext& successfulEvents() const { return successfulEvents_; }

    static std::shared_ptr<AppStoreReviewSuccessfulEventController> liveController();

private:
    SuccessfulEventContext successfulEvents_;
};

class AppStoreReviewRequestController {
public:
    AppStoreReviewRequestController(ReviewEligibilityContext eligibility, AppStoreReviewRequestContext reviewRequest)
        : eligibility_(std::move(eligibility)), reviewRequest_(std::move(reviewRequest)) {}

    // Requests a review and notes the version when eligible; else nothing.
    void requestReviewIfAppropriate() const;

    static std::shared_ptr<AppStoreReviewRequestController> liveController(
        std::int64_t eventCount, const AppStoreReviewSuccessfulEventController& successfulEventController);

private:
    ReviewEligibilityContext eligibility_;
    AppStoreReviewRequestContext reviewRequest_;
};
