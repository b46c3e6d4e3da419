/*
 * Shifts frequencies on the equal-tempered scale, rectifies vectors element by element, and copies
 * PCM channel samples into vectors and matrix rows. The functions share no state.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorAudio.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"

namespace ZOLTMIR {

// Twelve semitones double the value: 440 offset by 12 gives 880, and by -12 gives 220.
Frequency Frequency::offsetBy(double semitones) const { return Frequency(value * std::exp2(semitones / 12.0)); }

Frequency Frequency::offsetByCents(double cents) const { return Frequency(value * std::exp2(cents / 1200.0)); }

Vector<float> halfWaveRectified(const Vector<float>& v) {
    Vector<float> copy(v);
    halfWaveRectify(copy);
    return copy;
}

void halfWaveRectify(Vector<float>& v) {
    v.withUnsafeMutableBufferPointer([](std::span<float> values) {
        // The upper bound brings positive infinity down to the largest finite float.
        for (float& x : values) x = clamp(x, 0.0f, std::numeric_limits<float>::max());
    });
}

void fullWaveRectify(Vector<float>& v) {
    v.withUnsafeMutableBufferPointer([](std::span<float> values) {
        for (float& x : values) x = std::fabs(x);
    });
}

void fill(Vector<float>& v, std::uint32_t fromChannel, const ZOLTAudio::AudioPCMBuffer& of, bool zeroFill) {
    const std::ptrdiff_t n = of.frameLength();
    PLATFORM_ASSERT(v.count() >= n);
    const float* samples = of.channelData(fromChannel);
    v.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        // An empty buffer skips the copy, because memcpy needs valid pointers even for a length of
        // 0.
        if (n > 0) std::memcpy(values.data(), samples, std::size_t(n) * sizeof(float));
        if (zeroFill) std::fill(values.begin() + n, values.end(), 0.0f);
    });
}

void fill(Matrix<float>& m, const ZOLTAudio::AudioPCMBuffer& fromChannelsOf, std::int64_t columnOffset,
          bool zeroFill) {
    const std::int64_t n = fromChannelsOf.frameLength();
    const std::int64_t columns = m.columns();
    PLATFORM_ASSERT(m.rows() <= std::int64_t(fromChannelsOf.format().channelCount()));
    // Rows lie one after another in memory, so a copy running past the last column would overwrite
    // the start of the next row.
    PLATFORM_ASSERT(columnOffset >= 0 && columnOffset + n <= columns);
    m.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        for (std::int64_t r = 0; r < m.rows(); ++r) {
            float* row = values.data() + r * columns;
            if (n > 0) {
                std::memcpy(row + columnOffset, fromChannelsOf.channelData(static_cast<std::uint32_t>(r)),
                            std::size_t(n) * sizeof(float));
            }
            // Columns before columnOffset keep their values. With 8 columns, offset 2 and 4
            // frames, columns 2 to 5 take samples, 6 and 7 become 0, and 0 and 1 stay.
            if (zeroFill) std::fill(row + columnOffset + n, row + columns, 0.0f);
        }
    });
}

}  // namespace ZOLTMIR
