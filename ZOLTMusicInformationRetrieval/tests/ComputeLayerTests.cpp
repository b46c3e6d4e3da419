// The compute layer: command queues and buffers, lanes, failures, temporary images and
// their read counts, half floats, slice-order reads, matrix copies and sums, padding.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "MachineLearningTestSupport.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ConvolutionKernels.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/Float16.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/DevicePredicates.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/FloatBuffers.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RecurrentSequenceEncoding.h"

using namespace ZOLTMIR;
using namespace mltest;

namespace {

// Two parties meet, or give up after a generous time (a liveness check, not a speed one).
class Rendezvous {
public:
    // The first caller waits until the second raises the count to 2 and wakes it; the second never
    // waits. A false answer means that the partner did not come within 20 seconds. One object
    // serves one meeting: the count is never reset, so a third call would make it 3 and time out.
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        if (++arrived_ == 2) {
            changed_.notify_all();
            return true;
        }
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ == 2; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Read and written only with mutex_ held, also inside the wait's condition.
    int arrived_ = 0;
};

}  // namespace

// Commands log b * 10 + c and handlers log 100 + b into one shared vector, so the log can be split
// by value afterwards. Command 1 of buffer 2 logs 21, and that buffer's handler logs 102.
TEST(CommandQueues, RunBuffersInCommitOrderAndCompleteOnAnotherThread) {
    auto device = ComputeDevice::withThreadCount(4);
    auto queue = device->makeCommandQueue();
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id executionThread, completionThread;
    std::atomic<int> handlersRun{0};
    // Keeps all three buffers so that they are committed only after the last one is encoded.
    std::vector<std::shared_ptr<CommandBuffer>> buffers;
    for (int b = 0; b < 3; ++b) {
        auto buffer = queue->makeCommandBuffer();
        for (int c = 0; c < 3; ++c)
            buffer->encode([&, value = b * 10 + c] {
                std::lock_guard lock(mutex);
                order.push_back(value);
                executionThread = std::this_thread::get_id();
            });
        buffer->addCompletedHandler([&, b](CommandBuffer& completed) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(completed.status(), CommandBufferStatus::completed);
            order.push_back(100 + b);
            completionThread = std::this_thread::get_id();
            // Counted as the handler's last step, while it still holds the mutex. A test thread
            // that sees 3 must then take the mutex, and so gets in only after the last handler has
            // let go.
            ++handlersRun;
        });
        buffers.push_back(buffer);
    }
    // Committed in the order 0, 1, 2: each runs wholly before the next.
    for (auto& buffer : buffers) buffer->commit();
    // The test does not take the end of this wait as proof that the handlers have run, which is
    // why it also spins on handlersRun.
    for (auto& buffer : buffers) buffer->waitUntilCompleted();
    while (handlersRun < 3) std::this_thread::yield();
    std::lock_guard lock(mutex);
    // A handler of one buffer may be logged among the commands of a later one. The two kinds are
    // therefore pulled apart and checked each in its own order, with no claim about how they mix.
    const std::vector<int> commands = [&] {
        std::vector<int> c;
        for (int v : order)
            if (v < 100) c.push_back(v);
        return c;
    }();
    EXPECT_EQ(commands, (std::vector<int>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
    std::vector<int> handlers;
    for (int v : order)
        if (v >= 100) handlers.push_back(v);
    EXPECT_EQ(handlers, (std::vector<int>{100, 101, 102}));
    // Each id was overwritten on every run, so these are the threads of the last handler and the
    // last command. The handler must have run on neither the test's thread nor that of the
    // command.
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_NE(completionThread, executionThread);
}

// The atomic flag lets the test see the first part run before the second is even encoded. The
// later commit then closes the buffer, and the two parts together count as one completion.
TEST(CommandQueues, CommitAndContinueStartsWhatIsEncodedAndCompletesOnce) {
    auto device = ComputeDevice::systemDefault();
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeContinuableCommandBuffer();
    std::atomic<bool> firstRan{false};
    std::atomic<int> completions{0};
    buffer->encode([&] { firstRan = true; });
    // Added before the first part is started, so a buffer that reported each part on its own would
    // raise this to 2.
    buffer->addCompletedHandler([&](CommandBuffer&) { ++completions; });
    buffer->commitAndContinue();
    // The first part runs while the buffer is still open.
    while (!firstRan) std::this_thread::yield();
    EXPECT_NE(buffer->status(), CommandBufferStatus::completed);
    // A plain bool is enough: one command writes it, and the test reads it only after
    // waitUntilCompleted.
    bool secondSawFirst = false;
    buffer->encode([&] { secondSawFirst = firstRan; });
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_TRUE(secondSawFirst);
    while (completions == 0) std::this_thread::yield();
    EXPECT_EQ(completions, 1);
    // Only a buffer made by makeContinuableCommandBuffer is used with commitAndContinue; an
    // ordinary one must answer false here.
    EXPECT_FALSE(queue->makeCommandBuffer()->supportsCommitAndContinue());
}

// The middle command of the first lane blocks until the second lane's command arrives. Lanes run
// one after the other would leave it alone for the full 20 seconds, and met would be false. Both
// commands hold a thread while they wait, so the device needs at least two.
TEST(CommandQueues, LanesRunSideBySideAndInOrderWithin) {
    auto device = ComputeDevice::withThreadCount(4);
    Rendezvous meeting;
    std::atomic<bool> met{false};
    // Needs no lock: only commands of the first lane append to it, one after another, and the
    // plain command reads it once the lanes are done.
    std::vector<int> laneOne;
    std::atomic<int> afterwards{0};
    auto buffer = run(device, [&](CommandBuffer& cb) {
        {
            // The lane lasts as long as this object. Commands encoded inside the block belong to
            // it, and the closing brace ends it before the next lane begins.
            auto lane = cb.beginLane();
            cb.encode([&] { laneOne.push_back(1); });
            cb.encode([&] { met = meeting.arriveAndWait(); });
            cb.encode([&] { laneOne.push_back(2); });
        }
        {
            auto lane = cb.beginLane();
            cb.encode([&] { meeting.arriveAndWait(); });
        }
        // A plain command waits for every lane before it.
        cb.encode([&] { afterwards = int(laneOne.size()); });
    });
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
    EXPECT_TRUE(met);
    EXPECT_EQ(laneOne, (std::vector<int>{1, 2}));
    // The plain command stored the size it saw when it ran. A value of 0 or 1 would mean that it
    // overtook the first lane.
    EXPECT_EQ(afterwards, 2);
}

// Two commands fail and a third does not. The buffer must keep the first error rather than the
// latest, still run the third command, and call its handler with the error status.
TEST(CommandQueues, AFailureCompletesTheBufferWithAnErrorAndRunsTheRest) {
    auto device = ComputeDevice::systemDefault();
    bool laterRan = false;
    std::atomic<bool> handlerSawError{false};
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    buffer->encode(
        [&, b = buffer.get()] { b->fail(machineLearningError(MachineLearningErrorCode::shapeMismatch, "first")); });
    // Captures a raw pointer because a shared one, held by a command inside the buffer it points
    // to, would form an ownership cycle. The local variable keeps the buffer alive past the wait.
    buffer->encode([&, b = buffer.get()] {
        b->fail(machineLearningError(MachineLearningErrorCode::weightsUnavailable, "second"));
    });
    buffer->encode([&] { laterRan = true; });
    buffer->addCompletedHandler([&](CommandBuffer& b) { handlerSawError = b.status() == CommandBufferStatus::error; });
    buffer->commit();
    buffer->waitUntilCompleted();
    EXPECT_TRUE(laterRan);
    ASSERT_TRUE(buffer->error().has_value());
    EXPECT_EQ(buffer->error()->localizedDescription, "first");
    while (!handlerSawError) std::this_thread::yield();
}

// Loading fails, but neither building the kernel nor encoding it stops the program. The kernel
// reports the missing weights through weightsAvailable, and the error reaches the caller on the
// command buffer that ran it.
TEST(CommandQueues, ADataSourceThatFailsToLoadYieldsZerosAndAnError) {
    // The descriptor is still supplied, so the kernel knows its shape and can size an output
    // although load answers false and both pointers are null.
    struct Failing final : NNConvolutionDataSource {
        std::shared_ptr<NNConvolutionDescriptor> descriptor() const override {
            return NNConvolutionDescriptor::make(1, 1, 1, 2);
        }
        const float* weights() override { return nullptr; }
        const float* biasTerms() override { return nullptr; }
        bool load() override { return false; }
        void purge() override {}
        std::string label() const override { return "broken"; }
    };
    auto device = ComputeDevice::systemDefault();
    NNCNNConvolution kernel(device, std::make_shared<Failing>());
    EXPECT_FALSE(kernel.weightsAvailable());
    kernel.setDestinationImageAllocator(NNImage::defaultAllocator());
    auto input = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 2, 2, 1));
    std::shared_ptr<NNImage> output;
    auto buffer = run(device, [&](CommandBuffer& cb) { output = kernel.encode(cb, input); });
    EXPECT_EQ(buffer->status(), CommandBufferStatus::error);
    EXPECT_EQ(buffer->error()->code, std::int64_t(MachineLearningErrorCode::weightsUnavailable));
    // The output image exists in spite of the error and must be zeroed, so that later readers do
    // not meet leftover memory.
    for (float v : valuesOf(*output)) EXPECT_EQ(v, 0.0f);
}

// Follows the read count of one temporary image through two readers: 2 after the increment, 1
// after the first encode, 0 after the second. The count has already dropped when encode returns,
// as the checks inside the encoding function show.
TEST(TemporaryImages, KernelsConsumeReadsAndTheLastReaderReleasesTheStorage) {
    auto device = ComputeDevice::systemDefault();
    NNCNNNeuron relu(device, NNNeuronDescriptor::make(NeuronType::reLU));
    relu.setDestinationImageAllocator(NNImage::defaultAllocator());
    ImageBatch outputs;
    std::shared_ptr<NNImage> temporary;
    auto buffer = run(device, [&](CommandBuffer& cb) {
        temporary = NNImage::makeTemporary(cb, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 3, 1, 1));
        // The pixels are written by a command encoded ahead of the two readers, so they are in
        // place when those run. The capture shares ownership of the image with the command.
        cb.encode([t = temporary] {
            float* v = static_cast<float*>(t->storage());
            v[0] = -1.0f, v[1] = 2.0f, v[2] = -3.0f;
        });
        // A new temporary image starts with a count of 1, for a single reader. Without this extra
        // read the first encode would take it to 0, and the second would be refused.
        temporary->incrementReadCount(1);  // two readers
        outputs.push_back(relu.encode(cb, temporary));
        EXPECT_EQ(temporary->readCount(), 1);
        outputs.push_back(relu.encode(cb, temporary));
        EXPECT_EQ(temporary->readCount(), 0);
    });
    EXPECT_EQ(buffer->status(), CommandBufferStatus::completed);
    for (const auto& out : outputs) EXPECT_EQ(valuesOf(*out), (std::vector<float>{0.0f, 2.0f, 0.0f}));
    // Released after its last reader: using it again is a programming error.
    EXPECT_DEATH(temporary->storage(), "after its last reader");
    // Ordinary images ignore read counts.
    auto plain = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, 1));
    plain->incrementReadCount(5);
    // The increment by 5 leaves no trace, so code that handles both kinds of image may adjust
    // counts without asking which it has.
    EXPECT_EQ(plain->readCount(), 0);
}

// The count alone decides: nothing has read this image, yet encoding a reader must stop the
// program once the count is set to 0. The death check runs the call in a child process, so this
// process carries on, and its buffer is never committed.
TEST(TemporaryImages, ReadingOneWhoseCountIsZeroStops) {
    auto device = ComputeDevice::systemDefault();
    NNCNNSoftMax softMax(device);
    auto queue = device->makeCommandQueue();
    auto buffer = queue->makeCommandBuffer();
    auto temporary =
        NNImage::makeTemporary(*buffer, ImageDescriptor::make(ImageFeatureChannelFormat::float32, 1, 1, 4));
    temporary->setReadCount(0);
    EXPECT_DEATH(softMax.encode(*buffer, temporary), "read count is 0");
}

// Raw 16-bit patterns go in, are widened to float by toFloatArray and narrowed again by
// float32to16, and must come back bit for bit. That includes both zeros, the subnormals, the
// infinities and the NaNs with their payloads.
TEST(HalfFloats, EveryBitPatternSurvivesTheImageHelpers) {
    auto device = ComputeDevice::systemDefault();
    // 65,536 pixels of one half-float channel hold every pattern once.
    auto image = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::float16, 256, 256, 1));
    std::vector<std::uint16_t> patterns(65536);
    for (std::size_t i = 0; i < patterns.size(); ++i) patterns[i] = std::uint16_t(i);
    // The last argument is the length of a row in bytes, here 256 * 2 = 512, with no gap between
    // rows.
    image->replaceRegion({0, 0, 256, 256}, 0, patterns.data(), 256 * sizeof(std::uint16_t));
    const std::vector<float> floats = toFloatArray(*image);
    ASSERT_EQ(floats.size(), patterns.size());
    const std::vector<std::uint16_t> back = float32to16(floats.data(), floats.size());
    std::size_t mismatches = 0;
    // Mismatches are counted and checked once, so a broken conversion gives one failure instead of
    // up to 65,536.
    for (std::size_t i = 0; i < patterns.size(); ++i) mismatches += back[i] != patterns[i];
    EXPECT_EQ(mismatches, 0u);
    // Widening agrees with the compiler's own half type (NaNs aside).
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const _Float16 h = std::bit_cast<_Float16>(patterns[i]);
        const float reference = float(h);
        // Only a NaN differs from itself. For these patterns it is enough that the widened value
        // is a NaN too, since a conversion may change the bits inside one.
        if (reference != reference) {
            EXPECT_NE(floats[i], floats[i]) << i;
        } else {
            // Compares bits rather than values, because 0.0f == -0.0f would hide a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[i]), std::bit_cast<std::uint32_t>(reference)) << i;
        }
    }
}

// The listed values sit on the edges of the half format. 65504 is the largest finite half; 65520
// lies midway to 65536 and becomes infinity, while 65519.99 falls back to 65504. 2.98023224e-8 is
// 2^-25, half the smallest subnormal, and ties to zero; the next float above it rounds up. 1 +
// 2^-11 ties down to 1, but 1 + 2^-10 + 2^-11 ties up to 1 + 2^-9.
TEST(HalfFloats, NarrowingRoundsToNearestEvenLikeTheCompiler) {
    // A fixed seed, so a failing value turns up again on the next run.
    std::mt19937 rng(5);
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 65504.0f,
                                 65520.0f,
                                 65519.99f,
                                 1e-8f,
                                 2.98023224e-8f,
                                 2.98023259e-8f,
                                 5.96046448e-8f,
                                 6.10351562e-5f,
                                 6.10351525e-5f,
                                 1.0f + 0x1p-11f,
                                 1.0f + 0x1p-10f + 0x1p-11f,
                                 std::numeric_limits<float>::infinity(),
                                 -1e10f};
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 100000; ++i) {
        // Uses random bits rather than random numbers in a range, so every sign and exponent is
        // equally likely, including those far too large or too small for a half.
        const float f = std::bit_cast<float>(bits(rng));
        // NaNs are left out because the comparison below is on exact bits, which two correct
        // conversions of a NaN need not share.
        if (f == f) values.push_back(f);
    }
    for (float f : values) EXPECT_EQ(floatToHalf(f), std::bit_cast<std::uint16_t>(static_cast<_Float16>(f))) << f;
}

// toFloatArray answers image by image, then slice by slice, then pixel by pixel, with the channels
// of one slice side by side. Unused channels of a slice are kept as zeros and count towards the
// size.
TEST(ImageReads, SliceOrderAndPaddingFollowTheChannelGroups) {
    auto device = ComputeDevice::systemDefault();
    struct Case {
        ImageFeatureChannelFormat format;
        std::ptrdiff_t width, height, channels, images;
        // Pixels times stored channels times images. Three channels are stored as 4, so 2 pixels
        // give 8; two channels stay 2, so 6 pixels give 12; six channels take two slices of 4, so
        // 4 pixels give 32; five channels in two images give 8 * 2 = 16.
        std::size_t expectedCount;
    };
    for (const auto& c : {Case{ImageFeatureChannelFormat::float16, 2, 1, 3, 1, 8},
                          Case{ImageFeatureChannelFormat::float32, 3, 2, 2, 1, 12},
                          Case{ImageFeatureChannelFormat::float32, 2, 2, 6, 1, 32},
                          Case{ImageFeatureChannelFormat::float32, 1, 1, 5, 2, 16}}) {
        auto image = NNImage::make(device, ImageDescriptor::make(c.format, c.width, c.height, c.channels, c.images));
        // Value of (image n, channel k, pixel p) = 1000n + 100k + p, through the whole-image writes.
        for (std::ptrdiff_t n = 0; n < c.images; ++n) {
            // One image in the order the write expects: all channels of pixel 0, then all channels
            // of pixel 1, and so on. No padding is supplied here.
            std::vector<float> values;
            for (std::ptrdiff_t p = 0; p < c.width * c.height; ++p)
                for (std::ptrdiff_t k = 0; k < c.channels; ++k) values.push_back(float(1000 * n + 100 * k + p));
            writeImageFloats(*image, values.data(), DataLayout::heightWidthFeatureChannels, n);
        }
        const auto array = toFloatArray(*image);
        ASSERT_EQ(array.size(), c.expectedCount);
        // This is 2 in the two-channel case and 4 in the others.
        const std::ptrdiff_t perSlice = image->channelsPerSlice();
        std::size_t i = 0;
        for (std::ptrdiff_t n = 0; n < c.images; ++n)
            for (std::ptrdiff_t s = 0; s < image->slicesPerImage(); ++s)
                for (std::ptrdiff_t p = 0; p < c.width * c.height; ++p)
                    for (std::ptrdiff_t j = 0; j < perSlice; ++j, ++i) {
                        // A slice starts at a multiple of 4 whatever perSlice is; the case with 2
                        // per slice has just slice 0. With six channels, slice 1 and j = 1 give
                        // channel 5, so pixel 3 holds 503, while j = 2 gives channel 6, which is
                        // padding.
                        const std::ptrdiff_t k = s * 4 + j;
                        const float expected = k < c.channels ? float(1000 * n + 100 * k + p) : 0.0f;
                        EXPECT_EQ(array[i], expected) << "image " << n << " channel " << k << " pixel " << p;
                    }
    }
}

// Matrix elements hold their own row-major index, so any transposition shows. Columns become the
// width of the picture and rows its height.
TEST(ImageReads, HelpersMakeAndReadImagesOfMatricesAndVectors) {
    auto device = ComputeDevice::systemDefault();
    Matrix<float> m(2, 3, 0.0f);
    m.withUnsafeMutableBufferPointer([](std::span<float> v) {
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i);
    });
    auto picture = image(m, device);
    EXPECT_EQ(picture->width(), 3);
    EXPECT_EQ(picture->height(), 2);
    EXPECT_EQ(toFloatArray(*picture), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    Matrix<float> back(2, 3, 0.0f);
    read(*picture, back, DataLayout::featureChannelsHeightWidth);
    EXPECT_EQ(back(1, 2), 5.0f);
    // One image per row; a largest value met twice answers its first index.
    auto batch = imageBatch(m, device);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(toFloatArray(*batch[1]), (std::vector<float>{3, 4, 5}));
    auto vectorImage = image(Vector<float>{1, 7, 3, 7}, device);
    // The 7 stands at indices 1 and 3, and the answer must be 1.
    EXPECT_EQ(oneHotIndex(*vectorImage), 1);
    EXPECT_EQ(scalarValue(*vectorImage), 1.0f);
    Matrix<float> rows(2, 4, 0.0f);
    // The second argument picks the destination row, so the four values land in row 1 and its last
    // column gets the final 7.
    copy(*vectorImage, 1, rows);
    EXPECT_EQ(rows(1, 3), 7.0f);
}

// Both read helpers stop the program on an 8-bit image, each with its own message. The matrix has
// 16 elements, as many as the 2 by 2 image with 4 channels, so the size gives no reason to refuse.
TEST(ImageReads, OtherFormatsAreRefused) {
    auto device = ComputeDevice::systemDefault();
    auto bytes = NNImage::make(device, ImageDescriptor::make(ImageFeatureChannelFormat::unorm8, 2, 2, 4));
    // The expected text is a regular expression, so the parentheses around 70 need escaping.
    EXPECT_DEATH(toFloatArray(*bytes), "Pixel format rgba8Unorm \\(70\\) not supported");
    Matrix<float> m(4, 4, 0.0f);
    EXPECT_DEATH(read(*bytes, m, DataLayout::heightWidthFeatureChannels), "Unsupported feature channel format");
}

// The offset is where the centre element of the first window, at index kernel / 2, falls in the
// source. A valid-only window starts at 0, so a kernel of 4 gives offset 2 and size 9 - 4 + 1 = 6.
// A full one of 3 starts at -2, which gives offset -1 and size 5 + 3 - 1 = 7. Same padding keeps
// offset 0 and divides the size by the stride, rounding up: 7 / 2 becomes 4.
TEST(Padding, DestinationSizesAndOffsetsCentreTheWindow) {
    struct Case {
        unsigned method;
        std::ptrdiff_t size, kernel, stride, expectedSize, expectedOffset;
    };
    // A valid-only kernel of 5 over 3 elements has no room at all: 3 - 5 + 1 is negative, and the
    // size must come out as 0.
    for (const auto& c :
         {Case{paddingMethodSizeSame, 7, 3, 1, 7, 0}, Case{paddingMethodSizeSame, 6, 4, 1, 6, 0},
          Case{paddingMethodSizeSame, 7, 3, 2, 4, 0}, Case{paddingMethodSizeValidOnly, 9, 4, 1, 6, 2},
          Case{paddingMethodSizeValidOnly, 216, 216, 1, 1, 108}, Case{paddingMethodSizeValidOnly, 3, 5, 1, 0, 2},
          Case{paddingMethodSizeFull, 5, 3, 1, 7, -1}}) {
        const PaddedAxis axis = padAxis(c.method, c.size, c.kernel, c.stride);
        EXPECT_EQ(axis.size, c.expectedSize) << c.method << " " << c.size << " " << c.kernel << " " << c.stride;
        EXPECT_EQ(axis.offset, c.expectedOffset) << c.method << " " << c.size << " " << c.kernel << " " << c.stride;
    }
}

// B sequences of T steps with O values are held either as 2 rows of 12 or as 6 rows of 4.
// Splitting goes from the first shape to the second and joining goes back, so the restored matrix
// must match the source byte for byte.
TEST(MatrixKernels, SplitThenJoinRestoresTheMatrixAndStepViewsHaveTheirOffsets) {
    auto device = ComputeDevice::systemDefault();
    const std::ptrdiff_t B = 2, T = 3, O = 4;
    auto buffer = [&] { return device->makeBuffer(std::size_t(B * T * O) * 4, ResourceOptions::storageModeShared); };
    auto rowsOfSequences = std::make_shared<NNMatrix>(buffer(), MatrixDescriptor::dense(B, T * O));
    auto rowsOfSteps = std::make_shared<NNMatrix>(buffer(), MatrixDescriptor::dense(B * T, O));
    auto restored = std::make_shared<NNMatrix>(buffer(), MatrixDescriptor::dense(B, T * O));
    for (std::ptrdiff_t i = 0; i < B * T * O; ++i) rowsOfSequences->data()->floats()[i] = float(i);
    // Sized for one row of O values, which is one step of one sequence, and shared by the split
    // and the join.
    NNMatrixCopy copy(device, 1, O, false, false);
    // Both steps go into one command buffer. The join reads what the split writes, so it has to be
    // encoded second.
    run(device, [&](CommandBuffer& cb) {
        splitSequenceRows(cb, B, T, O, rowsOfSequences, rowsOfSteps, copy);
        joinSequenceRows(cb, B, T, O, rowsOfSteps, restored, copy);
    });
    // Row b·T + t of the split holds step t of sequence b.
    EXPECT_EQ(*rowsOfSteps->element(1 * T + 2, 0), float(1 * T * O + 2 * O));
    EXPECT_EQ(std::memcmp(restored->element(0, 0), rowsOfSequences->element(0, 0), std::size_t(B * T * O) * 4), 0);

    auto x = device->makeBuffer(10 * 3 * 4, ResourceOptions::storageModeShared);
    // Offsets are in bytes: a step of 3 floats takes 12, so step 2 starts at 24.
    EXPECT_EQ(perStepViews(x, 1, 10, 3, 3).offsets[2], 24u);
    auto y = device->makeBuffer(10 * 8 * 4, ResourceOptions::storageModeShared);
    // Each row of y has 8 floats, and each view covers 4 of them. The optional last argument skips
    // that many floats within the row: both sets advance by 32 bytes per step, but the backward
    // one starts 16 bytes in.
    const auto forward = perStepViews(y, 1, 10, 8, 4), backward = perStepViews(y, 1, 10, 8, 4, 4);
    EXPECT_EQ(std::vector<std::size_t>(forward.offsets.begin(), forward.offsets.begin() + 3),
              (std::vector<std::size_t>{0, 32, 64}));
    EXPECT_EQ(std::vector<std::size_t>(backward.offsets.begin(), backward.offsets.begin() + 3),
              (std::vector<std::size_t>{16, 48, 80}));
    // Zero steps give an empty list of views rather than an error.
    EXPECT_TRUE(perStepViews(x, 1, 0, 3, 3).matrices.empty());
}

// The sum starts reading scales at index 1, so the 9 must go unused and a, b and c are weighted 2,
// 1 and 0.5. The first element is 2 * 1 + 10 + 50 + 0.5 = 62.5. The destination is also the first
// source, so a must be read before it is overwritten.
TEST(MatrixKernels, SumsScaleAddBiasAndMayWriteIntoASource) {
    auto device = ComputeDevice::systemDefault();
    auto make = [&](std::initializer_list<float> values) {
        auto m = std::make_shared<NNMatrix>(device->makeBuffer(values.size() * 4, ResourceOptions::storageModeShared),
                                            MatrixDescriptor::dense(1, std::ptrdiff_t(values.size())));
        std::copy(values.begin(), values.end(), m->element(0, 0));
        return m;
    };
    auto a = make({1, 2, 3}), b = make({10, 20, 30}), c = make({100, 200, 300});
    auto scale = std::make_shared<NNVector>(device->makeBuffer(16, ResourceOptions::storageModeShared),
                                            VectorDescriptor::make(4));
    std::copy_n(std::begin({9.0f, 2.0f, 1.0f, 0.5f}), 4, scale->elements());
    auto bias = std::make_shared<NNVector>(device->makeBuffer(12, ResourceOptions::storageModeShared),
                                           VectorDescriptor::make(3));
    std::copy_n(std::begin({0.5f, 0.25f, 0.0f}), 3, bias->elements());
    NNMatrixSum sum(device, 3, 1, 3, false);
    run(device, [&](CommandBuffer& cb) { sum.encode(cb, {a, b, c}, a, scale, nullptr, bias, 1); });
    // These results have exact binary forms, so plain equality is enough.
    EXPECT_EQ(std::vector<float>(a->element(0, 0), a->element(0, 0) + 3), (std::vector<float>{62.5f, 124.25f, 186.0f}));
}

TEST(DevicePredicates, CombineAndFilter) {
    using P = Predicate<DeviceHandle>;
    auto device = ComputeDevice::systemDefault();
    const std::vector<DeviceHandle> devices = ComputeDevice::allDevices();
    // Never reset: it runs on through the checks below, which therefore depend on their order.
    int evaluated = 0;
    auto counting = [&](bool value) {
        return P{[&evaluated, value](const DeviceHandle&) {
            ++evaluated;
            return value;
        }};
    };
    // With no predicates at all, allOf holds and anyOf does not, which are the neutral answers for
    // "and" and "or".
    EXPECT_TRUE(P::allOf({})(device));
    EXPECT_FALSE(P::anyOf({})(device));
    // Every predicate is evaluated, even after the answer is known.
    EXPECT_FALSE(P::allOf({counting(false), counting(true), counting(true)})(device));
    EXPECT_EQ(evaluated, 3);
    EXPECT_TRUE((counting(true) || counting(false))(device));
    // The overloaded || does not stop early as the built-in one does. Both operands ran although
    // the first was true, so the count goes from 3 to 5.
    EXPECT_EQ(evaluated, 5);
    EXPECT_TRUE(P::preferredForTraining()(device));
    EXPECT_TRUE(P::matchingName(device->name())(device));
    std::string upper = device->name();
    for (char& ch : upper) ch = char(std::toupper(ch));
    // Name matching respects case. The check relies on the device name having at least one
    // lower-case letter; otherwise upper would equal it.
    EXPECT_FALSE(P::matchingName(upper)(device));
    EXPECT_TRUE(filtered(std::vector<DeviceHandle>{}, P::supportsMPS()).empty());
    // Comparing whole vectors also checks that filtering keeps the order of the devices.
    EXPECT_EQ(filtered(devices, P::supportsMPS()), devices);
    EXPECT_TRUE(filtered(devices, P::removable()).empty());
}

TEST(FloatBuffers, FillEveryElementAndAnnounceTheRange) {
    auto device = ComputeDevice::systemDefault();
    auto filled = makeFilledBuffer(*device, 5, platformManagedStorageMode, 1.0f);
    EXPECT_EQ(std::vector<float>(filled->floats(), filled->floats() + 5), std::vector<float>(5, 1.0f));
    // The range is in bytes: 5 floats of 4 bytes make 20.
    EXPECT_EQ(filled->modifiedRange(), (std::pair<std::size_t, std::size_t>{0, 20}));
    std::vector<std::ptrdiff_t> calls;
    auto initialized = makeInitializedBuffer(*device, 3, platformManagedStorageMode, [&](std::ptrdiff_t i) {
        calls.push_back(i);
        return float(i * i);
    });
    // The function is called once per element in rising order, so a caller may draw its values
    // from a sequence.
    EXPECT_EQ(calls, (std::vector<std::ptrdiff_t>{0, 1, 2}));
    EXPECT_EQ(initialized->floats()[2], 4.0f);
    calls.clear();
    auto empty = makeInitializedBuffer(*device, 0, platformManagedStorageMode, [&](std::ptrdiff_t i) {
        calls.push_back(i);
        return 0.0f;
    });
    // A count of 0 still yields a buffer object, of length 0, and the function is never called.
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_TRUE(calls.empty());
}

// The factory numbers its items, so the values show which call made each one. Two items may be out
// at once; the third request blocks until signalNextItem reports one finished.
TEST(DoubleBuffers, AThirdItemWaitsForACompletion) {
    int made = 0;
    DoubleBuffer<int> buffer([&] { return ++made; });
    EXPECT_EQ(buffer.getNextItem(), 1);
    EXPECT_EQ(buffer.getNextItem(), 2);
    std::atomic<int> third{0};
    std::thread waiter([&] { third = buffer.getNextItem(); });
    // Gives the other thread time to reach its wait before the check that nothing has been handed
    // out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(third, 0);  // still waiting
    // Must come before the join, because the waiting thread cannot end without it.
    buffer.signalNextItem();
    waiter.join();
    EXPECT_EQ(third, 3);
}
