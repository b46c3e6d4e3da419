/*
 * Computes the size of a chord's view from a fixed metrics table and the measured width of its
 * title. The constructor builds two slots, each with its own measurer and title cache, and wraps
 * them in the sizers that size() picks between. The closures share ownership of their slot and
 * don't refer back to the object, so a copied sizer keeps the slot alive and fills the same cache.
 */
#include "TeskUIKit/Core/ChordStrip/TeskFastChordViewSizer.h"

#include <algorithm>

#include "Platform/Assert.h"

using ZOLTChordDrawing::ChordDisplay;
using ZOLTChordDrawing::ChordSize;

const TeskChordEntryLayoutMetrics& TeskChordEntryLayoutMetrics::metrics(ChordDisplay::Kind kind, ChordSize size) {
    // midline offset, thickness, item inset, compact inset, content height, estimated sizes
    static const TeskChordEntryLayoutMetrics guitarRegular{45, 2, 42, 4, 118, {82, 106}, {42, 66}};
    static const TeskChordEntryLayoutMetrics guitarLarge{61, 2, 64, 4, 170, {119, 169}, {49, 103}};
    static const TeskChordEntryLayoutMetrics pianoRegular{35, 2, 20, 4, 96, {87, 68}, {35, 49}};
    static const TeskChordEntryLayoutMetrics pianoLarge{45, 2, 30, 4, 131, {122, 105}, {49, 71}};
    static const TeskChordEntryLayoutMetrics nameRegular{18, 2, 4, 4, 58, {41, 37}, {33, 33}};
    static const TeskChordEntryLayoutMetrics nameLarge{18, 2, 4, 4, 66, {70, 48}, {47, 39}};
    // Checked before the switch because the choice below is two-way: any other value would be read
    // as regular.
    if (size != ChordSize::regular && size != ChordSize::large) PLATFORM_FATAL("Unknown chord size");
    const bool large = size == ChordSize::large;
    switch (kind) {
        case ChordDisplay::Kind::guitar:
            return large ? guitarLarge : guitarRegular;
        case ChordDisplay::Kind::simplePiano:
            return large ? pianoLarge : pianoRegular;
        case ChordDisplay::Kind::name:
            return large ? nameLarge : nameRegular;
    }
    PLATFORM_FATAL("Unknown chord display");
}

TeskFastChordViewSizer::TeskFastChordViewSizer(bool isCompact, const TitleMeasurerFactory& makeMeasurer)
    : isCompact_(isCompact) {
    auto large = std::make_shared<Slot>();
    large->measure = makeMeasurer(isCompact ? ChordTitleMetrics::regular : ChordTitleMetrics::large);
    auto regular = std::make_shared<Slot>();
    regular->measure = makeMeasurer(isCompact ? ChordTitleMetrics::compact : ChordTitleMetrics::regular);
    largeSizer = makeSizer(large, ChordSize::large);
    regularSizer = makeSizer(regular, ChordSize::regular);
}

Sizer<ChordDisplay> TeskFastChordViewSizer::makeSizer(std::shared_ptr<Slot> slot, ChordSize size) const {
    const bool compact = isCompact_;
    // The title's own sizer, reading and filling the slot's cache.
    Sizer<ZChord> title{[slot](const ZChord& chord) {
        // The chord alone can be the key because a slot's measurer is set once and never
        // exchanged.
        if (auto hit = slot->titles.find(chord); hit != slot->titles.end()) return hit->second;
        // A slot without a measurer gives a default Size, which is cached like a measured one.
        const Tavrin::Size measured = slot->measure ? slot->measure(chord) : Tavrin::Size{};
        slot->titles.emplace(chord, measured);
        return measured;
    }};
    return {[title, size, compact](const ChordDisplay& display) {
        const auto& metrics = TeskChordEntryLayoutMetrics::metrics(display, size);
        const Tavrin::Size diagram = compact ? metrics.estimatedCompactItemSize : metrics.estimatedItemSize;
        const Tavrin::Size name = title.size(display.chord());
        // A long title widens the item but never makes it taller: a full-size regular guitar chord
        // with a title 100 wide gives 100 by 106, where the diagram alone is 82 by 106.
        return Tavrin::Size{std::max(name.width, diagram.width), diagram.height};
    }};
}

Tavrin::Size TeskFastChordViewSizer::size(const ChordDisplay& display, ChordSize chordSize) {
    return chordSize == ChordSize::regular ? regularSizer.size(display) : largeSizer.size(display);
}
