/*
 * Compares and hashes two optional numbers; only signatures with both present can be equal.
 */
#include "ZOLTMusic/ZOLTTimeSignature.h"

#include "ZOLTMusic/ZOLTHasher.h"

bool ZOLTTimeSignature::isEqualToTimeSignature(const ZOLTTimeSignature& other) const {
    return _numerator && other._numerator && _denominator && other._denominator && *_numerator == *other._numerator &&
           *_denominator == *other._denominator;
}

std::uint64_t ZOLTTimeSignature::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    // Missing counts as 0 and larger numbers lose their upper 32 bits; unequal signatures may
    // share a hash.
    ZOLTHasherAddUnsignedInt(&hasher, _numerator ? std::uint32_t(*_numerator) : 0);
    ZOLTHasherAddUnsignedInt(&hasher, _denominator ? std::uint32_t(*_denominator) : 0);
    return ZOLTHasherGetResult(&hasher);
}
