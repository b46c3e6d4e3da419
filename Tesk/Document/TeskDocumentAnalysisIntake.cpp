// Analysis results: each delivered kind replaces the song's entries of that kind,
// without an undo step.

#include <algorithm>

#include "Platform/UndoManager.h"
#include "Tesk/Document/MusicInformationRetrievalResults.h"
#include "Tesk/Document/TeskDocument.h"

MusicInformationRetrievalResults::MusicInformationRetrievalResults(const std::any& userInfo) {
    if (const auto* info = std::any_cast<TeskAnalysisResultsInfo>(&userInfo)) {
        results_ = *info;
    } else if (const auto* tuning = std::any_cast<TeskTuningInfo>(&userInfo)) {
        results_.standardPitch = tuning->standardPitch;
    } else if (const auto* tempo = std::any_cast<TeskTempoInfo>(&userInfo)) {
        results_.tempo = tempo->tempo;
    } else if (const auto* alignment = std::any_cast<TeskBeatAlignmentInfo>(&userInfo)) {
        results_.beatEntries = alignment->beatEntries;
        results_.timeSignature = alignment->timeSignature;
    }
    // A list with an empty entry in it is no list of beats.
    if (results_.beatEntries &&
        std::any_of(results_.beatEntries->begin(), results_.beatEntries->end(), [](const auto& beat) { return !beat; })) {
        results_.beatEntries.reset();
    }
}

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
}

template <typename Handler>
void TeskDocument::takeAnalysisResults(const Platform::Notification& notification, bool reload, Handler handler) {
    if (!notification.userInfo.has_value()) return;
    const MusicInformationRetrievalResults results(notification.userInfo);
    undoManager()->disableUndoRegistration();
    handler(results, *noteEntryStorage_);
    undoManager()->enableUndoRegistration();
    if (reload) {
        if (auto playback = playbackController()) playback->reloadPlaybackState();
    }
}

namespace {

void replaceStandardPitch(const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
    if (auto entry = results.standardPitch()) storage.replaceStandardPitchEntriesInArray(storage.standardPitchEntries(), {entry});
}

void replaceBeatsAndTimeSignature(const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
    if (auto beats = results.beatEntries()) storage.replaceBeatEntriesInArray(storage.beatEntries(), *beats);
    if (auto signature = results.timeSignature()) {
        storage.replaceTimeSignatureEntriesInArray(storage.timeSignatureEntries(), {signature});
    }
}

}  // namespace

void TeskDocument::tuningEstimationDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, false, replaceStandardPitch);
}

void TeskDocument::keyDetectionDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, false, [](const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
        replaceStandardPitch(results, storage);
        if (auto key = results.key()) storage.replaceKeyEntriesInArray(storage.keyEntries(), {key});
    });
}

void TeskDocument::beatDetectionDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, true, [](const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
        replaceBeatsAndTimeSignature(results, storage);
        if (auto tempo = results.tempo()) storage.replaceTempoEntriesInArray(storage.tempoEntries(), {tempo});
    });
}

void TeskDocument::beatAlignmentDidFinishProcessing(const Platform::Notification& notification) {
    takeAnalysisResults(notification, true, replaceBeatsAndTimeSignature);
}
