#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/UUID.h"
#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTChordDrawing/Core/ChordDisplay.h"
#include "ZOLTChordDrawing/Core/LeadSheet/IdentifiedArray.h"
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetStyle.h"

// A lead sheet as it reaches this library: the song's sections in order, each
// with a title, a colour text and its measures, each measure a row of slots
// holding a chord (with the form it is drawn in) or nothing.
//
// Arranging it gives an ArrangedLeadSheet: every section and measure gets an
// identity, and every chord display becomes, up to matching, one entry of the
// sheet's chord index (the vocabulary printed as diagrams); measures refer to
// their chords by entry identifier. All plain values.

namespace ZOLTChordDrawing {

struct RawLeadSheet {
    struct Measure {
        struct Element {
            std::optional<ChordDisplay> chord;  // none: an empty slot
            static Element spacer() { return {}; }
            static Element withChord(ChordDisplay display) { return {std::move(display)}; }
            friend bool operator==(const Element&, const Element&) = default;
        };
        std::int64_t number = 0;  // the bar number, copied as it is
        std::vector<Element> elements;
    };
    struct Section {
        std::string title;  // may be empty
        std::string color;  // a colour text, carried along
        std::vector<Measure> measures;
    };
};

struct ArrangedLeadSheet {
    using Heading = ArrangedLeadSheetHeading;
    using Style = LeadSheetStyle;
    using TextStyle = LeadSheetTextStyle;
    using ChordLabelStyle = LeadSheetChordLabelStyle;

    struct ChordEntry {
        struct IDTag {};
        using ID = Tagged<IDTag, std::int64_t>;

        // The chord by name only, a chord box of a shape, or a keyboard of a key mask.
        struct Diagram {
            std::variant<std::monostate, ZOLTChordShape, PianoKeyMask> value;
            static Diagram none() { return {}; }
            static Diagram chordBox(ZOLTChordShape shape) { return {std::move(shape)}; }
            static Diagram simplePiano(PianoKeyMask mask) { return {mask}; }
            bool isNone() const { return value.index() == 0; }
            const ZOLTChordShape* chordBoxShape() const { return std::get_if<ZOLTChordShape>(&value); }
            const PianoKeyMask* simplePianoMask() const { return std::get_if<PianoKeyMask>(&value); }
            friend bool operator==(const Diagram&, const Diagram&) = default;
            std::uint64_t hash() const;
        };

        ID id;
        AttributedText attributedTitle;
        Diagram diagram;
        friend bool operator==(const ChordEntry&, const ChordEntry&) = default;
    };

    struct ChordIndex {
        IdentifiedArray<ChordEntry, ChordEntry::ID> entries;
        const ChordEntry* getChord(ChordEntry::ID id) const { return entries.find(id); }
        friend bool operator==(const ChordIndex&, const ChordIndex&) = default;
    };

    struct Measure {
        struct IDTag {};
        using ID = Tagged<IDTag, Platform::UUID>;
        struct Element {
            std::optional<ChordEntry::ID> chord;  // none: a slot without a chord
            static Element spacer() { return {}; }
            static Element withChord(ChordEntry::ID id) { return {id}; }
            bool isSpacer() const { return !chord; }
            friend bool operator==(const Element&, const Element&) = default;
        };
        ID id;
        std::int64_t number = 0;
        std::vector<Element> elements;
        friend bool operator==(const Measure&, const Measure&) = default;
    };

    struct Section {
        struct IDTag {};
        using ID = Tagged<IDTag, Platform::UUID>;
        ID id;
        std::optional<std::string> title;
        std::optional<std::string> color;  // the colour text as given, not interpreted
        IdentifiedArray<Measure, Measure::ID> measures;
        friend bool operator==(const Section&, const Section&) = default;
    };

    // Fills the chord index while a sheet is arranged: one entry per chord and
    // diagram; a further diagram of a chord already listed gets an entry whose
    // title carries one more asterisk.
    class ChordIndexBuilder {
    public:
        explicit ChordIndexBuilder(Style style) : style(std::move(style)) {}

        // The entry standing for the display: one made before for the same chord
        // with a matching diagram (by name; a chord box of an equal shape, either
        // hand; a keyboard of equal key flags), or a new one at the end.
        ChordEntry::ID entryID(const ChordDisplay& display);

        ChordIndex index;
        Style style;
        // Entry identifiers by the chord's hash value, in creation order.
        std::map<std::int64_t, std::vector<ChordEntry::ID>> chordToEntry;
        struct ChordIDFactory {
            std::int64_t nextId = 0;
        } idFactory;

    private:
        // The chord each entry was made for, by identifier.
        std::vector<ZChord> entryChords_;
    };

    std::optional<Heading> heading;
    ChordIndex index;
    IdentifiedArray<Section, Section::ID> sections;

    ArrangedLeadSheet() = default;
    // Arranges the raw sections in reading order; no heading yet.
    ArrangedLeadSheet(const std::vector<RawLeadSheet::Section>& sections, const Style& style);
};

}  // namespace ZOLTChordDrawing
