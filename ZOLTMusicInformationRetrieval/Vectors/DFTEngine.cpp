#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "Platform/Assert.h"
#include "Platform/FFTPlanner.h"
#include "ZOLTMusicInformationRetrieval/Vectors/FFTWWisdom.h"

namespace ZOLTMIR {

namespace {

// The FFTW planner (creation and destruction of plans) is not thread-safe;
// execution of a finished plan on new arrays is. The planner and its wisdom are
// the process's, so the lock is too: the isolation effect plans on other threads.
std::mutex& plannerLock() { return Platform::fftPlannerMutex(); }

// FFTW's wisdom is the process's: a plan made with what others left there could
// differ from run to run, and ours would change their plans. So the kept wisdom is
// there only while a plan of ours is made (under the planner lock), and nothing else.
class KeptWisdom {
public:
    KeptWisdom() {
        fftwf_forget_wisdom();
        fftwf_import_wisdom_from_string(internal::kRealForwardWisdom);
    }
    ~KeptWisdom() { fftwf_forget_wisdom(); }
    KeptWisdom(const KeptWisdom&) = delete;
    KeptWisdom& operator=(const KeptWisdom&) = delete;
};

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
    static Plan c2c(int n, Complex* in, Complex* out, int sign, unsigned flags) {
        return fftwf_plan_dft_1d(n, in, out, sign, flags);
    }
    static void executeC2C(Plan p, Complex* in, Complex* out) { fftwf_execute_dft(p, in, out); }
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
    static Plan c2c(int n, Complex* in, Complex* out, int sign, unsigned flags) {
        return fftw_plan_dft_1d(n, in, out, sign, flags);
    }
    static void executeC2C(Plan p, Complex* in, Complex* out) { fftw_execute_dft(p, in, out); }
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

// Complex transforms from this length on run on FFTW's interleaved arrays, whose
// SIMD code more than pays for the two passes that convert the split arrays; below
// it FFTW's split-array plan (scalar code) is the faster one.
constexpr std::size_t kInterleavedComplexFrom = 4096;

// The conversions around FFTW, one pass each. Scratch never overlaps the caller's
// arrays, so the loops vectorise.
template <typename T>
void interleave(const T* __restrict re, const T* __restrict im, T* __restrict out, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        out[2 * k] = re[k];
        out[2 * k + 1] = im[k];
    }
}

template <typename T>
void deinterleave(const T* __restrict in, T* __restrict re, T* __restrict im, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        re[k] = in[2 * k];
        im[k] = in[2 * k + 1];
    }
}

// FFTW's half spectrum X[0 ..< n + 1] into the packed layout: twice each value,
// the Nyquist term in the imaginary part of element 0.
template <typename T>
void packSpectrum(const T* __restrict spectrum, T* __restrict re, T* __restrict im, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        re[k] = 2 * spectrum[2 * k];
        im[k] = 2 * spectrum[2 * k + 1];
    }
    im[0] = 2 * spectrum[2 * n];
}

}  // namespace

template <typename T>
struct DFTEngineSetup {
    // Real: r2c (forward) or c2r (inverse). Complex: a split-array plan of the
    // forward direction, or an interleaved plan of the set-up's direction.
    typename FFTW<T>::Plan plan = nullptr;
    std::size_t length = 0;
    DFTDirection direction = DFTDirection::forward;
    bool real = false;
    bool interleaved = false;
};

namespace {

template <typename T>
DFTSetupHandle<T> createSetup(bool real, std::size_t length, DFTDirection direction) {
    if (length == 0 || length > std::size_t(INT32_MAX / 2) || (real && length % 2 != 0)) return nullptr;
    const int n = static_cast<int>(length);
    auto* setup = new DFTEngineSetup<T>{nullptr, length, direction, real, false};
    if (length == 1) return setup;  // the identity: no plan (see executeComplex)
    setup->interleaved = !real && length >= kInterleavedComplexFrom;

    // Planning arrays from fftw_malloc: their alignment is the one every later
    // execution has to match.
    const std::size_t elements = real ? length + 2 : 2 * length;
    T* a = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* b = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* c = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    T* d = static_cast<T*>(FFTW<T>::malloc(elements * sizeof(T)));
    PLATFORM_ASSERT(a && b && c && d);
    using Complex = typename FFTW<T>::Complex;
    {
        std::lock_guard guard(plannerLock());
        std::optional<KeptWisdom> wisdom;
        if constexpr (std::is_same_v<T, float>) wisdom.emplace();
        if (setup->interleaved) {
            const int sign = direction == DFTDirection::forward ? FFTW_FORWARD : FFTW_BACKWARD;
            setup->plan = FFTW<T>::c2c(n, reinterpret_cast<Complex*>(a), reinterpret_cast<Complex*>(b), sign, kPlanFlags);
        } else if (!real) {
            setup->plan = FFTW<T>::split(n, a, b, c, d, kPlanFlags);
        } else if (direction == DFTDirection::forward) {
            setup->plan = FFTW<T>::r2c(n, a, reinterpret_cast<Complex*>(b), kPlanFlags);
        } else {
            setup->plan = FFTW<T>::c2r(n, reinterpret_cast<Complex*>(b), a, kPlanFlags);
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
bool aligned(const T* p) {
    return FFTW<T>::alignmentOf(p) == 0;
}

// Forward real transform of `count` contiguous samples, zeros after them up to the
// set-up's length: FFTW's half spectrum, into `spectrum` (N + 2 values) when it is
// SIMD-aligned, else into scratch. Returns where it went.
template <typename T>
T* executeRealSamples(const DFTEngineSetup<T>& setup, const T* samples, std::size_t count, T* spectrum) {
    // Scratch only where the caller's arrays cannot be used as they are.
    const bool copyInput = count < setup.length || !aligned(samples);
    const bool ownOutput = spectrum == nullptr || !aligned(spectrum);
    Scratch<T>& scratch = Scratch<T>::forThread();
    if (copyInput || ownOutput) scratch.reserve(setup.length + 2, 2);
    T* input = const_cast<T*>(samples);
    if (copyInput) {
        input = scratch.at(0);
        if (count > 0) std::memcpy(input, samples, count * sizeof(T));
        std::memset(input + count, 0, (setup.length - count) * sizeof(T));
    }
    T* output = ownOutput ? scratch.at(1) : spectrum;
    // Out of place, FFTW's r2c leaves its input as it was.
    FFTW<T>::executeR2C(setup.plan, input, reinterpret_cast<typename FFTW<T>::Complex*>(output));
    return output;
}

template <typename T>
void executeReal(const DFTEngineSetup<T>& setup, const T* ir, const T* ii, T* outR, T* outI) {
    const std::size_t half = setup.length / 2;
    Scratch<T>& scratch = Scratch<T>::forThread();
    scratch.reserve(setup.length + 2, 2);
    T* samples = scratch.at(0);
    T* spectrum = scratch.at(1);
    auto* complexSpectrum = reinterpret_cast<typename FFTW<T>::Complex*>(spectrum);

    if (setup.direction == DFTDirection::forward) {
        interleave(ir, ii, samples, half);
        FFTW<T>::executeR2C(setup.plan, samples, complexSpectrum);
        packSpectrum(spectrum, outR, outI, half);
    } else {
        interleave(ir, ii, spectrum, half);
        spectrum[2 * half] = ii[0];
        spectrum[2 * half + 1] = 0;
        spectrum[1] = 0;
        FFTW<T>::executeC2R(setup.plan, complexSpectrum, samples);
        deinterleave(samples, outR, outI, half);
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
    Scratch<T>& scratch = Scratch<T>::forThread();
    if (setup.interleaved) {
        // The input is read in full before the output is written: any layout works.
        scratch.reserve(2 * n, 2);
        using Complex = typename FFTW<T>::Complex;
        interleave(ir, ii, scratch.at(0), n);
        FFTW<T>::executeC2C(setup.plan, reinterpret_cast<Complex*>(scratch.at(0)), reinterpret_cast<Complex*>(scratch.at(1)));
        deinterleave(scratch.at(1), outR, outI, n);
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
    const bool allAligned = aligned(ir) && aligned(ii) && aligned(outR) && aligned(outI);
    const bool inPlace = overlaps(ir, outR, bytes) || overlaps(ir, outI, bytes) || overlaps(ii, outR, bytes) ||
                         overlaps(ii, outI, bytes);
    if (allAligned && !inPlace) {
        run(ir, ii, outR, outI);
        return;
    }
    // The plan is out of place and made on aligned arrays: run other cases
    // through aligned scratch.
    scratch.reserve(n, 4);
    T* sr = scratch.at(0);
    T* si = scratch.at(1);
    std::memcpy(sr, ir, bytes);
    std::memcpy(si, ii, bytes);
    if (aligned(outR) && aligned(outI)) {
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
void dftExecuteRealSamples(DFTSetupHandle<T> setup, const T* samples, std::size_t count, T* outputReal,
                           T* outputImag) {
    PLATFORM_ASSERT(setup != nullptr && setup->real && setup->direction == DFTDirection::forward);
    PLATFORM_ASSERT(outputReal && outputImag && (samples || count == 0));
    const T* spectrum = executeRealSamples(*setup, samples, std::min(count, setup->length), static_cast<T*>(nullptr));
    packSpectrum(spectrum, outputReal, outputImag, setup->length / 2);
}

template <typename T>
void dftExecuteRealSamplesToHalfSpectrum(DFTSetupHandle<T> setup, const T* samples, std::size_t count,
                                         T* spectrum) {
    PLATFORM_ASSERT(setup != nullptr && setup->real && setup->direction == DFTDirection::forward);
    PLATFORM_ASSERT(spectrum && (samples || count == 0));
    const T* written = executeRealSamples(*setup, samples, std::min(count, setup->length), spectrum);
    if (written != spectrum) std::memcpy(spectrum, written, (setup->length + 2) * sizeof(T));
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
    template void dftExecuteRealSamples<T>(DFTSetupHandle<T>, const T*, std::size_t, T*, T*);                  \
    template void dftExecuteRealSamplesToHalfSpectrum<T>(DFTSetupHandle<T>, const T*, std::size_t, T*);        \
    template void dftDestroySetup<T>(DFTSetupHandle<T>);                                                       \
    template std::size_t dftLength<T>(DFTSetupHandle<T>);                                                      \
    template DFTDirection dftDirection<T>(DFTSetupHandle<T>);                                                  \
    template bool dftIsReal<T>(DFTSetupHandle<T>);

VECTORS_INSTANTIATE_DFT_ENGINE(float)
VECTORS_INSTANTIATE_DFT_ENGINE(double)

}  // namespace ZOLTMIR
