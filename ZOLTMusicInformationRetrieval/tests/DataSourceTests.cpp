/*
 * Exercises lazy data sources and deferred results with small in-memory fixtures whose expected
 * values can be worked out by hand. The source tests wrap a base source in combinators, then read
 * single frames or whole matrices, so a wrong index, a swallowed failure or an early call shows up
 * as a wrong number. The deferred tests check that values and failures travel through chained
 * steps, and use semaphores to fix the order in which queue and test thread proceed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AnalysisSources.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"

using namespace ZOLTMIR;

namespace {

// The context handed out by the sources. The numbered sources return value 1, so a mapping that
// adds 41 must yield 42.
struct Counted {
    int value = 0;
};

// Frames of `length` elements; element j of frame i is i x 100 + j. Reading `failAt`
// fails.
VectorSource<Counted> numbered(std::int64_t frames, std::int64_t length, std::int64_t failAt = -1) {
    // The closures give, in order, the context, the frame count, a fresh frame and the read
    // itself. They capture by value, so the source stays usable after this function returns.
    return VectorSource<Counted>{
        [] { return Counted{1}; }, [frames] { return frames; }, [length] { return Vector<float>::zeros(length); },
        [failAt](std::int64_t i, Vector<float>& v) -> Platform::Status {
            // The failure returns before the vector is touched, so the caller's frame keeps its
            // old contents. The default of -1 equals no frame index, so such a source reads every
            // frame.
            if (i == failAt) return Platform::Error("Test", 3, "unreadable frame");
            v.withUnsafeMutableBufferPointer([&](std::span<float> values) {
                for (std::size_t j = 0; j < values.size(); ++j) values[j] = float(i * 100 + std::int64_t(j));
            });
            return {};
        }};
}

}  // namespace

TEST(DataSource, GeneralCombinatorsCallThroughToTheirSource) {
    // The counter pins when the transform runs: not while the mapped source is built, and again
    // for each context() call, hence 0 first and 2 after two calls.
    int contextCalls = 0;
    auto source = numbered(5, 3, 3);
    auto counted = source.mapContext([&](Counted c) {
        ++contextCalls;
        return c.value + 41;
    });
    EXPECT_EQ(contextCalls, 0);
    EXPECT_EQ(counted.context(), 42);
    EXPECT_EQ(counted.context(), 42);
    EXPECT_EQ(contextCalls, 2);

    // The second closure ignores its argument, because a sum needs one element however long the
    // frame is.
    auto sums = source.mapFrame([](const Vector<float>& v) { return std::int64_t(v.count()); },
                                [](std::int64_t) { return Vector<float>::zeros(1); },
                                [](const Vector<float>& v, Vector<float>& sum) { sum[0] = v.sum(); });
    Vector<float> sum = sums.allocateFrame();
    ASSERT_TRUE(sums.readFrame(2, sum));
    EXPECT_EQ(sum[0], 200.0f + 201.0f + 202.0f);
    // Frame 3 is the one that fails. Its code must pass through the mapping unchanged, and the
    // summing step must not run, so the output still holds 200 + 201 + 202 = 603 from frame 2.
    auto failed = sums.readFrame(3, sum);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 3);
    EXPECT_EQ(sum[0], 603.0f);

    // Position 2 is turned into frame 4 before the read, whose first element is 4 x 100 + 0 = 400.
    auto doubled = source.pullbackPosition<std::int64_t>([](std::int64_t q) { return 2 * q; });
    Vector<float> frame = doubled.allocateFrame();
    ASSERT_TRUE(doubled.readFrame(2, frame));
    EXPECT_EQ(frame[0], 400.0f);
    EXPECT_EQ(source.mapCount([](std::int64_t n) { return n * 10; }).frameCount(), 50);
}

TEST(DataSource, WindowsAndPadding) {
    // A frame of ones makes the windowed result equal to the window's own coefficients.
    auto ones = VectorSource<Counted>{[] { return Counted{}; }, [] { return std::int64_t(1); },
                                      [] { return Vector<float>::zeros(4); },
                                      [](std::int64_t, Vector<float>& v) {
                                          v = Vector<float>(4, 1.0f);
                                          return Platform::Status{};
                                      }};
    Vector<float> frame = Vector<float>::zeros(4);
    ASSERT_TRUE(hannWindowed(ones).readFrame(0, frame));
    // The window is periodic, 0.5 - 0.5 cos(2πj/4), which gives 0, 0.5, 1, 0.5. A symmetric window
    // would divide by 3 and end on 0 instead.
    EXPECT_EQ(frame, (Vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
    ASSERT_TRUE(hammingWindowed(ones).readFrame(0, frame));
    // 0.54 - 0.46 at the start and 0.54 + 0.46 at the middle.
    EXPECT_NEAR(frame[0], 0.08f, 1e-6);
    EXPECT_NEAR(frame[2], 1.0f, 1e-6);

    auto padded = zeroPadded(numbered(2, 3), 6);
    Vector<float> wide = padded.allocateFrame();
    EXPECT_EQ(wide.count(), 6);
    // The nines stand for leftovers of an earlier read: the padded read has to write the zeros
    // itself, not count on a freshly allocated frame.
    wide = Vector<float>(6, 9.0f);
    ASSERT_TRUE(padded.readFrame(1, wide));
    EXPECT_EQ(wide, (Vector<float>{100, 101, 102, 0, 0, 0}));
}

TEST(DataSource, ReadingIntoMatrices) {
    auto flat = flatten(numbered(4, 3));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->rows(), 4);
    EXPECT_EQ((*flat)(3, 2), 302.0f);
    auto none = flatten(numbered(0, 3));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows(), 0);

    // The fill of -1 marks rows that were not written. Rows 0 and 1 receive frames 4 and 5, the
    // read stops at frame 6, and row 2 keeps its -1.
    Matrix<float> into(4, 2, -1.0f);
    Vector<float> scratch = Vector<float>::zeros(3);
    auto status = read(numbered(9, 3, 6), FrameRange{4, 8}, into, scratch);
    ASSERT_FALSE(status);
    EXPECT_EQ(into(1, 1), 501.0f);
    EXPECT_EQ(into(2, 0), -1.0f);
    EXPECT_FALSE(flatten(numbered(9, 3, 6)));

    // Three blocks of 2 x 5, with block, row and column readable from each value. Stacked row 3 is
    // row 1 of block 1, so its column 4 holds 100 + 10 + 4 = 114.
    auto blocks = MatrixSource<Counted>{[] { return Counted{}; }, [] { return std::int64_t(3); },
                                        [] { return Matrix<float>::zeros(2, 5); },
                                        [](std::int64_t i, Matrix<float>& m) {
                                            m.fill([i](std::ptrdiff_t r, std::ptrdiff_t c) { return float(i * 100 + r * 10 + c); });
                                            return Platform::Status{};
                                        }};
    auto stacked = flattened(blocks, MatrixDimension::rows);
    ASSERT_TRUE(stacked);
    EXPECT_EQ(stacked->rows(), 6);
    EXPECT_EQ(stacked->columns(), 5);
    EXPECT_EQ((*stacked)(2, 0), 100.0f);
    EXPECT_EQ((*stacked)(3, 4), 114.0f);
}

TEST(DataSourceDeathTest, MatricesStackOnlyByRows) {
    // This style runs the death test in a freshly started process instead of a bare fork, which
    // matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto blocks = MatrixSource<Counted>{[] { return Counted{}; }, [] { return std::int64_t(1); },
                                        [] { return Matrix<float>::zeros(2, 2); },
                                        [](std::int64_t, Matrix<float>&) { return Platform::Status{}; }};
    EXPECT_DEATH((void)flattened(blocks, MatrixDimension::columns), "Column flattening unsupported");
}

// MARK: - Deferred

TEST(Deferred, MapAndFlatMapPassValuesAndFailuresAlong) {
    std::optional<int> got;
    Deferred<int>::just(5).map([](int v) { return v + 1; }).run([&](Platform::Result<int> r) { got = r.value(); });
    EXPECT_EQ(got, 6);

    const Deferred<int> failing([](Deferred<int>::Completion c) { c(Platform::Error("Test", 9, "no")); });
    bool called = false;
    std::optional<Platform::Error> error;
    // A failure upstream skips the closure, so the flag stays false and the error arrives as it
    // was.
    failing.flatMap([&](int v) {
               called = true;
               return Deferred<int>::just(v);
           })
        .run([&](Platform::Result<int> r) { error = r.error(); });
    EXPECT_FALSE(called);
    EXPECT_EQ(error->code, 9);

    // Cleared so that the 9 from the previous chain cannot satisfy the next check. Here the
    // failure comes from the inner deferred instead.
    error.reset();
    Deferred<int>::just(1).flatMap([&](int) { return failing; }).run([&](Platform::Result<int> r) {
        error = r.ok() ? std::nullopt : std::optional(r.error());
    });
    EXPECT_EQ(error->code, 9);

    // The result is not cached: each run calls the work again.
    int runs = 0;
    const Deferred<int> counted([&](Deferred<int>::Completion c) { c(++runs); });
    counted.run([](auto) {});
    counted.run([](auto) {});
    EXPECT_EQ(runs, 2);
}

TEST(Deferred, WorkAndDeliveryMoveOntoQueues) {
    auto queue = std::make_shared<Platform::DispatchQueue>("Deferred.test");
    Platform::DispatchSemaphore gate(0);
    // Occupies the queue until the gate is signalled, so work queued behind it cannot finish early
    // and the check below does not depend on timing.
    queue->async([&] { gate.wait(); });
    std::atomic<bool> done = false;
    std::atomic<bool> onQueue = false;
    Platform::DispatchSemaphore finished(0);
    // Both flags are stored before the signal, so they are settled once the wait below returns.
    Deferred<int>::just(3).performWork(queue).run([&](Platform::Result<int> r) {
        onQueue = queue->isCurrent();
        done = r.value() == 3;
        finished.signal();
    });
    EXPECT_FALSE(done);  // the queue is still busy with the earlier work
    gate.signal();
    finished.wait();
    EXPECT_TRUE(done);
    EXPECT_TRUE(onQueue);

    std::atomic<bool> deliveredOnQueue = false;
    Deferred<int>::just(4).deliverResults(queue).run([&](Platform::Result<int>) {
        deliveredOnQueue = queue->isCurrent();
        finished.signal();
    });
    finished.wait();
    EXPECT_TRUE(deliveredOnQueue);
}
