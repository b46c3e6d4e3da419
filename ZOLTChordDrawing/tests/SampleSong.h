#pragma once

// A 64-bar song in B♭ for the lead-sheet tests and pictures: intro, two verses,
// chorus, bridge and outro, four beats a bar, one or two chords a bar, drawn as
// chord boxes of the standard guitar tuning (the fingerings a guitarist would
// pick, or the shape generator's first choice), as simple pianos, or by name.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZOLTChordDrawing/Core/ChordDisplay.h"
#include "ZOLTChordDrawing/Core/LeadSheet/ArrangedLeadSheet.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace SampleSong {

enum class Diagrams { chordBoxes, pianos, names };

inline ZOLTChordDrawing::ChordDisplay display(const std::string& name, Diagrams diagrams, bool leftHanded = false) {
    using ZOLTChordDrawing::ChordDisplay;
    const ZChord chord = *ZChord::chordWithString(name);
    switch (diagrams) {
        case Diagrams::chordBoxes: {
            // Frets from the lowest string, as guitarists write them.
            static const std::map<std::string, std::string> fingerings = {
                {"bbmaj7", "x,1,3,2,3,1"}, {"eb", "x,6,8,8,8,6"},    {"cm7", "x,3,5,3,4,3"},   {"f7", "1,3,1,2,1,1"},
                {"bb", "x,1,3,3,3,1"},     {"gm", "3,5,5,3,3,3"},    {"d7/f#", "2,x,0,2,1,2"}, {"bb/f", "1,1,3,3,3,1"},
                {"ebm", "x,6,8,8,7,6"},    {"dm7", "x,x,0,2,1,1"},   {"bb7", "x,1,3,1,3,1"},   {"g7", "3,2,0,0,0,1"},
                {"ebm6", "x,6,4,5,4,x"},   {"c7", "x,3,2,3,1,0"},    {"gm/f", "1,x,0,3,3,3"},  {"ebmaj7", "x,6,8,7,8,6"},
                {"d7", "x,x,0,2,1,2"},     {"ab", "4,6,6,5,4,4"},    {"f7sus4", "1,3,1,3,1,1"}, {"eb/bb", "x,1,1,3,4,3"},
                {"f", "1,3,3,2,1,1"},
            };
            if (auto it = fingerings.find(name); it != fingerings.end())
                return ChordDisplay::guitar(chord, ZOLTChordShape::shapeForFretNumberString(it->second), leftHanded);
            const auto generator =
                ZOLTChordShapeGenerator::generatorWithChord(chord, ZStringedInstrumentTuning::stringedInstrumentTuning());
            if (!generator.shapes().empty()) return ChordDisplay::guitar(chord, generator.shapes().front(), leftHanded);
            return ChordDisplay::name(chord);
        }
        case Diagrams::pianos: return ChordDisplay::simplePiano(chord, ZOLTChordDrawing::pianoKeyMask(chord));
        case Diagrams::names: return ChordDisplay::name(chord);
    }
    return ChordDisplay::name(chord);
}

// Bars separated by "|"; each chord of a bar gets an equal share of it (two
// chords: beats one and three).
inline ZOLTChordDrawing::RawLeadSheet::Section section(std::string title, std::string color, const std::string& bars,
                                                      std::int64_t& number, Diagrams diagrams) {
    using Element = ZOLTChordDrawing::RawLeadSheet::Measure::Element;
    ZOLTChordDrawing::RawLeadSheet::Section s{std::move(title), std::move(color), {}};
    std::stringstream stream(bars);
    std::string bar;
    while (std::getline(stream, bar, '|')) {
        std::stringstream chords(bar);
        std::vector<std::string> names;
        for (std::string name; chords >> name;) names.push_back(name);
        std::vector<Element> elements;
        for (const auto& name : names) elements.push_back(Element::withChord(display(name, diagrams)));
        s.measures.push_back({number++, std::move(elements)});
    }
    return s;
}

inline std::vector<ZOLTChordDrawing::RawLeadSheet::Section> sections(Diagrams diagrams = Diagrams::chordBoxes) {
    const std::string verse = "bb | gm | eb | f | bb | gm | cm7 | f7 | bb | d7/f# | gm | bb/f | eb | ebm | bb/f f7 | bb";
    std::int64_t bar = 1;
    return {
        section("Intro", "#8E8E93", "bbmaj7 | eb | cm7 f7 | bb", bar, diagrams),
        section("Verse 1", "#34C759", verse, bar, diagrams),
        section("Chorus", "#FF9500",
                "eb | f | dm7 | gm | cm7 | f7 | bb | bb7 | eb | f | dm7 g7 | cm7 | ebm6 | bb/f | c7 f7 | bb", bar,
                diagrams),
        section("Verse 2", "#34C759", verse, bar, diagrams),
        section("Bridge", "#AF52DE", "gm | gm/f | ebmaj7 | d7 | cm7 | f | ab | f7sus4", bar, diagrams),
        section("Outro", "#8E8E93", "bb | eb/bb | bb | bb", bar, diagrams),
    };
}

}  // namespace SampleSong
