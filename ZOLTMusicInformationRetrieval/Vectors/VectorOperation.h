#pragma once

// Lazy element-wise operations between two Vectors: a + b, a - b and a % b (.*) only
// record their operands and work; `r <<= op` carries the work out into r, which must
// already have the right count. An operation keeps its operands' storage shared, so
// writing an operand afterwards leaves the operation computing with the old values.

#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

#include <concepts>
#include <functional>

namespace ZOLTMIR {

template <class Op>
concept VectorOperation = requires(const Op& op, Vector<typename Op::Element>& result) {
    typename Op::Element;
    op.applyResult(result);
    { op.resultCount } -> std::convertible_to<std::ptrdiff_t>;
};

// The writable view of r first (making r exclusive), then the views of the operands.
template <class T, class F>
decltype(auto) unsafeUnaryBufferOperation(Vector<T> a, Vector<T>& r, F&& operation) {
    return unsafeBufferOperationWithOperand(std::move(a), r, std::forward<F>(operation));
}
template <class T, class F>
decltype(auto) unsafeBinaryBufferOperation(Vector<T> a, Vector<T> b, Vector<T>& r, F&& operation) {
    return unsafeBufferOperationWithOperands(std::move(a), std::move(b), r, std::forward<F>(operation));
}

template <class T>
struct UnaryVectorOperation;

// What every lazy operation offers: its sum, and conversion to a new Vector.
template <class Derived, class T>
struct VectorOperationBase {
    // The sum of the result, through one temporary vector.
    T sum() const {
        Vector<T> result = *this;
        return result.sum();
    }
    operator Vector<T>() const {
        const auto& op = static_cast<const Derived&>(*this);
        Vector<T> result = Vector<T>::zeros(op.resultCount);
        op.applyResult(result);
        return result;
    }
};

template <class T>
struct UnaryVectorOperation : VectorOperationBase<UnaryVectorOperation<T>, T> {
    using Element = T;
    using Operation = std::function<void(const Vector<T>&, Vector<T>&)>;

    Vector<T> lhs;
    Operation operation;
    std::ptrdiff_t resultCount;

    UnaryVectorOperation(Vector<T> lhs, std::ptrdiff_t resultCount, Operation operation)
        : lhs(std::move(lhs)), operation(std::move(operation)), resultCount(resultCount) {}

    // The result is not resized: it must already hold resultCount elements.
    void applyResult(Vector<T>& result) const { operation(lhs, result); }
};

template <class T>
struct BinaryVectorOperation : VectorOperationBase<BinaryVectorOperation<T>, T> {
    using Element = T;
    using Operation = std::function<void(const Vector<T>&, const Vector<T>&, Vector<T>&)>;

    Vector<T> lhs;
    Vector<T> rhs;
    Operation operation;
    std::ptrdiff_t resultCount;

    BinaryVectorOperation(Vector<T> lhs, Vector<T> rhs, std::ptrdiff_t resultCount, Operation operation)
        : lhs(std::move(lhs)), rhs(std::move(rhs)), operation(std::move(operation)), resultCount(resultCount) {}

    void applyResult(Vector<T>& result) const { operation(lhs, rhs, result); }
};

template <class T, VectorOperation Op>
    requires std::same_as<typename Op::Element, T>
Vector<T>& operator<<=(Vector<T>& result, const Op& operation) {
    operation.applyResult(result);
    return result;
}

template <class T>
BinaryVectorOperation<T> operator+(const Vector<T>& a, const Vector<T>& b) {
    return {a, b, a.count(), [](const Vector<T>& x, const Vector<T>& y, Vector<T>& r) {
                unsafeBinaryBufferOperation(x, y, r, [](std::span<const T> p, std::span<const T> q, std::span<T> out) {
                    VectorElement<T>::vadd(p.data(), 1, q.data(), 1, out.data(), 1, out.size());
                });
            }};
}
template <class T>
BinaryVectorOperation<T> operator-(const Vector<T>& a, const Vector<T>& b) {
    return {a, b, a.count(), [](const Vector<T>& x, const Vector<T>& y, Vector<T>& r) {
                unsafeBinaryBufferOperation(x, y, r, [](std::span<const T> p, std::span<const T> q, std::span<T> out) {
                    // The subtrahend goes first.
                    VectorElement<T>::vsub(q.data(), 1, p.data(), 1, out.data(), 1, out.size());
                });
            }};
}
template <class T>
BinaryVectorOperation<T> operator%(const Vector<T>& a, const Vector<T>& b) {
    return {a, b, a.count(), [](const Vector<T>& x, const Vector<T>& y, Vector<T>& r) {
                unsafeBinaryBufferOperation(x, y, r, [](std::span<const T> p, std::span<const T> q, std::span<T> out) {
                    VectorElement<T>::vmul(p.data(), 1, q.data(), 1, out.data(), 1, out.size());
                });
            }};
}

// Scaling a lazy operation evaluates it now; only the scaling waits.
template <VectorOperation Op>
UnaryVectorOperation<typename Op::Element> operator%(const Op& operation, typename Op::Element s) {
    using T = typename Op::Element;
    Vector<T> evaluated = Vector<T>::zeros(operation.resultCount);
    operation.applyResult(evaluated);
    const std::ptrdiff_t count = evaluated.count();
    return {std::move(evaluated), count, [s](const Vector<T>& x, Vector<T>& r) {
                unsafeUnaryBufferOperation(x, r, [s](std::span<const T> p, std::span<T> out) {
                    VectorElement<T>::vsmul(p.data(), 1, &s, out.data(), 1, out.size());
                });
            }};
}

}  // namespace ZOLTMIR
