#pragma once

// Sizes of chord entry views without making one: the diagram's size comes from
// the strip's metrics table, the width of the chord's name is measured once per
// distinct chord and slot (large, regular) and cached for the sizer's life.
// The width is the larger of the two, the height the diagram's.
//
// The measuring is done by a title measurer the view side supplies (it lays
// out one off-screen title view with the slot's metrics).
//
// Also the metrics table of the strip's display modes.
//
// Main thread.

#include <functional>
#include <memory>
#include <unordered_map>

#include "Tavrin/Geometry.h"
#include "ZOLTChordDrawing/Core/ChordDisplay.h"

// The strip's vertical geometry and estimated entry sizes for one display kind
// and chord size. Points.
struct TeskChordEntryLayoutMetrics {
    double midlineBottomOffset = 0;
    double midlineThickness = 0;
    double itemBottomInsetFromMidline = 0;
    double compactItemBottomInsetFromMidline = 0;
    double contentHeight = 0;
    Tavrin::Size estimatedItemSize;
    Tavrin::Size estimatedCompactItemSize;

    // Only the display's kind matters.
    static const TeskChordEntryLayoutMetrics& metrics(ZOLTChordDrawing::ChordDisplay::Kind kind,
                                                      ZOLTChordDrawing::ChordSize size);
    static const TeskChordEntryLayoutMetrics& metrics(const ZOLTChordDrawing::ChordDisplay& display,
                                                      ZOLTChordDrawing::ChordSize size) {
        return metrics(display.kind(), size);
    }
    friend bool operator==(const TeskChordEntryLayoutMetrics&, const TeskChordEntryLayoutMetrics&) = default;
};

template <class Value>
struct Sizer {
    std::function<Tavrin::Size(const Value&)> size;
};

// Which title metrics a slot measures with.
enum class ChordTitleMetrics { large, regular, compact };

class TeskFastChordViewSizer {
public:
    // Measures a chord's title with a title view of the given metrics, the view
    // marked as hiding others; called once per chord and slot.
    using TitleMeasurer = std::function<Tavrin::Size(const ZChord&)>;
    using TitleMeasurerFactory = std::function<TitleMeasurer(ChordTitleMetrics)>;

    // A full-size sizer measures titles with the large (large slot) and regular
    // (regular slot) metrics, a compact one a step smaller (regular, compact).
    TeskFastChordViewSizer(bool isCompact, const TitleMeasurerFactory& makeMeasurer);

    bool isCompact() const { return isCompact_; }
    Tavrin::Size size(const ZOLTChordDrawing::ChordDisplay& display, ZOLTChordDrawing::ChordSize chordSize);

    Sizer<ZOLTChordDrawing::ChordDisplay> largeSizer;
    Sizer<ZOLTChordDrawing::ChordDisplay> regularSizer;

private:
    struct Slot {
        TitleMeasurer measure;
        std::unordered_map<ZChord, Tavrin::Size> titles;
    };
    Sizer<ZOLTChordDrawing::ChordDisplay> makeSizer(std::shared_ptr<Slot> slot, ZOLTChordDrawing::ChordSize size) const;

    bool isCompact_;
};
