#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "TeskUIKit/Core/ChordStrip/ChordItemLayout.h"

using Tavrin::Rect;
using Tavrin::Size;
using Item = ChordItemLayout::Item;

namespace {

// An item at x of full width w and compact width c (heights 10).
Item item(double x, double w, double c = 20) {
    Item i;
    i.xPosition = x;
    i.fullSize = {w, 10};
    i.compactSize = {c, 10};
    return i;
}

// One letter per item: F full, C collapsed, H hidden; a trailing "<" when the
// item hides its left neighbour.
std::string flags(const std::vector<Item>& items) {
    std::string text;
    for (const auto& i : items) {
        if (!text.empty()) text += ' ';
        text += i.isHidden ? "H" : i.isCollapsed ? "C" : "F";
        if (i.isHidingOthers) text += "<";
    }
    return text;
}

std::string resolved(std::vector<Item> items) {
    ChordItemLayout layout;
    layout.items = std::move(items);
    layout.resolveOverlaps();
    return flags(layout.items);
}

}  // namespace

TEST(ChordItemLayout, OverlapsCollapseThenHideFromRightToLeft) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"one chord", {item(100, 500)}, "F"},
        // Full width 40 at 100 spans 80…120; at 140 it spans 120…160: touching.
        {"full frames touching", {item(100, 40), item(140, 40)}, "F F"},
        {"one point of overlap", {item(100, 40), item(139, 40)}, "C F"},
        {"compact still overlaps", {item(100, 40, 20), item(105, 40, 20)}, "H F<"},
        // The hidden middle chord is not the first chord's neighbour: the last one is.
        {"left of a hidden chord", {item(50, 40, 20), item(101, 40, 20), item(105, 40, 20)}, "F H F<"},
        {"run of hidden chords", {item(100, 40, 20), item(102, 40, 20), item(104, 40, 20)}, "H H F<"},
        // Against the collapsed neighbour's compact frame (100…120 at x 110, compact 20)
        // the first chord at 80 (60…100) stays full; against its full frame it would not.
        {"left of a collapsed chord", {item(80, 40, 20), item(110, 40, 20), item(145, 40, 20)}, "F C F"},
        {"last chord always full", {item(0, 40), item(1, 40), item(2, 400)}, "H H F<"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.items), c.expected) << c.what;
}

TEST(ChordItemLayout, PassesKeepTheirInvariants) {
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back(item(i * 13.0 + (i % 3) * 7, 20 + (i % 5) * 9, 12 + (i % 4) * 3));
    ChordItemLayout layout;
    layout.items = items;
    layout.resolveOverlaps();
    ASSERT_EQ(layout.items.size(), items.size());
    EXPECT_FALSE(layout.items.front().isHidingOthers);
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        const auto& it = layout.items[i];
        if (it.isHidden) {
            EXPECT_TRUE(it.isCollapsed) << i;
            EXPECT_FALSE(it.isHidingOthers) << i;
        }
        EXPECT_EQ(it.xPosition, items[i].xPosition);
    }
    // No two visible chords overlap.
    std::vector<Rect> shown;
    for (const auto& it : layout.items)
        if (!it.isHidden) shown.push_back(it.displayedFrame());
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_FALSE(shown[i - 1].intersects(shown[i])) << i;
    // The pass starts afresh: running it twice gives the same flags.
    const std::string once = flags(layout.items);
    layout.resolveOverlaps();
    EXPECT_EQ(flags(layout.items), once);
}

// Where the items start drawing decides how far the first one moves in: its
// frame may reach over what the neighbour leaves blank, and what it leaves
// blank over the neighbour's frame, never over what either draws. New insets
// move it again without touching the flags.
TEST(ChordItemLayout, AChordAtTheStartMovesInOverWhatItsNeighbourLeavesBlank) {
    using Inset = ChordItemLayout::DrawnInset;
    struct Case {
        const char* what;
        Inset first, next;  // of the full frames, 41 wide: the first at 0 (-20…21), the next at 58 (38…79)
        double left;        // of the first chord's frame
    };
    const Case cases[] = {
        {"both drawn whole: frame to frame", {0, 0}, {0, 0}, -3},
        // Its frame may not reach over what the next draws, nor what it draws over the next's frame.
        {"only the next blank where they meet", {0, 0}, {10, 0}, -3},
        {"only the first blank where they meet", {10, 0}, {0, 0}, -3},
        {"a point blank on either side", {0, 1}, {1, 0}, -2},
        {"both blank enough", {0, 3}, {3, 0}, 0},
        // The frame moves no further than to the song's start.
        {"both blank plenty", {0, 30}, {20, 0}, 0},
        {"blank on the far sides only", {15, 0}, {0, 15}, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChordItemLayout layout;
        layout.items = {item(0, 41, 21), item(58, 41, 21)};
        layout.items[0].fullInset = c.first;
        layout.items[1].fullInset = c.next;
        layout.resolveOverlaps();
        EXPECT_EQ(flags(layout.items), "F F");
        const Rect first = layout.items[0].displayedFrame(), next = layout.items[1].displayedFrame();
        EXPECT_EQ(first.minX(), c.left);
        EXPECT_LE(first.maxX(), next.minX() + c.next.leading) << "over what the next draws";
        EXPECT_LE(first.maxX() - c.first.trailing, next.minX()) << "what it draws over the next's frame";
    }

    // Measured later, the insets move the first chord again; nothing else changes.
    ChordItemLayout layout;
    layout.items = {item(0, 41, 21), item(58, 41, 21), item(300, 41, 21)};
    layout.resolveOverlaps();
    ASSERT_EQ(layout.items[0].displayedFrame().minX(), -3);
    layout.setFullInset({0, 3}, 0);
    layout.setFullInset({3, 0}, 1);
    EXPECT_EQ(layout.updateStartShifts(), std::vector<std::size_t>{0});
    EXPECT_EQ(layout.items[0].displayedFrame().minX(), 0);
    EXPECT_EQ(flags(layout.items), "F F F");
    EXPECT_TRUE(layout.updateStartShifts().empty()) << "nothing moves twice";
}

TEST(ChordItemLayout, FramesSitOnTheMidline) {
    ChordItemLayout layout;
    layout.contentSize = {1000, 100};
    layout.metrics = {20, 4, 2, 2};
    layout.items = {item(100, 41, 21)};
    layout.items[0].fullSize.height = 50;
    layout.items[0].compactSize.height = 30;
    // floor(20.5) = 20 to the left, 21 to the right.
    EXPECT_EQ(layout.frameOfItem(0), Rect(80, 34, 41, 50));
    EXPECT_EQ(layout.items[0].fullFrame(), Rect(80, 0, 41, 50));
    layout.items[0].isCollapsed = true;
    // 100 − 30 − 20 + 2: its bottom 2 points below the midline's top at 80.
    EXPECT_EQ(layout.frameOfItem(0), Rect(90, 52, 21, 30));
    // The midline spans the content, and the visible rectangle where it shows past it.
    EXPECT_EQ(layout.midlineFrame({250, 0, 600, 100}), Rect(0, 80, 1000, 2));
    EXPECT_EQ(layout.midlineFrame({-10, 0, 1200, 100}), Rect(-10, 80, 1200, 2));
}

// A chord at the song's start is not cut at the content's left edge: its
// frame moves right to start at 0, as far as the next chord leaves room, so
// that the move hides nothing that showed before.
TEST(ChordItemLayout, AChordAtTheStartMovesInAsFarAsItsNeighbourLeavesRoom) {
    ChordItemLayout layout;
    layout.contentSize = {1000, 100};
    layout.metrics = {20, 4, 2, 2};
    struct Case {
        const char* what;
        double x;
        std::optional<double> next;  // the next chord's place (full 41 wide)
        double left;                 // of the first chord's frame as shown
        bool collapsed;
    };
    const Case cases[] = {
        {"alone at 0", 0, std::nullopt, 0, false},
        {"alone at 10", 10, std::nullopt, 0, false},
        {"past its half width", 21, std::nullopt, 1, false},
        {"with room before the next", 0, 100, 0, false},
        // The next frame starts at 40: the 41 points wide frame moves in to -1.
        {"the next leaves one point too few", 0, 60, -1, false},
        // The next starts at 20: the full frame overlaps it, the compact one moves in to -1.
        {"the next leaves room for the compact frame only", 0, 40, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout.items = {item(c.x, 41, 21)};
        if (c.next) layout.items.push_back(item(*c.next, 41, 21));
        layout.resolveOverlaps();
        const auto& first = layout.items[0];
        EXPECT_EQ(first.isCollapsed, c.collapsed);
        EXPECT_FALSE(first.isHidden);
        EXPECT_EQ(first.displayedFrame().minX(), c.left);
        EXPECT_EQ(layout.frameOfItem(0).minX(), c.left);
        if (c.next) EXPECT_LE(first.displayedFrame().maxX(), layout.items[1].displayedFrame().minX());
    }
}
