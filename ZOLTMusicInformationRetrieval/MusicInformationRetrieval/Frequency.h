#pragma once

// A frequency in hertz, also used for frame rates (frames per second).

namespace ZOLTMIR {

struct Frequency {
    double value = 0.0;

    constexpr Frequency() = default;
    constexpr explicit Frequency(double hertz) : value(hertz) {}

    Frequency offsetBy(double semitones) const;
    Frequency offsetByCents(double cents) const;

    friend constexpr bool operator==(const Frequency&, const Frequency&) = default;
};

// lower when x < lower, upper when x > upper, otherwise x.
template <class T>
constexpr T clamp(T x, T lower, T upper) {
    if (x < lower) return lower;
    if (x > upper) return upper;
    return x;
}

}  // namespace ZOLTMIR
