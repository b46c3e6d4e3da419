// The song's time signature, the beat spacing it selects, the migration of songs
// stored under a time signature over 8 onto the quarter-note grid, and the song's
// one key.

#include <algorithm>
#include <map>

#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

// Numbers that make a time signature: beats per bar above 0 over a power of two.
bool isTimeSignature(std::uint8_t numerator, std::uint8_t denominator) {
    return numerator > 0 && denominator > 0 && (denominator & (denominator - 1)) == 0;
}

}  // namespace

TeskTimeSignature TeskNoteEntryStorage::timeSignature() const {
    const auto entries = timeSignatureEntries();
    if (entries.empty()) return {};
    const auto& first = entries.front();
    // An impossible stored time signature (0/0 from a damaged document) reads as
    // the default rather than reaching the bar arithmetic of its readers.
    if (!isTimeSignature(first->numerator(), first->denominator())) return {};
    return {first->numerator(), first->denominator()};
}

Platform::Status TeskNoteEntryStorage::setTimeSignature(std::uint8_t numerator, std::uint8_t denominator) {
    if (!isTimeSignature(numerator, denominator))
        return Platform::Error(TeskNoteEntryStorageErrorDomain,
                               static_cast<std::int64_t>(TeskNoteEntryStorageErrorCode::invalidTimeSignature),
                               "A time signature needs beats per bar over a power of two.");
    auto entry = newTimeSignatureEntry();
    entry->setLocation(0);
    entry->setNumerator(numerator);
    entry->setDenominator(denominator);
    replaceTimeSignatureEntriesInArray(timeSignatureEntries(), {entry});
    return {};
}

bool TeskNoteEntryStorage::useQuarterNoteSpacing() const {
    const auto entries = timeSignatureEntries();
    return !entries.empty() && entries.front()->denominator() == 4;
}

void TeskNoteEntryStorage::setTimeSignatureByDenominator(std::int64_t denominator) {
    if (denominator != 4 && denominator != 8) return;
    const auto beats = beatEntriesFilteredByTimeSignatureDenominator(std::uint64_t(denominator));
    // Each run of beats between downbeats is one bar of its length plus the
    // downbeat that opens it (the run before the first downbeat included).
    std::map<std::int64_t, std::int64_t> barsOfLength;
    std::int64_t run = 0;
    for (const auto& beat : beats) {
        if (beat->isDownbeat()) {
            if (run > 0) ++barsOfLength[run + 1];
            run = 0;
        } else {
            ++run;
        }
    }
    if (run > 0) ++barsOfLength[run + 1];
    // Most frequent first; among equally frequent lengths the shorter one.
    std::vector<std::pair<std::int64_t, std::int64_t>> byFrequency(barsOfLength.begin(), barsOfLength.end());
    std::stable_sort(byFrequency.begin(), byFrequency.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::int64_t numerator = denominator;
    for (const auto& [length, bars] : byFrequency) {
        if (length >= 2 && length <= 20) {
            numerator = length;
            break;
        }
    }
    (void)setTimeSignature(std::uint8_t(numerator), std::uint8_t(denominator));
}

// ---- migration ----

bool TeskNoteEntryStorage::needsTimeSignatureMigration() const {
    if (useLegacyBeatFiltering()) return false;
    return timeSignature().denominator != 4;
}

bool TeskNoteEntryStorage::performTimeSignatureMigration() {
    const auto signature = timeSignature();
    if (signature.denominator == 4) return false;
    const auto inserted = inBetweenBeatEntries(beatEntries());
    auto undo = undoManager();
    if (undo) {
        undo->disableUndoRegistration();
        undo->beginUndoGrouping();
    }
    addBeatEntriesFromArray(inserted);
    (void)setTimeSignature(signature.numerator, 4);
    if (undo) {
        undo->endUndoGrouping();
        undo->enableUndoRegistration();
    }
    return true;
}

// ---- the song's key ----

std::optional<ZKey> TeskNoteEntryStorage::globalKey() const {
    const auto keys = keyEntries();
    if (keys.empty() || !keys.front()->tonicChord()) return std::nullopt;
    return ZKey(*keys.front()->tonicChord());
}

void TeskNoteEntryStorage::overrideGlobalKey(const ZKey& key) {
    const auto oldKeys = keyEntries();
    auto keyEntry = newKeyEntry();
    keyEntry->setTonicChord(key.tonicChord());
    const auto oldChords = chordEntries();
    EntryArray<TeskChordEntry> respelled;
    respelled.reserve(oldChords.size());
    for (const auto& chordEntry : oldChords) {
        auto copy = copyOfChordEntry(*chordEntry);
        if (copy->chord()) copy->setChord(key.scaleNormalizedChord(*copy->chord()));
        respelled.push_back(copy);
    }
    auto undo = undoManager();
    if (undo) undo->beginUndoGrouping();
    replaceKeyEntriesInArray(oldKeys, {keyEntry});
    replaceChordEntriesInArray(oldChords, respelled);
    if (undo) undo->endUndoGrouping();
}
