/*
 * Checks the reference-counted buffers beneath the vectors: their alignment, filling and copying,
 * and reading or writing part of them. Views and slice storages look into an existing buffer
 * instead of copying it, and they hold a reference to its owner, which the lifetime test relies
 * on. Sizes that are negative or overflow, and a null source with a count, must end the process.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace ZOLTMIR {
namespace {

// Element i holds i, so an expected list shows directly which positions a range touched.
Ref<VectorStorage<double>> countingStorage(std::ptrdiff_t count) {
    auto storage = VectorStorage<double>::uninitialized(count);
    for (std::ptrdiff_t i = 0; i < count; ++i) (*storage)[i] = double(i);
    return storage;
}

// Copies the elements out, so the result stays valid whatever happens to the storage later.
std::vector<double> elementsOf(const VectorStorage<double>& storage) {
    auto buffer = storage.buffer();
    return {buffer.begin(), buffer.end()};
}

TEST(VectorStorage, EmptyStorageHasAnAddressAndCopiesToEmpty) {
    auto storage = VectorStorage<float>::uninitialized(0);
    EXPECT_EQ(storage->count(), 0);
    // Even without elements the address is non-null and can be passed on to code that rejects
    // null.
    EXPECT_NE(storage->data(), nullptr);
    auto copy = storage->copy();
    EXPECT_EQ(copy->count(), 0);
    EXPECT_NE(copy.get(), storage.get());
    auto target = VectorStorage<float>::repeating(3, 1.0f);
    // An empty range at index 1 with an empty source is a valid request that changes nothing.
    target->replaceSubrange(IndexRange(1, 1), AnyVectorStorage<float>(*storage));
    EXPECT_EQ(target->buffer()[1], 1.0f);
}

TEST(VectorStorage, BuffersAre64ByteAligned) {
    // Zero and odd counts are included: the alignment must not depend on the size asked for.
    for (std::ptrdiff_t count : {0, 1, 3, 17, 1000}) {
        auto storage = VectorStorage<float>::uninitialized(count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage->data()) % 64, 0u) << count;
    }
}

TEST(VectorStorage, ConstructorsFillOrCopy) {
    auto repeated = VectorStorage<float>::repeating(4, 2.5f);
    for (float x : repeated->buffer()) EXPECT_EQ(x, 2.5f);
    const double source[] = {1, 2, 3};
    auto copied = VectorStorage<double>::contentsOf(source, 3);
    EXPECT_EQ(elementsOf(*copied), (std::vector<double>{1, 2, 3}));
    EXPECT_NE(copied->data(), source);
}

TEST(VectorStorage, CopyIsIndependent) {
    auto original = countingStorage(5);
    auto copy = original->copy();
    EXPECT_EQ(elementsOf(*copy), elementsOf(*original));
    (*copy)[0] = 100;
    (*original)[1] = 200;
    EXPECT_EQ(elementsOf(*original), (std::vector<double>{0, 200, 2, 3, 4}));
    EXPECT_EQ(elementsOf(*copy), (std::vector<double>{100, 1, 2, 3, 4}));
}

TEST(VectorStorage, RangeReadIsACopyNotAView) {
    auto storage = countingStorage(10);
    auto part = storage->subrange(2, 5);
    EXPECT_EQ(elementsOf(*part), (std::vector<double>{2, 3, 4}));
    (*storage)[3] = -1;
    // Index 1 of the part was index 3 of the source, and still has the value from before the
    // write.
    EXPECT_EQ((*part)[1], 3);
}

TEST(VectorStorage, RangeWriteTakesOnlyWhatTheRangeNeeds) {
    auto storage = countingStorage(10);
    // Six elements are offered for a range of three; the surplus must not spill into index 5.
    auto source = VectorStorage<double>::repeating(6, 9.0);
    storage->setSubrange(2, 5, *source);
    EXPECT_EQ(elementsOf(*storage), (std::vector<double>{0, 1, 9, 9, 9, 5, 6, 7, 8, 9}));
}

TEST(VectorStorage, ReplaceSubrangeResolvesEveryRangeForm) {
    struct Case {
        IndexRange range;
        std::vector<double> expected;
    };
    // The source is read from its first element wherever the range starts, so 10 lands on the
    // range's lower bound. An open end resolves against the target's count of 8: from(4) writes
    // indices 4 to 7.
    const Case cases[] = {
        {IndexRange::from(4), {0, 1, 2, 3, 10, 11, 12, 13}},
        {IndexRange(1, 3), {0, 10, 11, 3, 4, 5, 6, 7}},
        {IndexRange::closedRange(1, 3), {0, 10, 11, 12, 4, 5, 6, 7}},
        {IndexRange::upTo(2), {10, 11, 2, 3, 4, 5, 6, 7}},
        {IndexRange::through(2), {10, 11, 12, 3, 4, 5, 6, 7}},
    };
    auto source = VectorStorage<double>::uninitialized(8);
    for (int i = 0; i < 8; ++i) (*source)[i] = 10 + i;
    for (const auto& c : cases) {
        auto storage = countingStorage(8);
        storage->replaceSubrange(c.range, AnyVectorStorage<double>(*source));
        EXPECT_EQ(elementsOf(*storage), c.expected);
    }
}

TEST(VectorStorage, SliceStorageIsAWindow) {
    auto storage = countingStorage(10);
    // The window is half-open, 3 to 7, and indices inside it count from 0.
    VectorSliceStorage<double> slice(storage->owner(), storage->data(), 3, 7);
    EXPECT_EQ(slice.count(), 4);
    EXPECT_EQ(slice.buffer().data(), storage->data() + 3);
    EXPECT_EQ(slice.buffer()[0], 3);
}

TEST(VectorStorage, ViewsHoldTheirOwnerAlive) {
    AnyVectorStorage<double> view;
    {
        auto storage = countingStorage(4);
        view = AnyVectorStorage<double>(*storage);
        EXPECT_FALSE(storage->isUniquelyReferenced());
        AnyMutableVectorStorage<double> writable(*storage);
        writable.mutableBuffer()[0] = 42;
        // The three references are storage, view and writable; making a view adds one without
        // copying the elements.
        EXPECT_EQ(storage->referenceCount(), 3);
    }
    // The other two references ended with the block, so the view alone keeps the buffer alive. The
    // 42 written through writable is visible because both used the same memory.
    EXPECT_EQ(view.count(), 4);
    EXPECT_EQ(view.buffer()[0], 42);
    EXPECT_EQ(view.buffer()[3], 3);
}

TEST(VectorStorageDeathTest, OverflowingSizesStopTheProcess) {
    EXPECT_DEATH(VectorStorage<double>::uninitialized(-1), "");
    // The count itself is a valid number, but at 8 bytes per double the size in bytes overflows.
    EXPECT_DEATH(VectorStorage<double>::uninitialized(PTRDIFF_MAX / 2), "");
    EXPECT_DEATH(VectorStorage<double>::contentsOf(nullptr, 2), "");
    EXPECT_DEATH(checkedSubtract(PTRDIFF_MIN, 1), "");
}

}  // namespace
}  // namespace ZOLTMIR
