#pragma once

// The song's intake of the analysis: reads the entries an analysis notification
// carries, whichever of the analysis controller's user-info records it holds (the
// tuning (standard pitch), the tempo, the beats with their time signature, or the
// general record below, which may carry any of them; the key's result is posted in
// it), and puts them into a song's storage. The song document and the corpus tool
// take the analysis through it, so that both hold the same entries.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TeskFoundation/Analysis/TeskMusicInformationRetrievalController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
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

// Each kind the notification carries replaces the song's entries of that kind, by the
// notification's name: the tuning, the key (with its tuning), the beat detection (beats,
// time signature and tempo) and the bars (beats and time signature). Other names and
// empty user info change nothing. Answers whether the name is one of the four.
bool takeAnalysisResults(std::string_view notificationName, const std::any& userInfo, TeskNoteEntryStorage& storage);

// Every entry of the kinds the analysis makes, one a line ("tempo 120.000000", "beat
// 44100 down", "chord 88200 Am" ...), in the storage's order: two songs that took the
// same analysis have the same lines.
std::vector<std::string> analysisEntryLines(const TeskNoteEntryStorage& storage);
