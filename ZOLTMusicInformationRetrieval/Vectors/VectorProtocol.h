#pragma once

// The two vector interfaces and the algorithms written once against them: eager
// arithmetic and fills, element-wise functions and sign, statistics and reductions,
// shifts, rotation and padding. Every algorithm reaches the platform through one
// routine of VectorElement<T>.
//
// Spellings: `%` and `%=` are element-wise products (.* and .*=), `pow` and
// `powInPlace` are element-wise powers (.** and .**=), `<<=` assigns (<~).

#include "ZOLTMusicInformationRetrieval/Vectors/VectorElement.h"
#include "ZOLTMusicInformationRetrieval/Vectors/VectorStorage.h"

#include "Platform/Assert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZOLTMIR {

template <class T>
class Vector;
template <class T>
class VectorSlice;

template <class V>
concept VectorProtocol = requires(const V& v) {
    typename V::Element;
    requires VectorElementType<typename V::Element>;
    { v.count() } -> std::convertible_to<std::ptrdiff_t>;
    { v.storage() } -> std::same_as<AnyVectorStorage<typename V::Element>>;
    { v[std::ptrdiff_t{}] } -> std::convertible_to<typename V::Element>;
    { v[IndexRange{0, 0}] } -> std::same_as<VectorSlice<typename V::Element>>;
    v.withUnsafeBufferPointer(std::declval<void (*)(std::span<const typename V::Element>)>());
    { v.startIndex() } -> std::convertible_to<std::ptrdiff_t>;
    { v.endIndex() } -> std::convertible_to<std::ptrdiff_t>;
};

template <class V>
concept MutableVectorProtocol = VectorProtocol<V> && requires(V& v) {
    v.withUnsafeMutableBufferPointer(std::declval<void (*)(std::span<typename V::Element>)>());
};

template <class A, class B>
concept SameElement = std::same_as<typename A::Element, typename B::Element>;

// Element by element with the element type's equality: NaN differs from itself, 0 == -0.
template <class T>
bool elementsEqual(std::span<const T> a, std::span<const T> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Shortest text that reads back as the same value: "1.0", "0.1", "1e-05", "nan", "inf".
template <class T>
std::string formatElement(T value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const T magnitude = std::abs(value);
    const T largestPlain = std::same_as<T, float> ? T(16777216) : T(9007199254740992.0);
    const bool plain = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < largestPlain);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value,
                                plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string s(text, result.ptr);
    if (plain && s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Counts handed to routines that take 32-bit counts.
inline int count32(std::ptrdiff_t n) {
    if (n < 0 || n > INT_MAX) trap();
    return static_cast<int>(n);
}
inline vDSP_Length length(std::ptrdiff_t n) {
    if (n < 0) trap();
    return static_cast<vDSP_Length>(n);
}

// Buffer functions: the writable view of the result is taken first (making it exclusive),
// then the read-only views of the operands, which are held by value: an operand that is the
// result itself therefore still shares the old storage and is read unchanged.

template <VectorProtocol A, VectorProtocol B, class F>
    requires SameElement<A, B>
decltype(auto) withUnsafeBufferPointers(const A& a, const B& b, F&& body) {
    return a.withUnsafeBufferPointer([&](std::span<const typename A::Element> x) -> decltype(auto) {
        return b.withUnsafeBufferPointer([&](std::span<const typename A::Element> y) -> decltype(auto) {
            return std::forward<F>(body)(x, y);
        });
    });
}

template <VectorProtocol A, MutableVectorProtocol M, class F>
    requires SameElement<A, M>
decltype(auto) unsafeBufferOperationWithOperand(A a, M& result, F&& body) {
    using T = typename A::Element;
    return result.withUnsafeMutableBufferPointer([&](std::span<T> r) -> decltype(auto) {
        return a.withUnsafeBufferPointer([&](std::span<const T> x) -> decltype(auto) {
            return std::forward<F>(body)(x, r);
        });
    });
}

template <VectorProtocol A, VectorProtocol B, MutableVectorProtocol M, class F>
    requires(SameElement<A, B> && SameElement<A, M>)
decltype(auto) unsafeBufferOperationWithOperands(A a, B b, M& result, F&& body) {
    using T = typename A::Element;
    return result.withUnsafeMutableBufferPointer([&](std::span<T> r) -> decltype(auto) {
        return a.withUnsafeBufferPointer([&](std::span<const T> x) -> decltype(auto) {
            return b.withUnsafeBufferPointer([&](std::span<const T> y) -> decltype(auto) {
                return std::forward<F>(body)(x, y, r);
            });
        });
    });
}

// The lane-wise sign of a fixed-width chunk: 1, -1, or 0 for both zeros and NaN.
template <class T, std::size_t W>
std::array<T, W> signum(const std::array<T, W>& lanes) {
    std::array<T, W> result{};
    for (std::size_t i = 0; i < W; ++i) {
        if (lanes[i] < T(0)) result[i] = T(-1);
        if (T(0) < lanes[i]) result[i] = T(1);
    }
    return result;
}

// Reverses positions lo through hi, where lo ..< hi is the range: the upper bound is included.
// A range that reaches past either end of the buffer (an open upper end, for one) stops at it.
template <class T>
void reverse(std::span<T> buffer, IndexRange range) {
    const auto count = static_cast<std::ptrdiff_t>(buffer.size());
    const auto [lower, upper] = range.resolve(count);
    std::ptrdiff_t lo = std::max<std::ptrdiff_t>(lower, 0);
    std::ptrdiff_t hi = std::min<std::ptrdiff_t>(upper, count - 1);
    while (lo < hi) std::swap(buffer[lo++], buffer[hi--]);
}

// Rotation by p towards lower positions; no change unless 0 < p < count.
template <class T>
void rotate(std::span<T> buffer, std::ptrdiff_t positions) {
    const auto n = static_cast<std::ptrdiff_t>(buffer.size());
    if (n <= 0) trap();
    if (positions <= 0 || positions >= n) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
        // Block moves through a copy of the shorter part: a few passes at memory speed
        // rather than an exchange per element (the constant-Q kernel design rotates
        // every row of the FFT's length).
        T* data = buffer.data();
        const std::ptrdiff_t tail = n - positions;
        if (positions <= tail) {
            std::vector<T> head(data, data + positions);
            std::memmove(data, data + positions, static_cast<std::size_t>(tail) * sizeof(T));
            std::memcpy(data + tail, head.data(), static_cast<std::size_t>(positions) * sizeof(T));
        } else {
            std::vector<T> end(data + positions, data + n);
            std::memmove(data + tail, data, static_cast<std::size_t>(positions) * sizeof(T));
            std::memcpy(data, end.data(), static_cast<std::size_t>(tail) * sizeof(T));
        }
    } else {
        ZOLTMIR::reverse(buffer, IndexRange::upTo(positions - 1));
        ZOLTMIR::reverse(buffer, IndexRange(positions, n - 1));
        ZOLTMIR::reverse(buffer, IndexRange::upTo(n - 1));
    }
}

// What every vector-like value can do without being written.
template <class Derived, class T>
class VectorAlgorithms {
public:
    static Vector<T> zeros(std::ptrdiff_t n) { return Vector<T>(n, T(0)); }

    // Element-wise product with b, as a new vector.
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    Vector<T> multiplied(const B& b) const {
        Vector<T> r(self());
        r.multiply(b);
        return r;
    }
    Vector<T> scaled(T s) const {
        Vector<T> r(self());
        r.scale(s);
        return r;
    }

    // Each element mapped to 1, -1 or 0, in 64-lane chunks, then one chunk of each narrower
    // width the rest needs, then at most one element on its own.
    Vector<T> signum() const {
        Vector<T> r(self());
        r.withUnsafeMutableBufferPointer([](std::span<T> buffer) {
            const auto n = static_cast<std::ptrdiff_t>(buffer.size());
            std::ptrdiff_t p = 0;
            for (; p + 64 <= n; p += 64) signumChunk<64>(buffer.data() + p);
            std::ptrdiff_t rest = n - p;
            auto narrower = [&]<std::size_t W>() {
                if (rest >= static_cast<std::ptrdiff_t>(W)) {
                    signumChunk<W>(buffer.data() + p);
                    p += W;
                    rest -= W;
                }
            };
            narrower.template operator()<32>();
            narrower.template operator()<16>();
            narrower.template operator()<8>();
            narrower.template operator()<4>();
            narrower.template operator()<2>();
            if (rest == 1) {
                T& x = buffer[p];
                x = x > T(0) ? T(1) : (x < T(0) ? T(-1) : T(0));
            }
        });
        return r;
    }

    T sum() const { return reduce(VectorElement<T>::sve); }
    T sumOfElementSquares() const { return reduce(VectorElement<T>::svesq); }
    T mean() const { return reduce(VectorElement<T>::meanv); }
    T rms() const { return reduce(VectorElement<T>::rmsqv); }
    T max() const { return reduce(VectorElement<T>::maxv); }
    T min() const { return reduce(VectorElement<T>::minv); }
    T maximumMagnitude() const { return reduce(VectorElement<T>::maxmgv); }

    // The largest element and the position of its first occurrence.
    void getMaximumValue(T& value, std::ptrdiff_t& index) const {
        vDSP_Length position = 0;
        self().withUnsafeBufferPointer([&](std::span<const T> x) {
            VectorElement<T>::maxvi(x.data(), 1, &value, &position, x.size());
        });
        index = static_cast<std::ptrdiff_t>(position);
    }

    // The middle of the sorted elements (mean of the two middle ones for an even count);
    // NaN for an empty vector. The operand keeps its order.
    T median() const {
        Vector<T> c(self());
        const std::ptrdiff_t n = c.count();
        if (n == 0) return std::numeric_limits<T>::quiet_NaN();
        c.withUnsafeMutableBufferPointer(
            [&](std::span<T> buffer) { VectorElement<T>::vsort(buffer.data(), buffer.size(), 1); });
        if (n % 2 == 1) return c[n / 2];
        return (c[n / 2 - 1] + c[n / 2]) / T(2);
    }

    // log(sum of e^x), with the maximum shifted out so that nothing overflows; 0 when empty.
    T logSumExp() const {
        const std::ptrdiff_t n = self().count();
        if (n == 0) return T(0);
        const T m = max();
        Vector<T> e = shiftedExponentials(m);
        return m + VectorElement<T>::log(e.sum());
    }

    // Softmax: the exponentials, shifted by the maximum, scaled to sum 1.
    Vector<T> expNormalize() const {
        Vector<T> e = shiftedExponentials(max());
        const T k = T(1) / e.sum();
        e.scale(k);
        return e;
    }

    // The elements, then zeros up to c elements; a c below the count keeps the first c.
    Vector<T> zeroPadded(std::ptrdiff_t toCount) const {
        if (toCount < 0) trap();
        Vector<T> r = Vector<T>::zeros(toCount);
        r.replaceSubrange(IndexRange(0, std::min(self().count(), toCount)), self());
        return r;
    }

    // Circular shift: r[i] = x[(i - k) mod n]; positive k moves towards higher positions.
    Vector<T> shifted(std::ptrdiff_t k) const {
        const std::ptrdiff_t n = self().count();
        if (k == std::numeric_limits<std::ptrdiff_t>::min()) trap();
        if (std::abs(k) > n) PLATFORM_FATAL("Incorrect shift specified");
        if (k == 0 || k == n) return Vector<T>(self());
        Vector<T> r = Vector<T>::zeros(n);
        const std::ptrdiff_t s = self().startIndex(), e = self().endIndex();
        const std::ptrdiff_t d = k >= 0 ? n - k : -k;
        const std::ptrdiff_t split = s + d;
        r.replaceSubrange(IndexRange(0, e - split), self()[IndexRange(split, e)]);
        r.replaceSubrange(IndexRange(e - split, n), self()[IndexRange(s, split)]);
        return r;
    }

    // "[1.0, 2.0, 3.0]", with at most k elements and an ellipsis when some are left out.
    std::string vectorString(std::optional<std::ptrdiff_t> withElementsUpToIndex = std::nullopt) const {
        const std::ptrdiff_t count = self().count();
        const std::ptrdiff_t n =
            withElementsUpToIndex ? std::min(*withElementsUpToIndex, count) : count;
        if (n < 0) trap();
        std::string text = "[";
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            text += formatElement(T(self()[i]));
            if (i < n - 1) text += ", ";
            if (i == n - 1 && n != count) text += "\u2026";
        }
        return text + "]";
    }
    std::string description() const { return vectorString(25); }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }

    template <class Routine>
    T reduce(Routine routine) const {
        T result = 0;
        self().withUnsafeBufferPointer(
            [&](std::span<const T> x) { routine(x.data(), 1, &result, x.size()); });
        return result;
    }

    // e^(x[i] - m) for every element.
    Vector<T> shiftedExponentials(T m) const {
        const std::ptrdiff_t n = self().count();
        Vector<T> d(self());
        Vector<T> repeated(n, m);
        d -= repeated;
        Vector<T> e(d);
        unsafeBufferOperationWithOperand(d, e, [](std::span<const T> x, std::span<T> r) {
            const int count = count32(static_cast<std::ptrdiff_t>(r.size()));
            VectorElement<T>::vvexp(r.data(), x.data(), &count);
        });
        return e;
    }

    template <std::size_t W>
    static void signumChunk(T* p) {
        std::array<T, W> lanes;
        std::copy_n(p, W, lanes.begin());
        lanes = ZOLTMIR::signum(lanes);
        std::copy_n(lanes.begin(), W, p);
    }
};

// What every writable vector can do in place. Each operation takes the writable buffer
// first, then the operand's, and makes one routine call.
template <class Derived, class T>
class MutableVectorAlgorithms {
public:
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void operator+=(const B& b) { add(b); }
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void operator-=(const B& b) { subtract(b); }
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void operator%=(const B& b) { multiply(b); }
    void operator+=(T s) {
        self().withUnsafeMutableBufferPointer([&](std::span<T> m) {
            const T value = s;
            VectorElement<T>::vsadd(m.data(), 1, &value, m.data(), 1, m.size());
        });
    }
    void operator%=(T s) { scale(s); }

    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void add(const B& b, std::optional<std::ptrdiff_t> count = std::nullopt) {
        withOperand(b, count, [](const T* x, T* m, vDSP_Length n) {
            VectorElement<T>::vadd(m, 1, x, 1, m, 1, n);
        });
    }
    // m - b: the routine takes the subtrahend first.
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void subtract(const B& b, std::optional<std::ptrdiff_t> count = std::nullopt) {
        withOperand(b, count, [](const T* x, T* m, vDSP_Length n) {
            VectorElement<T>::vsub(x, 1, m, 1, m, 1, n);
        });
    }
    template <VectorProtocol B>
        requires std::same_as<typename B::Element, T>
    void multiply(const B& b, std::optional<std::ptrdiff_t> count = std::nullopt) {
        withOperand(b, count, [](const T* x, T* m, vDSP_Length n) {
            VectorElement<T>::vmul(m, 1, x, 1, m, 1, n);
        });
    }
    void scale(T s, std::optional<std::ptrdiff_t> count = std::nullopt) {
        withBuffer(count, [&](T* m, vDSP_Length n) {
            const T value = s;
            VectorElement<T>::vsmul(m, 1, &value, m, 1, n);
        });
    }
    void clear(std::optional<std::ptrdiff_t> count = std::nullopt) {
        withBuffer(count, [](T* m, vDSP_Length n) { VectorElement<T>::vclr(m, 1, n); });
    }
    void fullWithValue(T v, std::optional<std::ptrdiff_t> count = std::nullopt) {
        withBuffer(count, [&](T* m, vDSP_Length n) {
            const T value = v;
            VectorElement<T>::vfill(&value, m, 1, n);
        });
    }
    void fillWithRamp(T startingFrom, T incrementedBy,
                      std::optional<std::ptrdiff_t> count = std::nullopt) {
        withBuffer(count, [&](T* m, vDSP_Length n) {
            VectorElement<T>::vramp(&startingFrom, &incrementedBy, m, 1, n);
        });
    }
    // The first count elements in reverse order; the rest unchanged.
    void reverse(std::optional<std::ptrdiff_t> count = std::nullopt) {
        withBuffer(count, [](T* m, vDSP_Length n) { VectorElement<T>::vrvrs(m, 1, n); });
    }
    // The periodic Hamming window of length L in positions 0 ..< L, zeros after it.
    void fillWithHammingWindow(std::optional<std::ptrdiff_t> ofLength = std::nullopt) {
        const std::ptrdiff_t total = self().count();
        const std::ptrdiff_t windowLength = ofLength.value_or(total);
        const std::ptrdiff_t rest = total - windowLength;
        if (rest < 0 || windowLength < 0) trap();
        self().withUnsafeMutableBufferPointer([&](std::span<T> m) {
            VectorElement<T>::hamm_window(m.data(), length(windowLength), 0);
            if (rest > 0) VectorElement<T>::vclr(m.data() + windowLength, 1, length(rest));
        });
    }

    void sin(std::optional<std::ptrdiff_t> count = std::nullopt) {
        inPlaceFunction(count, VectorElement<T>::vvsin);
    }
    void cos(std::optional<std::ptrdiff_t> count = std::nullopt) {
        inPlaceFunction(count, VectorElement<T>::vvcos);
    }

    // Scales the first count elements by 1 / (largest magnitude of all elements).
    // A vector of zeros has no peak to scale by and is left as it is.
    void normalize(std::optional<std::ptrdiff_t> count = std::nullopt) {
        const T peak = self().maximumMagnitude();
        if (peak == T(0)) return;
        scale(T(1) / peak, count);
    }

    // In place, what shifted(by: k) would answer.
    void shift(std::ptrdiff_t k) {
        const std::ptrdiff_t n = self().count();
        if (k == std::numeric_limits<std::ptrdiff_t>::min()) trap();
        if (std::abs(k) > n) PLATFORM_FATAL("Incorrect shift specified");
        if (k == 0 || k == n) return;
        self().withUnsafeMutableBufferPointer([&](std::span<T> m) {
            const std::ptrdiff_t p = k > 0 ? (n - k) % n : -k;
            ZOLTMIR::rotate(m, p);
        });
    }
    void shiftLeft() {
        if (self().count() == 0) return;
        self().withUnsafeMutableBufferPointer([](std::span<T> m) {
            const T first = m.front();
            blockCopy(m.data() + 1, m.data(), static_cast<std::ptrdiff_t>(m.size()) - 1);
            m.back() = first;
        });
    }
    void shiftRight() {
        if (self().count() == 0) return;
        self().withUnsafeMutableBufferPointer([](std::span<T> m) {
            const T last = m.back();
            blockCopy(m.data(), m.data() + 1, static_cast<std::ptrdiff_t>(m.size()) - 1);
            m.front() = last;
        });
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    // The routine over the first count elements (all when absent) of this vector and b.
    template <VectorProtocol B, class Routine>
    void withOperand(const B& b, std::optional<std::ptrdiff_t> count, Routine routine) {
        unsafeBufferOperationWithOperand(b, self(), [&](std::span<const T> x, std::span<T> m) {
            const std::ptrdiff_t n = count.value_or(static_cast<std::ptrdiff_t>(m.size()));
            routine(x.data(), m.data(), length(n));
        });
    }
    template <class Routine>
    void withBuffer(std::optional<std::ptrdiff_t> count, Routine routine) {
        self().withUnsafeMutableBufferPointer([&](std::span<T> m) {
            const std::ptrdiff_t n = count.value_or(static_cast<std::ptrdiff_t>(m.size()));
            routine(m.data(), length(n));
        });
    }
    template <class Routine>
    void inPlaceFunction(std::optional<std::ptrdiff_t> count, Routine routine) {
        self().withUnsafeMutableBufferPointer([&](std::span<T> m) {
            const int n = count32(count.value_or(static_cast<std::ptrdiff_t>(m.size())));
            routine(m.data(), m.data(), &n);
        });
    }
};

// Eager arithmetic on any two vector-like values, as a new vector. (Two Vectors
// combined by +, - or % build a lazy operation instead; it converts to a Vector.)
namespace detail {
template <VectorProtocol A, VectorProtocol B>
inline constexpr bool bothVectors = std::same_as<A, Vector<typename A::Element>> &&
                                    std::same_as<B, Vector<typename B::Element>>;
}

template <VectorProtocol A, VectorProtocol B>
    requires(SameElement<A, B> && !detail::bothVectors<A, B>)
Vector<typename A::Element> operator+(const A& a, const B& b) {
    Vector<typename A::Element> r(a);
    r += b;
    return r;
}
template <VectorProtocol A, VectorProtocol B>
    requires(SameElement<A, B> && !detail::bothVectors<A, B>)
Vector<typename A::Element> operator-(const A& a, const B& b) {
    Vector<typename A::Element> r(a);
    r -= b;
    return r;
}
template <VectorProtocol A, VectorProtocol B>
    requires(SameElement<A, B> && !detail::bothVectors<A, B>)
Vector<typename A::Element> operator%(const A& a, const B& b) {
    Vector<typename A::Element> r(a);
    r %= b;
    return r;
}
template <VectorProtocol A>
Vector<typename A::Element> operator+(const A& a, typename A::Element s) {
    Vector<typename A::Element> r(a);
    r += s;
    return r;
}

// Element-wise powers; the routine takes the exponents first.
template <MutableVectorProtocol M, VectorProtocol B>
    requires SameElement<M, B>
void powInPlace(M& m, const B& exponents) {
    using T = typename M::Element;
    unsafeBufferOperationWithOperand(exponents, m, [](std::span<const T> y, std::span<T> r) {
        const int n = count32(static_cast<std::ptrdiff_t>(r.size()));
        VectorElement<T>::vvpow(r.data(), y.data(), r.data(), &n);
    });
}
template <MutableVectorProtocol M>
void powInPlace(M& m, typename M::Element exponent) {
    using T = typename M::Element;
    m.withUnsafeMutableBufferPointer([&](std::span<T> r) {
        const int n = count32(static_cast<std::ptrdiff_t>(r.size()));
        const T y = exponent;
        VectorElement<T>::vvpows(r.data(), &y, r.data(), &n);
    });
}
template <VectorProtocol A, VectorProtocol B>
    requires SameElement<A, B>
Vector<typename A::Element> pow(const A& a, const B& exponents) {
    Vector<typename A::Element> r(a);
    powInPlace(r, exponents);
    return r;
}
template <VectorProtocol A>
Vector<typename A::Element> pow(const A& a, typename A::Element exponent) {
    Vector<typename A::Element> r(a);
    powInPlace(r, exponent);
    return r;
}

// Element-wise functions, each answering a new vector.
namespace detail {
template <VectorProtocol X, class Routine>
Vector<typename X::Element> mapped(const X& x, Routine routine) {
    using T = typename X::Element;
    Vector<T> r(x);
    unsafeBufferOperationWithOperand(x, r, [&](std::span<const T> in, std::span<T> out) {
        const int n = count32(static_cast<std::ptrdiff_t>(out.size()));
        routine(out.data(), in.data(), &n);
    });
    return r;
}
}  // namespace detail

template <VectorProtocol X>
Vector<typename X::Element> exp(const X& x) {
    return detail::mapped(x, VectorElement<typename X::Element>::vvexp);
}
template <VectorProtocol X>
Vector<typename X::Element> log(const X& x) {
    return detail::mapped(x, VectorElement<typename X::Element>::vvlog);
}
template <VectorProtocol X>
Vector<typename X::Element> sin(const X& x) {
    return detail::mapped(x, VectorElement<typename X::Element>::vvsin);
}
template <VectorProtocol X>
Vector<typename X::Element> cos(const X& x) {
    return detail::mapped(x, VectorElement<typename X::Element>::vvcos);
}
template <VectorProtocol X>
Vector<typename X::Element> abs(const X& x) {
    using T = typename X::Element;
    Vector<T> r(x);
    r.withUnsafeMutableBufferPointer(
        [](std::span<T> m) { VectorElement<T>::vabs(m.data(), 1, m.data(), 1, m.size()); });
    return r;
}

// a[0]·b[0] + ... over a's count; b holds at least as many elements.
template <VectorProtocol A, VectorProtocol B>
    requires SameElement<A, B>
typename A::Element dot(const A& a, const B& b) {
    using T = typename A::Element;
    return withUnsafeBufferPointers(a, b, [](std::span<const T> x, std::span<const T> y) {
        return VectorElement<T>::dot(static_cast<std::ptrdiff_t>(x.size()), x.data(), 1,
                                           y.data(), 1);
    });
}

}  // namespace ZOLTMIR
