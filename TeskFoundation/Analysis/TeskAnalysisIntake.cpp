/*
 * Turns the payload of an analysis notification into one common record and writes that record's
 * entries over the song's. The constructor finds out which record type the std::any holds,
 * takeAnalysisResults picks by notification name which kinds may be written, and two helpers do
 * the replacements that several names share. A kind the payload lacks leaves the song's entries of
 * that kind as they were. analysisEntryLines goes the other way, from a storage to text that can
 * be compared.
 */
#include "TeskFoundation/Analysis/TeskAnalysisIntake.h"

#include <algorithm>

// The pointer form of any_cast answers null on a type mismatch instead of throwing, so an empty
// payload or one of another type leaves every field unset.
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
        // The whole list goes, not just its null entries; a time signature from the same record
        // stays.
        results_.beatEntries.reset();
    }
}

namespace {

void replaceStandardPitch(const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
    if (auto entry = results.standardPitch()) storage.replaceStandardPitchEntriesInArray(storage.standardPitchEntries(), {entry});
}

void replaceBeatsAndTimeSignature(const MusicInformationRetrievalResults& results, TeskNoteEntryStorage& storage) {
    // A list that is present but empty still counts as a result and replaces the beats with none.
    if (auto beats = results.beatEntries()) storage.replaceBeatEntriesInArray(storage.beatEntries(), *beats);
    if (auto signature = results.timeSignature()) {
        storage.replaceTimeSignatureEntriesInArray(storage.timeSignatureEntries(), {signature});
    }
}

}  // namespace

bool takeAnalysisResults(std::string_view notificationName, const std::any& userInfo, TeskNoteEntryStorage& storage) {
    const bool tuning = notificationName == TeskTuningEstimationDidFinishProcessingNotification;
    const bool key = notificationName == TeskKeyDetectionDidFinishProcessingNotification;
    const bool beats = notificationName == TeskBeatDetectionDidFinishProcessingNotification;
    const bool bars = notificationName == TeskBeatAlignmentDidFinishProcessingNotification;
    if (!tuning && !key && !beats && !bars) return false;
    // A known name with no payload, such as a beat detection that found no tempo, is still
    // answered with true.
    if (!userInfo.has_value()) return true;
    const MusicInformationRetrievalResults results(userInfo);
    if (tuning || key) replaceStandardPitch(results, storage);
    if (key) {
        if (auto entry = results.key()) storage.replaceKeyEntriesInArray(storage.keyEntries(), {entry});
    }
    if (beats || bars) replaceBeatsAndTimeSignature(results, storage);
    if (beats) {
        if (auto tempo = results.tempo()) storage.replaceTempoEntriesInArray(storage.tempoEntries(), {tempo});
    }
    return true;
}

std::vector<std::string> analysisEntryLines(const TeskNoteEntryStorage& storage) {
    // An entry without a chord prints "none", so the number of lines still equals the number of
    // entries.
    const auto chordText = [](const std::optional<ZChord>& chord) { return chord ? chord->stringValue() : "none"; };
    std::vector<std::string> lines;
    for (const auto& e : storage.standardPitchEntries()) lines.push_back("pitch " + std::to_string(e->frequency()));
    for (const auto& e : storage.keyEntries()) lines.push_back("key " + chordText(e->tonicChord()));
    for (const auto& e : storage.tempoEntries()) lines.push_back("tempo " + std::to_string(e->tempo()));
    for (const auto& e : storage.timeSignatureEntries()) {
        lines.push_back("signature " + std::to_string(e->numerator()) + "/" + std::to_string(e->denominator()));
    }
    for (const auto& e : storage.beatEntries()) {
        lines.push_back("beat " + std::to_string(e->location()) + (e->isDownbeat() ? " down" : ""));
    }
    for (const auto& e : storage.chordEntries()) {
        lines.push_back("chord " + std::to_string(e->location()) + " " + chordText(e->chord()));
    }
    return lines;
}
