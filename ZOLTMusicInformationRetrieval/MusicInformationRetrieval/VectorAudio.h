#pragma once

// Small vector operations of the analysis: the index of the maximum, rectification,
// and moving samples between PCM buffers and vectors or matrices. (The channel
// vectors and the summed mono vector of a buffer are in AudioFileBlockReader.h.)

#include <cstdint>

#include <optional>

#include "Platform/Assert.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// The index of the largest element, the first on ties; the vector is not empty.
template <VectorProtocol V>
std::ptrdiff_t argmax(const V& v) {
    PLATFORM_ASSERT(v.count() > 0);
    typename V::Element value{};
    std::ptrdiff_t index = 0;
    v.getMaximumValue(value, index);
    return index;
}

// Every value clipped to 0 ... the largest float (a copy, or in place).
Vector<float> halfWaveRectified(const Vector<float>& v);
void halfWaveRectify(Vector<float>& v);
// Every value replaced by its magnitude, in place.
void fullWaveRectify(Vector<float>& v);

// Copies the buffer's frame-length samples of `channel` into `v` from element 0; with
// zeroFill the elements after them become 0. `v` holds at least frameLength elements.
void fill(Vector<float>& v, std::uint32_t fromChannel, const ZOLTAudio::AudioPCMBuffer& of, bool zeroFill);

// For every row r: the buffer's frame-length samples of channel r into row r from
// columnOffset; with zeroFill the rest of the row after them becomes 0. The matrix has
// no more rows than the buffer has channels.
void fill(Matrix<float>& m, const ZOLTAudio::AudioPCMBuffer& fromChannelsOf, std::int64_t columnOffset,
          bool zeroFill);

// Element 0 ..< count of a periodic Hann window of length n, w[i] = 0.5 (1 - cos(2 pi i / n)),
// and zeros after; no length means the whole vector.
template <class T>
void fillWithHannWindow(Vector<T>& v, std::optional<std::ptrdiff_t> ofLength = std::nullopt) {
    const std::ptrdiff_t n = ofLength.value_or(v.count());
    PLATFORM_ASSERT(n >= 0 && n <= v.count());
    v.withUnsafeMutableBufferPointer([&](std::span<T> values) {
        VectorElement<T>::hann_window(values.data(), static_cast<vDSP_Length>(n), 0);
        for (std::size_t i = static_cast<std::size_t>(n); i < values.size(); ++i) values[i] = T(0);
    });
}

}  // namespace ZOLTMIR
