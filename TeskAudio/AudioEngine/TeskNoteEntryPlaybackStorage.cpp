/*
 * Turns a song's notes and beats into lists of sampler events and passes them from one writing
 * thread to one render thread without a lock. A rebuild fills a fresh list, puts it in the slot
 * that readers are not sent to, and then flips the index, so a query sees either the old list or
 * the new one whole. Queries copy matching events out while the slot is marked, and the mark
 * decides when a replaced list may be deleted. The table at the end pairs sounding notes with
 * their sampler instances.
 */
#include "TeskAudio/AudioEngine/TeskNoteEntryPlaybackStorage.h"

#include <algorithm>

#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace TeskAudio {

MetronomeSound MetronomeSound::forInstrumentIdentifier(int identifier) {
    // Both keys come out the same, so an accent differs by velocity alone: identifier 2 gives key
    // 26 at 64 or 127, and 9 is clamped to 4, key 28.
    const int index = std::clamp(identifier, 0, 4);
    const auto key = std::uint8_t(24 + index);
    return {key, key, 64, 127};
}

TeskNoteEntryPlaybackStorage::TeskNoteEntryPlaybackStorage() = default;

TeskNoteEntryPlaybackStorage::~TeskNoteEntryPlaybackStorage() {
    // Both slots of a pair can own a list, the published one and the one before it. Lists in
    // retired_ were swapped out of their slots, so nothing is deleted twice.
    for (auto* pair : {&noteEntryBuffers_, &beatEntryBuffers_}) {
        for (PlaybackEntryBuffer& slot : *pair) delete slot.entries.load(std::memory_order_acquire);
    }
    for (const Retired& r : retired_) delete r.list;
}

void TeskNoteEntryPlaybackStorage::updateNoteEntries(std::span<const NoteEvent> notes) {
    PlaybackEntryList* list = nullptr;
    if (!notes.empty()) {
        list = new PlaybackEntryList;
        list->entries.reserve(notes.size());
        for (const NoteEvent& note : notes) {
            // The length is raised to 0 before the cast, since -1 as an unsigned number would read
            // as an enormous length.
            list->entries.push_back({note.location, std::uint64_t(std::max<std::int64_t>(note.length, 0)), note.eventId,
                                     note.midiNote, 127, note.channel});
        }
        std::stable_sort(list->entries.begin(), list->entries.end(),
                         [](const PlaybackEntry& a, const PlaybackEntry& b) { return a.location < b.location; });
    }
    publish(noteEntryBuffers_, inactiveNoteEntryBuffer_, list);
}

void TeskNoteEntryPlaybackStorage::updateBeatMarks(std::span<const BeatMark> beats) {
    PlaybackEntryList* list = nullptr;
    if (!beats.empty()) {
        list = new PlaybackEntryList;
        list->entries.reserve(beats.size());
        for (const BeatMark& beat : beats) {
            // Key and velocity are chosen separately. With accents on and the default sound a
            // downbeat gets 127 and other beats 64; with accents off each beat gets 127 on the
            // plain key.
            const bool accented = accentsDownbeats_ && beat.isDownbeat;
            // Without accents every click takes the accented velocity.
            const std::uint8_t velocity =
                accentsDownbeats_ ? (beat.isDownbeat ? metronomeSound_.accentedVelocity : metronomeSound_.velocity)
                                  : metronomeSound_.accentedVelocity;
            list->entries.push_back({beat.location, metronomeClickLength, beat.eventId,
                                     accented ? metronomeSound_.accentedMidiNote : metronomeSound_.midiNote, velocity, 0});
        }
    }
    publish(beatEntryBuffers_, inactiveBeatEntryBuffer_, list);
}

void TeskNoteEntryPlaybackStorage::updatePlaybackStorage(const TeskNoteEntryStorage& storage) {
    // The lists are published one after the other, so a render between the two calls can pair new
    // notes with old clicks.
    updateNoteEntriesWithNoteEntryStorage(storage);
    updateBeatMarksWithNoteEntryStorage(storage);
}

void TeskNoteEntryPlaybackStorage::updateNoteEntriesWithNoteEntryStorage(const TeskNoteEntryStorage& storage) {
    std::vector<NoteEvent> notes;
    for (const auto& entry : storage.noteEntries()) {
        // A note without a pitch has nothing to sound.
        if (!entry->pitch()) continue;
        notes.push_back({entry->location(), entry->length(), entry->eventId(), entry->pitch()->midiNote(), entry->channel()});
    }
    updateNoteEntries(notes);
}

void TeskNoteEntryPlaybackStorage::updateBeatMarksWithNoteEntryStorage(const TeskNoteEntryStorage& storage) {
    std::vector<BeatMark> beats;
    for (const auto& entry : storage.beatEntriesFilteredByTimeSignature()) {
        beats.push_back({entry->location(), entry->eventId(), entry->isDownbeat()});
    }
    updateBeatMarks(beats);
}

// Takes ownership of `list`, which may be null. The list replaced here is the one from two
// rebuilds back: after A and B have been published, C takes A's slot, and B stays in its own until
// the rebuild after that.
void TeskNoteEntryPlaybackStorage::publish(PlaybackEntryBufferPair& pair, std::atomic<std::int32_t>& inactive,
                                           const PlaybackEntryList* list) {
    const std::int32_t index = inactive.load(std::memory_order_seq_cst);
    PlaybackEntryBuffer& slot = pair[std::size_t(index)];
    // The swap has to come before the look at the mark. In the reverse order a reader could mark
    // the slot and load `old` between the two steps, and the delete would take the list from under
    // it.
    const PlaybackEntryList* old = slot.entries.exchange(list, std::memory_order_seq_cst);
    // A reader that marks the slot after this load finds the new list.
    if (slot.audioAccessing.load(std::memory_order_seq_cst)) {
        retired_.push_back({old, &slot});
    } else {
        delete old;
    }
    inactive.store((index + 1) % 2, std::memory_order_seq_cst);
    freeUnheldRetired();
}

void TeskNoteEntryPlaybackStorage::freeUnheldRetired() {
    std::erase_if(retired_, [](const Retired& r) {
        // A mark seen here may belong to a later reader of a newer list; that merely delays the
        // deletion. Notes and clicks share retired_, so a note rebuild can also free old click
        // lists.
        if (r.slot->audioAccessing.load(std::memory_order_seq_cst)) return false;
        delete r.list;
        return true;
    });
}

namespace {

// Marks the published slot of the pair and returns it, once the mark is
// known to have been made while the slot was still the published one.
PlaybackEntryBuffer& markPublished(PlaybackEntryBufferPair& buffers, const std::atomic<std::int32_t>& inactiveIndex) {
    for (;;) {
        const std::int32_t inactive = inactiveIndex.load(std::memory_order_seq_cst);
        // With `inactive` at 0 the published slot is 1. Before the first rebuild its list is null,
        // so queries find nothing.
        PlaybackEntryBuffer& slot = buffers[std::size_t((inactive + 1) % 2)];
        slot.audioAccessing.store(1, std::memory_order_seq_cst);
        // A rebuild may have flipped the index between the load and the mark, which makes this
        // slot the next one to be rewritten. The mark is then withdrawn and the loop tries again
        // with the new index.
        if (inactiveIndex.load(std::memory_order_seq_cst) == inactive) return slot;
        slot.audioAccessing.store(0, std::memory_order_release);
    }
}

// `position` picks the edge of the event that is tested, so starts and ends share one scan. The
// scan does not stop at the first event past the range, because ends need not follow the order of
// starts: a note at 0 lasting 900 ends after one at 100 lasting 50.
template <typename Position>
bool readRange(std::int64_t start, std::int64_t length, std::uint64_t* count, PlaybackEntry* out, PlaybackEntryBufferPair& buffers,
               const std::atomic<std::int32_t>& inactiveIndex, Position position) {
    const std::uint64_t capacity = *count;
    std::uint64_t taken = 0;
    PlaybackEntryBuffer& slot = markPublished(buffers, inactiveIndex);
    if (const PlaybackEntryList* list = slot.entries.load(std::memory_order_seq_cst)) {
        const std::int64_t end = start + std::max<std::int64_t>(length, 0);
        for (const PlaybackEntry& entry : list->entries) {
            if (taken == capacity) break;
            const std::int64_t at = position(entry);
            // For start 1000 and length 512, positions 1000 to 1511 match and 1512 belongs to the
            // next range. An event of length 0 starts and ends in the same range.
            if (at >= start && at < end) out[taken++] = entry;
        }
    }
    // The release order keeps the copying above ahead of this store, so a writer that sees the
    // mark cleared can delete the list.
    slot.audioAccessing.store(0, std::memory_order_release);
    *count = taken;
    return true;
}

std::int64_t startOf(const PlaybackEntry& entry) { return entry.location; }
std::int64_t endOf(const PlaybackEntry& entry) { return entry.location + std::int64_t(entry.length); }

}  // namespace

bool TeskNoteEntryPlaybackStorageGetEntriesStartingInRangeFromBuffer(std::int64_t start, std::int64_t length, std::uint64_t* count,
                                                                     PlaybackEntry* out, PlaybackEntryBufferPair& buffers,
                                                                     const std::atomic<std::int32_t>& inactiveIndex) {
    return readRange(start, length, count, out, buffers, inactiveIndex, startOf);
}

bool TeskNoteEntryPlaybackStorageGetEntriesEndingInRangeFromBuffer(std::int64_t start, std::int64_t length, std::uint64_t* count,
                                                                   PlaybackEntry* out, PlaybackEntryBufferPair& buffers,
                                                                   const std::atomic<std::int32_t>& inactiveIndex) {
    return readRange(start, length, count, out, buffers, inactiveIndex, endOf);
}

bool TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                               std::int64_t length, std::uint64_t* count, PlaybackEntry* out) {
    return TeskNoteEntryPlaybackStorageGetEntriesStartingInRangeFromBuffer(start, length, count, out, storage.noteEntryBuffers(),
                                                                           storage.inactiveNoteEntryBuffer());
}

bool TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                             std::int64_t length, std::uint64_t* count, PlaybackEntry* out) {
    return TeskNoteEntryPlaybackStorageGetEntriesEndingInRangeFromBuffer(start, length, count, out, storage.noteEntryBuffers(),
                                                                         storage.inactiveNoteEntryBuffer());
}

bool TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                               std::int64_t length, std::uint64_t* count, PlaybackEntry* out) {
    return TeskNoteEntryPlaybackStorageGetEntriesStartingInRangeFromBuffer(start, length, count, out, storage.beatEntryBuffers(),
                                                                           storage.inactiveBeatEntryBuffer());
}

bool TeskNoteEntryPlaybackStorageGetBeatEntriesEndingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                             std::int64_t length, std::uint64_t* count, PlaybackEntry* out) {
    return TeskNoteEntryPlaybackStorageGetEntriesEndingInRangeFromBuffer(start, length, count, out, storage.beatEntryBuffers(),
                                                                         storage.inactiveBeatEntryBuffer());
}

bool TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(std::uint32_t instanceId, ActiveNote* table, std::int32_t slotCount,
                                                        const PlaybackEntry& entry) {
    for (std::int32_t i = 0; i < slotCount; ++i) {
        if (table[i].inUse) continue;
        // The entry is copied, so the note can still be ended after a rebuild has deleted its
        // list. An event that sounds twice at once takes two slots.
        table[i] = {true, instanceId, entry};
        return true;
    }
    return false;
}

bool TeskNoteEntryPlaybackStoragePopInstanceForId(std::uint64_t eventId, std::uint32_t* instanceId, ActiveNote* table,
                                                  std::int32_t slotCount) {
    // When an event is held twice, one call frees one of them, the one in the lower slot, which
    // need not be the older.
    for (std::int32_t i = 0; i < slotCount; ++i) {
        if (!table[i].inUse || table[i].entry.eventId != eventId) continue;
        if (instanceId) *instanceId = table[i].instanceId;
        // Clearing the flag is enough, because the identifier left behind is skipped by the inUse
        // test above.
        table[i].inUse = false;
        return true;
    }
    return false;
}

}  // namespace TeskAudio
