/*
 * Turns a rendered song into the lists a chord sheet shows, and plays the application's part for
 * the tap sheet. chordSheetValues walks the downbeats in time order and links bars to chords, and
 * sections to bars, by identifier; push hands the three lists over in one call. TapEnvironment
 * works the other way: it logs what the tap sheet reports and writes committed taps into the
 * song's beat storage, from where barLocations then reads the new downbeats.
 */
#include "support/ChordSheetSong.h"

#include <algorithm>

#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace TeskSongStructureTests {

using namespace ZOLTChordDrawing;

namespace {
ChordDisplay displayOf(const ZChord& chord, ChordsViewDisplay display, bool leftHanded) {
    switch (display) {
        case ChordsViewDisplay::chordBoxes: {
            const auto generator =
                ZOLTChordShapeGenerator::generatorWithChord(chord, ZStringedInstrumentTuning::stringedInstrumentTuning());
            // Takes the generator's first shape; a chord without shapes falls back to its name, so
            // the slot is never blank.
            if (!generator.shapes().empty()) return ChordDisplay::guitar(chord, generator.shapes().front(), leftHanded);
            return ChordDisplay::name(chord);
        }
        case ChordsViewDisplay::simplePiano: {
            PianoKeyMask mask;
            const auto pitches = chord.pitchesAtOctave(4);
            // Folds the pitches into one octave of twelve keys. An A major chord has the notes A,
            // C sharp and E, which set keys 9, 1 and 4 whatever octave they lie in.
            for (const auto& pitch : pitches) mask.mask[std::size_t(pitch.midiNote() % 12)] = true;
            // The first pitch is taken as the root, so A gives 9. Without pitches the index keeps
            // its initial value.
            if (!pitches.empty()) mask.rootIndex = pitches.front().midiNote() % 12;
            return ChordDisplay::simplePiano(chord, mask);
        }
        case ChordsViewDisplay::names:
            break;
    }
    return ChordDisplay::name(chord);
}

ChordSection::Color colorOf(const std::string& name) {
    if (name == "verse") return {0.16, 0.42, 0.82, 1};
    if (name == "chorus") return {0.78, 0.35, 0.08, 1};
    if (name == "bridge") return {0.50, 0.30, 0.75, 1};
    // Any other name, "other" included, gets this colour.
    return {0.25, 0.60, 0.35, 1};
}
}  // namespace

ChordSheetValues chordSheetValues(const RenderedSong& song, ChordsViewDisplay display, bool leftHanded) {
    // The first four follow the order of the synthesized bars, so the shown chord agrees with the
    // sound. The last two are used for the changes in mid-bar. Each name must parse, since the
    // result is dereferenced without a check.
    static const char* const names[] = {"A", "G", "F", "E", "Bb", "C#m"};
    ChordSheetValues values;
    const auto down = song.downbeats();
    std::uint64_t next = 1'000'000;
    for (std::size_t b = 0; b < down.size(); ++b) {
        BarItem bar{down[b]->eventId(), std::to_string(b + 1), {}};
        if (b == 0) {
            bar.content.push_back(BarItem::Content::spacer());
        } else {
            const auto chord = *ZChord::chordWithString(names[b % 4]);
            values.chords.push_back({next, displayOf(chord, display, leftHanded)});
            // The increment comes after the use, so the bar refers to the identifier just stored
            // with the chord.
            bar.content.push_back(BarItem::Content::chord(next++));
            if (b % 4 == 3) {
                // A change half way through the bar.
                const auto second = *ZChord::chordWithString(names[4 + (b / 4) % 2]);
                values.chords.push_back({next, displayOf(second, display, leftHanded)});
                bar.content.push_back(BarItem::Content::spacer());
                bar.content.push_back(BarItem::Content::chord(next++));
            }
        }
        values.bars.push_back(std::move(bar));
    }
    const auto entries = song.songStructure->sectionEntries();
    std::vector<std::uint64_t> intro;
    // Without any section entry, every bar lands in the intro.
    for (const auto& beat : down)
        if (entries.empty() || beat->location() < entries.front()->location()) intro.push_back(beat->eventId());
    // The bars before the first section, under the identifier of their first bar.
    if (!intro.empty()) values.sections.push_back({intro.front(), "Intro", colorOf("other"), intro});
    for (std::size_t s = 0; s < entries.size(); ++s) {
        const std::int64_t from = entries[s]->location();
        // A section ends where the next begins, with the end excluded. The last one reaches one
        // frame past the song, so a downbeat exactly at the end still belongs to it.
        const std::int64_t to = s + 1 < entries.size() ? entries[s + 1]->location() : song.frameCount() + 1;
        ChordSection section{entries[s]->eventId(), entries[s]->name().value_or(""), colorOf(entries[s]->sectionColor().name().value_or("other")), {}};
        for (const auto& beat : down)
            if (beat->location() >= from && beat->location() < to) section.bars.push_back(beat->eventId());
        values.sections.push_back(std::move(section));
    }
    return values;
}

void push(const RenderedSong& song, TeskChordsControllerActions& controller, ChordsViewDisplay display) {
    auto values = chordSheetValues(song, display);
    controller.replace(values.bars, values.chords, values.sections);
}

void TapEnvironment::didStartRecordingWithLocation(std::int64_t startFrame) {
    log.push_back("start " + std::to_string(startFrame));
}

void TapEnvironment::didStopRecording() { log.push_back("stop"); }

Platform::Status TapEnvironment::didCommitRecording(std::int64_t start, std::int64_t end,
                                                    const std::vector<std::int64_t>& events, std::int64_t beatsPerBar) {
    // Counts the events as they arrived, before those outside the attempt and the repeated ones
    // are dropped.
    log.push_back("commit " + std::to_string(events.size()));
    std::vector<std::int64_t> taps;
    for (auto t : events)
        if (t >= start && t < end) taps.push_back(t);
    // unique removes just adjacent repeats, so the taps must be sorted first. For an attempt from
    // 100 to 500, the events 300, 100, 500, 300 become 100, 300: the end is excluded.
    std::sort(taps.begin(), taps.end());
    taps.erase(std::unique(taps.begin(), taps.end()), taps.end());
    // Stored before the early return, so a test can also see that a commit left no taps. In that
    // case the song's beats stay as they are.
    lastCommittedTaps = taps;
    if (taps.empty() || end <= start) return {};
    auto rewritten = song_.noteEntries->replaceBeatEntries(TeskFrameInterval::halfOpen(start, end), taps, beatsPerBar);
    if (!rewritten) return rewritten.error();
    return {};
}

std::vector<double> TapEnvironment::waveform() const {
    const std::int64_t count = 2048;
    std::vector<double> values(std::size_t(count), 0.0);
    const std::int64_t n = song_.frameCount();
    // Multiplying before dividing makes neighbouring slices meet without gaps, and the last slice
    // ends exactly at the final frame. A song of fewer than 2048 frames gets some empty slices,
    // whose peak is 0.
    for (std::int64_t k = 0; k < count; ++k) values[std::size_t(k)] = song_.peak(n * k / count, n * (k + 1) / count);
    return values;
}

std::vector<std::int64_t> TapEnvironment::barLocations() const {
    std::vector<std::int64_t> locations;
    for (const auto& beat : song_.downbeats()) locations.push_back(beat->location());
    return locations;
}

}  // namespace TeskSongStructureTests
