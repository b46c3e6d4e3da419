#include "TeskFoundation/MIDIExportTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace {

constexpr double quartersPerPulse = 0.5;
// A lead-in needs its anchor at least this far into the song.
constexpr double leadInThresholdSeconds = 0.05;
// The finest note value a lead-in is counted in: a thirty-second.
constexpr double shortestLeadInUnit = 0.125;

double barQuarters(MIDIExportTimeline::TimeSignature signature) {
    return double(signature.numerator) * 4.0 / double(signature.denominator);
}

}  // namespace

double MIDIExportTimeline::PulseGrid::quarterNotePosition(double frame) const {
    const auto n = static_cast<std::int64_t>(frames.size());
    const auto above = std::upper_bound(frames.begin(), frames.end(), frame);
    const std::int64_t k = std::clamp<std::int64_t>(std::distance(frames.begin(), above) - 1, 0, n - 2);
    const double start = frames[std::size_t(k)];
    const double next = frames[std::size_t(k + 1)];
    return (frame - start) * quartersPerPulse / (next - start) + double(k - firstDownbeat()) * quartersPerPulse;
}

double MIDIExportTimeline::PulseGrid::medianTempo(double sampleRate) const {
    std::vector<double> intervals;
    intervals.reserve(frames.size());
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) intervals.push_back(frames[i + 1] - frames[i]);
    std::sort(intervals.begin(), intervals.end());
    return sampleRate * 30.0 / intervals[intervals.size() / 2];
}

std::optional<MIDIExportTimeline::PulseGrid> MIDIExportTimeline::pulseGrid(
    const std::vector<std::int64_t>& beatLocations, const std::vector<std::int64_t>& downbeatIndices) {
    PulseGrid grid;
    auto marked = downbeatIndices;
    std::sort(marked.begin(), marked.end());
    for (std::size_t i = 0; i < beatLocations.size(); ++i) {
        const double frame = double(beatLocations[i]);
        const bool isDownbeat = std::binary_search(marked.begin(), marked.end(), std::int64_t(i));
        if (!grid.frames.empty() && grid.frames.back() >= frame) continue;
        if (isDownbeat) grid.downbeatIndices.push_back(std::int64_t(grid.frames.size()));
        grid.frames.push_back(frame);
    }
    if (grid.frames.size() < 2) return std::nullopt;
    return grid;
}

std::vector<MIDIExportTimeline::BarTimeSignature> MIDIExportTimeline::barTimeSignatures(
    TimeSignature fallback, const std::vector<std::int64_t>& downbeatIndices) {
    if (downbeatIndices.size() < 2) return {{downbeatIndices.empty() ? 0 : downbeatIndices.front(), fallback}};
    std::vector<BarTimeSignature> bars;
    // A song in eighths (6/8, 9/8) counts each pulse as a beat: its bars stay
    // x/8 instead of pairing the pulses into quarter notes.
    const bool inEighths = fallback.denominator == 8;
    for (std::size_t i = 0; i + 1 < downbeatIndices.size(); ++i) {
        const std::int64_t pulses = downbeatIndices[i + 1] - downbeatIndices[i];
        const bool quarters = !inEighths && pulses % 2 == 0;
        const std::int64_t numerator = quarters ? pulses / 2 : pulses;
        const TimeSignature meter{std::uint8_t(std::clamp<std::int64_t>(numerator, 0, 255)),
                                  std::uint8_t(quarters ? 4 : 8)};
        if (bars.empty() || bars.back().second != meter) bars.emplace_back(downbeatIndices[i], meter);
    }
    return bars;
}

MIDIExportTimeline::LeadIn MIDIExportTimeline::leadIn(const PulseGrid& grid, double beatLength, double sampleRate) {
    const double threshold = sampleRate * leadInThresholdSeconds;
    const auto& frames = grid.frames;
    std::int64_t anchor = 0;
    if (!(frames[0] >= threshold)) {
        anchor = grid.firstDownbeat();
        if (!(frames[std::size_t(anchor)] >= threshold)) return LeadIn{};
    }
    const double anchorFrame = frames[std::size_t(anchor)];
    const double anchorQ = double(anchor - grid.firstDownbeat()) * quartersPerPulse;
    // The stretch before the first downbeat, counted at the tempo of the song's
    // first pulse.
    const double wanted = -grid.quarterNotePosition(0);
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const double tempo = sampleRate * 30.0 / (frames[i + 1] - frames[i]);
        lowest = std::min(lowest, tempo);
        highest = std::max(highest, tempo);
    }
    // Whole beats when that keeps the lead-in's tempo among the song's own, else
    // sixteenths, then thirty-seconds; failing all, the note value that comes
    // nearest. The lead-in holds at least one of them.
    LeadIn best;
    double bestMiss = std::numeric_limits<double>::infinity();
    for (double unit = beatLength; unit >= shortestLeadInUnit; unit /= 2) {
        const double length = std::max(unit * std::round(wanted / unit), unit - anchorQ);
        const double quarterNotes = anchorQ + length;
        const double tempo = sampleRate * (quarterNotes * 60.0) / anchorFrame;
        const double miss = std::abs(std::log(tempo / std::clamp(tempo, lowest, highest)));
        if (miss < bestMiss - 1e-12) {
            bestMiss = miss;
            best = LeadIn{length, anchor, anchorFrame, quarterNotes, tempo};
        }
        if (miss <= 1e-9) break;
    }
    return best;
}

MIDIExportTimeline::TimeSignature MIDIExportTimeline::pickupTimeSignature(double quarterNotes,
                                                                          TimeSignature songMeter) {
    // A power of two, as the file writes it.
    std::uint8_t denominator = 1;
    while (denominator < 32 && denominator * 2 <= songMeter.denominator) denominator = std::uint8_t(denominator * 2);
    while (denominator < 32 && std::abs(std::round(quarterNotes * denominator / 4) - quarterNotes * denominator / 4) > 1e-9)
        denominator = std::uint8_t(denominator * 2);
    const double beats = std::round(quarterNotes * denominator / 4);
    return {std::uint8_t(std::clamp(beats, 1.0, 255.0)), denominator};
}

std::vector<MIDIExportTimeline::TempoEvent> MIDIExportTimeline::pulseTempoEvents(const PulseGrid& grid,
                                                                                 std::int64_t fromPulse,
                                                                                 double offset, double sampleRate) {
    std::vector<TempoEvent> events;
    const auto n = static_cast<std::int64_t>(grid.frames.size());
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
    return static_cast<std::int64_t>(microseconds);
}

std::vector<MIDIExportTimeline::TempoEvent> MIDIExportTimeline::mergingEqualTempos(
    const std::vector<TempoEvent>& events) {
    std::vector<TempoEvent> kept;
    for (const auto& event : events) {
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
    if (!events.empty()) events.front().position = 0;
    return events;
}

MIDIExportTimeline::MIDIExportTimeline(const TeskNoteEntryStorage& storage, double sampleRate, std::int64_t timing,
                                       bool includeNotes, bool includeChords)
    : tempoEvents_{{0, 60}}, mapping_(Seconds{sampleRate}) {
    std::vector<std::int64_t> locations;
    std::vector<std::int64_t> downbeats;
    for (const auto& beat : storage.beatEntries()) {  // sorted stably by location
        if (beat->isDownbeat()) downbeats.push_back(std::int64_t(locations.size()));
        locations.push_back(beat->location());
    }
    auto grid = pulseGrid(locations, downbeats);
    if (!grid || (timing != MIDIExportTimingFollowSongTempo && timing != MIDIExportTimingFixedTempo)) return;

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
        const double offset = k < 0 ? barLength * -k : 0;
        tempoEvents_ = {{0, std::round(grid->medianTempo(sampleRate))}};
        timeSignatureEvents_ = timeSignatureEvents(bars, offset, *grid);
        mapping_ = FixedTempo{std::move(*grid), offset};
        return;
    }

    const auto songMeter = bars.front().second;
    // The meter's beat, a power-of-two note value.
    double beat = 4.0;
    while (beat > shortestLeadInUnit && 8.0 / beat <= double(songMeter.denominator)) beat /= 2;
    const auto lead = leadIn(*grid, beat, sampleRate);
    auto events = pulseTempoEvents(*grid, lead.anchorIndex, lead.length, sampleRate);
    if (lead.beatsPerMinute) events.insert(events.begin(), TempoEvent{0, *lead.beatsPerMinute});
    if (!events.empty()) events.front().position = 0;
    tempoEvents_ = mergingEqualTempos(events);
    timeSignatureEvents_ = timeSignatureEvents(bars, lead.length, *grid);
    // The song's bars run back from its first downbeat to the start of the file;
    // what is left of the earliest one becomes a pickup bar of its own meter.
    const double pickup = lead.length - barLength * std::floor(lead.length / barLength + 1e-9);
    if (pickup > 1e-9 && !timeSignatureEvents_.empty()) {
        timeSignatureEvents_.front().position = pickup;
        timeSignatureEvents_.insert(timeSignatureEvents_.begin(),
                                    TimeSignatureEvent{0, pickupTimeSignature(pickup, songMeter)});
    }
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
                if (lead.anchorFrame && frame < *lead.anchorFrame) return lead.quarterNotes * frame / *lead.anchorFrame;
                return mapping.grid.quarterNotePosition(frame) + lead.length;
            } else {
                return mapping.grid.quarterNotePosition(frame) + mapping.offset;
            }
        },
        mapping_);
    return result > 0 ? result : 0;  // NaN fails the test too
}
