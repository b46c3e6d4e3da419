#pragma once

// The constant-Q spectrogram of one recording: a matrix with one row per
// analysis frame (one every skipLength samples at sampleRate) and one column per
// frequency bin (binsPerNote per semitone from startNote up to endNote), filled
// block by block while the spectrogram operation runs, cut into image segments of
// blockLength rows that the music view draws as tiles, and kept as a keyed
// archive in the song's spectrogram cache.
//
// Notifications (default centre, object = the spectrogram, posted on the main
// queue): SpectrogramDidProcessBlockNotification after each inserted block, with
// a SpectrogramBlockInfo; SpectrogramDidFinishProcessingNotification when a
// caller announces completion.
//
// Archive (class "Spectrogram"): "matrixRepresentation" (ZOLTRealMatrix),
// "version" (4), "sampleRate", "blockLength", "skipLength", "binsPerNote",
// "startNote", "endNote", "displayOffset". Decoding fails for a version below 4
// or missing, a missing matrix, a value out of its field's range, a block
// length of 0, or a matrix whose columns are not (endNote - startNote) x
// binsPerNote; a missing scalar takes its default (blockLength 512, displayOffset
// 4096, the rest 0).
//
// Threads: the operation fills it on its own thread (setLength, insert); image
// segments may be built on any thread once their block's notification has been
// posted. Nothing else changes it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Error.h"
#include "ZOLTAudio/ZOLTAudioBufferQueue.h"
#include "ZOLTMath/ZOLTRealMatrix.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/SpectrogramSpectralImage.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

namespace ZOLTMIR {

inline constexpr const char* SpectrogramDidProcessBlockNotification = "SpectrogramDidProcessBlockNotification";
inline constexpr const char* SpectrogramDidFinishProcessingNotification = "SpectrogramDidFinishProcessingNotification";

// A run of samples: location ..< location + length.
using SampleRange = ZOLTAudio::FrameRange;

// The user info of SpectrogramDidProcessBlockNotification ("index", "sampleRange").
struct SpectrogramBlockInfo {
    std::int64_t index = 0;
    SampleRange sampleRange;
};

// One tile: the samples it covers and its grey image (frames down, bins across).
class SpectrogramImageSegment {
public:
    SpectrogramImageSegment(SampleRange sampleRange, std::shared_ptr<SpectrogramSpectralImage> spectralImage)
        : _sampleRange(sampleRange), _spectralImage(std::move(spectralImage)) {}

    SampleRange sampleRange() const { return _sampleRange; }
    const std::shared_ptr<SpectrogramSpectralImage>& spectralImage() const { return _spectralImage; }
    // The tile as the view draws it: the bitmap as an image mask.
    SpectralImageMask image() const { return _spectralImage->newImageMask(); }

private:
    const SampleRange _sampleRange;
    const std::shared_ptr<SpectrogramSpectralImage> _spectralImage;
};

class Spectrogram : public std::enable_shared_from_this<Spectrogram> {
public:
    static constexpr std::uint64_t archiveVersion = 4;
    static constexpr std::uint32_t defaultBlockLength = 512;
    static constexpr std::uint32_t defaultDisplayOffset = 4096;
    // The largest cache file read: a matrix of 2^28 values and its archive.
    static constexpr std::size_t maximumCacheFileSize = (std::size_t(1) << 30) + (std::size_t(64) << 20);

    // The matrix stays empty until setLength(). A block length of 0 is a
    // programming error.
    static std::shared_ptr<Spectrogram> initWithSampleRate(std::uint64_t sampleRate, std::uint32_t blockLength,
                                                           std::uint32_t skipLength, std::uint32_t binsPerNote,
                                                           std::uint8_t startNote, std::uint8_t endNote,
                                                           std::uint32_t displayOffset);

    std::uint8_t startNote() const { return _startNote; }
    std::uint8_t endNote() const { return _endNote; }
    std::uint32_t skipLength() const { return _skipLength; }
    std::uint32_t blockLength() const { return _blockLength; }
    std::uint32_t binsPerNote() const { return _binsPerNote; }
    std::uint32_t displayOffset() const { return _displayOffset; }
    std::uint64_t sampleRate() const { return _sampleRate; }
    const std::shared_ptr<ZOLTMutableRealMatrix>& matrixRepresentation() const { return _matrix; }
    const std::string& uuid() const { return _uuid; }
    void setUuid(std::string uuid) { _uuid = std::move(uuid); }

    // Columns, rows and whole segments of the matrix.
    std::uint64_t frequencyBinCount() const { return _matrix->columns(); }
    std::uint64_t length() const { return _matrix->rows(); }
    std::uint64_t imageSegmentCount() const { return length() / _blockLength; }

    // Replaces the matrix by `frames` rows of zeros, (endNote - startNote) x
    // binsPerNote columns (none when endNote is below startNote). A matrix whose
    // bytes overflow a size is a programming error; one of more than
    // ZOLTRealMatrix::maximumArchivedElementCount values (a recording of about two
    // hours) is made but not cached. A long recording's matrix (8 Mi values or more) lives in an anonymous
    // temporary file mapped into memory: what has been inserted or written to the
    // cache leaves the process's memory and is read back from the file when needed.
    void setLength(std::uint64_t frames);

    // Copies the block's values into the matrix from row `index` (a block of other
    // than frequencyBinCount() columns, or one that runs past the last row, is a
    // programming error), then posts the block's notification (segment index /
    // blockLength) on the main queue.
    void insertConstantQBlock(const ZOLTRealMatrix& block, std::uint64_t atIndex);

    // Posts SpectrogramDidProcessBlockNotification for the segment now.
    void notifyDelegateOfSegmentAtIndex(std::int64_t index);
    // Posts SpectrogramDidFinishProcessingNotification now.
    void notifyDelegateOfCompletion();

    // Segment i: rows i x blockLength ..< + blockLength (fewer for the trailing
    // segment, i = imageSegmentCount()), samples i x blockLength x skipLength ..< +
    // rows x skipLength. None past the trailing segment, or when it has no rows.
    // The rows of a mapped matrix leave memory again once the segment is made.
    std::shared_ptr<SpectrogramImageSegment> imageSegmentAtIndex(std::uint32_t index) const;

    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::shared_ptr<Spectrogram> initWithCoder(Platform::KeyedUnarchiver& coder);

    // The keyed archive of this spectrogram (root object under "root"), made by the
    // general archiver.
    Platform::Result<std::vector<std::uint8_t>> archivedData() const;
    // A spectrogram from a keyed archive of one (binary property list), read object
    // by object with the same checks as initWithCoder and only the classes
    // "Spectrogram" and "ZOLTRealMatrix" allowed.
    static Platform::Result<std::shared_ptr<Spectrogram>> unarchivedSpectrogram(std::span<const std::uint8_t> data);
    // The archive written as a cache file: a temporary file of mode 0600, written
    // with the matrix's values streamed from the matrix (no copy of them is made),
    // renamed over `path`, so that a reader finds the old file or the new one. A
    // matrix larger than a cache file may hold is an error and writes nothing.
    Platform::Status writeCacheFile(const std::filesystem::path& path) const;
    // A cache file read back as unarchivedSpectrogram reads, the values read from the
    // file straight into the new matrix: an error when the file is missing, larger
    // than maximumCacheFileSize or does not decode.
    static Platform::Result<std::shared_ptr<Spectrogram>> spectrogramWithCacheFile(const std::filesystem::path& path);
    // The spectrogram with the matrix in place of its own.
    static std::shared_ptr<Spectrogram> withMatrix(std::shared_ptr<Spectrogram> spectrogram,
                                                   std::shared_ptr<ZOLTMutableRealMatrix> matrix);

private:
    Spectrogram() = default;

    std::uint8_t _startNote = 0;
    std::uint8_t _endNote = 0;
    std::uint32_t _skipLength = 0;
    std::uint32_t _blockLength = defaultBlockLength;
    std::uint32_t _binsPerNote = 0;
    std::uint32_t _displayOffset = defaultDisplayOffset;
    std::uint64_t _sampleRate = 0;
    // Lets bytes of a mapped matrix leave the process's memory (see setLength).
    void releaseValues(const void* from, std::size_t bytes) const;

    std::shared_ptr<ZOLTMutableRealMatrix> _matrix = ZOLTMutableRealMatrix::initWithRows(0, 0);
    // The file mapping under a long recording's matrix, or none.
    std::shared_ptr<const void> _mapped;
    std::string _uuid;
};

}  // namespace ZOLTMIR
