/*
 * Pins down the building blocks of region adjustment: picking a grid point by step count, wrapping
 * a fallible edit in a callable, and turning typed error cases into a domain and code that can be
 * matched again.
 */
#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "TeskFoundation/TeskRegionAdjustment.h"

TEST(RegionAdjustment, ClosestGridPointByStepCount) {
    const std::vector<std::int64_t> grid = {100, 200, 300};
    struct Case {
        std::int64_t value, steps;
        std::optional<std::int64_t> expected;
    };
    // Zero steps picks the nearest point, and the tie at 150 goes up to 200. Other counts walk the
    // points strictly beyond the value, not from the nearest one: 160 with +1 gives 200, while 200
    // with +1 gives 300. Walks past an end stop there, even for the extreme 64-bit counts.
    const std::vector<Case> cases = {
        {140, 0, 100}, {140, 1, 200}, {140, 2, 300}, {140, 5, 300}, {140, -1, 100}, {140, -3, 100},
        {160, 1, 200}, {160, -1, 100}, {200, 1, 300}, {200, -1, 100}, {200, 0, 200}, {150, 0, 200},
        {1000, 2, 300}, {10, -2, 100}, {10, 1, 100}, {1000, -1, 300}, {1000, -2, 200}, {140, INT64_MAX, 300}, {140, INT64_MIN, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(closest(grid, c.value, c.steps), c.expected) << c.value << " " << c.steps;
    EXPECT_EQ(closest(std::vector<std::int64_t>{}, 5, 0), std::nullopt);
    EXPECT_EQ(closest(std::vector<std::int64_t>{}, 5, -3), std::nullopt);
}

TEST(RegionAdjustment, AnAdjustmentPassesItsFailureOnAndKeepsItsChanges) {
    Adjustment<std::int64_t> adjustment{[](std::int64_t& value) -> Platform::Status {
        value += 10;
        return makeRegionError(SnappedAdjustmentError::lengthBelowThreshold);
    }};
    // The edit happens before the failure and is not rolled back: 5 + 10 leaves 15.
    std::int64_t value = 5;
    auto status = adjustment(value);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(isRegionError(status.error(), SnappedAdjustmentError::lengthBelowThreshold));
    EXPECT_FALSE(isRegionError(status.error(), SnappedAdjustmentError::zeroLengthRegion));
    // The same case name in another error type must not match.
    EXPECT_FALSE(isRegionError(status.error(), SnappedShiftError::zeroLengthRegion));
    EXPECT_EQ(value, 15);
    adjustment.apply = [](std::int64_t& value) -> Platform::Status {
        value = 0;
        return {};
    };
    EXPECT_TRUE(adjustment.callAsFunction(value).ok());
    EXPECT_EQ(value, 0);
}

TEST(RegionAdjustment, ErrorsBridgeWithTheirTypeAndCaseIndex) {
    const auto error = makeRegionError(SnappedShiftError::shiftOutOfBounds);
    EXPECT_EQ(error.domain, "SnappedShiftError");
    // Codes count cases from 0 in declaration order.
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(makeRegionError(RegionClippingError::zeroLengthRegion).code, 0);
    std::unordered_set<RegionNeighborCollisionRule> rules = {RegionNeighborCollisionRule::doNotMove,
                                                             RegionNeighborCollisionRule::doNotMove,
                                                             RegionNeighborCollisionRule::deleteNeighbor};
    // The repeated rule collapses, so three listed values leave two.
    EXPECT_EQ(rules.size(), 2u);
}
