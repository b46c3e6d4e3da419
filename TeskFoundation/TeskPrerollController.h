#pragma once

// The count-in before playback: while the metronome counts in one or more bars,
// the music is held back. The clicks follow the song's beat entries, so the
// count-in needs enough beats before the point where the music starts, also
// before the song's first frame when playback starts near it. This controller
// snaps a start frame onto a beat, adds artificial beats at negative frames (and
// marks bar starts among them), removes them again, and finds the frame where
// the count-in begins.
//
// Beats are counted as stored, at eighth-note spacing ("pulses"): a bar of 4/4
// holds 8 of them. Every answer is computed afresh from the storage; the playback
// controller makes one controller per start. Artificial beats stay in the storage
// until the next clear or until the storage drops beats at negative frames.
//
// Main thread. Each read and change takes the storage's lock on its own, so a
// clear, check, generate and query sequence is not atomic against other writers.

#include <cstdint>
#include <memory>

class TeskNoteEntryStorage;

class TeskPrerollController {
public:
    // `storage` must not be null; `countInBars` is the number of bars the count-in lasts.
    TeskPrerollController(std::shared_ptr<TeskNoteEntryStorage> storage, std::int64_t countInBars);

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }
    std::int64_t countInBars() const { return countInBars_; }

    // Pulses per bar from the first time-signature entry: the numerator over 8,
    // twice it over any other denominator; 8 without an entry (or with a
    // numerator of 0).
    std::int64_t beatsPerBar() const;

    // The location of the last beat at or before the frame (never a later beat,
    // even a nearer one); the frame itself when there is none.
    std::int64_t snappedFrameForCountIn(std::int64_t closestTo) const;
    // Removes every beat at a negative location, in one removal (also when there
    // is none: the storage then posts a change with nothing removed).
    void clearArtificialBeatEntries();
    // True when fewer than beatsPerBar × countInBars − 1 beats lie before the
    // last beat at or before the frame, or when there is no such beat.
    bool requiresArtificialBeatEntriesForPrerollFrame(std::int64_t frame) const;
    // Adds the missing beats before the first beat, spaced by the mean of the
    // first seven pulse intervals (of the intervals there are, with fewer than
    // eight beats; nothing without two beats at increasing locations), in one
    // add; then marks every beatsPerBar-th beat before the first downbeat after
    // the frame as a bar start, in one replace.
    void generateArtificialBeatEntriesForPrerollFrame(std::int64_t frame);
    // The downbeat countInBars bars before the beat at or before the frame (the
    // earliest downbeat found when there are fewer); the frame itself without a
    // beat at or before it or without an earlier downbeat.
    std::int64_t prerollFrame(std::int64_t forFrame) const;

private:
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::int64_t countInBars_;
};
