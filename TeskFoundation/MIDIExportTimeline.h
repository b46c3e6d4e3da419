#pragma once

// The tempo map of a MIDI file made from a song, and the rule that turns the
// song's sample frames into quarter-note positions of that file.
//
// A MIDI file counts in quarter notes under tempo changes, while the song's
// entries sit at sample frames of a recording whose tempo drifts. Three timings:
//   - seconds: 60 quarter notes per minute, so a quarter note is one second of
//     the recording; no time signature;
//   - follow song tempo: a tempo change at every stored beat (a pulse, an eighth
//     note) so the file plays in step with the recording, bar lines on the song's
//     downbeats; the stretch before the first pulse (or the first downbeat, when
//     the first pulse lies within 50 ms of the start) becomes a lead-in at a tempo
//     of its own, whole bars long, so that the first downbeat begins a bar;
//   - fixed tempo: the median pulse tempo rounded to a whole number; every pulse
//     at its musical position, shifted by whole bars so nothing exported lies
//     before the start.
// Without at least two pulses at increasing frames every timing is seconds.
//
// The pulses between the beats a song in quarter notes counts are read where the
// song's eighths fall in their beats as a rule, not one by one: the beat tracker
// puts each on a frame of its onset envelope (4 ms), which cannot halve a beat of
// an odd number of frames, and a tempo read from each half would alternate.
//
// Positions are quarter notes from the start of the file; tempos quarter notes
// per minute. A value: built once per export, read on any thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class TeskNoteEntryStorage;

// The export's timing option. Codes other than these mean seconds.
enum MIDIExportTiming : std::int64_t {
    MIDIExportTimingSeconds = 0,
    MIDIExportTimingFollowSongTempo = 1,
    MIDIExportTimingFixedTempo = 2,
};

class MIDIExportTimeline {
public:
    struct TempoEvent {
        double position = 0;
        double beatsPerMinute = 0;
        friend bool operator==(const TempoEvent&, const TempoEvent&) = default;
    };
    struct TimeSignature {
        std::uint8_t numerator = 4;
        std::uint8_t denominator = 4;
        friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
    };
    struct TimeSignatureEvent {
        double position = 0;
        TimeSignature timeSignature;
        friend bool operator==(const TimeSignatureEvent&, const TimeSignatureEvent&) = default;
    };
    // A time signature that starts at a pulse.
    using BarTimeSignature = std::pair<std::int64_t, TimeSignature>;

    // Pulse frames, strictly increasing, at least two; the pulses that start bars;
    // the pulses the song counts as beats (every one when empty).
    struct PulseGrid {
        std::vector<double> frames;
        std::vector<std::int64_t> downbeatIndices;
        std::vector<std::int64_t> beatIndices;

        // The first downbeat's pulse, 0 without downbeats.
        std::int64_t firstDownbeat() const { return downbeatIndices.empty() ? 0 : downbeatIndices.front(); }
        // Quarter notes from the first downbeat: 0.5 per pulse, linear inside each
        // pulse interval, the first and last intervals extended beyond the ends.
        double quarterNotePosition(double frame) const;
        // sampleRate × 30 / the median pulse interval (the upper middle one of an
        // even count): quarter notes per minute.
        double medianTempo(double sampleRate) const;
    };

    // The stretch from the start of the file to the anchor pulse, where the song's
    // tempo takes over.
    struct LeadIn {
        double length = 0;  // quarter notes added to every grid position: the first downbeat's
        std::int64_t anchorIndex = 0;
        std::optional<double> anchorFrame;  // none: no lead-in
        double quarterNotes = 0;            // position of the anchor pulse
        std::optional<double> beatsPerMinute;
    };

    struct Seconds {
        double sampleRate = 0;
    };
    struct FollowSongTempo {
        PulseGrid grid;
        LeadIn leadIn;
    };
    struct FixedTempo {
        PulseGrid grid;
        double offset = 0;
    };
    using Mapping = std::variant<Seconds, FollowSongTempo, FixedTempo>;

    // Reads the storage's beats, time signature and, for the earliest exported
    // location, its notes and chords when included. `sampleRate` must be above 0
    // (the exporter refuses other values first); `timing` is a MIDIExportTiming
    // code, any other value meaning seconds.
    MIDIExportTimeline(const TeskNoteEntryStorage& storage, double sampleRate, std::int64_t timing, bool includeNotes,
                       bool includeChords);

    // First at position 0.
    const std::vector<TempoEvent>& tempoEvents() const { return tempoEvents_; }
    // First at position 0; empty in seconds timing.
    const std::vector<TimeSignatureEvent>& timeSignatureEvents() const { return timeSignatureEvents_; }
    const Mapping& mapping() const { return mapping_; }

    // The quarter-note position of a frame; never negative (nor NaN).
    double position(double frame) const;

    // ---- the steps, exposed for their callers' tests ----

    // Keeps a beat only when it lies after the last kept one (a skipped beat's
    // downbeat and counted marks go with it); none with fewer than two kept.
    // `countedIndices`: the beats the song counts, every one when empty.
    static std::optional<PulseGrid> pulseGrid(const std::vector<std::int64_t>& beatLocations,
                                              const std::vector<std::int64_t>& downbeatIndices,
                                              const std::vector<std::int64_t>& countedIndices = {});
    // Each pulse alone between two counted beats moved to the song's share of
    // its beat: the median share of them all, one half when that lies within
    // straightEighthsTolerance of it. Every pulse counted: the grid as it is.
    static PulseGrid withInBetweenPulsesPlaced(PulseGrid grid);
    // How far from one half the median share may lie and still read as even
    // eighths: an onset frame is at most 0.02 of a beat up to 300 a minute, and
    // the lightest swing played (about 55:45) lies beyond.
    static constexpr double straightEighthsTolerance = 0.04;
    // The meter of each bar between neighbouring downbeats (odd pulse counts over
    // 8, even ones halved over 4, numerators at most 255), changes only; with
    // fewer than two downbeats the fallback at the first downbeat.
    static std::vector<BarTimeSignature> barTimeSignatures(TimeSignature fallback,
                                                           const std::vector<std::int64_t>& downbeatIndices);
    // The stretch before the first downbeat rounded to whole bars of `barLength`
    // quarter notes (to the nearer, ties down; up when rounding down would take
    // away more than half of the stretch before the anchor).
    static LeadIn leadIn(const PulseGrid& grid, double barLength, double sampleRate);
    // One event per pulse interval from `fromPulse` on.
    static std::vector<TempoEvent> pulseTempoEvents(const PulseGrid& grid, std::int64_t fromPulse, double offset,
                                                    double sampleRate);
    // Keeps the first event and each one whose whole microseconds per quarter note
    // differ from the last kept one's.
    static std::vector<TempoEvent> mergingEqualTempos(const std::vector<TempoEvent>& events);
    // Each bar's meter at its position, the first moved to 0.
    static std::vector<TimeSignatureEvent> timeSignatureEvents(const std::vector<BarTimeSignature>& bars,
                                                               double offset, const PulseGrid& grid);

    // 60 000 000 / tempo truncated toward zero: how merging compares tempos (the
    // file stores the nearest whole microsecond).
    static std::int64_t wholeMicrosecondsPerQuarter(double beatsPerMinute);

private:
    std::vector<TempoEvent> tempoEvents_;
    std::vector<TimeSignatureEvent> timeSignatureEvents_;
    Mapping mapping_;
};
