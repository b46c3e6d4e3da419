/*
 * Switches a float vector between values it owns and values it borrows. The factories create an
 * empty object under a shared_ptr and fill it through adopt or borrow, which set storage, owner,
 * pointer and length together. Readers and element-wise edits go through the pointer and length
 * alone, so code that changes the owned storage must refresh both afterwards.
 */
#include "ZOLTMath/ZOLTRealVector.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"

namespace {

// make_shared cannot reach the protected constructors.
template <class T>
struct Constructible final : T {
    Constructible() = default;
};

}  // namespace

// The address is read after the move, once the buffer belongs to _storage. The argument is
// complete before the old owner is released, which lets setLength pass a copy made from borrowed
// memory.
void ZOLTRealVector::adopt(std::vector<float> values) {
    _storage = std::move(values);
    _owner.reset();
    _components = _storage.data();
    _length = _storage.size();
}

void ZOLTRealVector::borrow(const float* components, std::size_t length, std::shared_ptr<const void> owner) {
    PLATFORM_ASSERT(components != nullptr || length == 0);
    _storage.clear();
    _owner = std::move(owner);
    // The cast lets both classes share one pointer field. A vector made from const memory gives
    // out const access only, and the mutable factory takes a non-const pointer to begin with.
    _components = const_cast<float*>(components);
    _length = length;
}

std::shared_ptr<ZOLTRealVector> ZOLTRealVector::initWithData(std::span<const float> values) {
    auto vector = std::make_shared<Constructible<ZOLTRealVector>>();
    vector->adopt(std::vector<float>(values.begin(), values.end()));
    return vector;
}

std::shared_ptr<ZOLTRealVector> ZOLTRealVector::initWithBytesNoCopy(const float* components, std::size_t length,
                                                                    std::shared_ptr<const void> owner) {
    auto vector = std::make_shared<Constructible<ZOLTRealVector>>();
    vector->borrow(components, length, std::move(owner));
    return vector;
}

std::shared_ptr<ZOLTRealVector> ZOLTRealVector::realVectorInRangeNoCopy(ZOLTRange range) const {
    // Compared by subtraction because location + length could wrap around. With 5 values, {1, 3}
    // passes as 1 <= 5 and 3 <= 4, and {5, 0} gives an empty view.
    PLATFORM_ASSERT(range.location <= _length && range.length <= _length - range.location);
    // shared_from_this needs this vector to be held by a shared_ptr, as the factories here
    // arrange. A view of a view keeps the whole chain alive.
    return initWithBytesNoCopy(_components + range.location, range.length, shared_from_this());
}

std::shared_ptr<ZOLTMutableRealVector> ZOLTRealVector::mutableCopy() const {
    return ZOLTMutableRealVector::initWithData(values());
}

std::shared_ptr<ZOLTMutableRealVector> ZOLTMutableRealVector::realVectorWithLength(std::size_t length) {
    return withValues(std::vector<float>(length, 0.0f));
}

std::shared_ptr<ZOLTMutableRealVector> ZOLTMutableRealVector::initWithData(std::span<const float> values) {
    return withValues(std::vector<float>(values.begin(), values.end()));
}

std::shared_ptr<ZOLTMutableRealVector> ZOLTMutableRealVector::withValues(std::vector<float> values) {
    auto vector = std::make_shared<Constructible<ZOLTMutableRealVector>>();
    vector->adopt(std::move(values));
    return vector;
}

std::shared_ptr<ZOLTMutableRealVector> ZOLTMutableRealVector::initWithBytesNoCopy(float* components,
                                                                                  std::size_t length,
                                                                                  std::shared_ptr<const void> owner) {
    auto vector = std::make_shared<Constructible<ZOLTMutableRealVector>>();
    vector->borrow(components, length, std::move(owner));
    return vector;
}

void ZOLTMutableRealVector::setLength(std::size_t length) {
    // Borrowed values must be copied into _storage before resize can act on them.
    if (_components != _storage.data() || _storage.size() != _length) {
        adopt(std::vector<float>(_components, _components + _length));
    }
    _storage.resize(length, 0.0f);
    // resize may have moved the buffer, so pointer and length are set again. The buffer passes
    // through the parameter and back without copying the values.
    adopt(std::move(_storage));
}

void ZOLTMutableRealVector::reserveCapacity(std::size_t capacity) {
    PLATFORM_ASSERT(_components == _storage.data());
    _storage.reserve(capacity);
    // Growing the capacity can move the values, while the length stays as it was.
    _components = _storage.data();
}

void ZOLTMutableRealVector::normalize() {
    float peak = 0;
    for (float value : values()) {
        // An infinite peak would give a scale of 0, and infinity times 0 is NaN.
        if (std::isfinite(value)) peak = std::max(peak, std::fabs(value));
    }
    // An empty vector, or one with no finite value other than zero, ends here before the division
    // by zero.
    if (peak == 0) return;
    const float scale = 1.0f / peak;
    for (float& value : mutableValues()) value *= scale;
}

void ZOLTMutableRealVector::add(const ZOLTRealVector& other) {
    PLATFORM_ASSERT(other.length() == _length);
    const float* source = other.components();
    for (std::size_t i = 0; i < _length; ++i) _components[i] += source[i];
}

void ZOLTMutableRealVector::replaceComponentsInRange(ZOLTRange range, const ZOLTRealVector& withRealVector) {
    replaceComponentsInRange(range, withRealVector.values());
}

void ZOLTMutableRealVector::replaceComponentsInRange(ZOLTRange range, std::span<const float> withFloats) {
    PLATFORM_ASSERT(range.location <= _length && range.length <= _length - range.location);
    // A longer source is allowed; its tail is ignored.
    PLATFORM_ASSERT(withFloats.size() >= range.length);
    std::copy_n(withFloats.data(), range.length, _components + range.location);
}
