#pragma once

// Prepared forward and inverse DFTs of one length, real-input (packed) or complex.
// Nothing here scales: a real forward transform yields twice the spectrum (Nyquist in
// the imaginary part of element 0), forward then inverse gives 2N times the input
// (N for a complex set-up). `forwardTransformScalar()` and `inverseTransformScalar()`
// are the factors that normalise a real set-up's results.
//
// A set-up may be shared by several threads and run from all of them at once, each
// on its own vectors. Creation and destruction go through the planner lock.

#include <cstddef>
#include <memory>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

template <class T>
class DFTSetup {
public:
    // Null when the length cannot be prepared (0, or odd for a real set-up).
    static std::shared_ptr<DFTSetup> realDFTOfLength(std::ptrdiff_t length) {
        return make(length, &dftCreateRealSetup<T>);
    }
    static std::shared_ptr<DFTSetup> complexDFTOfLength(std::ptrdiff_t length) {
        return make(length, &dftCreateComplexSetup<T>);
    }

    DFTSetup(const DFTSetup&) = delete;
    DFTSetup& operator=(const DFTSetup&) = delete;
    ~DFTSetup() {
        dftDestroySetup(_inverseSetup);
        dftDestroySetup(_forwardSetup);
    }

    // Real samples of a real set-up, complex elements of a complex one.
    std::ptrdiff_t length() const { return _length; }
    DFTSetupHandle<T> forwardSetup() const { return _forwardSetup; }
    DFTSetupHandle<T> inverseSetup() const { return _inverseSetup; }

    T forwardTransformScalar() const { return T(0.5); }
    T inverseTransformScalar() const { return T(1.0 / double(_length)); }

private:
    using Create = DFTSetupHandle<T> (*)(DFTSetupHandle<T>, std::size_t, DFTDirection);

    DFTSetup(std::ptrdiff_t length, DFTSetupHandle<T> forward, DFTSetupHandle<T> inverse)
        : _length(length), _forwardSetup(forward), _inverseSetup(inverse) {}

    static std::shared_ptr<DFTSetup> make(std::ptrdiff_t length, Create create) {
        PLATFORM_ASSERT(length >= 0);
        DFTSetupHandle<T> forward = create(nullptr, static_cast<std::size_t>(length), DFTDirection::forward);
        if (forward == nullptr) return nullptr;
        DFTSetupHandle<T> inverse = create(forward, static_cast<std::size_t>(length), DFTDirection::inverse);
        if (inverse == nullptr) {
            dftDestroySetup(forward);
            return nullptr;
        }
        return std::shared_ptr<DFTSetup>(new DFTSetup(length, forward, inverse));
    }

    std::ptrdiff_t _length;
    DFTSetupHandle<T> _forwardSetup;
    DFTSetupHandle<T> _inverseSetup;
};

namespace dftdetail {

// Runs `setup` from `input`'s current storages into `output`, made exclusive first.
// When the output is the input and its storages were not shared, the transform runs
// in place; when they were shared, the sharer keeps the old storages alive and the
// transform reads them.
template <class T>
void runDFT(DFTSetupHandle<T> setup, const ComplexVector<T>& input, ComplexVector<T>& output) {
    PLATFORM_ASSERT(setup != nullptr);
    const T* inputReal = input._mutableRealStorage->data();
    const T* inputImag = input._mutableImagStorage->data();
    output.withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
        dftExecute(setup, inputReal, inputImag, re.data(), im.data());
    });
}

}  // namespace dftdetail

template <class T>
void ComplexVector<T>::dft(const DFTSetup<T>& setup) {
    dftdetail::runDFT(setup.forwardSetup(), *this, *this);
}

template <class T>
void ComplexVector<T>::dftOutOfPlace(const DFTSetup<T>& setup, ComplexVector& output) const {
    dftdetail::runDFT(setup.forwardSetup(), *this, output);
}

template <class T>
void ComplexVector<T>::idftOutOfPlace(const DFTSetup<T>& setup, ComplexVector& output) const {
    dftdetail::runDFT(setup.inverseSetup(), *this, output);
}

template <class T>
void ComplexVector<T>::dft(DFTSetupHandle<T> setup) {
    dftdetail::runDFT(setup, *this, *this);
}

template <class T>
void ComplexVector<T>::dft(ComplexVector& output, DFTSetupHandle<T> setup) const {
    dftdetail::runDFT(setup, *this, output);
}

template <class T>
Vector<T> ComplexVector<T>::idft(const DFTSetup<T>& setup, std::optional<std::ptrdiff_t> length) const {
    const std::ptrdiff_t samples = length.value_or(setup.length());
    ComplexVector spectrum(samples / 2, T(0));
    idftOutOfPlace(setup, spectrum);
    Vector<T> result = Vector<T>::zeros(samples);
    copyComplexValues(result, spectrum);
    return result;
}

namespace dftdetail {

// The samples that packing x gives: pairs, so an odd last sample is left out.
template <class T>
std::size_t packedSampleCount(const Vector<T>& x) {
    return static_cast<std::size_t>(x.count() / 2 * 2);
}

}  // namespace dftdetail

// The forward real DFT of x, as if x were padded with zeros to the set-up's length.
// Runs on x's samples directly, without packing them first.
template <class T>
ComplexVector<T> dft(const Vector<T>& x, const DFTSetup<T>& setup) {
    using Storage = VectorStorage<T>;
    const std::ptrdiff_t half = setup.length() / 2;
    ComplexVector<T> spectrum(Storage::uninitialized(half), Storage::uninitialized(half));
    spectrum.withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
        dftExecuteRealSamples(setup.forwardSetup(), x.begin(), dftdetail::packedSampleCount(x), re.data(), im.data());
    });
    return spectrum;
}

// Packs x into `into` and transforms it in place; elements past count(x) / 2 are not
// cleared and take part in the transform.
template <class T>
void dft(const Vector<T>& x, ComplexVector<T>& into, const DFTSetup<T>& setup) {
    const std::size_t samples = dftdetail::packedSampleCount(x);
    if (samples == static_cast<std::size_t>(setup.length()) && into.count() >= setup.length() / 2) {
        // Every element the transform reads comes from x: run on x's samples.
        into.withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
            dftExecuteRealSamples(setup.forwardSetup(), x.begin(), samples, re.data(), im.data());
        });
        return;
    }
    into.packRealValues(x);
    into.dft(setup);
}

extern template class DFTSetup<float>;
extern template class DFTSetup<double>;

}  // namespace ZOLTMIR
