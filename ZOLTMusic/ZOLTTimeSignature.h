#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// A time signature: beats per bar over the note value of one beat. Either number
// may be missing; a missing number never compares equal, not even to itself.
class ZOLTTimeSignature {
public:
    ZOLTTimeSignature() = default;
    ZOLTTimeSignature(std::optional<std::int64_t> numerator, std::optional<std::int64_t> denominator)
        : _numerator(numerator), _denominator(denominator) {}
    static ZOLTTimeSignature timeSignatureWithNumerator(std::optional<std::int64_t> numerator,
                                                        std::optional<std::int64_t> denominator) {
        return ZOLTTimeSignature(numerator, denominator);
    }

    const std::optional<std::int64_t>& numerator() const { return _numerator; }
    void setNumerator(std::optional<std::int64_t> numerator) { _numerator = numerator; }
    const std::optional<std::int64_t>& denominator() const { return _denominator; }
    void setDenominator(std::optional<std::int64_t> denominator) { _denominator = denominator; }

    bool isEqualToTimeSignature(const ZOLTTimeSignature& other) const;
    std::uint64_t hash() const;

    friend bool operator==(const ZOLTTimeSignature& a, const ZOLTTimeSignature& b) {
        return a.isEqualToTimeSignature(b);
    }

private:
    std::optional<std::int64_t> _numerator;
    std::optional<std::int64_t> _denominator;
};

template <>
struct std::hash<ZOLTTimeSignature> {
    std::size_t operator()(const ZOLTTimeSignature& timeSignature) const { return timeSignature.hash(); }
};
