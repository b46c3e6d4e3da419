/*
 * Lays a rows by columns shape over a vector of floats, and writes and reads such matrices in
 * keyed archives. The vector may be longer than the shape needs but never shorter, and the
 * factories check this. Sizes given by callers go through a check that stops the program on
 * overflow, while sizes from an archive are checked separately and reported as decoding errors.
 */
#include "ZOLTMath/ZOLTRealMatrix.h"

#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/KeyedArchiver.h"

namespace {

// The multiplication must not wrap: with 64-bit sizes, 2^32 by 2^32 would give 0 and then pass the
// length checks below.
std::size_t elementCount(std::size_t rows, std::size_t columns) {
    std::size_t count = 0;
    if (__builtin_mul_overflow(rows, columns, &count)) PLATFORM_FATAL("matrix size overflows");
    return count;
}

// Encoding and decoding copy raw float memory, so on a big-endian machine the archived bytes would
// be in the wrong order.
static_assert(std::endian::native == std::endian::little, "archives hold little-endian floats");

}  // namespace

// Takes shared ownership of the vector. A 3 by 4 shape needs at least 12 values; extra ones are
// allowed.
std::shared_ptr<ZOLTRealMatrix> ZOLTRealMatrix::initWithRealVector(std::shared_ptr<ZOLTRealVector> vector,
                                                                   std::size_t rows, std::size_t columns) {
    PLATFORM_ASSERT(vector && vector->length() >= elementCount(rows, columns));
    return std::shared_ptr<ZOLTRealMatrix>(new ZOLTRealMatrix(std::move(vector), rows, columns));
}

std::shared_ptr<ZOLTMutableRealMatrix> ZOLTRealMatrix::mutableCopy() const {
    const std::size_t count = elementCount(_rows, _columns);
    // The span covers rows times columns values, so any surplus in a longer vector is not passed
    // on.
    return ZOLTMutableRealMatrix::initWithRealVector(
        ZOLTMutableRealVector::initWithData(std::span(_vector->components(), count)), _rows, _columns);
}

std::shared_ptr<ZOLTMutableRealMatrix> ZOLTMutableRealMatrix::initWithRows(std::size_t rows, std::size_t columns) {
    return initWithRealVector(ZOLTMutableRealVector::realVectorWithLength(elementCount(rows, columns)), rows,
                              columns);
}

std::shared_ptr<ZOLTMutableRealMatrix> ZOLTMutableRealMatrix::initWithRealVector(
    std::shared_ptr<ZOLTMutableRealVector> vector, std::size_t rows, std::size_t columns) {
    PLATFORM_ASSERT(vector && vector->length() >= elementCount(rows, columns));
    return std::shared_ptr<ZOLTMutableRealMatrix>(new ZOLTMutableRealMatrix(std::move(vector), rows, columns));
}

const Platform::ArchiveClass& ZOLTRealMatrix::archiveClass() {
    // The static local makes the registration run once, at the first call, even when several
    // threads arrive together.
    static const auto& archiveClass = Platform::ArchiveClass::registerClass<ZOLTRealMatrix>("ZOLTRealMatrix");
    return archiveClass;
}

void ZOLTRealMatrix::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    coder.encodeUInt64(_rows, "rows");
    coder.encodeUInt64(_columns, "columns");
    const std::size_t count = elementCount(_rows, _columns);
    // The size in bytes must match what decoding expects: a 2 by 3 matrix writes 6 floats, or 24
    // bytes.
    coder.encodeData(std::span(reinterpret_cast<const std::uint8_t*>(components()), count * sizeof(float)), "data");
}

std::shared_ptr<ZOLTRealMatrix> ZOLTRealMatrix::initWithCoder(Platform::KeyedUnarchiver& coder) {
    // Records the error on the coder and returns null, so each check can leave with one statement.
    auto fail = [&](const char* what) -> std::shared_ptr<ZOLTRealMatrix> {
        coder.failWithError(Platform::Error(Platform::PropertyListErrorDomain,
                                            static_cast<std::int64_t>(Platform::KeyedArchiveErrorCode::WrongType),
                                            std::string("Damaged matrix in archive: ") + what));
        return nullptr;
    };
    const auto rows = coder.decodeUInt64ForKey("rows");
    const auto columns = coder.decodeUInt64ForKey("columns");
    if (!rows || !columns) return fail("no size");
    std::uint64_t count = 0;
    // A damaged archive must not end the program, so elementCount is not used here. Bounding the
    // count also comes before it is multiplied by the float size and used to allocate.
    if (__builtin_mul_overflow(*rows, *columns, &count) || count > maximumArchivedElementCount) {
        return fail("too many values");
    }
    auto data = coder.decodeDataForKey("data");
    // The length has to match exactly, neither short nor long, and is checked before the vector is
    // allocated.
    if (!data || data->size() != count * sizeof(float)) return fail("values do not match the size");
    std::vector<float> values(count);
    // Skipped for an empty matrix, since memcpy must not be given null pointers even for zero
    // bytes.
    if (count > 0) std::memcpy(values.data(), data->data(), data->size());
    // Lets go of the archived bytes, which are no longer needed once the floats are copied.
    data.reset();
    return ZOLTMutableRealMatrix::initWithRealVector(ZOLTMutableRealVector::withValues(std::move(values)), *rows,
                                                     *columns);
}
