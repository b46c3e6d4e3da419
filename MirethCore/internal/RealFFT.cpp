#include "MirethCore/internal/RealFFT.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

#include "Platform/Assert.h"
#include "Platform/FFTPlanner.h"

namespace Mireth::internal {

namespace {

// Other libraries of the process plan single-precision transforms on their own
// threads; FFTW's own planner lock covers all of them at once. Installed when the
// library loads, before any thread of ours plans, and again (harmlessly) on first use.
void makePlannerThreadSafe() {
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

[[maybe_unused]] const bool plannerMadeSafeAtLoad = (makePlannerThreadSafe(), true);

}  // namespace

template <typename T>
AlignedArray<T>::AlignedArray(std::size_t count) : count_(count) {
    if (count == 0) return;
    data_ = static_cast<T*>(fftwf_malloc(count * sizeof(T)));
    PLATFORM_ASSERT(data_ != nullptr);
    clear();
}

template <typename T>
AlignedArray<T>::~AlignedArray() {
    fftwf_free(data_);
}

template <typename T>
AlignedArray<T>& AlignedArray<T>::operator=(AlignedArray&& other) noexcept {
    if (this != &other) {
        fftwf_free(data_);
        data_ = other.data_;
        count_ = other.count_;
        other.data_ = nullptr;
        other.count_ = 0;
    }
    return *this;
}

template <typename T>
void AlignedArray<T>::clear() {
    if (data_ != nullptr) std::memset(static_cast<void*>(data_), 0, count_ * sizeof(T));
}

template class AlignedArray<float>;
template class AlignedArray<std::complex<float>>;

RealFFT::RealFFT(int size) : size_(size) {
    PLATFORM_ASSERT(size >= 16 && (size & (size - 1)) == 0);
    makePlannerThreadSafe();
    // The analysis plans on its workers meanwhile, and changes the wisdom.
    std::lock_guard lock(Platform::fftPlannerMutex());
    AlignedArray<float> time(static_cast<std::size_t>(size));
    AlignedArray<std::complex<float>> spectrum(static_cast<std::size_t>(bins()));
    auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.data());
    // FFTW_ESTIMATE: planning is cheap, deterministic and leaves the arrays alone.
    forwardPlan_ = fftwf_plan_dft_r2c_1d(size, time.data(), complex, FFTW_ESTIMATE);
    inversePlan_ = fftwf_plan_dft_c2r_1d(size, complex, time.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    PLATFORM_ASSERT(forwardPlan_ != nullptr && inversePlan_ != nullptr);
}

RealFFT::~RealFFT() {
    std::lock_guard lock(Platform::fftPlannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan_));
}

void RealFFT::forward(const float* time, std::complex<float>* spectrum) const {
    // An out-of-place real forward transform leaves its input alone.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), const_cast<float*>(time),
                          reinterpret_cast<fftwf_complex*>(spectrum));
}

void RealFFT::inverse(std::complex<float>* spectrum, float* time) const {
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), reinterpret_cast<fftwf_complex*>(spectrum), time);
}

}  // namespace Mireth::internal
