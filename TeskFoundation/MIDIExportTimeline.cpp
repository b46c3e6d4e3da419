/*
 * Builds the tempo and meter events of an exported MIDI file and maps sample frames to quarter
 * notes in it. The constructor collects the storage's beats into a grid of increasing pulses,
 * evens out the pulses between counted beats, derives the bars, and then fills in one of two tempo
 * mappings. If the grid or the timing code does not allow that, the mapping in seconds set at the
 * start remains. Grid positions count from the first downbeat and can be negative, so both tempo
 * mappings add an offset in whole bars, and the same offset goes into the events, which keeps
 * entries and bar lines aligned.
 */
#include "TeskFoundation/MIDIExportTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

// A pulse is an eighth note, hence half a quarter.
constexpr double quartersPerPulse = 0.5;
// A lead-in needs its anchor at least this far into the song.
constexpr double leadInThresholdSeconds = 0.05;

// Bar length in quarter notes: 4/4 gives 4, 6/8 gives 3. The denominator must not be 0, since
// callers divide by the result.
double barQuarters(MIDIExportTimeline::TimeSignature signature) {
    return double(signature.numerator) * 4.0 / double(signature.denominator);
}

}  // namespace

double MIDIExportTimeline::PulseGrid::quarterNotePosition(double frame) const {
    const auto n = static_cast<std::int64_t>(frames.size());
    const auto above = std::upper_bound(frames.begin(), frames.end(), frame);
    // Picks the pulse at or before the frame, held to an interval that exists, so frames outside
    // the grid extend the first or last interval. With pulses at 0, 100 and 200, frame 250 gives k
    // = 1, not 2. The clamp needs at least two pulses for its bounds to be in order.
    const std::int64_t k = std::clamp<std::int64_t>(std::distance(frames.begin(), above) - 1, 0, n - 2);
    const double start = frames[std::size_t(k)];
    const double next = frames[std::size_t(k + 1)];
    // With pulses at 0, 100 and 200 and the first downbeat at pulse 1, frame 150 lies halfway into
    // interval 1 and gives 0.25. Strictly increasing frames keep the divisor above 0.
    return (frame - start) * quartersPerPulse / (next - start) + double(k - firstDownbeat()) * quartersPerPulse;
}

double MIDIExportTimeline::PulseGrid::medianTempo(double sampleRate) const {
    std::vector<double> intervals;
    intervals.reserve(frames.size());
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) intervals.push_back(frames[i + 1] - frames[i]);
    std::sort(intervals.begin(), intervals.end());
    // A pulse is half a quarter note, so 60 seconds become a factor of 30: at 44100 Hz a median of
    // 11025 frames gives 120. The median keeps a few badly placed beats from shifting the tempo.
    return sampleRate * 30.0 / intervals[intervals.size() / 2];
}

std::optional<MIDIExportTimeline::PulseGrid> MIDIExportTimeline::pulseGrid(
    const std::vector<std::int64_t>& beatLocations, const std::vector<std::int64_t>& downbeatIndices,
    const std::vector<std::int64_t>& countedIndices) {
    PulseGrid grid;
    // Sorted copies, because the binary searches below need order and the caller's lists may lack
    // it.
    auto marked = downbeatIndices;
    std::sort(marked.begin(), marked.end());
    auto counted = countedIndices;
    std::sort(counted.begin(), counted.end());
    for (std::size_t i = 0; i < beatLocations.size(); ++i) {
        const double frame = double(beatLocations[i]);
        if (!grid.frames.empty() && grid.frames.back() >= frame) continue;
        // Marks arrive as positions in the input but are stored as positions in the grid. With
        // locations 0, 100, 100, 200 the third is skipped, so a downbeat at input 3 becomes pulse
        // 2.
        const auto index = std::int64_t(grid.frames.size());
        if (std::binary_search(marked.begin(), marked.end(), std::int64_t(i))) grid.downbeatIndices.push_back(index);
        if (std::binary_search(counted.begin(), counted.end(), std::int64_t(i))) grid.beatIndices.push_back(index);
        grid.frames.push_back(frame);
    }
    // Position and tempo both need at least one interval.
    if (grid.frames.size() < 2) return std::nullopt;
    return grid;
}

MIDIExportTimeline::PulseGrid MIDIExportTimeline::withInBetweenPulsesPlaced(PulseGrid grid) {
    auto& frames = grid.frames;
    const auto& beats = grid.beatIndices;
    if (beats.size() < 2) return grid;
    // The beats with one pulse between them, and where in its beat that pulse lies.
    std::vector<std::size_t> starts;
    std::vector<double> shares;
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
        // Only beats exactly two pulses apart have a single pulse between them; neighbouring beats
        // and wider gaps are left alone.
        if (beats[k + 1] - beats[k] != 2) continue;
        const auto a = std::size_t(beats[k]);
        starts.push_back(a);
        // The first part of the beat as a fraction of the whole: pulses at 0, 60 and 100 give 0.6.
        shares.push_back((frames[a + 1] - frames[a]) / (frames[a + 2] - frames[a]));
    }
    if (shares.empty()) return grid;
    std::sort(shares.begin(), shares.end());
    const std::size_t middle = shares.size() / 2;
    // The median, taking the mean of the two middle values for an even count, so one misplaced
    // pulse cannot pull the share.
    double share = shares.size() % 2 ? shares[middle] : (shares[middle - 1] + shares[middle]) / 2;
    // A share of 0.52 becomes exactly one half, while 0.55 is kept as swing.
    if (std::abs(share - 0.5) <= straightEighthsTolerance) share = 0.5;
    // Strictly between its beats: the frames stay increasing.
    for (const std::size_t a : starts) frames[a + 1] = frames[a] + share * (frames[a + 2] - frames[a]);
    // A lone pulse before the first beat or after the last, in a beat as long as
    // its neighbour.
    const auto first = std::size_t(beats[0]), second = std::size_t(beats[1]);
    // Exactly one pulse precedes the first beat. With beats at 100 and 200 and a share of 0.5 it
    // goes to 50.
    if (first == 1) {
        const double placed = frames[1] - (1 - share) * (frames[second] - frames[1]);
        // A place before the start of the recording is refused and the pulse keeps its frame.
        if (placed >= 0) frames[0] = placed;
    }
    const auto last = std::size_t(beats.back()), previous = std::size_t(beats[beats.size() - 2]);
    // Exactly one pulse follows the last beat. With the last beats at 800 and 1000 and a share of
    // 0.5 it goes to 1100.
    if (last + 2 == frames.size()) frames[last + 1] = frames[last] + share * (frames[last] - frames[previous]);
    return grid;
}

std::vector<MIDIExportTimeline::BarTimeSignature> MIDIExportTimeline::barTimeSignatures(
    TimeSignature fallback, const std::vector<std::int64_t>& downbeatIndices) {
    // The result always has at least one entry, which the constructor relies on when it reads the
    // first bar's length.
    if (downbeatIndices.size() < 2) return {{downbeatIndices.empty() ? 0 : downbeatIndices.front(), fallback}};
    std::vector<BarTimeSignature> bars;
    // A song in eighths (6/8, 9/8) counts each pulse as a beat: its bars stay
    // x/8 instead of pairing the pulses into quarter notes.
    const bool inEighths = fallback.denominator == 8;
    for (std::size_t i = 0; i + 1 < downbeatIndices.size(); ++i) {
        const std::int64_t pulses = downbeatIndices[i + 1] - downbeatIndices[i];
        // Eight pulses between downbeats read as 4/4 and seven as 7/8; in a song in eighths, six
        // stay 6/8.
        const bool quarters = !inEighths && pulses % 2 == 0;
        const std::int64_t numerator = quarters ? pulses / 2 : pulses;
        // Clamped before narrowing, since 300 would otherwise wrap to 44 in eight bits.
        const TimeSignature meter{std::uint8_t(std::clamp<std::int64_t>(numerator, 0, 255)),
                                  std::uint8_t(quarters ? 4 : 8)};
        // Only a change of meter is recorded, at the downbeat where it begins. The pulses after
        // the last downbeat continue the last meter.
        if (bars.empty() || bars.back().second != meter) bars.emplace_back(downbeatIndices[i], meter);
    }
    return bars;
}

MIDIExportTimeline::LeadIn MIDIExportTimeline::leadIn(const PulseGrid& grid, double barLength, double sampleRate) {
    const double threshold = sampleRate * leadInThresholdSeconds;
    const auto& frames = grid.frames;
    std::int64_t anchor = 0;
    // The anchor is the first pulse if it lies late enough, otherwise the first downbeat. If both
    // are too close to the start, the default LeadIn has no anchor frame and adds no length.
    if (!(frames[0] >= threshold)) {
        anchor = grid.firstDownbeat();
        if (!(frames[std::size_t(anchor)] >= threshold)) return LeadIn{};
    }
    const double anchorFrame = frames[std::size_t(anchor)];
    const double start = grid.quarterNotePosition(0);  // normally negative
    const double anchorQ = double(anchor - grid.firstDownbeat()) * quartersPerPulse;
    // The quarter notes from the start of the recording to the anchor, as the grid's first
    // interval extends backwards.
    const double span = anchorQ - start;
    // The two whole-bar candidates around the stretch before the first downbeat: with bars of 4
    // and a start of -5 they are 4 and 8.
    const double lower = barLength * std::floor(-start / barLength);
    const double upper = barLength * std::ceil(-start / barLength);
    // Rounding down keeps at least half of the span, rounding up all of it: the
    // lead-in always lasts a while.
    const bool down = (-start - lower) <= (start + upper) && span * 0.5 <= start + lower + span;
    // In that example the distances are 1 and 3, so 4 is nearer. With a span of 5 it leaves 4
    // quarter notes and is taken; with a span of 1 it would leave none, so 8 is used and the span
    // grows to 4.
    const double length = down ? lower : upper;
    const double quarterNotes = start + (span + length);
    // The tempo that plays those quarter notes in exactly the time to the anchor: 4 quarter notes
    // up to frame 88200 at 44100 Hz take 2 seconds, so 120.
    return LeadIn{length, anchor, anchorFrame, quarterNotes, sampleRate * (quarterNotes * 60.0) / anchorFrame};
}

std::vector<MIDIExportTimeline::TempoEvent> MIDIExportTimeline::pulseTempoEvents(const PulseGrid& grid,
                                                                                 std::int64_t fromPulse,
                                                                                 double offset, double sampleRate) {
    std::vector<TempoEvent> events;
    const auto n = static_cast<std::int64_t>(grid.frames.size());
    // Earlier pulses belong to the lead-in. The last pulse opens no interval, so its predecessor's
    // tempo holds to the end.
    for (std::int64_t i = std::max<std::int64_t>(fromPulse, 0); i + 1 < n; ++i) {
        const double interval = grid.frames[std::size_t(i + 1)] - grid.frames[std::size_t(i)];
        events.push_back({offset + double(i - grid.firstDownbeat()) * quartersPerPulse, sampleRate * 30.0 / interval});
    }
    return events;
}

std::int64_t MIDIExportTimeline::wholeMicrosecondsPerQuarter(double beatsPerMinute) {
    const double microseconds = 60000000.0 / beatsPerMinute;
    // Tempos of no meaning (0, negative, NaN) share one value, so that merging
    // compares them like any other.
    if (std::isnan(microseconds) || microseconds <= double(std::numeric_limits<std::int64_t>::min()) ||
        microseconds >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    // The range test above comes first because converting a double that does not fit is undefined.
    // 120 gives 500000, and so does 119.9999, whose fraction is cut off.
    return static_cast<std::int64_t>(microseconds);
}

std::vector<MIDIExportTimeline::TempoEvent> MIDIExportTimeline::mergingEqualTempos(
    const std::vector<TempoEvent>& events) {
    std::vector<TempoEvent> kept;
    for (const auto& event : events) {
        // A repeated tempo is dropped but a returning one is not: 120, 120, 90, 120 keeps 120, 90,
        // 120.
        if (!kept.empty() &&
            wholeMicrosecondsPerQuarter(kept.back().beatsPerMinute) == wholeMicrosecondsPerQuarter(event.beatsPerMinute))
            continue;
        kept.push_back(event);
    }
    return kept;
}

std::vector<MIDIExportTimeline::TimeSignatureEvent> MIDIExportTimeline::timeSignatureEvents(
    const std::vector<BarTimeSignature>& bars, double offset, const PulseGrid& grid) {
    std::vector<TimeSignatureEvent> events;
    for (const auto& [pulse, meter] : bars)
        events.push_back({offset + double(pulse - grid.firstDownbeat()) * quartersPerPulse, meter});
    // The first meter has to hold from the start of the file, before the first downbeat. The
    // offset is a whole number of its bars, so bars counted from 0 still meet that downbeat.
    if (!events.empty()) events.front().position = 0;
    return events;
}

MIDIExportTimeline::MIDIExportTimeline(const TeskNoteEntryStorage& storage, double sampleRate, std::int64_t timing,
                                       bool includeNotes, bool includeChords)
    : tempoEvents_{{0, 60}}, mapping_(Seconds{sampleRate}) {
    std::vector<std::int64_t> locations;
    std::vector<std::int64_t> downbeats;
    std::vector<std::int64_t> counted;
    // The beats the song counts, in the same order (a song in quarter notes
    // leaves out the pulses between them).
    const auto countedBeats = storage.beatEntriesFilteredByTimeSignature();
    // Walks both lists once, advancing next only on a match. This depends on their common order: a
    // counted beat out of place would leave all later ones unmarked.
    std::size_t next = 0;
    for (const auto& beat : storage.beatEntries()) {  // sorted stably by location
        const auto index = std::int64_t(locations.size());
        if (beat->isDownbeat()) downbeats.push_back(index);
        if (next < countedBeats.size() && countedBeats[next] == beat) {
            counted.push_back(index);
            ++next;
        }
        locations.push_back(beat->location());
    }
    auto grid = pulseGrid(locations, downbeats, counted);
    if (!grid || (timing != MIDIExportTimingFollowSongTempo && timing != MIDIExportTimingFixedTempo)) return;
    // Has to come before any tempo or position is read from the grid, so that events and mapping
    // see the same pulses.
    grid = withInBetweenPulsesPlaced(std::move(*grid));

    // The earliest exported location; only the fixed tempo uses it, and frame 0 stands in when
    // nothing is included.
    std::optional<std::int64_t> earliest;
    auto consider = [&](const auto& entries) {
        for (const auto& entry : entries)
            if (!earliest || entry->location() < *earliest) earliest = entry->location();
    };
    if (includeNotes) consider(storage.noteEntries());
    if (includeChords) consider(storage.chordEntries());

    // The storage's time signature is never 0/0: it reads a damaged one as 4/4.
    const auto fallback = storage.timeSignature();
    const auto bars = barTimeSignatures({fallback.numerator, fallback.denominator}, grid->downbeatIndices);
    const double barLength = barQuarters(bars.front().second);

    if (timing == MIDIExportTimingFixedTempo) {
        const double q = grid->quarterNotePosition(double(earliest.value_or(0)));
        const double k = std::floor(q / barLength);
        // Shifts by just enough whole bars: with bars of 4 and an earliest position of -5, k is -2
        // and the offset 8, which puts that entry at 3. An entry at or after the first downbeat
        // needs no shift.
        const double offset = k < 0 ? barLength * -k : 0;
        tempoEvents_ = {{0, std::round(grid->medianTempo(sampleRate))}};
        timeSignatureEvents_ = timeSignatureEvents(bars, offset, *grid);
        // Last, because it moves the grid that the tempo and meter events above still read.
        mapping_ = FixedTempo{std::move(*grid), offset};
        return;
    }

    const auto lead = leadIn(*grid, barLength, sampleRate);
    auto events = pulseTempoEvents(*grid, lead.anchorIndex, lead.length, sampleRate);
    // The lead-in's tempo goes in front of the pulse tempos, which begin at the anchor.
    if (lead.beatsPerMinute) events.insert(events.begin(), TempoEvent{0, *lead.beatsPerMinute});
    if (!events.empty()) events.front().position = 0;
    // Merging follows the move to position 0, since it keeps the first event and its position when
    // the next one has an equal tempo.
    tempoEvents_ = mergingEqualTempos(events);
    timeSignatureEvents_ = timeSignatureEvents(bars, lead.length, *grid);
    mapping_ = FollowSongTempo{std::move(*grid), lead};
}

double MIDIExportTimeline::position(double frame) const {
    const double result = std::visit(
        [frame](const auto& mapping) -> double {
            using M = std::decay_t<decltype(mapping)>;
            if constexpr (std::is_same_v<M, Seconds>) {
                return frame / mapping.sampleRate;
            } else if constexpr (std::is_same_v<M, FollowSongTempo>) {
                const auto& lead = mapping.leadIn;
                // Linear from 0 to the anchor's position, matching the lead-in's single tempo.
                // Both formulas give the same value at the anchor, so positions do not jump there.
                if (lead.anchorFrame && frame < *lead.anchorFrame) return lead.quarterNotes * frame / *lead.anchorFrame;
                return mapping.grid.quarterNotePosition(frame) + lead.length;
            } else {
                return mapping.grid.quarterNotePosition(frame) + mapping.offset;
            }
        },
        mapping_);
    return result > 0 ? result : 0;  // NaN fails the test too
}
