#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

class TeskNoteEntryStorage;

namespace TeskAudio {

// One event for a sampler: a transcribed note or a metronome click.
struct PlaybackEntry {
    std::int64_t location = 0;   // song frame where it starts
    std::uint64_t length = 0;    // frames it lasts
    std::uint64_t eventId = 0;   // identifier of the entry it was made from
    std::uint8_t note = 0;       // MIDI note number
    std::uint8_t velocity = 0;
    std::uint8_t channel = 0;    // sampler group (MIDI channel)

    friend bool operator==(const PlaybackEntry&, const PlaybackEntry&) = default;
};

// A note entry as the writer takes it (the note-entry storage's fields).
struct NoteEvent {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::uint64_t eventId = 0;
    std::uint8_t midiNote = 0;
    std::uint8_t channel = 0;
};

// A beat as the writer takes it.
struct BeatMark {
    std::int64_t location = 0;
    std::uint64_t eventId = 0;
    bool isDownbeat = false;
};

// The sound of the metronome clicks: the keys and velocities of the
// metronome instrument.
struct MetronomeSound {
    std::uint8_t midiNote = 24;
    std::uint8_t accentedMidiNote = 24;
    std::uint8_t velocity = 64;
    std::uint8_t accentedVelocity = 127;

    // The five clicks (0 "Metronome" to 4 "Wood Block") on keys 24 to 28; an
    // identifier outside 0 to 4 takes the nearest.
    static MetronomeSound forInstrumentIdentifier(int identifier);

    friend bool operator==(const MetronomeSound&, const MetronomeSound&) = default;
};

// Every click lasts this many frames, whatever the sample rate.
inline constexpr std::uint64_t metronomeClickLength = 11025;
// The render path reads at most this many events per query.
inline constexpr std::size_t maximumPlaybackEntriesPerRead = 128;

// An immutable published list of events.
struct PlaybackEntryList {
    std::vector<PlaybackEntry> entries;
};

// One slot of a double buffer. `audioAccessing` is 1 while the render thread
// reads the slot; `entries` is the slot's list (null: empty).
struct PlaybackEntryBuffer {
    std::atomic<std::uint8_t> audioAccessing{0};
    std::atomic<const PlaybackEntryList*> entries{nullptr};
};

using PlaybackEntryBufferPair = std::array<PlaybackEntryBuffer, 2>;

// The event lists the render thread schedules from: the song's notes (in
// location order) and its metronome clicks (in beat order), each double
// buffered. The owner rebuilds the slot that readers do not use and publishes
// it with one store of the index; a reader marks the published slot, checks
// that it is still the published one, and reads it.
//
// Nobody waits on anybody: the writer never frees a list that a reader may
// hold. It swaps the slot's list for the new one and frees the old one at
// once when the slot is not marked, else later, once it has been seen
// unmarked (at the next rebuild or at destruction).
//
// Ranges are half-open, [start, start + length): over back-to-back ranges
// every event start and every event end is found exactly once, so no note
// is started or stopped twice.
//
// Threads: the writers, properties and destruction on one owning thread (the
// main thread); the readers on one render thread. The owner destroys the
// storage only when no reader runs.
class TeskNoteEntryPlaybackStorage {
public:
    TeskNoteEntryPlaybackStorage();
    ~TeskNoteEntryPlaybackStorage();
    TeskNoteEntryPlaybackStorage(const TeskNoteEntryPlaybackStorage&) = delete;
    TeskNoteEntryPlaybackStorage& operator=(const TeskNoteEntryPlaybackStorage&) = delete;

    // Rebuilds both lists from the song's storage (its notes, then its beats
    // filtered by the time signature).
    void updatePlaybackStorage(const TeskNoteEntryStorage& storage);
    // The notes that have a pitch.
    void updateNoteEntriesWithNoteEntryStorage(const TeskNoteEntryStorage& storage);
    void updateBeatMarksWithNoteEntryStorage(const TeskNoteEntryStorage& storage);

    // Rebuilds the note list: sorted by location (equal locations keep their
    // order), velocity 127, negative lengths as 0.
    void updateNoteEntries(std::span<const NoteEvent> notes);
    // Rebuilds the click list from beats in their order, with the current
    // metronome sound and accent setting, each click metronomeClickLength long.
    void updateBeatMarks(std::span<const BeatMark> beats);

    // Take effect with the next rebuild of the click list.
    const MetronomeSound& metronomeSound() const { return metronomeSound_; }
    void setMetronomeSound(const MetronomeSound& sound) { metronomeSound_ = sound; }
    bool accentsDownbeats() const { return accentsDownbeats_; }
    void setAccentsDownbeats(bool accents) { accentsDownbeats_ = accents; }

    // Lists replaced but not freed yet because a reader held them.
    std::size_t retiredListCount() const { return retired_.size(); }

    PlaybackEntryBufferPair& noteEntryBuffers() { return noteEntryBuffers_; }
    PlaybackEntryBufferPair& beatEntryBuffers() { return beatEntryBuffers_; }
    std::atomic<std::int32_t>& inactiveNoteEntryBuffer() { return inactiveNoteEntryBuffer_; }
    std::atomic<std::int32_t>& inactiveBeatEntryBuffer() { return inactiveBeatEntryBuffer_; }

private:
    struct Retired {
        const PlaybackEntryList* list;
        PlaybackEntryBuffer* slot;
    };

    void publish(PlaybackEntryBufferPair& pair, std::atomic<std::int32_t>& inactive, const PlaybackEntryList* list);
    void freeUnheldRetired();

    PlaybackEntryBufferPair noteEntryBuffers_;
    std::atomic<std::int32_t> inactiveNoteEntryBuffer_{0};
    PlaybackEntryBufferPair beatEntryBuffers_;
    std::atomic<std::int32_t> inactiveBeatEntryBuffer_{0};
    MetronomeSound metronomeSound_ = MetronomeSound::forInstrumentIdentifier(0);
    bool accentsDownbeats_ = true;
    std::vector<Retired> retired_;
};

// Render thread: the records of the published note (beat) list that start,
// or end, in [start, start + length), in list order. `count` holds the room
// in `out` on entry and the records copied on return. Always true.
bool TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                               std::int64_t length, std::uint64_t* count, PlaybackEntry* out);
bool TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                             std::int64_t length, std::uint64_t* count, PlaybackEntry* out);
bool TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                               std::int64_t length, std::uint64_t* count, PlaybackEntry* out);
bool TeskNoteEntryPlaybackStorageGetBeatEntriesEndingInRange(TeskNoteEntryPlaybackStorage& storage, std::int64_t start,
                                                             std::int64_t length, std::uint64_t* count, PlaybackEntry* out);

// The same on any slot pair and its inactive index.
bool TeskNoteEntryPlaybackStorageGetEntriesStartingInRangeFromBuffer(std::int64_t start, std::int64_t length, std::uint64_t* count,
                                                                     PlaybackEntry* out, PlaybackEntryBufferPair& buffers,
                                                                     const std::atomic<std::int32_t>& inactiveIndex);
bool TeskNoteEntryPlaybackStorageGetEntriesEndingInRangeFromBuffer(std::int64_t start, std::int64_t length, std::uint64_t* count,
                                                                   PlaybackEntry* out, PlaybackEntryBufferPair& buffers,
                                                                   const std::atomic<std::int32_t>& inactiveIndex);

// The table of sounding notes of the render path. A slot is free unless
// `inUse`, so every event identifier, 0 included, can be held.
struct ActiveNote {
    bool inUse = false;
    std::uint32_t instanceId = 0;  // what the sampler returned for the note
    PlaybackEntry entry;
};

inline constexpr std::int32_t activeNoteTableSize = 128;
using ActiveNoteTable = std::array<ActiveNote, activeNoteTableSize>;

// Render thread: stores the entry under the instance identifier in the first
// free slot; false, storing nothing, when every slot is used.
bool TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(std::uint32_t instanceId, ActiveNote* table, std::int32_t slotCount,
                                                        const PlaybackEntry& entry);
// Render thread: frees the first used slot holding `eventId` and stores its
// instance identifier through `instanceId` (when not null); false, touching
// nothing, when no slot holds it.
bool TeskNoteEntryPlaybackStoragePopInstanceForId(std::uint64_t eventId, std::uint32_t* instanceId, ActiveNote* table,
                                                  std::int32_t slotCount);

}  // namespace TeskAudio
