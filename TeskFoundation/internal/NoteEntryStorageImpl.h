#pragma once

// The storage's state, shared by the files that implement it.

#include <mutex>
#include <tuple>
#include <utility>

#include "Platform/Log.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/internal/EntryList.h"

struct TeskNoteEntryStorage::Impl {
    mutable std::recursive_mutex lock;
    std::uint64_t nextEventId = 0;
    ZStringedInstrumentDescription instrument = ZStringedInstrumentDescription::stringedInstrumentDescription();
    EntryArray<TeskNoteEntry> notes;
    EntryArray<TeskChordEntry> chords;
    EntryArray<TeskBeatEntry> beats;
    EntryArray<TeskTempoEntry> tempos;
    EntryArray<TeskTimeSignatureEntry> timeSignatures;
    EntryArray<TeskRegionEntry> regions;
    EntryArray<TeskMarkerEntry> markers;
    EntryArray<TeskStandardPitchEntry> standardPitches;
    EntryArray<TeskKeyEntry> keys;
    std::tuple<TeskFoundation::detail::SortedCache<TeskNoteEntry>, TeskFoundation::detail::SortedCache<TeskChordEntry>,
               TeskFoundation::detail::SortedCache<TeskBeatEntry>, TeskFoundation::detail::SortedCache<TeskTempoEntry>,
               TeskFoundation::detail::SortedCache<TeskTimeSignatureEntry>,
               TeskFoundation::detail::SortedCache<TeskRegionEntry>, TeskFoundation::detail::SortedCache<TeskMarkerEntry>,
               TeskFoundation::detail::SortedCache<TeskStandardPitchEntry>,
               TeskFoundation::detail::SortedCache<TeskKeyEntry>>
        sortedCaches;
    std::weak_ptr<TeskNoteEntryStorageDelegate> delegate;
    std::weak_ptr<TeskNoteEntryStorageDisplay> display;
    std::shared_ptr<Platform::UndoManager> undoManager;
    Platform::Logger log{"com.quorvane.TeskFoundation", "TeskNoteEntryStorage", "TESK_NOTE_ENTRY_STORAGE_DEBUG"};

    // The list of kind K and the name of its notification.
    template <typename K>
    EntryArray<K>& list();
    template <typename K>
    static const char* notificationName();
    // The kind as the user is told of it: one entry and many ("chord", "chords").
    template <typename K>
    static std::pair<const char*, const char*> kindName();
    template <typename K>
    TeskFoundation::detail::SortedCache<K>& sortedCache() {
        return std::get<TeskFoundation::detail::SortedCache<K>>(sortedCaches);
    }
    void invalidateSortedCaches() {
        std::apply([](auto&... cache) { ((cache.valid = false), ...); }, sortedCaches);
    }

    // After every change of a list, under the lock: the beat list is sorted and,
    // under a quarter-note time signature, keeps an even number of stored beats
    // from each downbeat to the next (unless told not to). Answers the entries
    // it took out.
    template <typename K>
    EntryArray<K> enforceConsistency(bool evenQuarterNoteBars = true);
    EntryArray<TeskBeatEntry> enforceQuarterNoteSpacing();
};

// The kinds as the user is told of them.
#define TESK_KIND_NAME(Class, one, many)                                                       \
    template <>                                                                                \
    inline std::pair<const char*, const char*> TeskNoteEntryStorage::Impl::kindName<Class>() { \
        return {one, many};                                                                    \
    }
TESK_KIND_NAME(TeskNoteEntry, "note", "notes")
TESK_KIND_NAME(TeskChordEntry, "chord", "chords")
TESK_KIND_NAME(TeskBeatEntry, "beat", "beats")
TESK_KIND_NAME(TeskTempoEntry, "tempo", "tempos")
TESK_KIND_NAME(TeskTimeSignatureEntry, "time signature", "time signatures")
TESK_KIND_NAME(TeskRegionEntry, "region", "regions")
TESK_KIND_NAME(TeskMarkerEntry, "marker", "markers")
TESK_KIND_NAME(TeskStandardPitchEntry, "tuning", "tunings")
TESK_KIND_NAME(TeskKeyEntry, "key", "keys")
#undef TESK_KIND_NAME
