/*
 * Turns raw sections into an arranged sheet in one pass, replacing chord displays by identifiers
 * of index entries. The constructor asks a single builder about the chords of the whole song, so a
 * display that returns in a later section gets the entry made for it earlier, and entries stand in
 * order of first appearance. The builder finds candidates by the chord's hash value, then compares
 * chord and diagram before it makes a new entry. The finished index moves into the sheet last.
 */
#include "ZOLTChordDrawing/Core/LeadSheet/ArrangedLeadSheet.h"

#include "Platform/Assert.h"
#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace ZOLTChordDrawing {

std::uint64_t ArrangedLeadSheet::ChordEntry::Diagram::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    // The kind goes in first, so that a diagram without a shape or mask also contributes something
    // to the hash.
    ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(value.index()));
    if (const auto* shape = chordBoxShape()) {
        const std::uint64_t h = shape->hash();
        ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(h));
        ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(h >> 32));
    }
    if (const auto* mask = simplePianoMask()) ZOLTHasherAddUnsignedInt(&hasher, std::uint32_t(mask->hash()));
    return ZOLTHasherGetResult(&hasher);
}

namespace {
bool matches(const ArrangedLeadSheet::ChordEntry::Diagram& diagram, const ChordDisplay& display) {
    switch (display.kind()) {
        case ChordDisplay::Kind::name: return diagram.isNone();
        case ChordDisplay::Kind::guitar: {
            const auto* shape = diagram.chordBoxShape();
            return shape && *shape == display.asGuitar()->shape;
        }
        case ChordDisplay::Kind::simplePiano: {
            const auto* mask = diagram.simplePianoMask();
            return mask && *mask == display.asSimplePiano()->keyMask;
        }
    }
    return false;
}
}  // namespace

ArrangedLeadSheet::ChordEntry::ID ArrangedLeadSheet::ChordIndexBuilder::entryID(const ChordDisplay& display) {
    const ZChord& chord = display.chord();
    const auto key = std::int64_t(chord.hash());
    // The reference stays valid down to the push_back below: map elements do not move, and nothing
    // else is inserted meanwhile.
    std::vector<ChordEntry::ID>& listed = chordToEntry[key];
    // Entries are grouped by the chord itself, so that two chords sharing a hash
    // value stay apart; the variant count is that of the same chord.
    std::size_t variants = 0;
    for (const ChordEntry::ID id : listed) {
        const ChordEntry* entry = index.getChord(id);
        // Identifiers count up from 0, so each is also the position of its chord in
        // `entryChords_`. The entry and its chord must therefore be added together, as at the end
        // of this method.
        if (!entry || id.rawValue < 0 || std::size_t(id.rawValue) >= entryChords_.size())
            PLATFORM_FATAL("how is the entry not already in the index?");
        if (!(entryChords_[std::size_t(id.rawValue)] == chord)) continue;
        if (matches(entry->diagram, display)) return id;
        ++variants;
    }

    const ChordEntry::ID id{idFactory.nextId++};
    const ChordLabelStyle& labels = style.chordLabelStyle;
    AttributedText title =
        stringForChord(chord.description(), "", labels.baseFont(), labels.accidentalFont(), Color::black());
    // The first diagram of a chord has a plain title; the third finds two variants and gets two
    // asterisks.
    if (variants > 0) title.append(std::string(variants, '*'), TextAttributes{labels.baseFont(), Color::black()});
    ChordEntry::Diagram diagram;
    if (const auto* guitar = display.asGuitar()) diagram = ChordEntry::Diagram::chordBox(guitar->shape);
    if (const auto* piano = display.asSimplePiano()) diagram = ChordEntry::Diagram::simplePiano(piano->keyMask);
    index.entries.append(ChordEntry{id, std::move(title), std::move(diagram)});
    entryChords_.push_back(chord);
    listed.push_back(id);
    return id;
}

ArrangedLeadSheet::ArrangedLeadSheet(const std::vector<RawLeadSheet::Section>& raw, const Style& style) {
    ChordIndexBuilder builder(style);
    for (const auto& rawSection : raw) {
        // Appending asserts that identifiers are unique, so every section and measure needs a new
        // UUID.
        Section section{Section::ID{Platform::UUID()}, rawSection.title, rawSection.color, {}};
        for (const auto& rawMeasure : rawSection.measures) {
            Measure measure{Measure::ID{Platform::UUID()}, rawMeasure.number, {}};
            measure.elements.reserve(rawMeasure.elements.size());
            for (const auto& element : rawMeasure.elements)
                measure.elements.push_back(element.chord ? Measure::Element::withChord(builder.entryID(*element.chord))
                                                         : Measure::Element::spacer());
            section.measures.append(std::move(measure));
        }
        sections.append(std::move(section));
    }
    index = std::move(builder.index);
}

}  // namespace ZOLTChordDrawing
