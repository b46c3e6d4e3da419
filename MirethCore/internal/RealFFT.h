#pragma once

// Real FFTs of one size on FFTW (single precision), planned once and then run on
// the caller's own arrays: running a transform neither allocates nor locks, so it
// may happen in the device callback.

#include <complex>
#include <cstddef>

namespace Mireth::internal {

// SIMD-aligned storage of `count` elements, zero-filled. Every array handed to a
// RealFFT comes from here, so that it matches the alignment the plans were made for.
template <typename T>
class AlignedArray {
public:
    AlignedArray() = default;
    explicit AlignedArray(std::size_t count);
    ~AlignedArray();
    AlignedArray(AlignedArray&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    AlignedArray& operator=(AlignedArray&& other) noexcept;
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    void clear();

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

class RealFFT {
public:
    // `size` is a power of two from 16 on. Planning goes through FFTW's planner,
    // which is made thread-safe for the whole process when this library loads.
    explicit RealFFT(int size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int size() const { return size_; }
    // size / 2 + 1 complex values, DC to Nyquist.
    int bins() const { return size_ / 2 + 1; }

    // time: size() samples, left unchanged; spectrum: bins() values, unscaled.
    void forward(const float* time, std::complex<float>* spectrum) const;
    // spectrum: bins() values, overwritten; time: size() samples, unscaled
    // (forward then inverse gives size() times the input).
    void inverse(std::complex<float>* spectrum, float* time) const;

private:
    int size_;
    void* forwardPlan_;
    void* inversePlan_;
};

}  // namespace Mireth::internal
