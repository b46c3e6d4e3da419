#pragma once

// Split-complex vector: real parts in one storage, imaginary parts in another, the
// layout the platform's complex routines and the DFTs work on directly. A value with
// copy-on-write storage, like Vector: copies share both storages, and each write first
// makes the storage it writes exclusive. Reads never copy.
//
// Counts are the caller's to keep: both storages are meant to have the same count (the
// real storage's count is the vector's), and operands and destinations are not checked.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>

#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVectorRoutines.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorElement.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorStorage.h"

namespace ZOLTMIR {

template <class T>
class DFTSetup;

// One element: its real and imaginary part.
template <class T>
struct ComplexValue {
    T real{};
    T imag{};
    friend bool operator==(const ComplexValue&, const ComplexValue&) = default;
};

template <class T>
class ComplexVector {
public:
    using Element = T;
    using Storage = VectorStorage<T>;
    using SplitComplexRecord = typename VectorElement<T>::DSPSplitComplex;

    ComplexVector() : ComplexVector(0, T(0)) {}

    // Every element is value + value i.
    ComplexVector(std::ptrdiff_t count, T value) {
        if (count < 0) trap();
        _mutableImagStorage = Storage::repeating(count, value);
        _mutableRealStorage = Storage::repeating(count, value);
    }
    ComplexVector(std::ptrdiff_t count, ComplexValue<T> value) {
        if (count < 0) trap();
        _mutableImagStorage = Storage::repeating(count, value.imag);
        _mutableRealStorage = Storage::repeating(count, value.real);
    }
    // Copies of the two vectors' elements.
    ComplexVector(const Vector<T>& real, const Vector<T>& imag)
        : _mutableImagStorage(Storage::copyOf(imag.storage())), _mutableRealStorage(Storage::copyOf(real.storage())) {}
    // Adopts both storages; nothing is copied.
    ComplexVector(Ref<Storage> mutableRealStorage, Ref<Storage> mutableImagStorage)
        : _mutableImagStorage(std::move(mutableImagStorage)), _mutableRealStorage(std::move(mutableRealStorage)) {}
    ComplexVector(std::initializer_list<ComplexValue<T>> values) : ComplexVector(filledBy(values)) {}

    template <std::ranges::sized_range R>
        requires std::convertible_to<std::ranges::range_value_t<R>, ComplexValue<T>>
    static ComplexVector filledBy(const R& values) {
        ComplexVector result(static_cast<std::ptrdiff_t>(std::ranges::size(values)), T(0));
        std::ptrdiff_t i = 0;
        for (const ComplexValue<T>& value : values) result.setElement(i++, value);
        return result;
    }

    // The signal s packed for a real DFT: element k is s[2k] + s[2k+1] i, count(s) / 2 elements.
    static ComplexVector packingRealVector(const Vector<T>& signal) {
        ComplexVector result(signal.count() / 2, T(0));
        result.packRealValues(signal);
        return result;
    }

    // magnitude[i] (cos phase[i] + i sin phase[i]).
    static ComplexVector withMagnitude(const Vector<T>& magnitude, const Vector<T>& phase)
        requires std::same_as<T, float>
    {
        const std::ptrdiff_t count = phase.count();
        if (count > INT32_MAX) trap();
        const int n = static_cast<int>(count);
        ComplexVector result(magnitude.count(), T(0));
        result.withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
            phase.withUnsafeBufferPointer([&](std::span<const T> p) {
                vvcosf(re.data(), p.data(), &n);
                vvsinf(im.data(), p.data(), &n);
            });
        });
        const SplitComplexRecord record = result.mutableSplitComplex();
        magnitude.withUnsafeBufferPointer([&](std::span<const T> m) {
            vDSP_zrvmul(&record, 1, m.data(), 1, &record, 1, static_cast<vDSP_Length>(result.count()));
        });
        return result;
    }

    std::ptrdiff_t count() const { return _mutableRealStorage->count(); }

    AnyVectorStorage<T> realStorage() const { return AnyVectorStorage<T>(*_mutableRealStorage); }
    AnyVectorStorage<T> imagStorage() const { return AnyVectorStorage<T>(*_mutableImagStorage); }
    AnyMutableVectorStorage<T> mutableRealStorage() {
        makeRealUnique();
        return AnyMutableVectorStorage<T>(*_mutableRealStorage);
    }
    AnyMutableVectorStorage<T> mutableImagStorage() {
        makeImagUnique();
        return AnyMutableVectorStorage<T>(*_mutableImagStorage);
    }

    // The stored references, without the copy-on-write step.
    Ref<Storage> _mutableImagStorage;
    Ref<Storage> _mutableRealStorage;

    // Element access; i within 0 ..< count.
    ComplexValue<T> operator[](std::ptrdiff_t i) const {
        return {_mutableRealStorage->data()[i], _mutableImagStorage->data()[i]};
    }
    void setElement(std::ptrdiff_t i, ComplexValue<T> value) {
        makeRealUnique();
        _mutableRealStorage->data()[i] = value.real;
        makeImagUnique();
        _mutableImagStorage->data()[i] = value.imag;
    }
    template <class F>
    void modifyElement(std::ptrdiff_t i, F&& change) {
        ComplexValue<T> value = (*this)[i];
        change(value);
        setElement(i, value);
    }

    // A copy of elements lower ..< upper.
    ComplexVector subrange(std::ptrdiff_t lower, std::ptrdiff_t upper) const {
        if (upper < lower) trap();
        return ComplexVector(_mutableRealStorage->subrange(lower, upper), _mutableImagStorage->subrange(lower, upper));
    }
    // Copies the first upper - lower elements of `values` into lower ..< upper.
    void replaceSubrange(std::ptrdiff_t lower, std::ptrdiff_t upper, const ComplexVector& values) {
        if (upper < lower) trap();
        makeRealUnique();
        _mutableRealStorage->setSubrange(lower, upper, *values._mutableRealStorage);
        makeImagUnique();
        _mutableImagStorage->setSubrange(lower, upper, *values._mutableImagStorage);
    }
    template <class F>
    void modifySubrange(std::ptrdiff_t lower, std::ptrdiff_t upper, F&& change) {
        ComplexVector values = subrange(lower, upper);
        change(values);
        replaceSubrange(lower, upper, values);
    }

    // Buffer access. The read-only forms hand out the current (possibly shared)
    // storages; the writable forms make them exclusive first, real before imaginary.
    template <class F>
    decltype(auto) withUnsafeBufferPointer(F&& body) const {
        return body(_mutableRealStorage->buffer(), _mutableImagStorage->buffer());
    }
    template <class F>
    decltype(auto) withUnsafeBufferPointerToReal(F&& body) const {
        return body(_mutableRealStorage->buffer());
    }
    template <class F>
    decltype(auto) withUnsafeBufferPointerToImaginary(F&& body) const {
        return body(_mutableImagStorage->buffer());
    }
    template <class F>
    decltype(auto) withUnsafeMutableBufferPointer(F&& body) {
        makeRealUnique();
        makeImagUnique();
        return body(_mutableRealStorage->mutableBuffer(), _mutableImagStorage->mutableBuffer());
    }
    template <class F>
    decltype(auto) withUnsafeMutableBufferPointerToReal(F&& body) {
        makeRealUnique();
        return body(_mutableRealStorage->mutableBuffer());
    }
    template <class F>
    decltype(auto) withUnsafeMutableBufferPointerToImaginary(F&& body) {
        makeImagUnique();
        return body(_mutableImagStorage->mutableBuffer());
    }
    // body(const SplitComplexRecord*, count).
    template <class F>
    decltype(auto) withDSPSplitComplex(F&& body) const {
        const SplitComplexRecord record = splitComplex();
        return body(&record, count());
    }
    template <class F>
    decltype(auto) withMutableDSPSplitComplex(F&& body) {
        const SplitComplexRecord record = mutableSplitComplex();
        return body(&record, count());
    }
    // Valid while this vector keeps its current storages.
    SplitComplexRecord splitComplex() const {
        return VectorElement<T>::makeSplitComplex(_mutableRealStorage->data(), _mutableImagStorage->data());
    }
    SplitComplexRecord mutableSplitComplex() {
        makeRealUnique();
        makeImagUnique();
        return splitComplex();
    }

    // Conversions to real vectors; the destination keeps its elements past those written.
    void copySquareMagnitudes(Vector<T>& destination) const { toReal(destination, VectorElement<T>::zvmags); }
    void copyAbsoluteValues(Vector<T>& destination) const { toReal(destination, VectorElement<T>::zvabs); }
    void copyPhaseValues(Vector<T>& destination) const { toReal(destination, VectorElement<T>::zvphas); }
    // Writes the destination's own count of real parts.
    void copyRealValues(Vector<T>& destination) const {
        destination.withUnsafeMutableBufferPointer([&](std::span<T> d) {
            blockCopy(_mutableRealStorage->data(), d.data(), static_cast<std::ptrdiff_t>(d.size()));
        });
    }
    Vector<T> absoluteValues() const {
        Vector<T> result = Vector<T>::zeros(count());
        copyAbsoluteValues(result);
        return result;
    }
    Vector<T> phaseInRadians() const {
        Vector<T> result = Vector<T>::zeros(count());
        copyPhaseValues(result);
        return result;
    }
    Vector<T> magnitudeSquared() const
        requires std::same_as<T, float>
    {
        Vector<T> result = Vector<T>::zeros(count());
        copySquareMagnitudes(result);
        return result;
    }
    Vector<T> realVector() const
        requires std::same_as<T, float>
    {
        return Vector<T>(Storage::contentsOf(_mutableRealStorage->data(), count()));
    }
    Vector<T> imagVector() const
        requires std::same_as<T, float>
    {
        return Vector<T>(Storage::contentsOf(_mutableImagStorage->data(), count()));
    }

    // Real parts 0 ..< count(source) from any vector-like value. ("From" keeps it apart
    // from copyRealValues(into), which takes a vector as well.)
    template <VectorProtocol V>
        requires std::same_as<T, float> && std::same_as<typename V::Element, T>
    void copyRealValuesFrom(const V& source) {
        const AnyVectorStorage<T> values = source.storage();
        makeRealUnique();
        blockCopy(values.buffer().data(), _mutableRealStorage->data(), values.count());
    }
    void copyImagValuesFrom(const Vector<T>& source)
        requires std::same_as<T, float>
    {
        const AnyVectorStorage<T> values = source.storage();
        makeImagUnique();
        blockCopy(values.buffer().data(), _mutableImagStorage->data(), values.count());
    }

    // Packs count(s) / 2 sample pairs: element k becomes s[2k] + s[2k+1] i.
    void packRealValues(const Vector<T>& signal) {
        const SplitComplexRecord record = mutableSplitComplex();
        signal.withUnsafeBufferPointer([&](std::span<const T> s) {
            const auto n = static_cast<vDSP_Length>(s.size() / 2);
            if constexpr (std::same_as<T, float>) {
                vDSP_ctoz(s.data(), 2, &record, 1, n);
            } else {
                vDSP_ctozD(s.data(), 2, &record, 1, n);
            }
        });
    }

    // In-place arithmetic over this vector's count; `other` holds at least as many.
    void scale(T factor)
        requires std::same_as<T, float>
    {
        withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
            const auto n = static_cast<vDSP_Length>(re.size());
            vDSP_vsmul(re.data(), 1, &factor, re.data(), 1, n);
            vDSP_vsmul(im.data(), 1, &factor, im.data(), 1, n);
        });
    }
    ComplexVector scaled(T factor) const
        requires std::same_as<T, float>
    {
        ComplexVector result = *this;
        result.scale(factor);
        return result;
    }
    void clear()
        requires std::same_as<T, float>
    {
        withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
            vDSP_vclr(re.data(), 1, static_cast<vDSP_Length>(re.size()));
            vDSP_vclr(im.data(), 1, static_cast<vDSP_Length>(im.size()));
        });
    }
    void clear(IndexRange range)
        requires std::same_as<T, float>
    {
        // Named copies: a lambda may not capture structured bindings before C++20 in clang 14.
        const auto [first, last] = range.resolve(count());
        const auto lower = first, upper = last;
        if (upper < lower) trap();
        withUnsafeMutableBufferPointer([&](std::span<T> re, std::span<T> im) {
            vDSP_vclr(re.data() + lower, 1, static_cast<vDSP_Length>(upper - lower));
            vDSP_vclr(im.data() + lower, 1, static_cast<vDSP_Length>(upper - lower));
        });
    }
    void multiply(const ComplexVector& other)
        requires std::same_as<T, float>
    {
        multiplyWithFlag(other, 1);
    }
    ComplexVector multiplied(const ComplexVector& other) const
        requires std::same_as<T, float>
    {
        ComplexVector result = *this;
        result.multiply(other);
        return result;
    }
    // conj(this) * other: the receiver's element is the one conjugated.
    void multiplyConjugate(const ComplexVector& other)
        requires std::same_as<T, float>
    {
        multiplyWithFlag(other, -1);
    }
    ComplexVector conjugateMultiplied(const ComplexVector& other) const
        requires std::same_as<T, float>
    {
        ComplexVector result = *this;
        result.multiplyConjugate(other);
        return result;
    }
    void divide(const ComplexVector& divisor)
        requires std::same_as<T, float>
    {
        const SplitComplexRecord b = divisor.splitComplex();
        const SplitComplexRecord own = mutableSplitComplex();
        vDSP_zvdiv(&b, 1, &own, 1, &own, 1, static_cast<vDSP_Length>(count()));
    }
    ComplexVector divided(const ComplexVector& divisor) const
        requires std::same_as<T, float>
    {
        ComplexVector result = *this;
        result.divide(divisor);
        return result;
    }
    void add(const ComplexVector& other)
        requires std::same_as<T, float>
    {
        const SplitComplexRecord b = other.splitComplex();
        const SplitComplexRecord own = mutableSplitComplex();
        vDSP_zvadd(&own, 1, &b, 1, &own, 1, static_cast<vDSP_Length>(count()));
    }
    void subtract(const ComplexVector& other)
        requires std::same_as<T, float>
    {
        const SplitComplexRecord b = other.splitComplex();
        const SplitComplexRecord own = mutableSplitComplex();
        vDSP_zvsub(&own, 1, &b, 1, &own, 1, static_cast<vDSP_Length>(count()));
    }

    // DFTs (defined with DFTSetup). The set-up decides how many elements are read
    // and written; the output is made exclusive first.
    void dft(const DFTSetup<T>& setup);  // forward, in place
    void dftOutOfPlace(const DFTSetup<T>& setup, ComplexVector& output) const;
    void idftOutOfPlace(const DFTSetup<T>& setup, ComplexVector& output) const;
    void dft(DFTSetupHandle<T> setup);  // in place, the handle's own direction
    void dft(ComplexVector& output, DFTSetupHandle<T> setup) const;
    // The unscaled inverse as `length` real samples (default: the set-up's length).
    Vector<T> idft(const DFTSetup<T>& setup, std::optional<std::ptrdiff_t> length = std::nullopt) const;

    friend bool operator==(const ComplexVector& a, const ComplexVector& b) {
        return elementsEqual(a._mutableRealStorage->buffer(), b._mutableRealStorage->buffer()) &&
               elementsEqual(a._mutableImagStorage->buffer(), b._mutableImagStorage->buffer());
    }

    // "[1.0 + 2.0i, 3.0 + -4.0i]", the first `limit` elements, "…" when some are left out.
    std::string vectorString(std::ptrdiff_t limit) const {
        if (limit < 0) trap();
        const std::ptrdiff_t shown = std::min(limit, count());
        std::string text = "[";
        for (std::ptrdiff_t i = 0; i < shown; ++i) {
            const ComplexValue<T> value = (*this)[i];
            text += formatElement(value.real);
            text += " + ";
            text += formatElement(value.imag);
            text += "i";
            if (i < shown - 1) text += ", ";
            if (i == shown - 1 && shown != count()) text += "\u2026";
        }
        text += "]";
        return text;
    }
    std::string description() const { return vectorString(25); }

private:
    void makeRealUnique() {
        if (!_mutableRealStorage->isUniquelyReferenced()) _mutableRealStorage = _mutableRealStorage->copy();
    }
    void makeImagUnique() {
        if (!_mutableImagStorage->isUniquelyReferenced()) _mutableImagStorage = _mutableImagStorage->copy();
    }

    template <class Routine>
    void toReal(Vector<T>& destination, Routine routine) const {
        const SplitComplexRecord record = splitComplex();
        destination.withUnsafeMutableBufferPointer([&](std::span<T> d) {
            routine(&record, 1, d.data(), 1, static_cast<vDSP_Length>(count()));
        });
    }

    void multiplyWithFlag(const ComplexVector& other, int conjugate) {
        const SplitComplexRecord b = other.splitComplex();
        const SplitComplexRecord own = mutableSplitComplex();
        VectorElement<T>::zvmul(&own, 1, &b, 1, &own, 1, static_cast<vDSP_Length>(count()), conjugate);
    }
};

// The reverse of packing: s[2k] = re[k], s[2k+1] = im[k] for every element of the
// complex vector; the destination holds at least twice as many elements.
template <class T>
void copyComplexValues(Vector<T>& destination, const ComplexVector<T>& source) {
    const auto record = source.splitComplex();
    destination.withUnsafeMutableBufferPointer([&](std::span<T> d) {
        const auto n = static_cast<vDSP_Length>(source.count());
        if constexpr (std::same_as<T, float>) {
            vDSP_ztoc(&record, 1, d.data(), 2, n);
        } else {
            vDSP_ztocD(&record, 1, d.data(), 2, n);
        }
    });
}

// Runs a platform routine of the three-operand split-complex form on three records,
// strides 1. The second form passes one more argument after the count (the
// conjugation flag of zvmul). Records of the platform's own types go by address;
// any other record type through one-element copies.
template <class Routine, class Record>
void operate(Routine routine, const Record& a, const Record& b, const Record& c, std::ptrdiff_t count) {
    if (count < 0) trap();
    if constexpr (std::same_as<Record, DSPSplitComplex> || std::same_as<Record, DSPDoubleSplitComplex>) {
        routine(&a, 1, &b, 1, &c, 1, static_cast<vDSP_Length>(count));
    } else {
        const Record copies[3] = {a, b, c};
        routine(&copies[0], 1, &copies[1], 1, &copies[2], 1, static_cast<vDSP_Length>(count));
    }
}
template <class Routine, class Record, class Extra>
void operate(Routine routine, const Record& a, const Record& b, const Record& c, std::ptrdiff_t count, Extra extra) {
    if (count < 0) trap();
    if constexpr (std::same_as<Record, DSPSplitComplex> || std::same_as<Record, DSPDoubleSplitComplex>) {
        routine(&a, 1, &b, 1, &c, 1, static_cast<vDSP_Length>(count), extra);
    } else {
        const Record copies[3] = {a, b, c};
        routine(&copies[0], 1, &copies[1], 1, &copies[2], 1, static_cast<vDSP_Length>(count), extra);
    }
}

namespace detail {
template <class T>
std::ptrdiff_t operandCount(const ComplexVector<T>& a, const ComplexVector<T>& b, std::optional<std::ptrdiff_t> count) {
    return count ? *count : std::min(a.count(), b.count());
}
}  // namespace detail

// c = a * b, or conj(a) * b; over `count` elements, else the shorter of a and b.
template <class T>
void zvmul(const ComplexVector<T>& a, const ComplexVector<T>& b, ComplexVector<T>& c,
           std::optional<std::ptrdiff_t> count = std::nullopt, bool conjugate = false) {
    const std::ptrdiff_t n = detail::operandCount(a, b, count);
    const auto out = c.mutableSplitComplex();
    operate(VectorElement<T>::zvmul, a.splitComplex(), b.splitComplex(), out, n, conjugate ? -1 : 1);
}

// c = b / a.
template <class T>
void zvdiv(const ComplexVector<T>& a, const ComplexVector<T>& b, ComplexVector<T>& c,
           std::optional<std::ptrdiff_t> count = std::nullopt) {
    const std::ptrdiff_t n = detail::operandCount(a, b, count);
    const auto out = c.mutableSplitComplex();
    if constexpr (std::same_as<T, float>) {
        operate(&vDSP_zvdiv, a.splitComplex(), b.splitComplex(), out, n);
    } else {
        operate(&vDSP_zvdivD, a.splitComplex(), b.splitComplex(), out, n);
    }
}

// c = a + b.
inline void zvadd(const ComplexVector<float>& a, const ComplexVector<float>& b, ComplexVector<float>& c,
                  std::optional<std::ptrdiff_t> count = std::nullopt) {
    const std::ptrdiff_t n = detail::operandCount(a, b, count);
    const auto out = c.mutableSplitComplex();
    operate(&vDSP_zvadd, a.splitComplex(), b.splitComplex(), out, n);
}

// c = a - b.
inline void zvsub(const ComplexVector<float>& a, const ComplexVector<float>& b, ComplexVector<float>& c,
                  std::optional<std::ptrdiff_t> count = std::nullopt) {
    const std::ptrdiff_t n = detail::operandCount(a, b, count);
    const auto out = c.mutableSplitComplex();
    operate(&vDSP_zvsub, a.splitComplex(), b.splitComplex(), out, n);
}

extern template class ComplexVector<float>;
#if !defined(__clang__)
extern template class ComplexVector<double>;
#endif

}  // namespace ZOLTMIR

#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"
