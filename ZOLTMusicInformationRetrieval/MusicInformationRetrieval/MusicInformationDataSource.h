#pragma once

// The frame sources every analysis reads from: anything that serves a run of equally
// wide frames at a fixed frame rate (audio samples, short-time spectra, mel bands,
// onset strength, constant-Q spectra, chroma). Frames travel as rows of a float
// Matrix; row 0 holds the first frame of the range asked for.
//
// Threads: a source is a single reader. Sources keep scratch buffers, caches and file
// positions between reads and lock nothing, so one source (with everything built on
// it) is read by one thread at a time unless its own header says otherwise.

#include <cstdint>
#include <string>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"

namespace ZOLTMIR {

// A half-open range lower ..< upper of frame indices.
struct FrameRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    std::int64_t count() const { return upper - lower; }
    bool isEmpty() const { return upper <= lower; }
    bool contains(std::int64_t index) const { return lower <= index && index < upper; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// A frame index or range outside what a source holds.
inline constexpr const char* MusicInformationDataSourceErrorDomain = "ZOLTMIR.MusicInformationDataSourceError";
enum class MusicInformationDataSourceError : std::int64_t {
    outOfBounds = 1,
};
Platform::Error makeError(MusicInformationDataSourceError code);

// A failed analysis step, with a message that names the step.
inline constexpr const char* MusicInformationRetrievalErrorDomain = "ZOLTMIR.MusicInformationRetrievalError";
Platform::Error musicInformationRetrievalError(std::string description);

// The most values one read may put into a matrix: 2^28 floats (1 GiB). Counts that
// come from audio files are checked against it before anything is allocated.
inline constexpr std::int64_t maximumFrameMatrixElementCount = std::int64_t(1) << 28;

class MusicInformationDataSource {
public:
    virtual ~MusicInformationDataSource() = default;

    virtual std::int64_t frameCount() const = 0;
    virtual std::int64_t countOfElementsPerFrame() const = 0;
    // Frames per second.
    virtual double frameRate() const = 0;

    // Writes frames lower ..< upper into rows 0 ..< count of `to`, which has at least
    // that many rows and countOfElementsPerFrame() columns. Where the source ends
    // before `upper`, the rows past its end are left as they were. An error of the
    // audio underneath is returned; the rows delivered before it stay written.
    virtual Platform::Status copyFrames(FrameRange range, Matrix<float>& to) = 0;

    // A new matrix of range.count() rows, zeros where the source has no frame.
    // upper < lower is a programming error; a matrix above
    // maximumFrameMatrixElementCount values is an error.
    Platform::Result<Matrix<float>> frames(FrameRange range);
    // frames() over 0 ..< frameCount().
    Platform::Result<Matrix<float>> readAllFrames();
};

// The zero matrix of rows x columns, or an error when it would hold more than
// maximumFrameMatrixElementCount values.
Platform::Result<Matrix<float>> makeFrameMatrix(std::int64_t rows, std::int64_t columns);

}  // namespace ZOLTMIR
