#pragma once

// Reads the entries an analysis notification carries, whichever of the
// analysis controller's user-info records it holds: the tuning (standard
// pitch), the tempo, the beats with their time signature, or the general
// record below, which may carry any of them (the key's result is posted in it).

#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskUserEntry.h"

struct TeskAnalysisResultsInfo {
    std::shared_ptr<TeskStandardPitchEntry> standardPitch;
    std::shared_ptr<TeskKeyEntry> key;
    std::optional<std::vector<std::shared_ptr<TeskBeatEntry>>> beatEntries;
    std::shared_ptr<TeskTimeSignatureEntry> timeSignature;
    std::shared_ptr<TeskTempoEntry> tempo;
};

class MusicInformationRetrievalResults {
public:
    enum class ResultKey { standardPitch, key, beatEntries, timeSignature, tempo };

    explicit MusicInformationRetrievalResults(const std::any& userInfo);

    // Each is none when the notification does not carry it (or carries an empty entry).
    std::shared_ptr<TeskStandardPitchEntry> standardPitch() const { return results_.standardPitch; }
    std::shared_ptr<TeskKeyEntry> key() const { return results_.key; }
    std::optional<std::vector<std::shared_ptr<TeskBeatEntry>>> beatEntries() const { return results_.beatEntries; }
    std::shared_ptr<TeskTimeSignatureEntry> timeSignature() const { return results_.timeSignature; }
    std::shared_ptr<TeskTempoEntry> tempo() const { return results_.tempo; }

private:
    TeskAnalysisResultsInfo results_;
};
