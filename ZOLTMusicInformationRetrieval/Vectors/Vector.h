#pragma once

// The real vector (a value with copy-on-write storage) and its read-only window.
//
// Copying a Vector shares its storage; reads never copy; every write goes through
// `withUnsafeMutableBufferPointer` or `mutableStorage`, which first make the storage
// exclusive. A VectorSlice holds a strong reference to its source's storage, so the
// source's next write copies and the slice keeps the values it saw.
//
// Threads: a vector may be read from several threads at once; it must not be written
// on one thread while another reads or copies the same vector.

#include "ZOLTMusicInformationRetrieval/Vectors/VectorElement.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorProtocol.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorStorage.h"

#include <initializer_list>
#include <iterator>
#include <ostream>
#include <ranges>
#include <span>
#include <string>
#include <vector>

namespace ZOLTMIR {

template <class T>
class VectorSlice : public VectorAlgorithms<VectorSlice<T>, T> {
public:
    using Element = T;

    VectorSlice() = default;
    explicit VectorSlice(VectorSliceStorage<T> storage)
        : _storage(std::move(storage)),
          _startIndex(_storage.startIndex),
          _endIndex(_storage.endIndex) {}
    VectorSlice(Owner owner, const T* baseAddress, std::ptrdiff_t startIndex, std::ptrdiff_t endIndex)
        : VectorSlice(VectorSliceStorage<T>(std::move(owner), baseAddress, startIndex, endIndex)) {}

    std::ptrdiff_t count() const { return checkedSubtract(_endIndex, _startIndex); }
    std::ptrdiff_t startIndex() const { return _startIndex; }
    std::ptrdiff_t endIndex() const { return _endIndex; }
    const VectorSliceStorage<T>& sliceStorage() const { return _storage; }

    AnyVectorStorage<T> storage() const { return AnyVectorStorage<T>(_storage); }

    // Positions count from the slice's first element.
    T operator[](std::ptrdiff_t p) const { return _storage.baseAddress[_startIndex + p]; }
    // Ranges are in source positions, like startIndex and endIndex.
    VectorSlice operator[](IndexRange range) const {
        auto [lower, upper] = range.resolve(_startIndex, _endIndex);
        return VectorSlice(_storage.ownerObject, _storage.baseAddress, lower, upper);
    }

    template <class F>
    decltype(auto) withUnsafeBufferPointer(F&& body) const {
        return std::forward<F>(body)(_storage.buffer());
    }

    // A slice cannot be written: scaling it answers a new vector and leaves it as it is.
    Vector<T> operator%=(T s) const { return this->scaled(s); }

    const T* begin() const { return _storage.baseAddress + _startIndex; }
    const T* end() const { return _storage.baseAddress + _endIndex; }

    friend bool operator==(const VectorSlice& a, const VectorSlice& b) {
        return elementsEqual(a.storage().buffer(), b.storage().buffer());
    }

private:
    VectorSliceStorage<T> _storage;
    std::ptrdiff_t _startIndex = 0;
    std::ptrdiff_t _endIndex = 0;
};

template <class T>
class Vector : public VectorAlgorithms<Vector<T>, T>, public MutableVectorAlgorithms<Vector<T>, T> {
    static_assert(VectorElementType<T>, "vectors hold float or double");

public:
    using Element = T;

    // Write access to one element: reading through it never copies the storage.
    class ElementReference {
    public:
        operator T() const { return _vector->_storage->data()[_index]; }
        ElementReference& operator=(T value) {
            _vector->makeUnique();
            _vector->_storage->data()[_index] = value;
            return *this;
        }
        ElementReference& operator=(const ElementReference& other) { return *this = T(other); }
        ElementReference& operator+=(T value) { return *this = T(*this) + value; }
        ElementReference& operator-=(T value) { return *this = T(*this) - value; }
        ElementReference& operator*=(T value) { return *this = T(*this) * value; }
        ElementReference& operator/=(T value) { return *this = T(*this) / value; }

    private:
        friend class Vector;
        ElementReference(Vector* vector, std::ptrdiff_t index) : _vector(vector), _index(index) {}
        Vector* _vector;
        std::ptrdiff_t _index;
    };

    Vector() : _storage(VectorStorage<T>::uninitialized(0)) {}
    // count zeros.
    explicit Vector(std::ptrdiff_t count) : Vector(count, T(0)) {}
    Vector(std::ptrdiff_t count, T repeating)
        : _storage(VectorStorage<T>::repeating(count, repeating)) {}
    Vector(const T* bytes, std::ptrdiff_t count)
        : _storage(VectorStorage<T>::contentsOf(bytes, count)) {}
    Vector(std::initializer_list<T> elements)
        : Vector(std::span<const T>(elements.begin(), elements.size())) {}
    explicit Vector(std::span<const T> elements) {
        // An empty array may have no address; any other must.
        if (elements.data() == nullptr && !elements.empty()) trap();
        _storage = VectorStorage<T>::contentsOf(elements.data(), static_cast<std::ptrdiff_t>(elements.size()));
    }
    explicit Vector(const std::vector<T>& elements) : Vector(std::span<const T>(elements)) {}
    // count zeros, then element i = setter(i) for i = 0, 1, ... in that order.
    template <class Setter>
        requires std::is_invocable_r_v<T, Setter, std::ptrdiff_t>
    Vector(std::ptrdiff_t count, Setter&& setter) {
        if (count < 0) trap();
        _storage = VectorStorage<T>::repeating(count, T(0));
        T* data = _storage->data();
        for (std::ptrdiff_t i = 0; i < count; ++i) data[i] = setter(i);
    }
    // A copy of any vector-like value's elements.
    template <VectorProtocol V>
        requires(std::same_as<typename V::Element, T> && !std::same_as<V, Vector>)
    explicit Vector(const V& other) : _storage(VectorStorage<T>::copyOf(other.storage())) {}
    // Adopts the storage; nothing is copied.
    explicit Vector(Ref<VectorStorage<T>> mutableStorage) : _storage(std::move(mutableStorage)) {
        if (!_storage) trap();
    }
    // Widening from single precision.
    template <class U>
        requires(std::same_as<U, float> && std::same_as<T, double>)
    explicit Vector(const Vector<U>& other)
        : _storage(VectorStorage<T>::uninitialized(other.count())) {
        other.withUnsafeBufferPointer([&](std::span<const float> source) {
            vDSP_vspdp(source.data(), 1, _storage->data(), 1, source.size());
        });
    }

    // Any other collection: a vector of its count, first zeros, then element k set to
    // the collection's k-th element.
    template <std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_value_t<R>, T>
    static Vector filledBy(const R& collection) {
        Vector result(static_cast<std::ptrdiff_t>(std::ranges::distance(collection)), T(0));
        T* data = result._storage->data();
        std::ptrdiff_t k = 0;
        for (const auto& element : collection) data[k++] = static_cast<T>(element);
        return result;
    }

    static Vector zeros(std::ptrdiff_t count) { return Vector(count, T(0)); }
    static Vector ones(std::ptrdiff_t count) { return Vector(count, T(1)); }

    // Periodic windows; the half form is the rising half of the window of twice the length.
    static Vector hannWindow(std::ptrdiff_t count, bool half) {
        return window(count, half, VectorElement<T>::hann_window);
    }
    static Vector hammingWindow(std::ptrdiff_t count, bool half) {
        return window(count, half, VectorElement<T>::hamm_window);
    }
    // The three-term Blackman window (0.42, 0.5, 0.08).
    static Vector blackmanHarrisWindow(std::ptrdiff_t count, bool half) {
        return window(count, half, VectorElement<T>::blkman_window);
    }

    std::ptrdiff_t count() const { return _storage->count(); }
    std::ptrdiff_t startIndex() const { return 0; }
    std::ptrdiff_t endIndex() const { return count(); }

    T operator[](std::ptrdiff_t i) const { return _storage->data()[i]; }
    ElementReference operator[](std::ptrdiff_t i) { return ElementReference(this, i); }
    VectorSlice<T> operator[](IndexRange range) const {
        auto [lower, upper] = range.resolve(count());
        return VectorSlice<T>(_storage->owner(), _storage->data(), lower, upper);
    }

    AnyVectorStorage<T> storage() const { return AnyVectorStorage<T>(*_storage); }
    AnyMutableVectorStorage<T> mutableStorage() {
        makeUnique();
        return AnyMutableVectorStorage<T>(*_storage);
    }
    // The storage object itself, for types built on vectors; no copy.
    const Ref<VectorStorage<T>>& storageObject() const { return _storage; }

    template <class F>
    decltype(auto) withUnsafeBufferPointer(F&& body) const {
        return std::forward<F>(body)(_storage->buffer());
    }
    template <class F>
    decltype(auto) withUnsafeMutableBufferPointer(F&& body) {
        makeUnique();
        return std::forward<F>(body)(_storage->mutableBuffer());
    }

    // Copies the first (upper - lower) elements of v into the range.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    void replaceSubrange(IndexRange range, const V& v) {
        AnyVectorStorage<T> source = v.storage();
        makeUnique();
        _storage->replaceSubrange(range, source);
    }
    // Copies v's elements into positions 0 ... v.count() - 1; the rest stays.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    void fill(const V& v) {
        AnyVectorStorage<T> source = v.storage();
        if (source.buffer().data() == nullptr) trap();
        makeUnique();
        blockCopy(source.buffer().data(), _storage->data(), source.count());
    }
    // Overwrites all elements with the first count() elements of v.
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    void replaceElements(const V& v) {
        AnyVectorStorage<T> source = v.storage();
        if (source.buffer().data() == nullptr) trap();
        makeUnique();
        blockCopy(source.buffer().data(), _storage->data(), count());
    }
    template <VectorProtocol V>
        requires std::same_as<typename V::Element, T>
    Vector& operator<<=(const V& v) {
        replaceElements(v);
        return *this;
    }

    const T* begin() const { return _storage->data(); }
    const T* end() const { return _storage->data() + count(); }

    friend bool operator==(const Vector& a, const Vector& b) {
        return elementsEqual(a._storage->buffer(), b._storage->buffer());
    }

private:
    void makeUnique() {
        if (!_storage->isUniquelyReferenced()) _storage = _storage->copy();
    }

    template <class Routine>
    static Vector window(std::ptrdiff_t count, bool half, Routine routine) {
        Vector result = zeros(count);
        std::ptrdiff_t length = count;
        if (half && __builtin_mul_overflow(count, std::ptrdiff_t{2}, &length)) trap();
        result.withUnsafeMutableBufferPointer([&](std::span<T> buffer) {
            routine(buffer.data(), static_cast<vDSP_Length>(length), half ? 1 : 0);
        });
        return result;
    }

    Ref<VectorStorage<T>> _storage;
};

template <VectorProtocol V>
std::ostream& operator<<(std::ostream& stream, const V& v) {
    return stream << v.description();
}

extern template class Vector<float>;
extern template class Vector<double>;
extern template class VectorSlice<float>;
extern template class VectorSlice<double>;

}  // namespace ZOLTMIR

#include "ZOLTMusicInformationRetrieval/Vectors/VectorOperation.h"
