// Feeds arbitrary bytes to the storages' archive readers, as a damaged or crafted
// document's "root.dat" and "songStructure.dat" would: each answers a storage or
// an error, never crashes, loops or over-allocates; a storage that decodes can be
// read, edited and written again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_set>

#include "Platform/KeyedArchiver.h"
#include "TeskFoundation/TeskBeatLocator.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"

using namespace Platform;

namespace {

// What reading leaves of a storage: every identifier once, nothing before the
// song's start, one beat a frame, spans that end within the 64-bit range, tempos
// that are numbers of beats a minute.
void checkMended(const TeskNoteEntryStorage& song) {
    std::unordered_set<std::uint64_t> identifiers;
    auto check = [&](const auto& entries) {
        for (const auto& entry : entries) {
            if (!identifiers.insert(entry->eventId()).second) __builtin_trap();
        }
    };
    auto placed = [&](const auto& entries) {
        check(entries);
        for (const auto& entry : entries)
            if (entry->location() < 0) __builtin_trap();
    };
    placed(song.chordEntries()), placed(song.markerEntries());
    const auto beats = song.beatEntries();
    placed(beats);
    for (std::size_t i = 1; i < beats.size(); ++i)
        if (beats[i - 1]->location() >= beats[i]->location()) __builtin_trap();
    const auto notes = song.noteEntries();
    placed(notes);
    for (const auto& note : notes)
        if (note->length() < 0 || note->length() > std::numeric_limits<std::int64_t>::max() - note->location())
            __builtin_trap();
    const auto regions = song.regionEntries();
    placed(regions);
    for (const auto& region : regions)
        if (!region->isValid() || region->length() > std::numeric_limits<std::int64_t>::max() - region->location())
            __builtin_trap();
    const auto tempos = song.tempoEntries();
    check(tempos);
    for (const auto& tempo : tempos)
        if (!std::isfinite(tempo->tempo()) || !(tempo->tempo() > 0)) __builtin_trap();
    check(song.timeSignatureEntries()), check(song.keyEntries()), check(song.standardPitchEntries());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> data(bytes, size);
    KeyedUnarchiverLimits limits;
    limits.maxObjects = 1 << 16;
    limits.maxDataSize = 1 << 20;

    if (auto storage = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>(data, limits)) {
        auto& song = **storage;
        (void)song.mendEntriesAsRead();
        song.eliminateBogusEntries();
        checkMended(song);
        TeskBeatLocator locator;
        locator.updateWithNoteEntryStorage(song);
        (void)locator.barBeatIndexOfSample(44100);
        (void)locator.closestBarBeatSampleToSample(44100);
        (void)song.tempoFromBeatEntries(44100);
        (void)song.timeSignature();
        const auto beats = song.beatEntries();
        if (!beats.empty()) {
            (void)song.getNumberOfBeats(beats.front()->eventId());
            (void)song.setNumberOfBeats(2, beats.front()->eventId(), 1 << 20);
        }
        const auto regions = song.regionEntries();
        if (!regions.empty())
            (void)song.shiftRegionEntry(regions.front(), 1, RegionSnapGrid::beat,
                                        RegionNeighborCollisionRule::clipToNeighbor);
        (void)KeyedArchiver::archivedDataWithRootObject(*storage);
    }
    if (auto structure =
            KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskSongStructureStorage>>(data, limits)) {
        for (const auto& section : (*structure)->sectionEntries()) (void)section->sectionColor();
        (void)KeyedArchiver::archivedDataWithRootObject(*structure);
    }
    return 0;
}
