/*
 * Collects timed MIDI events per track and turns them into the bytes of a Standard MIDI File.
 * Track 0 exists from construction and takes the tempo and time signature events; makeTrack
 * appends further tracks and hands back the index that addNotes needs. Events are kept in the
 * order they were added, and fileBytes sorts a copy and writes the distances between ticks. The
 * adding methods check their input first and change the tracks last, so a refused call leaves the
 * sequence as it was.
 */
#include "TeskFoundation/internal/MIDIExportSequence.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Platform/FileSystem.h"

namespace TeskFoundation::detail {

namespace {

// Delta times are variable-length numbers of at most four bytes; keeping every
// tick below this keeps every delta writable.
constexpr std::int64_t maximumTick = 0x0FFFFFFF;
// A tempo event holds its value in three bytes.
constexpr std::int64_t maximumMicrosecondsPerQuarter = 0xFFFFFF;

constexpr std::uint8_t metaEvent = 0xFF;
constexpr std::uint8_t metaTrackName = 0x03;
constexpr std::uint8_t metaEndOfTrack = 0x2F;
constexpr std::uint8_t metaTempo = 0x51;
constexpr std::uint8_t metaTimeSignature = 0x58;
constexpr std::uint8_t metaKeySignature = 0x59;
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t programChange = 0xC0;

constexpr std::string_view tempoTrackMessage = "Could not get tempo track.";
constexpr std::string_view trackMessage = "Could not create music sequence track.";
constexpr std::string_view fileMessage = "Could not create music sequence output file.";

// Seven bits to a byte, highest group first, the top bit set on each byte but the last. 200 splits
// into 0x48 and 0x01 and is written 0x81 0x48; 0 still writes one byte. Ten groups are enough for
// 64 bits.
void appendVariableLength(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t groups[10];
    int count = 0;
    do {
        groups[count++] = std::uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0) out.push_back(std::uint8_t(groups[count] | (count > 0 ? 0x80 : 0)));
}

// Writes the low `bytes` bytes, highest first: 500000 in three bytes is 07 A1 20. Bits above them
// are dropped, so callers check the range.
void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

std::vector<std::uint8_t> meta(std::uint8_t type, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes{metaEvent, type};
    appendVariableLength(bytes, data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::int64_t microsecondsPerQuarter(double beatsPerMinute) {
    // The nearest whole microsecond: a tempo computed from a sum of frames lands a
    // hair beside the value meant, which truncating would turn into the one below.
    const double microseconds = std::round(60000000.0 / beatsPerMinute);
    // Tempos of no meaning (0, NaN) and those beyond 24 bits are written as the
    // slowest the file knows, never wrapped into a fast one.
    if (!(std::abs(microseconds) < double(maximumMicrosecondsPerQuarter))) return maximumMicrosecondsPerQuarter;
    // 120 beats per minute give 500000. A tempo so fast that it rounds to 0 is lifted to 1.
    return std::max<std::int64_t>(std::int64_t(microseconds), 1);
}

}  // namespace

MIDIExportSequence::MIDIExportSequence(std::uint16_t ticksPerQuarterNote)
    : ticksPerQuarterNote_(ticksPerQuarterNote), tracks_(1) {}

// NaN fails the comparison with 0 and is refused by the negated test. At 480 ticks per quarter,
// position 1.5 becomes tick 720.
std::optional<std::int64_t> MIDIExportSequence::tickOf(double position) const {
    const double tick = std::round(position * ticksPerQuarterNote_);
    if (!(tick >= 0) || tick > double(maximumTick)) return std::nullopt;
    return static_cast<std::int64_t>(tick);
}

Platform::Status MIDIExportSequence::addTempoEvents(const std::vector<MIDIExportTimeline::TempoEvent>& events) {
    // Gathered apart, so that a bad position halfway through the list adds none of the events.
    std::vector<Event> made;
    for (const auto& event : events) {
        const auto tick = tickOf(event.position);
        if (!tick) return makeMIDIExportError(tempoTrackMessage);
        std::vector<std::uint8_t> data;
        appendBigEndian(data, std::uint64_t(microsecondsPerQuarter(event.beatsPerMinute)), 3);
        made.push_back({*tick, false, meta(metaTempo, std::move(data))});
    }
    auto& list = tracks_[tempoTrack()].events;
    list.insert(list.end(), made.begin(), made.end());
    return {};
}

Platform::Status MIDIExportSequence::addTimeSignatureEvent(MIDIExportTimeline::TimeSignature signature,
                                                           double position) {
    const auto tick = tickOf(position);
    if (!tick || signature.numerator == 0 || signature.denominator == 0) return makeMIDIExportError(trackMessage);
    // The denominator as a power of two, truncated (1 gives 0, 8 gives 3); 24 MIDI
    // clocks per metronome click, 8 thirty-second notes per quarter note.
    const auto power = std::uint8_t(std::bit_width(unsigned(signature.denominator)) - 1);
    // 6/8 is written as 6, 3, 24, 8.
    tracks_[tempoTrack()].events.push_back(
        {*tick, false, meta(metaTimeSignature, {signature.numerator, power, 24, 8})});
    return {};
}

Platform::Result<std::pair<MIDIExportSequence::TrackIndex, std::uint8_t>> MIDIExportSequence::makeTrack(
    std::string_view name, std::uint8_t channel, const std::optional<ZChord>& key) {
    // The channel fills the low four bits of a status byte; 16 would change the kind of event.
    if (channel > 15) return makeMIDIExportError(trackMessage);
    Track track;
    // The opening events share tick 0, and the stable sort keeps them in this order ahead of notes
    // added later at that tick.
    track.events.push_back({0, false, meta(metaTrackName, std::vector<std::uint8_t>(name.begin(), name.end()))});
    if (key)
        track.events.push_back({0, false,
                                meta(metaKeySignature, {std::uint8_t(key->midiKeyValue()),
                                                        std::uint8_t(key->isMinor() ? 1 : 0)})});
    track.events.push_back({0, false, {std::uint8_t(programChange | channel), 0}});
    tracks_.push_back(std::move(track));
    return std::pair{tracks_.size() - 1, channel};
}

Platform::Status MIDIExportSequence::addNotes(const std::vector<MIDIExportNote>& notes, TrackIndex track,
                                              std::uint8_t channel) {
    if (track == tempoTrack() || track >= tracks_.size() || channel > 15) return makeMIDIExportError(trackMessage);
    // Checked before the normalisation sees the notes. An infinite duration passes here and is
    // left to the normalisation and to tickOf, which refuses an infinite end.
    for (const auto& note : notes)
        if (note.pitch > 127 || !std::isfinite(note.position) || std::isnan(note.duration))
            return makeMIDIExportError(trackMessage);
    std::vector<Event> made;
    for (const auto& note : normalizedMIDIExportNotes(notes, 1.0 / ticksPerQuarterNote_)) {
        const auto start = tickOf(note.position);
        // The duration is kept in single precision, as a sequencer's note event holds it.
        const auto end = tickOf(note.position + double(float(note.duration)));
        if (!start || !end) return makeMIDIExportError(trackMessage);
        // A note shorter than half a tick still sounds for one; the normalisation
        // keeps a later note of the pitch at least one tick after its start.
        const std::int64_t stop = std::max(*end, *start + 1);
        if (stop > maximumTick) return makeMIDIExportError(trackMessage);
        made.push_back({*start, false, {std::uint8_t(noteOn | channel), note.pitch, 127}});
        made.push_back({stop, true, {std::uint8_t(noteOff | channel), note.pitch, 0}});
    }
    auto& list = tracks_[track].events;
    list.insert(list.end(), made.begin(), made.end());
    return {};
}

// Sorting happens on a copy, so more events can be added after the bytes were taken.
std::vector<std::uint8_t> MIDIExportSequence::fileBytes() const {
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
    // The header's length: format, track count and resolution at two bytes each.
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, 1, 2);  // format 1: simultaneous tracks, the first holding the tempo map
    appendBigEndian(out, tracks_.size(), 2);
    appendBigEndian(out, ticksPerQuarterNote_, 2);
    for (const auto& track : tracks_) {
        auto events = track.events;
        // A pitch struck again at the tick where it ends must be released first, or the release
        // would silence the new note. Otherwise events of one tick stay in the order added.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            if (a.tick != b.tick) return a.tick < b.tick;
            return a.endsNote && !b.endsNote;
        });
        // Built apart because the chunk states its length before its content.
        std::vector<std::uint8_t> body;
        std::int64_t previous = 0;
        for (const auto& event : events) {
            // After the sort the distance cannot be negative: ticks 0, 480 and 720 give 0, 480 and
            // 240.
            appendVariableLength(body, std::uint64_t(event.tick - previous));
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
            previous = event.tick;
        }
        // The track ends at the tick of its last event; a track without events gets just this
        // ending.
        appendVariableLength(body, 0);
        const auto end = meta(metaEndOfTrack, {});
        body.insert(body.end(), end.begin(), end.end());
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBigEndian(out, body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

Platform::Status MIDIExportSequence::write(const std::filesystem::path& path) const {
    // The header has two bytes for the track count, and a larger count would wrap to a small one.
    if (tracks_.size() > 0xFFFF) return makeMIDIExportError(fileMessage);
    const auto bytes = fileBytes();
    // The caller gets the general message, with the file system's error kept as its cause.
    if (auto written = Platform::writeFileAtomically(path, bytes); !written)
        return makeMIDIExportError(fileMessage).causedBy(written.error());
    return {};
}

}  // namespace TeskFoundation::detail
