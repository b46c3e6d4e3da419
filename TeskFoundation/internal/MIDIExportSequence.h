#pragma once

// A Standard MIDI File being built: a tempo track and further tracks of timed
// events, written as format 1 at a fixed resolution. Positions are quarter notes
// from the start; each becomes the nearest tick. One caller, one thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Error.h"
#include "TeskFoundation/MIDIExportTimeline.h"
#include "TeskFoundation/TeskMIDIExport.h"
#include "ZOLTMusic/ZChord.h"

namespace TeskFoundation::detail {

class MIDIExportSequence {
public:
    using TrackIndex = std::size_t;

    explicit MIDIExportSequence(std::uint16_t ticksPerQuarterNote = TeskMIDIExportTicksPerQuarterNote);

    TrackIndex tempoTrack() const { return 0; }
    std::size_t trackCount() const { return tracks_.size(); }

    // Tempo changes on the tempo track. A tempo slower than the file can hold
    // (more than 2^24 − 1 microseconds per quarter) is written as the slowest
    // one, a faster one than 1 microsecond as the fastest.
    Platform::Status addTempoEvents(const std::vector<MIDIExportTimeline::TempoEvent>& events);
    // A time-signature change on the tempo track; refused for a numerator or a
    // denominator of 0.
    Platform::Status addTimeSignatureEvent(MIDIExportTimeline::TimeSignature signature, double position);
    // A new track opening with its name, the key signature of `key` (when given)
    // and a program change to program 0 on the channel.
    Platform::Result<std::pair<TrackIndex, std::uint8_t>> makeTrack(std::string_view name, std::uint8_t channel,
                                                                    const std::optional<ZChord>& key);
    // normalizedMIDIExportNotes with a gap of one tick, then each note as a note-on
    // (velocity 127) and a note-off (velocity 0) at least one tick later. Refused,
    // adding nothing, for a pitch above 127.
    Platform::Status addNotes(const std::vector<MIDIExportNote>& notes, TrackIndex track, std::uint8_t channel);

    // The whole file.
    std::vector<std::uint8_t> fileBytes() const;
    // The file written to a temporary name beside `path` and renamed over it.
    Platform::Status write(const std::filesystem::path& path) const;

private:
    struct Event {
        std::int64_t tick = 0;
        bool endsNote = false;  // at one tick, notes end before anything starts
        std::vector<std::uint8_t> bytes;
    };
    struct Track {
        std::vector<Event> events;
    };

    // The tick of a position; none when it is negative, not a number or beyond
    // what a track can hold.
    std::optional<std::int64_t> tickOf(double position) const;

    std::uint16_t ticksPerQuarterNote_;
    std::vector<Track> tracks_;
};

}  // namespace TeskFoundation::detail
