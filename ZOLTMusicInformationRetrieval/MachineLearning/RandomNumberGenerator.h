#pragma once

// A type-erased random generator, the one every trainable constructor takes (by
// reference, advancing it), with the two draws the weight initialisers build on.
// Copying it copies the wrapped generator's state.

#include <concepts>
#include <cstdint>
#include <memory>

#include "Platform/Assert.h"

namespace ZOLTMIR {

template <class G>
concept RandomNumberGenerator = requires(G g) {
    { g.next() } -> std::convertible_to<std::uint64_t>;
};

class AnyRandomNumberGenerator {
public:
    template <RandomNumberGenerator G>
    requires(!std::same_as<std::remove_cvref_t<G>, AnyRandomNumberGenerator>) explicit AnyRandomNumberGenerator(
        G generator)
        : rng_(std::make_unique<Model<G>>(std::move(generator))) {}
    AnyRandomNumberGenerator(const AnyRandomNumberGenerator& other) : rng_(other.rng_->clone()) {}
    AnyRandomNumberGenerator& operator=(const AnyRandomNumberGenerator& other) {
        rng_ = other.rng_->clone();
        return *this;
    }
    AnyRandomNumberGenerator(AnyRandomNumberGenerator&&) noexcept = default;
    AnyRandomNumberGenerator& operator=(AnyRandomNumberGenerator&&) noexcept = default;

    std::uint64_t next() { return rng_->next(); }

    // Uniform in 0 ..< upperBound without bias: the low 32 bits x of a draw, m = x·U; while
    // the low half of m is below (2^32 − U) mod U, draw again; the answer is m >> 32.
    std::uint32_t next(std::uint32_t upperBound) {
        PLATFORM_ASSERT(upperBound != 0);
        std::uint64_t m = (next() & 0xffffffffu) * std::uint64_t(upperBound);
        if (std::uint32_t(m) < upperBound) {
            const std::uint32_t threshold = std::uint32_t(-upperBound) % upperBound;
            while (std::uint32_t(m) < threshold) m = (next() & 0xffffffffu) * std::uint64_t(upperBound);
        }
        return std::uint32_t(m >> 32);
    }

    // Uniform in the closed range [low, high]: r uniform in 0 … 2^24; r = 2^24 gives high,
    // any other low + (high − low)·(r·2^−24).
    float uniform(float low, float high) {
        const float width = high - low;
        PLATFORM_ASSERT(width - width == 0.0f);  // finite
        const std::uint32_t r = next((1u << 24) + 1u);
        if (r == (1u << 24)) return high;
        return low + width * (float(r) * 0x1p-24f);
    }

    // The wrapped generator, when it is a G.
    template <class G>
    G* target() {
        auto* model = dynamic_cast<Model<G>*>(rng_.get());
        return model ? &model->generator : nullptr;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual std::uint64_t next() = 0;
        virtual std::unique_ptr<Concept> clone() const = 0;
    };
    template <class G>
    struct Model final : Concept {
        explicit Model(G g) : generator(std::move(g)) {}
        std::uint64_t next() override { return std::uint64_t(generator.next()); }
        std::unique_ptr<Concept> clone() const override { return std::make_unique<Model>(generator); }
        G generator;
    };
    std::unique_ptr<Concept> rng_;
};

}  // namespace ZOLTMIR
