#pragma once

// Reference-counted element buffers behind every vector, slice, complex vector and
// matrix, and the views on them. The storage never decides to copy: the value types
// test `isUniquelyReferenced()` before they write and call `copy()` when shared.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace ZOLTMIR {

// Stops the process without a message: broken size contracts (null buffers, overflow).
[[noreturn]] inline void trap() { std::abort(); }

inline std::ptrdiff_t checkedSubtract(std::ptrdiff_t upper, std::ptrdiff_t lower) {
    std::ptrdiff_t result;
    if (__builtin_sub_overflow(upper, lower, &result)) trap();
    return result;
}

// Intrusive reference count. Releases use release ordering and the uniqueness test
// acquire ordering, so a writer that finds itself unique sees every write made by
// the sharers that went away.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    void retain() const noexcept { _count.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    bool isUniquelyReferenced() const noexcept {
        return _count.load(std::memory_order_acquire) == 1;
    }
    long referenceCount() const noexcept { return _count.load(std::memory_order_acquire); }

private:
    mutable std::atomic<long> _count{0};
};

// Strong reference to a RefCounted object.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    explicit Ref(T* object) noexcept : _object(object) {
        if (_object) _object->retain();
    }
    Ref(const Ref& other) noexcept : Ref(other._object) {}
    Ref(Ref&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    Ref(Ref<U>&& other) noexcept : _object(other.detach()) {}
    ~Ref() {
        if (_object) _object->release();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }

    T* get() const noexcept { return _object; }
    T* operator->() const noexcept { return _object; }
    T& operator*() const noexcept { return *_object; }
    explicit operator bool() const noexcept { return _object != nullptr; }
    bool operator==(const Ref& other) const noexcept { return _object == other._object; }

    // The caller takes over the reference.
    T* detach() noexcept { return std::exchange(_object, nullptr); }

private:
    T* _object = nullptr;
};

template <class T, class... Args>
Ref<T> makeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

using Owner = Ref<const RefCounted>;

// Overlap-safe block copy of n elements; the same address is left alone.
template <class T>
void blockCopy(const T* source, T* destination, std::ptrdiff_t n) {
    if (n <= 0 || source == destination) return;
    std::memmove(destination, source, static_cast<std::size_t>(n) * sizeof(T));
}

// A position range in any of the forms a caller may write: half-open {lower, upper},
// closed, or open at one end. Resolved against a count: an open lower end is 0, an open
// upper end the count, a closed upper bound u is u + 1.
struct IndexRange {
    std::optional<std::ptrdiff_t> lower;
    std::optional<std::ptrdiff_t> upper;
    bool closed = false;

    constexpr IndexRange(std::ptrdiff_t lowerBound, std::ptrdiff_t upperBound)
        : lower(lowerBound), upper(upperBound) {}
    constexpr IndexRange(std::optional<std::ptrdiff_t> lowerBound,
                         std::optional<std::ptrdiff_t> upperBound, bool isClosed)
        : lower(lowerBound), upper(upperBound), closed(isClosed) {}

    static constexpr IndexRange halfOpen(std::ptrdiff_t l, std::ptrdiff_t u) { return {l, u}; }
    static constexpr IndexRange closedRange(std::ptrdiff_t l, std::ptrdiff_t u) {
        return {l, u, true};
    }
    static constexpr IndexRange from(std::ptrdiff_t l) { return {l, std::nullopt, false}; }
    static constexpr IndexRange upTo(std::ptrdiff_t u) { return {std::nullopt, u, false}; }
    static constexpr IndexRange through(std::ptrdiff_t u) { return {std::nullopt, u, true}; }

    // Lower and upper bound of the half-open range relative to [start, end).
    constexpr std::pair<std::ptrdiff_t, std::ptrdiff_t> resolve(std::ptrdiff_t start,
                                                              std::ptrdiff_t end) const {
        std::ptrdiff_t l = lower.value_or(start);
        std::ptrdiff_t u = end;
        if (upper) {
            u = *upper;
            if (closed && __builtin_add_overflow(u, 1, &u)) trap();
        }
        return {l, u};
    }
    constexpr std::pair<std::ptrdiff_t, std::ptrdiff_t> resolve(std::ptrdiff_t count) const {
        return resolve(0, count);
    }
};

template <class S>
concept VectorStorageProtocol = requires(const S& s) {
    typename S::Element;
    { s.buffer() } -> std::convertible_to<std::span<const typename S::Element>>;
    { s.owner() } -> std::convertible_to<Owner>;
};

template <class S>
concept MutableVectorStorageProtocol = VectorStorageProtocol<S> && requires(const S& s) {
    { s.mutableBuffer() } -> std::convertible_to<std::span<typename S::Element>>;
};

template <class T>
struct AnyVectorStorage;

// Shared algorithm of every mutable storage: copies exactly upper - lower elements from
// the start of the source into the resolved range, without reading the source's count.
template <class T>
void replaceSubrangeOf(std::span<T> destination, IndexRange range,
                       const AnyVectorStorage<T>& source);

// The element buffer. Holds count elements, 64-byte aligned, never resized.
template <class T>
class VectorStorage final : public RefCounted {
public:
    using Element = T;
    static constexpr std::size_t alignment = 64;

    static Ref<VectorStorage> uninitialized(std::ptrdiff_t count) {
        return Ref<VectorStorage>(new VectorStorage(count));
    }
    static Ref<VectorStorage> repeating(std::ptrdiff_t count, T value) {
        auto storage = uninitialized(count);
        std::fill_n(storage->_address, count, value);
        return storage;
    }
    static Ref<VectorStorage> contentsOf(const T* start, std::ptrdiff_t count) {
        auto storage = uninitialized(count);
        if (count > 0 && start == nullptr) trap();
        blockCopy(start, storage->_address, count);
        return storage;
    }
    template <VectorStorageProtocol S>
        requires std::same_as<typename S::Element, T>
    static Ref<VectorStorage> copyOf(const S& source) {
        std::span<const T> buffer = source.buffer();
        auto storage = uninitialized(static_cast<std::ptrdiff_t>(buffer.size()));
        if (buffer.data() == nullptr) trap();
        blockCopy(buffer.data(), storage->_address, static_cast<std::ptrdiff_t>(buffer.size()));
        return storage;
    }

    ~VectorStorage() override { ::operator delete(_address, std::align_val_t{alignment}); }

    Ref<VectorStorage> copy() const { return copyOf(*this); }

    std::ptrdiff_t count() const noexcept { return _count; }
    std::span<const T> buffer() const noexcept { return {_address, static_cast<std::size_t>(_count)}; }
    std::span<T> mutableBuffer() const noexcept { return {_address, static_cast<std::size_t>(_count)}; }
    Owner owner() const noexcept { return Owner(this); }
    T* data() const noexcept { return _address; }

    T operator[](std::ptrdiff_t i) const noexcept { return _address[i]; }
    T& operator[](std::ptrdiff_t i) noexcept { return _address[i]; }

    // A new storage holding a copy of [lower, upper), not a view.
    Ref<VectorStorage> subrange(std::ptrdiff_t lower, std::ptrdiff_t upper) const {
        std::ptrdiff_t n = checkedSubtract(upper, lower);
        return contentsOf(_address + lower, n);
    }
    // Copies the first upper - lower elements of the source into [lower, upper).
    void setSubrange(std::ptrdiff_t lower, std::ptrdiff_t upper, const VectorStorage& source) {
        std::ptrdiff_t n = checkedSubtract(upper, lower);
        blockCopy(source._address, _address + lower, n);
    }

    void replaceSubrange(IndexRange range, const AnyVectorStorage<T>& source) {
        replaceSubrangeOf(mutableBuffer(), range, source);
    }

private:
    explicit VectorStorage(std::ptrdiff_t count) : _count(count) {
        std::size_t bytes;
        if (count < 0 ||
            __builtin_mul_overflow(static_cast<std::size_t>(count), sizeof(T), &bytes))
            trap();
        // An empty buffer still has an address.
        if (bytes == 0) bytes = alignment;
        _address = static_cast<T*>(::operator new(bytes, std::align_val_t{alignment}));
    }

    T* _address = nullptr;
    std::ptrdiff_t _count = 0;
};

// Read-only window [startIndex, endIndex) on another object's buffer.
template <class T>
struct VectorSliceStorage {
    using Element = T;

    const T* baseAddress = nullptr;
    Owner ownerObject;
    std::ptrdiff_t startIndex = 0;
    std::ptrdiff_t endIndex = 0;

    VectorSliceStorage() = default;
    VectorSliceStorage(Owner owner, const T* base, std::ptrdiff_t start, std::ptrdiff_t end)
        : baseAddress(base), ownerObject(std::move(owner)), startIndex(start), endIndex(end) {}

    std::span<const T> buffer() const {
        return {baseAddress + startIndex, static_cast<std::size_t>(checkedSubtract(endIndex, startIndex))};
    }
    Owner owner() const { return ownerObject; }
    std::ptrdiff_t count() const { return checkedSubtract(endIndex, startIndex); }
};

// Type-erased read-only view; holding it keeps the owner alive (and shared).
template <class T>
struct AnyVectorStorage {
    using Element = T;

    Owner ownerObject;
    std::span<const T> bufferView;

    AnyVectorStorage() = default;
    AnyVectorStorage(Owner owner, std::span<const T> buffer)
        : ownerObject(std::move(owner)), bufferView(buffer) {}
    template <VectorStorageProtocol S>
        requires(std::same_as<typename S::Element, T> && !std::same_as<S, AnyVectorStorage>)
    explicit AnyVectorStorage(const S& storage)
        : ownerObject(storage.owner()), bufferView(storage.buffer()) {}

    std::span<const T> buffer() const { return bufferView; }
    Owner owner() const { return ownerObject; }
    std::ptrdiff_t count() const { return static_cast<std::ptrdiff_t>(bufferView.size()); }
};

// Type-erased writable view.
template <class T>
struct AnyMutableVectorStorage {
    using Element = T;

    Owner ownerObject;
    std::span<T> mutableBufferView;

    AnyMutableVectorStorage() = default;
    AnyMutableVectorStorage(Owner owner, std::span<T> buffer)
        : ownerObject(std::move(owner)), mutableBufferView(buffer) {}
    template <MutableVectorStorageProtocol S>
        requires(std::same_as<typename S::Element, T> && !std::same_as<S, AnyMutableVectorStorage>)
    explicit AnyMutableVectorStorage(const S& storage)
        : ownerObject(storage.owner()), mutableBufferView(storage.mutableBuffer()) {}

    std::span<T> mutableBuffer() const { return mutableBufferView; }
    std::span<const T> buffer() const { return mutableBufferView; }
    Owner owner() const { return ownerObject; }
    std::ptrdiff_t count() const { return static_cast<std::ptrdiff_t>(mutableBufferView.size()); }

    void replaceSubrange(IndexRange range, const AnyVectorStorage<T>& source) const {
        replaceSubrangeOf(mutableBufferView, range, source);
    }
};

template <class T>
void replaceSubrangeOf(std::span<T> destination, IndexRange range,
                       const AnyVectorStorage<T>& source) {
    auto [lower, upper] = range.resolve(static_cast<std::ptrdiff_t>(destination.size()));
    if (destination.data() == nullptr || source.buffer().data() == nullptr) trap();
    std::ptrdiff_t n = checkedSubtract(upper, lower);
    blockCopy(source.buffer().data(), destination.data() + lower, n);
}

extern template class VectorStorage<float>;
extern template class VectorStorage<double>;

}  // namespace ZOLTMIR
