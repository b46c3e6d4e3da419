#pragma once

// Random initial weights: a seedable generator (LCRNG), composable generators of random
// values (Gen), and the initialisers the trainable weight sets call with the four
// dimensions of their tensor (a, b, c, d) = (inputs, kernel width, kernel height,
// outputs): fanIn = a·b·c, fanOut = b·c·d, count = a·b·c·d.
//
//   glorotUniform  uniform in [−L, L], L = √(6 / (fanIn + fanOut))
//   uniform        uniform in [−L, L], L = √(2 / d)
//   orthogonal     uniform in [0, 1], then the orthonormal factor of the singular value
//                  decomposition of that d × (a·b·c) column-major matrix: orthonormal
//                  columns when d ≥ a·b·c, orthonormal rows otherwise
//
// Every draw comes from the generator the caller passes (and advances), so building the
// same layers in the same order from a generator in the same state gives the same weights.
//
// Values, not objects: generators and initialisers may be copied and used on any thread,
// each run on its own random generator.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <type_traits>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/RandomNumberGenerator.h"

namespace ZOLTMIR {

// seed ← seed · 2862933555777941757 + 3037000493 (mod 2^64); the new seed is the draw.
struct LCRNG {
    std::uint64_t seed = 0;
    explicit LCRNG(std::uint64_t s) : seed(s) {}
    std::uint64_t next() {
        seed = seed * 2862933555777941757ull + 3037000493ull;
        return seed;
    }
};

namespace detail {
// A random generator from the system, for draws that need not be reproducible.
struct SystemRandom {
    std::shared_ptr<std::random_device> device = std::make_shared<std::random_device>();
    std::uint64_t next() { return (std::uint64_t((*device)()) << 32) | std::uint64_t((*device)()); }
};
}  // namespace detail

template <class Value>
class Gen {
public:
    using Run = std::function<Value(AnyRandomNumberGenerator&)>;
    explicit Gen(Run run) : run_(std::move(run)) {}

    // Draws from the caller's generator, which ends advanced by exactly the draws made.
    template <RandomNumberGenerator G>
    Value run(G& generator) const {
        if constexpr (std::same_as<G, AnyRandomNumberGenerator>) {
            AnyRandomNumberGenerator copy = generator;
            Value value = run_(copy);
            generator = std::move(copy);
            return value;
        } else {
            AnyRandomNumberGenerator wrapper(generator);
            Value value = run_(wrapper);
            generator = *wrapper.template target<G>();
            return value;
        }
    }
    // Draws from the system's generator (not reproducible).
    Value run() const {
        detail::SystemRandom system;
        return run(system);
    }

    static Gen always(Value value) {
        return Gen([value](AnyRandomNumberGenerator&) { return value; });
    }

    template <class F>
    auto map(F transform) const -> Gen<std::invoke_result_t<F, Value>> {
        using Result = std::invoke_result_t<F, Value>;
        return Gen<Result>([run = run_, transform](AnyRandomNumberGenerator& g) { return transform(run(g)); });
    }

    // This generator's value picks the next generator; both run on the same generator.
    template <class F>
    auto flatMap(F next) const -> std::invoke_result_t<F, Value> {
        using Next = std::invoke_result_t<F, Value>;
        return Next([run = run_, next](AnyRandomNumberGenerator& g) { return next(run(g)).run_(g); });
    }

    // A collection of as many draws as `count` gives (none for a count ≤ 0), index 0 first.
    Gen<std::vector<Value>> collection(const Gen<std::ptrdiff_t>& count) const {
        return Gen<std::vector<Value>>([run = run_, countRun = count.run_](AnyRandomNumberGenerator& g) {
            const std::ptrdiff_t n = countRun(g);
            std::vector<Value> values;
            if (n <= 0) return values;
            values.reserve(std::size_t(n));
            for (std::ptrdiff_t i = 0; i < n; ++i) values.push_back(run(g));
            return values;
        });
    }

    // One uniform draw in the closed range [low, high]; 32-bit floats draw an integer r
    // in 0 … 2^24 (r = 2^24 gives high exactly); other types the standard library's draw.
    static Gen floatIn(Value low, Value high) requires std::floating_point<Value> {
        return Gen([low, high](AnyRandomNumberGenerator& g) -> Value {
            if constexpr (std::same_as<Value, float>) {
                return g.uniform(low, high);
            } else {
                const Value width = high - low;
                PLATFORM_ASSERT(std::isfinite(width));
                std::uniform_real_distribution<Value> distribution(low, std::nextafter(high, high + width + 1));
                struct Engine {
                    using result_type = std::uint64_t;
                    AnyRandomNumberGenerator& g;
                    static constexpr result_type min() { return 0; }
                    static constexpr result_type max() { return ~result_type(0); }
                    result_type operator()() { return g.next(); }
                } engine{g};
                return std::min(distribution(engine), high);
            }
        });
    }

private:
    template <class>
    friend class Gen;
    Run run_;
};

template <class Element>
struct InitializedWeights {
    std::function<Element(std::ptrdiff_t)> get;
};

template <class Element>
struct WeightsInitializing {
    std::function<Gen<InitializedWeights<Element>>(std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t)>
        construct;

    static WeightsInitializing glorotUniform();
    static WeightsInitializing uniform();
    static WeightsInitializing orthogonal();
};

namespace detail {

inline std::ptrdiff_t checkedProduct(std::initializer_list<std::ptrdiff_t> factors) {
    std::ptrdiff_t product = 1;
    for (std::ptrdiff_t f : factors) {
        PLATFORM_ASSERT(f >= 0);
        if (__builtin_mul_overflow(product, f, &product)) PLATFORM_FATAL("weight tensor size overflows");
    }
    return product;
}

template <class Element>
Gen<InitializedWeights<Element>> uniformWeights(Element bound, std::ptrdiff_t count) {
    PLATFORM_ASSERT(-bound <= bound);
    return Gen<Element>::floatIn(-bound, bound)
        .collection(Gen<std::ptrdiff_t>::always(count))
        .map([](std::vector<Element> values) {
            auto shared = std::make_shared<const std::vector<Element>>(std::move(values));
            return InitializedWeights<Element>{[shared](std::ptrdiff_t i) {
                PLATFORM_ASSERT(i >= 0 && std::size_t(i) < shared->size());
                return (*shared)[std::size_t(i)];
            }};
        });
}

// Replaces the m × n column-major matrix by its orthonormal factor (see the header): from
// LAPACK's singular value decomposition, whose status is checked; should it fail, from a
// QR decomposition (orthonormalizeByQR).
void orthonormalize(std::span<float> matrix, std::ptrdiff_t m, std::ptrdiff_t n);
void orthonormalizeByQR(std::span<float> matrix, std::ptrdiff_t m, std::ptrdiff_t n);

}  // namespace detail

template <class Element>
WeightsInitializing<Element> WeightsInitializing<Element>::glorotUniform() {
    return {[](std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c, std::ptrdiff_t d) {
        const std::ptrdiff_t fanIn = detail::checkedProduct({a, b, c});
        const std::ptrdiff_t fanOut = detail::checkedProduct({b, c, d});
        const Element s = Element(fanIn) + Element(fanOut);
        const Element h = s / Element(2);
        const Element v = Element(1) / h;
        const Element bound = std::sqrt(Element(3) * v);
        return detail::uniformWeights<Element>(bound, detail::checkedProduct({fanIn, d}));
    }};
}

template <class Element>
WeightsInitializing<Element> WeightsInitializing<Element>::uniform() {
    return {[](std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c, std::ptrdiff_t d) {
        const Element bound = std::sqrt(Element(2) / Element(d));
        return detail::uniformWeights<Element>(bound, detail::checkedProduct({a, b, c, d}));
    }};
}

template <class Element>
WeightsInitializing<Element> WeightsInitializing<Element>::orthogonal() {
    return {[](std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c, std::ptrdiff_t d) {
        const std::ptrdiff_t n = detail::checkedProduct({a, b, c});
        const std::ptrdiff_t count = detail::checkedProduct({n, d});
        return Gen<float>::floatIn(0.0f, 1.0f)
            .collection(Gen<std::ptrdiff_t>::always(count))
            .map([m = d, n](std::vector<float> values) {
                if (!values.empty()) detail::orthonormalize(values, m, n);
                auto shared = std::make_shared<const std::vector<float>>(std::move(values));
                return InitializedWeights<Element>{[shared](std::ptrdiff_t i) {
                    PLATFORM_ASSERT(i >= 0 && std::size_t(i) < shared->size());
                    return Element((*shared)[std::size_t(i)]);
                }};
            });
    }};
}

// Sets element i of the collection to weights.get(i), in increasing order.
template <class Collection, class Element>
requires std::floating_point<std::remove_cvref_t<decltype(*std::begin(std::declval<Collection&>()))>>
void initialize(Collection& collection, const InitializedWeights<Element>& weights) {
    std::ptrdiff_t i = 0;
    for (auto& element : collection) element = weights.get(i++);
}

}  // namespace ZOLTMIR
