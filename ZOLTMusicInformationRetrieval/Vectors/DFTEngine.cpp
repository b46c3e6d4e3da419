#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// The FFTW planner (creation and destruction of plans) is not thread-safe;
// execution of a finished plan on new arrays is.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

template <typename T>
struct FFTW;

template <>
struct FFTW<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void* malloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void free(void* p) { fftwf_free(p); }
    static int alignmentOf(const float* p) { return fftwf_alignment_of(const_cast<float*>(p)); }
    static Plan r2c(int n, float* in, Complex* out, unsigned flags) { return fftwf_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex* in, float* out, unsigned flags) { return fftwf_plan_dft_c2r_1d(n, in, out, flags); }
    static Plan split(int n, float* ri, float* ii, float* ro, float* io, unsigned flags) {
        fftwf_iodim dim{n, 1, 1};
        return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, flags);
    }
    static void executeR2C(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void executeC2R(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static void executeSplit(Plan p, float* ri, float* ii, float* ro, float* io) { fftwf_execute_split_dft(p, ri, ii, ro, io); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct FFTW<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void* malloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void free(void* p) { fftw_free(p); }
    static int alignmentOf(const double* p) { return fftw_alignment_of(const_cast<double*>(p)); }
    static Plan r2c(int n, double* in, Complex* out, unsigned flags) { return fftw_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex* in, double* out, unsigned flags) { return fftw_plan_dft_c2r_1d(n, in, out, flags); }
    static Plan split(int n, double* ri, double* ii, double* ro, double* io, unsigned flags) {
        fftw_iodim dim{n, 1, 1};
        return fftw_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, flags);
    }
    static void executeR2C(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void executeC2R(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static void executeSplit(Plan p, double* ri, double* ii, double* ro, double* io) { fftw_execute_split_dft(p, ri, ii, ro, io); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

// Plans are made with FFTW_ESTIMATE: creation stays cheap and deterministic, and
// never writes into the caller's arrays.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

// Per-thread working memory for the repacking around FFTW, grown on demand and
// kept, so that a transform allocates nothing once a thread has run its size.
template <typename T>
class Scratch {
public:
    ~Scratch() { FFTW<T>::free(memory_); }

    // `runs` SIMD-aligned runs of `count` elements each; run i is at(i).
    void reserve(std::size_t count, std::size_t runs) {
        stride_ = (count + 15) & ~std::size_t(15);
        const std::size_t needed = stride_ * runs;
        if (needed > capacity_) {
            FFTW<T>::free(memory_);
            memory_ = static_cast<T*>(FFTW<T>::malloc(needed * sizeof(T)));
            PLATFORM_ASSERT(memory_ != nullptr);
            capacity_ = needed;
        }
    }
    T* at(std::size_t run) const { return memory_ + run * stride_; }

    static Scratch& forThread() {
        thread_local Scratch scratch;
        return scratch;
    }

private:
    T* memory_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t stride_ = 0;
};

bool overlaps(const void* a, const void* b, std::size_t bytes) {
    auto x = reinterpret_cast<std::uintptr_t>(a);
    auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

}  // namespace

template <typename T>
struct DFTEngineSetup {
    typename FFTW<T>::Plan plan = nullptr;
    std::size_t length = 0;
    DFTDirection direction = DFTDirection::forward;
    bool real = false;
};

namespace {

template <typename T>
DFTSetupHandle<T> createSetup(bool real, std::size_t length, DFTDirection direction) {
    if (length == 0 || length > std::size_t(INT32_MAX) || (real && length % 2 != 0)) return nullptr;
    const int n = static_cast<int>(length);
    auto* setup = new DFTEngineSetup<T>{nullptr, length, direction, real};
    if (length == 1) return setup;  // the identity: no plan (see executeComplex)

    // Planning arrays from fftw_malloc: their alignment is the one every later
    // execution has to match.
    const std::size_t elements = real ? length + 2 : length;
    T* a = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* b = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* c = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* d = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    PLATFORM_ASSERT(a && b && c && d);
    {
        std::lock_guard guard(plannerLock());
        if (!real) {
            setup->plan = FFTW<T>::split(n, a, b, c, d, kPlanFlags);
        } else if (direction == DFTDirection::forward) {
            setup->plan = FFTW<T>::r2c(n, a, reinterpret_cast<typename FFTW<T>::Complex*>(b), kPlanFlags);
        } else {
            setup->plan = FFTW<T>::c2r(n, reinterpret_cast<typename FFTW<T>::Complex*>(b), a, kPlanFlags);
        }
    }
    FFTW<T>::free(a);
    FFTW<T>::free(b);
    FFTW<T>::free(c);
    FFTW<T>::free(d);
    if (setup->plan == nullptr) {
        delete setup;
        return nullptr;
    }
    return setup;
}

template <typename T>
void executeReal(const DFTEngineSetup<T>& setup, const T* ir, const T* ii, T* outR, T* outI) {
    const std::size_t half = setup.length / 2;
    Scratch<T>& scratch = Scratch<T>::forThread();
    scratch.reserve(setup.length + 2, 2);
    T* samples = scratch.at(0);
    auto* spectrum = reinterpret_cast<typename FFTW<T>::Complex*>(scratch.at(1));

    if (setup.direction == DFTDirection::forward) {
        for (std::size_t k = 0; k < half; ++k) {
            samples[2 * k] = ir[k];
            samples[2 * k + 1] = ii[k];
        }
        FFTW<T>::executeR2C(setup.plan, samples, spectrum);
        const T nyquist = spectrum[half][0];
        for (std::size_t k = 0; k < half; ++k) {
            outR[k] = 2 * spectrum[k][0];
            outI[k] = 2 * spectrum[k][1];
        }
        outI[0] = 2 * nyquist;
    } else {
        for (std::size_t k = 0; k < half; ++k) {
            spectrum[k][0] = ir[k];
            spectrum[k][1] = ii[k];
        }
        spectrum[half][0] = ii[0];
        spectrum[half][1] = 0;
        spectrum[0][1] = 0;
        FFTW<T>::executeC2R(setup.plan, spectrum, samples);
        for (std::size_t k = 0; k < half; ++k) {
            outR[k] = samples[2 * k];
            outI[k] = samples[2 * k + 1];
        }
    }
}

template <typename T>
void executeComplex(const DFTEngineSetup<T>& setup, const T* ir, const T* ii, T* outR, T* outI) {
    const std::size_t n = setup.length;
    const std::size_t bytes = n * sizeof(T);
    // A transform of one element is that element. FFTW's split plan of length 1
    // copies only the real part, and reads outside the arrays in some layouts.
    if (n == 1) {
        const T r = ir[0], i = ii[0];
        outR[0] = r;
        outI[0] = i;
        return;
    }
    // The inverse is the forward plan with real and imaginary parts exchanged.
    const bool inverse = setup.direction == DFTDirection::inverse;
    auto run = [&](const T* r, const T* i, T* oR, T* oI) {
        if (inverse) {
            FFTW<T>::executeSplit(setup.plan, const_cast<T*>(i), const_cast<T*>(r), oI, oR);
        } else {
            FFTW<T>::executeSplit(setup.plan, const_cast<T*>(r), const_cast<T*>(i), oR, oI);
        }
    };
    const bool aligned = FFTW<T>::alignmentOf(ir) == 0 && FFTW<T>::alignmentOf(ii) == 0 &&
                         FFTW<T>::alignmentOf(outR) == 0 && FFTW<T>::alignmentOf(outI) == 0;
    const bool inPlace = overlaps(ir, outR, bytes) || overlaps(ir, outI, bytes) || overlaps(ii, outR, bytes) ||
                         overlaps(ii, outI, bytes);
    if (aligned && !inPlace) {
        run(ir, ii, outR, outI);
        return;
    }
    // The plan is out of place and made on aligned arrays: run other cases
    // through aligned scratch.
    Scratch<T>& scratch = Scratch<T>::forThread();
    scratch.reserve(n, 4);
    T* sr = scratch.at(0);
    T* si = scratch.at(1);
    std::memcpy(sr, ir, bytes);
    std::memcpy(si, ii, bytes);
    if (FFTW<T>::alignmentOf(outR) == 0 && FFTW<T>::alignmentOf(outI) == 0) {
        run(sr, si, outR, outI);
        return;
    }
    T* tr = scratch.at(2);
    T* ti = scratch.at(3);
    run(sr, si, tr, ti);
    std::memcpy(outR, tr, bytes);
    std::memcpy(outI, ti, bytes);
}

}  // namespace

template <typename T>
DFTSetupHandle<T> dftCreateRealSetup(DFTSetupHandle<T>, std::size_t length, DFTDirection direction) {
    return createSetup<T>(true, length, direction);
}

template <typename T>
DFTSetupHandle<T> dftCreateComplexSetup(DFTSetupHandle<T>, std::size_t length, DFTDirection direction) {
    return createSetup<T>(false, length, direction);
}

template <typename T>
void dftExecute(DFTSetupHandle<T> setup, const T* inputReal, const T* inputImag, T* outputReal, T* outputImag) {
    PLATFORM_ASSERT(setup != nullptr);
    PLATFORM_ASSERT(inputReal && inputImag && outputReal && outputImag);
    if (setup->real) {
        executeReal(*setup, inputReal, inputImag, outputReal, outputImag);
    } else {
        executeComplex(*setup, inputReal, inputImag, outputReal, outputImag);
    }
}

template <typename T>
void dftDestroySetup(DFTSetupHandle<T> setup) {
    if (setup == nullptr) return;
    if (setup->plan) {
        std::lock_guard guard(plannerLock());
        FFTW<T>::destroy(setup->plan);
    }
    delete setup;
}

template <typename T>
std::size_t dftLength(DFTSetupHandle<T> setup) {
    PLATFORM_ASSERT(setup != nullptr);
    return setup->length;
}

template <typename T>
DFTDirection dftDirection(DFTSetupHandle<T> setup) {
    PLATFORM_ASSERT(setup != nullptr);
    return setup->direction;
}

template <typename T>
bool dftIsReal(DFTSetupHandle<T> setup) {
    PLATFORM_ASSERT(setup != nullptr);
    return setup->real;
}

#define VECTORS_INSTANTIATE_DFT_ENGINE(T)                                                                       \
    template DFTSetupHandle<T> dftCreateRealSetup<T>(DFTSetupHandle<T>, std::size_t, DFTDirection);            \
    template DFTSetupHandle<T> dftCreateComplexSetup<T>(DFTSetupHandle<T>, std::size_t, DFTDirection);         \
    template void dftExecute<T>(DFTSetupHandle<T>, const T*, const T*, T*, T*);                                \
    template void dftDestroySetup<T>(DFTSetupHandle<T>);                                                       \
    template std::size_t dftLength<T>(DFTSetupHandle<T>);                                                      \
    template DFTDirection dftDirection<T>(DFTSetupHandle<T>);                                                  \
    template bool dftIsReal<T>(DFTSetupHandle<T>);

VECTORS_INSTANTIATE_DFT_ENGINE(float)
VECTORS_INSTANTIATE_DFT_ENGINE(double)

}  // namespace ZOLTMIR
