#pragma once

// Lazily composed frame sources: a DataSource is a plain value of four callables
// (context, frame count, frame allocation, frame reading) and reads nothing when it is
// built. Combinators take a source and return a new one whose callables call the old
// one's, so a pipeline such as file -> resampled blocks -> silence -> windows ->
// vectors -> Hann window -> STFT -> magnitudes -> mel bands is a chain of values, and
// audio is read only when the last source's readFrame is called.
//
// Frames are reusable buffers: a consumer allocates one with allocateFrame() and passes
// it to every read. A combinator that must read a frame of its source first keeps one
// scratch frame of that source, allocated when the combinator is applied.
//
// Copies share state. Copying a source copies the callables, and with them every
// scratch frame, converter, cache and position marker the chain keeps. A source, its
// copies and every source built on it are one reader.
//
// Threads: none. A chain is read by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Assert.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorAudio.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

template <class Context, class Position, class Count, class Frame>
struct DataSource {
    using ContextType = Context;
    using PositionType = Position;
    using CountType = Count;
    using FrameType = Frame;

    // What a consumer needs to know of the frames; computed at each call.
    std::function<Context()> context;
    std::function<Count()> frameCount;
    // A new frame of the size and kind readFrame fills.
    std::function<Frame()> allocateFrame;
    // Fills the caller's frame with the frame at the position, or answers an error.
    std::function<Platform::Status(Position, Frame&)> readFrame;

    // A source whose context is transform(the old context), computed at each call.
    template <class Transform>
    auto mapContext(Transform transform) const {
        using NewContext = std::invoke_result_t<Transform, Context>;
        return DataSource<NewContext, Position, Count, Frame>{
            [old = context, transform] { return transform(old()); }, frameCount, allocateFrame, readFrame};
    }

    // A source of new frames: each read reads the old frame into a scratch frame and
    // then calls transform(scratch, new frame). An error of the old read is passed on
    // and transform is not called. New frames are allocate(getSize(scratch)).
    template <class GetSize, class Allocate, class Transform>
    auto mapFrame(GetSize getSize, Allocate allocate, Transform transform) const {
        using NewFrame = std::invoke_result_t<Allocate, std::invoke_result_t<GetSize, const Frame&>>;
        auto scratch = std::make_shared<Frame>(allocateFrame());
        return DataSource<Context, Position, Count, NewFrame>{
            context, frameCount,
            [scratch, getSize, allocate] { return allocate(getSize(*scratch)); },
            [scratch, read = readFrame, transform](Position position, NewFrame& frame) -> Platform::Status {
                if (auto status = read(position, *scratch); !status) return status;
                transform(*scratch, frame);
                return {};
            }};
    }

    // A source whose count is transform(the old count), computed at each call.
    template <class Transform>
    auto mapCount(Transform transform) const {
        using NewCount = std::invoke_result_t<Transform, Count>;
        return DataSource<Context, Position, NewCount, Frame>{
            context, [old = frameCount, transform] { return transform(old()); }, allocateFrame, readFrame};
    }

    // A source read at new positions: reading q reads the old position transform(q).
    template <class NewPosition, class Transform>
    DataSource<Context, NewPosition, Count, Frame> pullbackPosition(Transform transform) const {
        return DataSource<Context, NewPosition, Count, Frame>{
            context, frameCount, allocateFrame,
            [read = readFrame, transform](NewPosition position, Frame& frame) {
                return read(transform(position), frame);
            }};
    }
};

// Sources whose frames are vectors, at whole-number positions.
template <class Context>
using VectorSource = DataSource<Context, std::int64_t, std::int64_t, Vector<float>>;
// Sources whose frames are matrices.
template <class Context>
using MatrixSource = DataSource<Context, std::int64_t, std::int64_t, Matrix<float>>;

namespace datasourcedetail {

template <class Context>
VectorSource<Context> windowed(const VectorSource<Context>& source, const Vector<float>& window) {
    VectorSource<Context> result = source;
    result.readFrame = [read = source.readFrame, window](std::int64_t position, Vector<float>& frame) {
        if (auto status = read(position, frame); !status) return status;
        PLATFORM_ASSERT(window.count() >= frame.count());
        frame.multiply(window);
        return Platform::Status{};
    };
    return result;
}

}  // namespace datasourcedetail

// Every frame multiplied by a periodic Hann window as long as the frame
// (w[n] = 0.5 (1 - cos(2 pi n / N)): 0, 0.5, 1, 0.5 for four elements).
template <class Context>
VectorSource<Context> hannWindowed(const VectorSource<Context>& source) {
    Vector<float> window = source.allocateFrame();
    fillWithHannWindow(window);
    return datasourcedetail::windowed(source, window);
}

// Every frame multiplied by a Hamming window as long as the frame.
template <class Context>
VectorSource<Context> hammingWindowed(const VectorSource<Context>& source) {
    Vector<float> window = source.allocateFrame();
    window.fillWithHammingWindow(window.count());
    return datasourcedetail::windowed(source, window);
}

// Frames of `count` elements: the old frame followed by zeros. count is not below the
// old frame's length.
template <class Context>
VectorSource<Context> zeroPadded(const VectorSource<Context>& source, std::int64_t count) {
    auto scratch = std::make_shared<Vector<float>>(source.allocateFrame());
    PLATFORM_ASSERT(count >= scratch->count());
    VectorSource<Context> result = source;
    result.allocateFrame = [allocate = source.allocateFrame, count] { return allocate().zeroPadded(count); };
    result.readFrame = [read = source.readFrame, scratch](std::int64_t position, Vector<float>& frame) {
        if (auto status = read(position, *scratch); !status) return status;
        frame.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            std::fill(values.begin(), values.end(), 0.0f);
            std::copy(scratch->begin(), scratch->end(), values.begin());
        });
        return Platform::Status{};
    };
    return result;
}

// Reads positions lower ..< upper in order through `scratch`; row k of `into` receives
// the first `into.columns()` elements of frame lower + k. A failing read ends the loop
// and is answered; the rows already written stay written.
template <class Context>
Platform::Status read(const VectorSource<Context>& source, FrameRange range, Matrix<float>& into,
                      Vector<float>& scratch) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    PLATFORM_ASSERT(into.rows() >= range.count() && scratch.count() >= into.columns());
    for (std::int64_t k = 0; k < range.count(); ++k) {
        if (auto status = source.readFrame(range.lower + k, scratch); !status) return status;
        into.replaceRow(k, scratch);
    }
    return {};
}

// Every frame, in order, as the rows of one matrix; the first failing read is answered
// and no matrix. A matrix above maximumFrameMatrixElementCount values is an error.
template <class Context>
Platform::Result<Matrix<float>> flatten(const VectorSource<Context>& source) {
    Vector<float> scratch = source.allocateFrame();
    const std::int64_t n = source.frameCount();
    PLATFORM_ASSERT(n >= 0);
    auto matrix = makeFrameMatrix(n, scratch.count());
    if (!matrix) return matrix.error();
    if (auto status = read(source, FrameRange{0, n}, *matrix, scratch); !status) return status.error();
    return matrix;
}

// Every frame (R x C values), read in order and stacked: frame i in rows i R ..< i R + R.
// Only rows can be stacked ("Column flattening unsupported" stops the process). A
// failing read is answered as the error and no matrix.
template <class Context>
Platform::Result<Matrix<float>> flattened(const MatrixSource<Context>& source, MatrixDimension along) {
    if (along == MatrixDimension::columns) PLATFORM_FATAL("Column flattening unsupported");
    Matrix<float> frame = source.allocateFrame();
    const std::int64_t n = source.frameCount();
    PLATFORM_ASSERT(n >= 0);
    std::int64_t rows = 0;
    if (__builtin_mul_overflow(n, frame.rows(), &rows)) rows = INT64_MAX;
    auto result = makeFrameMatrix(rows, frame.columns());
    if (!result) return result.error();
    const std::int64_t values = frame.rows() * frame.columns();
    for (std::int64_t i = 0; i < n; ++i) {
        if (auto status = source.readFrame(i, frame); !status) return status.error();
        result->withUnsafeMutableBufferPointer([&](std::span<float> out) {
            frame.withUnsafeBufferPointer(
                [&](std::span<const float> in) { std::copy_n(in.begin(), values, out.begin() + i * values); });
        });
    }
    return result;
}

}  // namespace ZOLTMIR
