/*
 * Builds the errors of the analysis steps and gives frame sources their allocating reads on top of
 * their own copyFrames. readAllFrames asks frames for the whole source, frames takes a zeroed
 * matrix from makeFrameMatrix, and copyFrames fills it, so rows the source does not reach stay
 * zero.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"

#include <fmt/format.h>

#include "Platform/Assert.h"

namespace ZOLTMIR {

Platform::Error makeError(MusicInformationDataSourceError code) {
    switch (code) {
        case MusicInformationDataSourceError::outOfBounds:
            break;
    }
    return Platform::Error(MusicInformationDataSourceErrorDomain, static_cast<std::int64_t>(code),
                           "The frames asked for lie outside the source.");
}

Platform::Error musicInformationRetrievalError(std::string description) {
    return Platform::Error(MusicInformationRetrievalErrorDomain, 1, std::move(description));
}

Platform::Result<Matrix<float>> makeFrameMatrix(std::int64_t rows, std::int64_t columns) {
    PLATFORM_ASSERT(rows >= 0 && columns >= 0);
    std::int64_t elements = 0;
    // The overflow test comes first, so a wrapped product is never compared with the limit.
    // 2097152 rows of 128 values make exactly 2^28 and pass; one row more is refused before
    // allocation.
    if (__builtin_mul_overflow(rows, columns, &elements) || elements > maximumFrameMatrixElementCount) {
        return musicInformationRetrievalError(
            fmt::format("{} frames of {} values are too many to read at once.", rows, columns));
    }
    return Matrix<float>::zeros(rows, columns);
}

Platform::Result<Matrix<float>> MusicInformationDataSource::frames(FrameRange range) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    auto matrix = makeFrameMatrix(range.count(), countOfElementsPerFrame());
    if (!matrix) return matrix.error();
    if (auto status = copyFrames(range, *matrix); !status) return status.error();
    return matrix;
}

Platform::Result<Matrix<float>> MusicInformationDataSource::readAllFrames() {
    return frames(FrameRange{0, frameCount()});
}

}  // namespace ZOLTMIR
