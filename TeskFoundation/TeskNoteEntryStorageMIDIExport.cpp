// The song's notes and chords as a Standard MIDI File.

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "TeskFoundation/TeskMIDIExport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/internal/FoundationBundle.h"
#include "TeskFoundation/internal/MIDIExportSequence.h"

namespace {

using TeskFoundation::detail::MIDIExportSequence;

// Turns a song's note and chord entries into notes with a position and a duration, and hands them
// to one MIDIExportSequence that writes the file. The export reads its options first, then builds
// the timeline that maps frames to positions, adds tempo and time signature events, and adds a
// track for notes and one for chords if asked for. The first error is returned at once, before the
// write is reached. One offset moves the key, the notes and the chords alike. Clearing overlaps
// within a pitch is a separate pass over a finished list of notes.
constexpr std::int8_t chordVoicingOctave = 4;
constexpr std::uint8_t notesChannel = 0;
constexpr std::uint8_t chordsChannel = 1;

// A missing key, options that are no object and a value of another type all read as false, so the
// number 1 or the string "true" does not switch an option on.
bool boolOption(const nlohmann::json& options, const char* key) {
    if (!options.is_object()) return false;
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// An integer, or a floating value that is a whole number; none otherwise.
std::optional<std::int64_t> integerOption(const nlohmann::json& options, const char* key) {
    if (!options.is_object()) return std::nullopt;
    const auto it = options.find(key);
    if (it == options.end()) return std::nullopt;
    // Unsigned values go first because is_number_integer is true for them too, and reading one
    // above the signed maximum as signed would turn it negative. Such values stop at the maximum
    // instead.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                               : std::int64_t(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && value == std::trunc(value))
            return value >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                   : value <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                      : std::int64_t(value);
    }
    return std::nullopt;
}

// A MIDI note number moved by the offset; none outside 0 … 127 (never wrapped).
std::optional<std::uint8_t> transposedNoteNumber(std::uint8_t midiNote, std::int8_t offset) {
    const int moved = int(midiNote) + int(offset);
    if (moved < 0 || moved > 127) return std::nullopt;
    return std::uint8_t(moved);
}

}  // namespace

// Leaves no two notes of one pitch overlapping, with at least the gap between them. With a gap of
// 0.1, a note at 0 lasting 2 and one of the same pitch at 1 become a note lasting 0.9 and the
// untouched second one.
std::vector<MIDIExportNote> normalizedMIDIExportNotes(std::vector<MIDIExportNote> notes, double gap) {
    // The negated comparison also removes a duration that is NaN.
    std::erase_if(notes, [](const MIDIExportNote& note) { return !(note.duration > 0); });
    // Sorting by pitch puts the notes that can collide next to each other. At an equal position
    // the longest comes first, so it is the one kept.
    std::stable_sort(notes.begin(), notes.end(), [](const MIDIExportNote& a, const MIDIExportNote& b) {
        if (a.pitch != b.pitch) return a.pitch < b.pitch;
        if (a.position != b.position) return a.position < b.position;
        return a.duration > b.duration;
    });
    std::vector<MIDIExportNote> result;
    result.reserve(notes.size());
    for (const auto& note : notes) {
        if (result.empty() || result.back().pitch != note.pitch) {
            result.push_back(note);
            continue;
        }
        auto& last = result.back();
        // A note starting within the gap of the kept one is dropped, even if it would end later.
        // This also keeps the shortened duration below above zero.
        if (note.position <= last.position + gap) continue;
        if (last.position + last.duration > note.position - gap) last.duration = note.position - gap - last.position;
        result.push_back(note);
    }
    // Back from pitch order to time order, with the lower pitch first at an equal position.
    std::stable_sort(result.begin(), result.end(), [](const MIDIExportNote& a, const MIDIExportNote& b) {
        if (a.position != b.position) return a.position < b.position;
        return a.pitch < b.pitch;
    });
    return result;
}

Platform::Error makeMIDIExportError(std::string_view message) {
    return Platform::Error(TeskMIDIFileExporterDomain, TeskMIDIFileExporterErrorCode,
                           TeskFoundation::detail::localized(message));
}

MIDIExportTimeline TeskNoteEntryStorage::makeMIDIExportTimeline(std::int64_t timing, bool exportNotes,
                                                                bool exportChords, double sampleRate) const {
    return MIDIExportTimeline(*this, sampleRate, timing, exportNotes, exportChords);
}

Platform::Status TeskNoteEntryStorage::exportToMIDIFile(const std::filesystem::path& path, double sampleRate,
                                                        const nlohmann::json& options) const {
    // An infinite rate would map every frame to the start: as unusable as 0.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        return makeMIDIExportError("Could not determine the sample rate of the song.");

    const bool exportNotes = boolOption(options, TeskNoteEntryStorageMIDIExportNotesOptionKey);
    const bool exportChords = boolOption(options, TeskNoteEntryStorageMIDIExportChordsOptionKey);
    // The clamp comes before the narrowing: 300 becomes 127, where a bare cast would give 44.
    const auto offset = std::int8_t(
        std::clamp<std::int64_t>(integerOption(options, TeskNoteEntryStorageMIDITransposeAmountOptionKey).value_or(0),
                                 -128, 127));
    const std::int64_t timing = integerOption(options, TeskNoteEntryStorageMIDITimingOptionKey).value_or(0);

    const auto timeline = makeMIDIExportTimeline(timing, exportNotes, exportChords, sampleRate);
    auto position = [&timeline](double frame) { return timeline.position(frame); };

    MIDIExportSequence sequence;
    if (auto added = sequence.addTempoEvents(timeline.tempoEvents()); !added) return added.error();
    for (const auto& event : timeline.timeSignatureEvents())
        if (auto added = sequence.addTimeSignatureEvent(event.timeSignature, event.position); !added)
            return added.error();

    // Only the first key entry counts. Without one, or without its tonic chord, both tracks are
    // made with no key.
    std::optional<ZChord> key;
    if (const auto keys = keyEntries(); !keys.empty() && keys.front()->tonicChord())
        key = keys.front()->tonicChord()->chordWithOffset(offset);

    if (exportNotes) {
        auto track = sequence.makeTrack(TeskFoundation::detail::localized("Notes"), notesChannel, key);
        if (!track) return track.error();
        std::vector<MIDIExportNote> notes;
        for (const auto& entry : noteEntries()) {
            if (!entry->pitch()) continue;
            const auto pitch = transposedNoteNumber(entry->pitch()->midiNote(), offset);
            if (!pitch) continue;
            const double start = position(double(entry->location()));
            // The end is mapped on its own and the duration taken as a difference, so it follows
            // the timeline between the two frames. Adding as doubles avoids integer overflow.
            const double end = position(double(entry->location()) + double(entry->length()));
            notes.push_back({*pitch, start, end - start});
        }
        if (auto added = sequence.addNotes(notes, track->first, track->second); !added) return added.error();
    }

    if (exportChords) {
        auto track = sequence.makeTrack(TeskFoundation::detail::localized("Chords"), chordsChannel, key);
        if (!track) return track.error();
        const auto beats = beatEntries();
        const double lastBeat = beats.empty() ? 0 : position(double(beats.back()->location()));
        double lastBar = 4;
        if (const auto& signatures = timeline.timeSignatureEvents(); !signatures.empty()) {
            const auto last = signatures.back().timeSignature;
            // The bar's length in quarter notes: 6/8 gives 6 * 4 / 8 = 3.
            lastBar = double(last.numerator) * 4.0 / double(last.denominator);
        }
        const auto chords = chordEntries();
        std::vector<MIDIExportNote> notes;
        for (std::size_t i = 0; i < chords.size(); ++i) {
            const double start = position(double(chords[i]->location()));
            double end;
            // A chord lasts until the next entry. The last one runs to the last beat, or for one
            // bar if no beat follows it: starting at 20 with the last beat at 20 in 6/8, it ends
            // at 23.
            if (i + 1 < chords.size())
                end = position(double(chords[i + 1]->location()));
            else if (!beats.empty() && lastBeat > start)
                end = lastBeat;
            else
                end = start + lastBar;
            // An entry without a chord adds no notes but still ends the chord before it, so it
            // acts as a rest.
            if (!chords[i]->chord()) continue;
            // The chord is transposed first and then voiced at the fixed octave, unlike single
            // notes, whose numbers are shifted directly.
            for (const auto& pitch : chords[i]->chord()->chordWithOffset(offset).pitchesAtOctave(chordVoicingOctave))
                if (pitch.midiNote() <= 127) notes.push_back({pitch.midiNote(), start, end - start});
        }
        if (auto added = sequence.addNotes(notes, track->first, track->second); !added) return added.error();
    }

    // With both options off, this still writes the tempo and time signature events.
    return sequence.write(path);
}
