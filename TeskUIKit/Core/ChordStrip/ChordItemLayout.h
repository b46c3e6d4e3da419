#pragma once

// The geometry of the chord strip: one record per chord with its x, how it is
// drawn, its full and compact sizes and whether it is collapsed, hidden, or
// hiding the chord to its left; the strip's vertical metrics and content size.
//
// Chords never overlap: walking from the last chord to the first, a chord whose
// full frame overlaps the nearest visible chord to its right is drawn compact,
// and, if its compact frame still overlaps, hidden (resolveOverlaps). The same
// walk moves a frame that would start before the song's start right, as far as
// that chord leaves room: its frame may reach over the blank edge of the
// chord's frame, never over what either draws.
//
// A plain value: no views, no documents.

#include <functional>
#include <vector>

#include "Tavrin/Geometry.h"
#include "ZOLTChordDrawing/Core/ChordDisplay.h"

class ChordItemLayout {
public:
    struct Metrics {
        double midlineBottomOffset = 0;     // content bottom to the midline's top
        double itemBottomInset = 0;         // how far below the midline's top a full item ends
        double compactItemBottomInset = 0;  // the same for a compact item
        double midlineThickness = 0;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };

    // How far in from each side of a frame the item starts drawing: a frame
    // is as wide as its widest part (a name, a chord box with room for its
    // fret number), so a short name or a box without a number leaves some of
    // it blank.
    struct DrawnInset {
        double leading = 0;
        double trailing = 0;
        friend bool operator==(const DrawnInset&, const DrawnInset&) = default;
    };

    struct Item {
        double xPosition = 0;  // the item's centre: its chord's place on the timeline
        ZOLTChordDrawing::ChordDisplay chordDisplay =
            ZOLTChordDrawing::ChordDisplay::name(*ZChord::chordWithString("C"));
        ZOLTChordDrawing::ChordSize chordSize = ZOLTChordDrawing::ChordSize::regular;
        bool isCollapsed = false;
        bool isHidden = false;
        bool isHidingOthers = false;
        Tavrin::Size fullSize;
        Tavrin::Size compactSize;
        // None measured yet: the whole frame counts as drawn.
        DrawnInset fullInset;
        DrawnInset compactInset;
        // How far right of centred each frame lies: a frame that would start
        // before x = 0 (the song's start) moves right up to there, as far as the
        // next visible item leaves room. Set by the overlap pass.
        double fullShift = 0;
        double compactShift = 0;

        // At y = 0, centred on xPosition but for the shift; an odd width has its
        // extra point right of xPosition.
        Tavrin::Rect fullFrame() const;
        Tavrin::Rect compactFrame() const;
        Tavrin::Rect displayedFrame() const { return isCollapsed ? compactFrame() : fullFrame(); }
        const DrawnInset& displayedInset() const { return isCollapsed ? compactInset : fullInset; }
    };

    Metrics metrics;
    Tavrin::Size contentSize;
    std::vector<Item> items;

    // The item's frame in the strip: its bottom edge lies its inset below the
    // midline's top (hidden items too).
    Tavrin::Rect frameOfItem(std::size_t index) const;
    // At the midline, across the content and whatever the visible rectangle
    // shows past it: a scroll within the content leaves it where it is, so
    // that the strip's scroll moves its pixels with the rest.
    Tavrin::Rect midlineFrame(const Tavrin::Rect& visibleRect) const;

    // The overlap pass over items in index order: fresh collapsed and hidden
    // flags, hiding-others cleared. The flags come from the frames centred on
    // their places; a frame moved in at the start may then reach into its
    // neighbour's frame, never into what the neighbour draws, and what it
    // draws never into the neighbour's frame.
    static std::vector<Item> resolvingOverlaps(const std::vector<Item>& items);
    // The moves at the start again, the flags as they are (after new sizes or
    // insets); the indexes of the items whose frame moved.
    std::vector<std::size_t> updateStartShifts();
    // Marks each visible item whose left neighbour is hidden.
    void updateHidingOthers();
    // Both passes; an empty list stays as it is.
    void resolveOverlaps();

    void updateXPositions(const std::function<double(std::size_t)>& xPosition);
    void setFullSize(Tavrin::Size size, std::size_t index) { items.at(index).fullSize = size; }
    void setCompactSize(Tavrin::Size size, std::size_t index) { items.at(index).compactSize = size; }
    void setFullInset(DrawnInset inset, std::size_t index) { items.at(index).fullInset = inset; }
    void setCompactInset(DrawnInset inset, std::size_t index) { items.at(index).compactInset = inset; }
};
