// Analysis results: each delivered kind replaces the song's entries of that kind,
// without an undo step.

#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"

// Takes what the analysis controller reports into the song's storage and keeps the marks of what
// the analysis was unsure of. The four per-kind handlers all go through takeAnalysisResults, which
// writes with undo registration off. Aligned bars also raise analysisDeliveredBars_, which the
// closing notification reads and clears when it picks the meter mark. Edits clear marks through
// setAnalysisUncertainties, which registers its own inverse. Subscriptions hold the document
// weakly, so a notification after its end does nothing.
void TeskDocument::registerForMusicInformationRetrievalNotifications() {
    auto& center = Platform::NotificationCenter::defaultCenter();
    const void* sender = analysisController_.get();
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    auto route = [weak](void (TeskDocument::*handler)(const Platform::Notification&)) {
        return [weak, handler](const Platform::Notification& notification) {
            if (auto document = weak.lock()) ((*document).*handler)(notification);
        };
    };
    analysisSubscriptions_.push_back(center.addObserver(TeskBeatDetectionDidFinishProcessingNotification, sender,
                                                        route(&TeskDocument::beatDetectionDidFinishProcessing)));
    analysisSubscriptions_.push_back(center.addObserver(TeskBeatAlignmentDidFinishProcessingNotification, sender,
                                                        route(&TeskDocument::beatAlignmentDidFinishProcessing)));
    analysisSubscriptions_.push_back(center.addObserver(TeskKeyDetectionDidFinishProcessingNotification, sender,
                                                        route(&TeskDocument::keyDetectionDidFinishProcessing)));
    analysisSubscriptions_.push_back(center.addObserver(TeskTuningEstimationDidFinishProcessingNotification, sender,
                                                        route(&TeskDocument::tuningEstimationDidFinishProcessing)));
    analysisSubscriptions_.push_back(
        center.addObserver(TeskMusicInformationRetrievalDidFinishProcessingNotification, sender,
                           route(&TeskDocument::musicInformationRetrievalDidFinishProcessing)));
}

void TeskDocument::musicInformationRetrievalDidFinishProcessing(const Platform::Notification&) {
    if (!analysisController_) return;
    // A new analysis's marks are not those an older edit cleared.
    undoManager()->removeAllActionsWithTarget(&analysisUncertainties_);
    auto found = analysisController_->uncertainties();
    // Bars kept from the package keep their mark as it was saved.
    if (!analysisDeliveredBars_) found.meterAssumed = analysisUncertainties_.meterAssumed;
    // The flag speaks for one run only. Left set, it would make a later run without bars overwrite
    // the saved meter mark.
    analysisDeliveredBars_ = false;
    analysisUncertainties_ = found;
    keyChanges_.send("analysisUncertainties");
}

void TeskDocument::meterDidChange(bool beats) {
    auto& undo = *undoManager();
    // Undo and redo set the marks back with the action registered beside the edit.
    if (!undo.isUndoRegistrationEnabled() || undo.isUndoing() || undo.isRedoing()) return;
    auto uncertain = analysisUncertainties_;
    // Nothing is registered when no mark would change: with only heardNoBeat set, an edit with
    // beats false ends here, while one with beats true clears it.
    if (!uncertain.meterAssumed && !(beats && uncertain.heardNoBeat)) return;
    uncertain.meterAssumed = false;
    if (beats) uncertain.heardNoBeat = false;
    setAnalysisUncertainties(uncertain);
}

void TeskDocument::setAnalysisUncertainties(const TeskMusicInformationRetrievalController::Uncertainties& uncertain) {
    const auto old = analysisUncertainties_;
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    // The target is the address of the marks, not the document, so a new analysis can drop these
    // actions and leave the document's other undo steps. Undoing comes back through this method,
    // which registers the opposite change for redo.
    undoManager()->registerUndo(&analysisUncertainties_, [weak, old] {
        if (auto document = weak.lock()) document->setAnalysisUncertainties(old);
    });
    analysisUncertainties_ = uncertain;
    keyChanges_.send("analysisUncertainties");
}

void TeskDocument::takeAnalysisResults(const Platform::Notification& notification, bool reload) {
    if (!notification.userInfo.has_value()) return;
    // Registration is off only around the write, and each disable needs its enable. The leading ::
    // on the call picks the free function; without it the member of the same name would be found.
    undoManager()->disableUndoRegistration();
    ::takeAnalysisResults(notification.name, notification.userInfo, *noteEntryStorage_);
    undoManager()->enableUndoRegistration();
    // Beats and bars ask for a reload of the playback state, key and tuning do not. A notification
    // without a payload has already returned, so it reloads nothing.
    if (reload) {
        if (auto playback = playbackController()) playback->reloadPlaybackState();
    }
}

void TeskDocument::tuningEstimationDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, false);
}

void TeskDocument::keyDetectionDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, false);
}

void TeskDocument::beatDetectionDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, true);
}

void TeskDocument::beatAlignmentDidFinishProcessing(const Platform::Notification& notification) {
    // An alignment that ends without a payload leaves the flag down, and the meter mark stays as
    // it was saved.
    if (notification.userInfo.has_value()) analysisDeliveredBars_ = true;
    takeAnalysisResults(notification, true);
}
