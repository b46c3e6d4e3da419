/*
 * Assigns chords to bars and builds two results from that: the content of the chord sheet and the
 * sections of a lead sheet. Both builders start with placeChordsInBars, turn each placed chord
 * into its display form and then group bars into sections by the location of their downbeats. The
 * chord sheet's sections refer to bars by identifier, while the lead sheet's hold the measures
 * themselves. Bars before the first section go into an untitled one at the front.
 */
#include "Tesk/Editors/Core/ChordPlacement.h"

#include "Platform/Log.h"
#include "TeskFoundation/TeskEntrySearch.h"

namespace TeskEditors {

using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::RawLeadSheet;

void reportInDebugLog(const std::string& line) {
    static const Platform::Logger logger("com.quorvane.tesk", "ChordPlacement");
    logger.debug(line);
}

namespace {

Entries<TeskBeatEntry> downbeatsOf(const Entries<TeskBeatEntry>& beats) {
    Entries<TeskBeatEntry> downbeats;
    for (const auto& beat : beats)
        if (beat->isDownbeat()) downbeats.push_back(beat);
    return downbeats;
}

}  // namespace

// Matches each chord to a beat first, and then lets the location of that beat, not the chord's
// own, choose the bar. A chord slightly ahead of a bar line therefore goes to the new bar when the
// line is its beat. There is one bar for each downbeat, in the same order, even if it has no
// chords.
std::vector<PlacedBar> placeChordsInBars(const Entries<TeskBeatEntry>& beats, const Entries<TeskChordEntry>& chords,
                                         const PlacementReport& report) {
    const auto downbeats = downbeatsOf(beats);
    std::vector<PlacedBar> bars;
    bars.reserve(downbeats.size());
    for (const auto& downbeat : downbeats) bars.push_back({downbeat, {}});
    // The last chord before the first bar, which may still sound as it begins.
    std::shared_ptr<TeskChordEntry> sounding;
    bool soundingHasBeat = false;
    for (const auto& chord : chords) {
        auto beatIndex = indexOfClosestEntry(beats, chord->location());
        // The analysis often starts a song's first chord at 0, a little before
        // the first beat; within one beat of it, the chord is the first bar's.
        if (!beatIndex && beats.size() >= 2) {
            // Stored times may lie anywhere in the 64-bit range: distances that do
            // not fit are farther than any beat.
            const auto first = beats[0]->location();
            std::int64_t interval = 0, before = 0;
            // Two beats are needed to know the length of one. With beats at 1000 and 1500 the
            // interval is 500: a chord at 600 is 400 early and takes beat 0, while one at 400 is
            // 600 early and stays without a beat.
            if (chord->location() < first && !__builtin_sub_overflow(beats[1]->location(), first, &interval) &&
                !__builtin_sub_overflow(first, chord->location(), &before) && before <= interval)
                beatIndex = 0;
        }
        const auto barIndex =
            beatIndex ? indexForSample(downbeats, beats[*beatIndex]->location()) : std::optional<std::size_t>();
        // Chords without a bar compete for one place, and the latest wins. The one it displaces is
        // reported if it had no beat either; one that had a beat is dropped silently.
        if (!barIndex) {
            if (sounding && !soundingHasBeat && report)
                report("Could not find beat index for sample " + std::to_string(sounding->location()));
            sounding = chord;
            soundingHasBeat = beatIndex.has_value();
            continue;
        }
        bars[*barIndex].chords.push_back({chord, beats[*beatIndex]});
    }
    // A song often starts before its first bar line, with the chord of the first
    // bar already sounding: that chord opens the first bar, unless one starts
    // on its downbeat. The chords before it end before the bar and are left out.
    if (sounding) {
        const bool opened = !bars.empty() && !bars.front().chords.empty() && !bars.front().startsWithSpacer();
        if (!bars.empty() && !opened) {
            auto& first = bars.front().chords;
            // The chord is placed on the downbeat although it starts earlier; its entry keeps its
            // own location. If C is the last chord before the first bar and G falls on that bar's
            // second beat, the bar reads C, G.
            first.insert(first.begin(), PlacedChord{sounding, bars.front().downbeat});
        } else if (!soundingHasBeat && report) {
            report("Could not find beat index for sample " + std::to_string(sounding->location()));
        }
    }
    return bars;
}

// A chordsDisplay of 2 gives chord boxes, 3 gives piano keys, and any other value the plain name.
// A chord without a shape falls back to its name, so a sheet of boxes can contain names. The chord
// shown is the transposed one, while the shape and the key mask are looked up through the manager
// from the stored entry.
ChordDisplay chordDisplay(const TeskChordManager& manager, const TeskChordEntry& entry,
                          const ChordDisplaySettings& settings) {
    const ZChord shown = manager.transposedChordForDisplay(*entry.chord());
    if (settings.chordsDisplay == 2) {
        if (auto shape = manager.shapeForChordEntry(entry))
            return ChordDisplay::guitar(shown, *shape, settings.leftHandedChords);
        return ChordDisplay::name(shown);
    }
    if (settings.chordsDisplay == 3) return ChordDisplay::simplePiano(shown, pianoKeyMask(manager, *entry.chord()));
    return ChordDisplay::name(shown);
}

// The result is one of four names. A missing or unknown name becomes `other`, so the colour lookup
// that follows never meets a name from outside the palette.
std::string paletteName(const TeskSectionColor& color) {
    const auto name = color.name();
    if (name &&
        (*name == TeskSectionColor::verse || *name == TeskSectionColor::chorus || *name == TeskSectionColor::bridge))
        return *name;
    return std::string(TeskSectionColor::other);
}

ChordSheetContent chordSheetContent(const Entries<TeskSectionEntry>& sections, const Entries<TeskBeatEntry>& beats,
                                    const Entries<TeskChordEntry>& chords, const TeskChordManager& manager,
                                    const ChordDisplaySettings& settings, const PlacementReport& report) {
    using TeskSongStructure::BarItem;
    ChordSheetContent content;
    const auto bars = placeChordsInBars(beats, chords, report);
    std::int64_t number = 0;
    for (const auto& bar : bars) {
        BarItem item;
        item.id = bar.downbeat->eventId();
        item.label = std::to_string(++number);
        // The spacer keeps the downbeat visibly free: a bar whose first chord comes on beat 3 gets
        // a spacer and then the chord, and an empty bar just the spacer.
        if (bar.chords.empty() || bar.startsWithSpacer()) item.content.push_back(BarItem::Content::spacer());
        for (const auto& placed : bar.chords) {
            item.content.push_back(BarItem::Content::chord(placed.entry->eventId()));
            content.chords.push_back({placed.entry->eventId(), chordDisplay(manager, *placed.entry, settings)});
        }
        content.bars.push_back(std::move(item));
    }

    const auto downbeats = downbeatsOf(beats);
    for (const auto& section : sections) {
        ChordSheetSection made;
        made.id = section->eventId();
        made.title = section->name().value_or("");
        made.colorName = paletteName(section->sectionColor()) + "Fill0";
        // A section for which no range is found still appears, with its title and no bars.
        // leadSheetSections leaves such a section out.
        if (auto range = rangeFor(sections, *section))
            for (const auto& downbeat : entriesIn(downbeats, *range)) made.bars.push_back(downbeat->eventId());
        content.sections.push_back(std::move(made));
    }
    // Covers the song up to, but not including, the first section's start. With that section at
    // 96000 and downbeats at 0, 48000 and 96000, the first two are leading bars. Without sections
    // the interval has no end and takes in every downbeat from 0 on.
    const auto leadingEnd =
        sections.empty() ? TeskFrameInterval::from(0) : TeskFrameInterval::halfOpen(0, sections.front()->location());
    ChordSheetSection leading{kLeadingChordSectionID, "", "", {}};
    for (const auto& downbeat : entriesIn(downbeats, leadingEnd)) leading.bars.push_back(downbeat->eventId());
    // Inserted at the front so that the sections stay in song order, and left out when the first
    // section already begins with the first bar.
    if (!leading.bars.empty()) content.sections.insert(content.sections.begin(), std::move(leading));
    return content;
}

std::vector<RawLeadSheet::Section> leadSheetSections(const Entries<TeskSectionEntry>& sections,
                                                     const Entries<TeskBeatEntry>& beats,
                                                     const Entries<TeskChordEntry>& chords,
                                                     const TeskChordManager& manager,
                                                     const ChordDisplaySettings& settings,
                                                     const PlacementReport& report) {
    const auto bars = placeChordsInBars(beats, chords, report);
    std::vector<RawLeadSheet::Measure> measures;
    std::int64_t number = 0;
    for (const auto& bar : bars) {
        RawLeadSheet::Measure measure;
        measure.number = ++number;
        if (bar.chords.empty() || bar.startsWithSpacer())
            measure.elements.push_back(RawLeadSheet::Measure::Element::spacer());
        for (const auto& placed : bar.chords)
            measure.elements.push_back(
                RawLeadSheet::Measure::Element::withChord(chordDisplay(manager, *placed.entry, settings)));
        measures.push_back(std::move(measure));
    }
    // The same filter over the same beats as in placeChordsInBars, so downbeats[i] belongs to
    // measures[i]. Measures carry no location of their own and are chosen through this shared
    // index.
    const auto downbeats = downbeatsOf(beats);
    auto measuresIn = [&](const TeskFrameInterval& range) {
        std::vector<RawLeadSheet::Measure> inside;
        for (std::size_t i = 0; i < downbeats.size(); ++i)
            if (range.contains(downbeats[i]->location())) inside.push_back(measures[i]);
        return inside;
    };

    std::vector<RawLeadSheet::Section> result;
    std::optional<TeskFrameInterval> firstRange;
    for (const auto& section : sections) {
        auto range = rangeFor(sections, *section);
        if (!range) continue;
        // Remembers the first section that has a range, which need not be the first in the list,
        // as the end of the leading part.
        if (!firstRange) firstRange = range;
        result.push_back({section->name().value_or(""), paletteName(section->sectionColor()), measuresIn(*range)});
    }
    // With no usable section, all measures go into one untitled section, so the result has at
    // least one section even for a song without bars.
    if (!firstRange) return {RawLeadSheet::Section{"", "", measures}};
    // If the first range has no lower bound, the interval runs from 0 to 0, holds nothing, and no
    // leading section is added.
    auto leading = measuresIn(TeskFrameInterval::halfOpen(0, firstRange->lower.value_or(0)));
    if (!leading.empty()) result.insert(result.begin(), RawLeadSheet::Section{"", "", std::move(leading)});
    return result;
}

}  // namespace TeskEditors
