#pragma once

// Vectors of 32-bit floats as the analysis operations and the views pass them
// around: reference types (held by std::shared_ptr) whose values may be owned or
// borrowed. A vector made "no copy" reads memory that another object owns and
// keeps that owner alive; a mutable vector owns its values once it changes its
// length.
//
// Threads: none of their own. Readers may share a vector; a writer needs it alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A half-open run of values: location ..< location + length.
struct ZOLTRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    friend bool operator==(const ZOLTRange&, const ZOLTRange&) = default;
};

class ZOLTMutableRealVector;

class ZOLTRealVector : public std::enable_shared_from_this<ZOLTRealVector> {
public:
    // A copy of the values.
    static std::shared_ptr<ZOLTRealVector> initWithData(std::span<const float> values);
    // The values at `components` (length of them), not copied: `owner` keeps them
    // alive for as long as the vector lives (null when the caller guarantees it).
    static std::shared_ptr<ZOLTRealVector> initWithBytesNoCopy(const float* components, std::size_t length,
                                                               std::shared_ptr<const void> owner = nullptr);

    virtual ~ZOLTRealVector() = default;
    ZOLTRealVector(const ZOLTRealVector&) = delete;
    ZOLTRealVector& operator=(const ZOLTRealVector&) = delete;

    std::size_t length() const { return _length; }
    const float* components() const { return _components; }
    std::span<const float> values() const { return {_components, _length}; }

    // A view of part of the values, sharing them (and keeping this vector alive).
    // A range past the end is a programming error.
    std::shared_ptr<ZOLTRealVector> realVectorInRangeNoCopy(ZOLTRange range) const;

    // An owned copy that may be changed.
    std::shared_ptr<ZOLTMutableRealVector> mutableCopy() const;

protected:
    ZOLTRealVector() = default;
    void adopt(std::vector<float> values);
    void borrow(const float* components, std::size_t length, std::shared_ptr<const void> owner);

    // Owned values, when the vector owns them.
    std::vector<float> _storage;
    std::shared_ptr<const void> _owner;
    float* _components = nullptr;
    std::size_t _length = 0;
};

class ZOLTMutableRealVector : public ZOLTRealVector {
public:
    // `length` zeros.
    static std::shared_ptr<ZOLTMutableRealVector> realVectorWithLength(std::size_t length);
    static std::shared_ptr<ZOLTMutableRealVector> initWithData(std::span<const float> values);
    // Takes the values without copying them.
    static std::shared_ptr<ZOLTMutableRealVector> withValues(std::vector<float> values);
    // Writable memory of another owner, not copied (see ZOLTRealVector).
    static std::shared_ptr<ZOLTMutableRealVector> initWithBytesNoCopy(float* components, std::size_t length,
                                                                      std::shared_ptr<const void> owner = nullptr);

    float* mutableComponents() { return _components; }
    std::span<float> mutableValues() { return {_components, _length}; }

    // Changes the length; values past the old length are 0. A vector over borrowed
    // memory takes a copy of its values first.
    void setLength(std::size_t length);
    // Room for `capacity` values without moving them again (owned vectors only).
    void reserveCapacity(std::size_t capacity);

    // Scales the values so that the largest magnitude is 1. A vector of zeros,
    // and values that are not finite, are left as they are (those values do not
    // count for the scale).
    void normalize();
    // Element-wise sum; another length is a programming error.
    void add(const ZOLTRealVector& other);
    // Overwrites the values in `range` with the first range.length values of the
    // other vector (or floats). A range past the end, or a source shorter than the
    // range, is a programming error.
    void replaceComponentsInRange(ZOLTRange range, const ZOLTRealVector& withRealVector);
    void replaceComponentsInRange(ZOLTRange range, std::span<const float> withFloats);

protected:
    ZOLTMutableRealVector() = default;
};
