#pragma once

// A coarse peak envelope of a recording, one sample per 512 audio frames, kept in
// a cache file and held in memory that the scan writes in place and the views
// read directly.
//
// Cache file (little-endian, packed): "fvwc" (0x63777666), the sample count n
// (u64), frames per sample (u64, 512), the audio file's sample rate in whole
// hertz (i64), then n floats, then one zero byte. Sample k is the largest
// magnitude of any channel over frames 512 k ..< 512 k + 512; frames after the
// last whole group of 512 have no sample.
//
// A waveform opened from a complete cache (processingComplete) has read the
// file's samples into private memory, so that a cache file damaged or truncated
// by someone else cannot fault the process. A fresh waveform maps a new private
// temporary file (mode 0600) beside the cache path, its space reserved before it
// is mapped; finishProcessing() writes the header and renames it over the cache
// path, and a waveform released or cancelled before that removes it: a cache file
// is either complete or absent. Where no such file can be made (no folder, no
// right to write, no room) the samples are kept in private memory and the scan
// runs as before, leaving no cache (a log line says why). A cache file
// whose header is short, has another magic, sizes that do not fit the file, no
// samples, a frame count of 0 per sample, or a sample that is NaN or negative is
// not a cache, and is rebuilt.
//
// Notifications (default centre, object = the waveform, posted asynchronously on
// the main queue): WaveformDidBeginScanningFileNotification (preProcess),
// WaveformHasAvailableFramesNotification after each block (a
// WaveformAvailableFrames), WaveformDidFinishScanningFileNotification
// (finishProcessing).
//
// Threads: the scan (preProcess, processAudioBlock, finishProcessing) is called on
// one thread. Each block's peaks depend on its frames alone, so a window of
// consecutive blocks is read and scanned at once, one reader of the recording per
// block on the work pool; the blocks are then taken in order, one a call, as one
// reader would have given them (a block that comes back short, or fails, ends the
// window there). Readers on any thread read the samples while the scan runs, each
// sample only growing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTAudio/ZOLTAudioBuffer.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace ZOLTMIR {

inline constexpr const char* WaveformDidBeginScanningFileNotification = "WaveformDidBeginScanningFileNotification";
inline constexpr const char* WaveformHasAvailableFramesNotification = "WaveformHasAvailableFramesNotification";
inline constexpr const char* WaveformDidFinishScanningFileNotification = "WaveformDidFinishScanningFileNotification";

// The user info of WaveformHasAvailableFramesNotification ("range"): the audio
// frames of the block just scanned.
struct WaveformAvailableFrames {
    SampleRange range;
};

class WaveformBufferGenerator {
public:
    virtual ~WaveformBufferGenerator() = default;
    // fillPointBuffer over every sample.
    virtual void fillOverviewBuffer(std::vector<float>& buffer, std::size_t count) const = 0;
    // Writes buffer[0 ..< count] from samples lower ..< upper: the samples themselves
    // when the range holds fewer than two per value, else the root mean square of
    // each run of ⌊(upper - lower) / count⌋ samples. Leaves the buffer as it is for
    // an empty range or a buffer shorter than count. Samples past the end read as 0.
    virtual void fillPointBuffer(std::vector<float>& buffer, std::size_t count, FrameRange forSampleRange) const = 0;
};

class Waveform final : public WaveformBufferGenerator, public std::enable_shared_from_this<Waveform> {
public:
    static constexpr std::uint32_t magic = 0x63777666;  // "fvwc"
    static constexpr std::size_t headerSize = 28;
    static constexpr std::uint64_t defaultFramesPerSample = 512;
    static constexpr std::uint32_t framesPerBlock = 65536;

    // Opens the cache or, without a complete one, the audio file and a new
    // temporary cache. None (after a log line) when neither can be done.
    static std::shared_ptr<Waveform> initWithFileURL(const std::filesystem::path& fileURL,
                                                     const std::filesystem::path& cacheFileURL);
    ~Waveform() override;
    Waveform(const Waveform&) = delete;
    Waveform& operator=(const Waveform&) = delete;

    bool isProcessingComplete() const { return _processingComplete; }
    std::uint64_t sampleCount() const { return _sampleCount; }
    std::uint64_t framesPerSample() const { return _framesPerSample; }
    std::int64_t sampleRate() const { return _sampleRate; }
    std::int64_t totalFrameCount() const { return _totalFrameCount; }
    std::int64_t currentReadFrame() const { return _currentReadFrame; }
    const std::filesystem::path& cacheFileURL() const { return _cacheFileURL; }

    // Sample `index` (below sampleCount()) as it stands.
    float sampleAtIndex(std::uint64_t index) const;

    // The scan: readers of the recording, each with a buffer of 65536 frames (one a
    // processor, at most 8, opened inside the shared decode the waveform was made
    // in; `readerCount` for tests); then one block per call (false when no frame
    // was read: the end of the file, or a read error); then the header and the
    // rename. Cancelling removes the temporary file instead.
    void preProcess();
    void preProcess(std::size_t readerCount);
    bool processAudioBlock();
    void finishProcessing();
    void cancelProcessing();

    // Samples location / fps ..< (location + length) / fps, both rounded down; the
    // end saturates at the ends of the 64-bit range, so any stored range has one.
    SampleRange sampleRangeForFrameRange(SampleRange frameRange) const;

    // The peaks of the samples in `range` in bins of binSize samples (see the
    // algorithm in the source); may move range.location down to a whole bin and
    // cut range.length at the end. None when the range starts at or after the end.
    std::optional<std::vector<float>> overviewBufferWithBinSize(std::uint64_t binSize, SampleRange& inSampleRange) const;

    void fillOverviewBuffer(std::vector<float>& buffer, std::size_t count) const override;
    void fillPointBuffer(std::vector<float>& buffer, std::size_t count, FrameRange forSampleRange) const override;

private:
    Waveform() = default;
    bool openCache(const std::filesystem::path& cacheFileURL);
    bool createCache(const std::filesystem::path& fileURL, const std::filesystem::path& cacheFileURL);
    bool mapTemporaryFile(const std::filesystem::path& cacheFileURL, std::uint64_t samplesEnd);
    float maximumOver(std::uint64_t begin, std::uint64_t end) const;
    // One block's frames as a reader gave them, and the peaks of the samples they
    // reach (from firstSample on).
    struct ScannedBlock {
        std::int64_t start = 0;
        std::uint32_t frames = 0;
        bool failed = false;
        std::uint64_t firstSample = 0;
        std::vector<float> peaks;
    };
    struct Reader {
        std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> file;
        std::unique_ptr<ZOLTAudio::ZOLTAudioBuffer> buffer;
    };
    // Reads and scans the blocks of the next window; false when its first block
    // gave no frame.
    bool scanWindow();
    ScannedBlock scanBlock(Reader& reader, std::int64_t start) const;
    void raiseSample(std::uint64_t index, float value);
    void removeTemporaryFile();

    bool _processingComplete = false;
    std::filesystem::path _cacheFileURL;
    // The temporary file of a fresh waveform until it is renamed or removed.
    int _waveformFile = -1;
    std::filesystem::path _temporaryFileURL;
    void* _cacheFileData = nullptr;
    std::size_t _mappedLength = 0;
    float* _waveformSamples = nullptr;
    std::uint64_t _sampleCount = 0;
    std::uint64_t _framesPerSample = defaultFramesPerSample;
    std::int64_t _sampleRate = 0;
    std::int64_t _totalFrameCount = 0;
    std::int64_t _currentReadFrame = 0;
    bool _readFailed = false;
    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> _audioFile;
    std::filesystem::path _audioFileURL;
    // The analysis's shared decode the waveform was made in, if any: the scan's
    // other readers are opened inside it while it lasts. Not held: the waveform
    // outlives the analysis.
    std::weak_ptr<ZOLTAudio::SharedAudioDecode> _sharedDecode;
    // While scanning: _audioFile's reader first.
    std::vector<Reader> _readers;
    std::deque<ScannedBlock> _scanned;
    std::uint64_t _windowFirstSample = 0;
};

}  // namespace ZOLTMIR
