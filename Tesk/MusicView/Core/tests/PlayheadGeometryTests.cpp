/*
 * Checks the arithmetic that places the playhead and scrolls the view after it. Tables of inputs
 * with exact results pin the line's x, the cursor line's rectangle and the follow rule, and the
 * last test feeds the rule's answer back in as the new visible x until it settles. Plain numbers
 * go in and come out, so no view is needed.
 */
#include <gtest/gtest.h>

#include "Tesk/MusicView/Core/PlayheadGeometry.h"

using namespace TeskMusicView;

TEST(PlayheadGeometry, TheLineStandsAtThePointTheViewMovesByHalfItsWidthRoundedDown) {
    const struct {
        double point, width, x;
    } cases[] = {{100, 15, 93}, {100, 14, 93}, {100, 1, 100}, {0, 15, -7}, {10.5, 15, 3.5}, {250, 16, 242}};
    // Just the half width is rounded, not the point: 10.5 with width 15 gives 10.5 - 7 = 3.5, and
    // widths 14 and 15 both move 100 to 93.
    for (const auto& c : cases) EXPECT_EQ(playheadOriginX(c.point, c.width), c.x) << c.point << " " << c.width;
}

TEST(PlayheadGeometry, CursorLineRunsIntoTheKnobOrStopsBelowIt) {
    const ViewportRect bounds{0, 0, 15, 300};
    // The height is the knob's position plus 4, or minus 10 when the line stops short: 285 gives
    // 289 or 275. Without a position the 4 alone remains.
    EXPECT_EQ(cursorlineRect(bounds, 285, false), (ViewportRect{7, 0, 1, 289}));
    EXPECT_EQ(cursorlineRect(bounds, 285, true), (ViewportRect{7, 0, 1, 275}));
    EXPECT_EQ(cursorlineRect(bounds, std::nullopt, false), (ViewportRect{7, 0, 1, 4}));
    EXPECT_EQ(cursorlineRect(ViewportRect{2, 5, 16, 300}, 285, false), (ViewportRect{10, 5, 1, 289}));
}

TEST(PlayheadGeometry, FollowRule) {
    // The view shows x 1000 ..< 1400 of a document 5000 wide.
    struct Case {
        const char* what;
        double playhead;
        bool playing, scrubbing, jump;
        double documentMaxX;
        std::optional<double> scrollTo;
    } cases[] = {
        {"jump far right: just inside the right edge", 3000, false, false, true, 5000, 3000 - 399},
        {"jump far left: at the left edge", 200, true, false, true, 5000, 200},
        {"jump to the right edge itself stays", 1400, false, false, true, 5000, std::nullopt},
        {"off screen without jump stays", 3000, false, false, false, 5000, std::nullopt},
        {"paused in sight never scrolls", 1300, false, false, true, 5000, std::nullopt},
        {"playing left of the middle stays", 1199, true, false, true, 5000, std::nullopt},
        {"playing at the middle stays put (no distance)", 1200, true, false, true, 5000, 1000},
        {"playing a little past the middle moves by the distance", 1210, true, false, true, 5000, 1010},
        {"playing far past the middle moves by 32", 1390, true, false, true, 5000, 1032},
        {"scrubbing past the middle stays", 1390, true, true, true, 5000, std::nullopt},
        {"end of the document reached: no scroll", 1390, true, false, true, 1420, std::nullopt},
        {"end of the document just beyond: scrolls", 1390, true, false, true, 1433, 1032},
    };
    // The middle is 1000 + 200 = 1200. At 1390 the distance is 190, capped at 32, which would put
    // the right edge at 1432: a document ending at 1420 refuses that, one ending at 1433 allows
    // it.
    for (const auto& c : cases) {
        PlayheadFollowInput input;
        input.playheadX = c.playhead;
        input.visibleX = 1000;
        input.visibleWidth = 400;
        input.documentMaxX = c.documentMaxX;
        input.playing = c.playing;
        input.scrubbing = c.scrubbing;
        input.jump = c.jump;
        EXPECT_EQ(playheadFollowScrollX(input), c.scrollTo) << c.what;
    }
}

TEST(PlayheadGeometry, AFastPlayheadIsCaughtUpOverAFewUpdates) {
    PlayheadFollowInput input;
    input.playheadX = 1380;
    input.visibleX = 1000;
    input.visibleWidth = 400;
    input.documentMaxX = 9000;
    input.playing = true;
    int updates = 0;
    while (auto x = playheadFollowScrollX(input)) {
        // At the middle the rule answers with the current x rather than nothing, so without this
        // break the loop would never end.
        if (*x == input.visibleX) break;
        input.visibleX = *x;
        ++updates;
    }
    EXPECT_EQ(input.playheadX - input.visibleX, 200);  // at the middle
    EXPECT_EQ(updates, 6);                             // 180 points, 32 at a time
}
