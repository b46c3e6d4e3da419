// Feeds arbitrary bytes to the storages' archive readers, as a damaged or crafted
// document's "root.dat" and "songStructure.dat" would: each answers a storage or
// an error, never crashes, loops or over-allocates; a storage that decodes can be
// read, edited and written again.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/KeyedArchiver.h"
#include "TeskFoundation/TeskBeatLocator.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> data(bytes, size);
    KeyedUnarchiverLimits limits;
    limits.maxObjects = 1 << 16;
    limits.maxDataSize = 1 << 20;

    if (auto storage = KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskNoteEntryStorage>>(data, limits)) {
        auto& song = **storage;
        song.eliminateBogusEntries();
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
