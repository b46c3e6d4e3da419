/*
 * Checks the sharing and copying rules of the float vectors, their arithmetic, and the keyed
 * archive of the matrix. The vector tests compare whole value lists after each change. The archive
 * tests encode a small matrix and decode it again, either untouched or after editedArchive has
 * changed entries of its property list, so that the decoder meets sizes and data that disagree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "ZOLTMath/ZOLTRealMatrix.h"
#include "ZOLTMath/ZOLTRealVector.h"

namespace {

// Copies the values out so that EXPECT_EQ can compare and print them as a std::vector.
std::vector<float> valuesOf(const ZOLTRealVector& v) { return {v.values().begin(), v.values().end()}; }

TEST(ZOLTRealVector, ViewsShareTheValuesAndKeepTheirOwnerAlive) {
    std::shared_ptr<ZOLTRealVector> view;
    {
        // The owner's only named reference ends with this block, so the view read afterwards
        // depends on the reference it holds itself.
        auto owner = ZOLTMutableRealVector::initWithData(std::vector<float>{1, 2, 3, 4, 5});
        view = owner->realVectorInRangeNoCopy({1, 3});
        // Index 2 of the owner is index 1 of the view, which starts at location 1. The write comes
        // after the view was made, so a copied view would still show 3.
        owner->mutableComponents()[2] = 30;
    }
    EXPECT_EQ(valuesOf(*view), (std::vector<float>{2, 30, 4}));
    auto copy = view->mutableCopy();
    copy->mutableComponents()[0] = -1;
    EXPECT_EQ(view->components()[0], 2);
}

TEST(ZOLTRealVector, SetLengthKeepsValuesAndZeroFills) {
    std::vector<float> memory{1, 2, 3};
    // No owner is passed; the local memory outlives the vector's use of it.
    auto borrowed = ZOLTMutableRealVector::initWithBytesNoCopy(memory.data(), memory.size());
    borrowed->setLength(5);
    EXPECT_EQ(valuesOf(*borrowed), (std::vector<float>{1, 2, 3, 0, 0}));
    borrowed->mutableComponents()[0] = 9;
    EXPECT_EQ(memory[0], 1) << "a longer borrowed vector owns a copy";
    // By now the vector owns its storage, so this call shortens it in place and the 9 written
    // above stays.
    borrowed->setLength(2);
    EXPECT_EQ(valuesOf(*borrowed), (std::vector<float>{9, 2}));
}

TEST(ZOLTRealVector, NormalizeScalesThePeakMagnitudeToOne) {
    struct Case {
        std::vector<float> input;
        std::vector<float> expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The peaks 2 and 0.25 give the scales 0.5 and 4, which are exact in binary, so the results
    // can be compared with ==. The last row uses infinity and not NaN, because NaN never equals
    // itself.
    const std::vector<Case> cases = {
        {{0.5f, -2.0f, 1.0f}, {0.25f, -1.0f, 0.5f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{}, {}},
        {{0.25f, inf}, {1.0f, inf}},
    };
    for (const auto& c : cases) {
        auto v = ZOLTMutableRealVector::initWithData(c.input);
        v->normalize();
        EXPECT_EQ(valuesOf(*v), c.expected);
    }
}

TEST(ZOLTRealVector, AddAndReplace) {
    auto v = ZOLTMutableRealVector::initWithData(std::vector<float>{1, 2, 3, 4});
    v->add(*ZOLTRealVector::initWithData(std::vector<float>{10, 20, 30, 40}));
    // The sum is 11, 22, 33, 44. The range takes two values from location 1, so the third source
    // value, -3, is not used.
    v->replaceComponentsInRange({1, 2}, std::vector<float>{-1, -2, -3});
    EXPECT_EQ(valuesOf(*v), (std::vector<float>{11, -1, -2, 44}));
}

TEST(ZOLTRealMatrix, ArchiveRoundTripsEveryValue) {
    auto matrix = ZOLTMutableRealMatrix::initWithRows(3, 2);
    for (int i = 0; i < 6; ++i) matrix->mutableComponents()[i] = float(i) * 0.5f - 1.0f;
    // The smallest positive subnormal float would come back as 0 if the archive rounded it or
    // flushed it to zero.
    matrix->mutableComponents()[5] = std::numeric_limits<float>::denorm_min();
    // Archived through a pointer to the base class, the same type that is asked for when decoding.
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(std::shared_ptr<ZOLTRealMatrix>(matrix));
    ASSERT_TRUE(data.ok()) << data.error().debugDescription();
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<ZOLTRealMatrix>>(*data);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debugDescription();
    ASSERT_EQ((*decoded)->rows(), 3u);
    ASSERT_EQ((*decoded)->columns(), 2u);
    EXPECT_EQ(valuesOf(*(*decoded)->underlyingVector()), valuesOf(*matrix->underlyingVector()));
}

// The archive of a 2 x 2 matrix with its matrix object changed by `edit`.
std::vector<std::uint8_t> editedArchive(const std::function<void(Platform::PropertyList::Dictionary&)>& edit) {
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(
        std::shared_ptr<ZOLTRealMatrix>(ZOLTMutableRealMatrix::initWithRows(2, 2)));
    auto plist = Platform::PropertyList::propertyListWithData(*data);
    // The archive keeps its objects in one flat list. The matrix is recognised by its "rows" key,
    // and iterating by reference makes the edit change the property list itself.
    for (auto& object : *plist->dictionaryValue()->at("$objects").arrayValue()) {
        if (auto* dictionary = object.dictionaryValue(); dictionary && dictionary->contains("rows")) edit(*dictionary);
    }
    return *plist->dataWithFormat(Platform::PropertyListFormat::Binary);
}

TEST(ZOLTRealMatrix, DamagedArchivesDoNotDecode) {
    using Dictionary = Platform::PropertyList::Dictionary;
    struct Case {
        const char* name;
        std::function<void(Dictionary&)> edit;
    };
    // Unedited, the archive holds 4 values, or 16 bytes. Three rows of 2 columns would need 24.
    const std::vector<Case> cases = {
        {"rows missing", [](Dictionary& d) { d.erase("rows"); }},
        {"more rows than values", [](Dictionary& d) { d["rows"] = Platform::PropertyList(std::int64_t(3)); }},
        {"size overflows", [](Dictionary& d) {
             // 2^33 x 2^33 is 2^66, which wraps to 0 in 64 bits, so a plain product would look
             // small enough.
             d["rows"] = Platform::PropertyList(std::uint64_t(1) << 33);
             d["columns"] = Platform::PropertyList(std::uint64_t(1) << 33);
         }},
        {"size beyond the limit", [](Dictionary& d) {
             // 2^20 x 2^10 is 2^30 values: no overflow, but above the limit of 2^28.
             d["rows"] = Platform::PropertyList(std::int64_t(1) << 20);
             d["columns"] = Platform::PropertyList(std::int64_t(1) << 10);
         }},
        {"data not bytes", [](Dictionary& d) { d["data"] = Platform::PropertyList("text"); }},
    };
    for (const auto& c : cases) {
        auto decoded =
            Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<ZOLTRealMatrix>>(editedArchive(c.edit));
        EXPECT_FALSE(decoded.ok()) << c.name;
    }
    // The same path with an edit that does nothing must decode; otherwise the failures above could
    // come from rewriting the property list and not from the damage.
    auto intact = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<ZOLTRealMatrix>>(
        editedArchive([](Dictionary&) {}));
    EXPECT_TRUE(intact.ok());
}

}  // namespace
