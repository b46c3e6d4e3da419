/*
 * Reduces a recording to one peak magnitude per run of frames, keeps the peaks in a cache file and
 * answers range queries for drawing. A waveform starts either from a complete cache, copied into
 * read-only memory, or from the audio file, with zeroed samples to be scanned. A scan runs
 * preProcess, then processAudioBlock until it returns false, then finishProcessing, or
 * cancelProcessing to drop the file. Several readers decode a window of blocks at once, but the
 * results are merged one block per call, in recording order. Samples only grow during a scan, so
 * queries may read them meanwhile.
 */
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/Dispatch.h"
#include "Platform/FileSystem.h"
#include "Platform/NotificationCenter.h"
#include "ZOLTMusicInformationRetrieval/CacheFiles.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"

namespace ZOLTMIR {

namespace {

// Readers on other threads see each sample whole: loads and stores are atomic,
// relaxed (each sample only grows while a scan runs).
float load(const float* sample) { return std::atomic_ref<float>(*const_cast<float*>(sample)).load(std::memory_order_relaxed); }
// Load and store are separate atomic steps, so raising a sample relies on a single writing thread.
void store(float* sample, float value) { std::atomic_ref<float>(*sample).store(value, std::memory_order_relaxed); }

// Copies instead of casting, because the header's 64-bit fields sit at offsets 4 and 12, which are
// not multiples of 8. The bytes are taken in the machine's own order, just as finishProcessing
// writes them.
std::uint64_t readU64(const std::uint8_t* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The block owns a reference to the waveform, so the raw pointer posted as the notification's
// object is still valid when the main queue gets to it. Callers pass shared_from_this(), which
// requires that a shared_ptr already owns the waveform.
void postOnMainQueue(std::shared_ptr<const Waveform> waveform, const char* name, std::any userInfo = {}) {
    Platform::mainQueue().async([waveform = std::move(waveform), name, userInfo = std::move(userInfo)] {
        Platform::NotificationCenter::defaultCenter().post(name, static_cast<const Waveform*>(waveform.get()),
                                                           userInfo);
    });
}

}  // namespace

// Tries the cache first and scans only if that fails. openCache sets its fields after its last
// check, so a refused cache leaves the object untouched for createCache. Null means that neither
// the cache nor the audio file could be used.
std::shared_ptr<Waveform> Waveform::initWithFileURL(const std::filesystem::path& fileURL,
                                                    const std::filesystem::path& cacheFileURL) {
    std::shared_ptr<Waveform> waveform(new Waveform());
    waveform->_cacheFileURL = cacheFileURL;
    if (waveform->openCache(cacheFileURL)) return waveform;
    if (waveform->createCache(fileURL, cacheFileURL)) return waveform;
    return nullptr;
}

// Accepts a cache only if every header field is consistent with the file, and returns false
// otherwise so that the recording is scanned again. Nothing in the waveform is assigned until the
// samples have been read and checked.
bool Waveform::openCache(const std::filesystem::path& cacheFileURL) {
    // Not held by a pipe in the cache's place: it is checked to be a file below.
    const int fd = ::open(cacheFileURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Closes the descriptor on each return below, including the successful one: the samples end up
    // in anonymous memory, which doesn't need the file.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1) return false;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);

    std::uint8_t header[headerSize];
    if (!Platform::readFullyAt(fd, header, headerSize, 0)) {
        logs::waveform().error("Could not read waveform header.");
        return false;
    }
    // Header layout: 4 bytes of magic, then the sample count at 4, the frames per sample at 12 and
    // the sample rate at 20, 8 bytes each. finishProcessing writes the same offsets, so the two
    // must change together.
    std::uint32_t fileMagic;
    std::memcpy(&fileMagic, header, sizeof fileMagic);
    const std::uint64_t count = readU64(header + 4);
    const std::uint64_t framesPerSample = readU64(header + 12);
    std::int64_t sampleRate;
    std::memcpy(&sampleRate, header + 20, sizeof sampleRate);
    if (fileMagic != magic) return false;
    // Sizes that do not fit the file, or that overflow, mean no cache.
    std::uint64_t sampleBytes = 0, end = 0, totalFrames = 0;
    // A count of 1000 needs headerSize + 4000 bytes. A longer file is accepted, as it has to be:
    // mapTemporaryFile reserves one byte more than the samples take.
    if (__builtin_mul_overflow(count, std::uint64_t(4), &sampleBytes) ||
        __builtin_add_overflow(sampleBytes, std::uint64_t(headerSize), &end) || end > fileSize) {
        return false;
    }
    // No samples is no cache: the recording is scanned again.
    if (count == 0 || framesPerSample == 0 || __builtin_mul_overflow(framesPerSample, count, &totalFrames) ||
        totalFrames > std::uint64_t(INT64_MAX) || sampleRate <= 0) {
        return false;
    }

    // The samples are copied into private memory: a file cut short later cannot
    // fault a reader.
    const std::size_t length = std::max<std::size_t>(end, 1);
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        logs::waveform().error("mmap failed!! {}", std::strerror(errno));
        return false;
    }
    if (!Platform::readFullyAt(fd, static_cast<std::uint8_t*>(memory) + headerSize, sampleBytes, headerSize)) {
        ::munmap(memory, length);
        return false;
    }
    // Peaks are magnitudes: a NaN or a negative one was never written by a scan.
    const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(memory) + headerSize);
    // The comparison is false for NaN as well as for negative values, so one test refuses both.
    if (!std::all_of(samples, samples + count, [](float peak) { return peak >= 0; })) {
        logs::waveform().error("Waveform cache {} holds samples that are no peaks.", cacheFileURL.string());
        ::munmap(memory, length);
        return false;
    }
    // The header goes in front of the samples to give this memory the same layout as a scanned
    // waveform's. From the mprotect on, a store to a sample would fault; none happens, because
    // without an audio file preProcess creates no readers and scanWindow stops at once.
    std::memcpy(memory, header, headerSize);
    ::mprotect(memory, length, PROT_READ);
    _cacheFileData = memory;
    _mappedLength = length;
    _waveformSamples = reinterpret_cast<float*>(static_cast<std::uint8_t*>(memory) + headerSize);
    _sampleCount = count;
    _framesPerSample = framesPerSample;
    _sampleRate = sampleRate;
    _totalFrameCount = static_cast<std::int64_t>(totalFrames);
    _processingComplete = true;
    return true;
}

// Sets up an unscanned waveform: the audio file stays open for the scan and the samples begin as
// zeros, in a mapped temporary file if possible and in private memory otherwise. It fails only if
// the audio can't be opened or no memory can be mapped.
bool Waveform::createCache(const std::filesystem::path& fileURL, const std::filesystem::path& cacheFileURL) {
    auto audioFile = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(fileURL);
    if (!audioFile) {
        logs::waveform().error("Could not open {} for its waveform: {}", fileURL.string(),
                               audioFile.error().debugDescription());
        return false;
    }
    _audioFile = *audioFile;
    _audioFileURL = fileURL;
    _sharedDecode = ZOLTAudio::SharedAudioDecode::current();
    _sampleRate = static_cast<std::int64_t>(_audioFile->streamDescription().sampleRate());
    _totalFrameCount = _audioFile->frameCount();
    _framesPerSample = defaultFramesPerSample;
    // Only full runs of frames get a sample. At 256 frames per sample, a recording of 1000 frames
    // would have 3 samples and its last 232 frames would count towards none. A negative frame
    // count is taken as 0.
    _sampleCount = static_cast<std::uint64_t>(std::max<std::int64_t>(_totalFrameCount, 0)) / _framesPerSample;

    const std::uint64_t samplesEnd = headerSize + 4 * _sampleCount;
    // The samples live in a mapping of a temporary cache file whose space is
    // reserved first: a mapping of a file the disk has no room for faults the
    // process. Without a file (no room, no folder, no right to write) they live in
    // private memory, and the waveform works without a cache.
    if (mapTemporaryFile(cacheFileURL, samplesEnd)) return true;
    void* memory = ::mmap(nullptr, samplesEnd, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        logs::waveform().error("mmap failed!! {}", std::strerror(errno));
        return false;
    }
    _cacheFileData = memory;
    _mappedLength = samplesEnd;
    _waveformSamples = reinterpret_cast<float*>(static_cast<std::uint8_t*>(memory) + headerSize);
    return true;
}

// On failure both the descriptor and the path are reset. Later steps recognise a waveform without
// a cache by that: processAudioBlock skips its msync and finishProcessing returns before writing a
// header.
bool Waveform::mapTemporaryFile(const std::filesystem::path& cacheFileURL, std::uint64_t samplesEnd) {
    auto file = createPrivateTemporaryFile(cacheFileURL);
    if (!file) {
        logs::waveform().error("The waveform is not cached: no file beside {}: {}", cacheFileURL.string(),
                               file.error().debugDescription());
        return false;
    }
    _waveformFile = file->fd;
    _temporaryFileURL = file->path;
    // Every sample starts at 0, followed by one zero byte.
    const int reserved = ::posix_fallocate(_waveformFile, 0, static_cast<off_t>(samplesEnd + 1));
    // posix_fallocate returns its error number and does not set errno, so the message is built
    // from the result.
    if (reserved != 0) {
        logs::waveform().error("The waveform is not cached: no room for {} bytes beside {}: {}", samplesEnd + 1,
                               cacheFileURL.string(), std::strerror(reserved));
        removeTemporaryFile();
        return false;
    }
    // The mapping is shared, so raising a sample changes the file's contents directly and no
    // separate write of the samples is needed.
    void* memory = ::mmap(nullptr, samplesEnd, PROT_READ | PROT_WRITE, MAP_SHARED, _waveformFile, 0);
    if (memory == MAP_FAILED) {
        logs::waveform().error("The waveform is not cached: mmap failed: {}", std::strerror(errno));
        removeTemporaryFile();
        return false;
    }
    _cacheFileData = memory;
    _mappedLength = samplesEnd;
    _waveformSamples = reinterpret_cast<float*>(static_cast<std::uint8_t*>(memory) + headerSize);
    return true;
}

// A temporary file still named here belongs to a scan that never finished, and it is deleted.
// finishProcessing clears the name, so a cache that was kept survives the waveform.
Waveform::~Waveform() {
    if (_cacheFileData) ::munmap(_cacheFileData, _mappedLength);
    removeTemporaryFile();
}

// May be called repeatedly: each half resets its field, so the descriptor isn't closed twice. An
// existing mapping of the file stays readable after the close and unlink, until it is unmapped.
void Waveform::removeTemporaryFile() {
    if (_waveformFile >= 0) {
        ::close(_waveformFile);
        _waveformFile = -1;
    }
    if (!_temporaryFileURL.empty()) {
        ::unlink(_temporaryFileURL.c_str());
        _temporaryFileURL.clear();
    }
}

float Waveform::sampleAtIndex(std::uint64_t index) const {
    PLATFORM_ASSERT(index < _sampleCount);
    return load(_waveformSamples + index);
}

// Keeps the larger value, which lets two blocks share a sample that straddles their border: peaks
// of 0.3 and then 0.7 leave 0.7, in either order. The caller must keep index below _sampleCount,
// as it isn't checked here.
void Waveform::raiseSample(std::uint64_t index, float value) {
    float* sample = _waveformSamples + index;
    if (value > load(sample)) store(sample, value);
}

void Waveform::preProcess() { preProcess(static_cast<std::size_t>(recordingReaderCount())); }

// Prepares one reader and one block buffer per concurrent read. A waveform loaded from its cache
// has no audio file, so it gets no readers, but the notification that scanning began is posted all
// the same.
void Waveform::preProcess(std::size_t readerCount) {
    if (_audioFile) {
        const std::uint32_t channels = _audioFile->streamDescription().channelsPerFrame();
        const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode.lock());
        const auto files = recordingReaders(
            _audioFile,
            [&]() -> std::optional<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>> {
                auto more = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(_audioFileURL);
                // Every reader's buffer is made for the same number of channels, so a reopened
                // file with a different count is turned down.
                if (!more || (*more)->streamDescription().channelsPerFrame() != channels) return std::nullopt;
                return *more;
            },
            std::int64_t(readerCount));
        _readers.clear();
        for (const auto& file : files)
            _readers.push_back({file, std::make_unique<ZOLTAudio::ZOLTAudioBuffer>(framesPerBlock, channels)});
    }
    postOnMainQueue(shared_from_this(), WaveformDidBeginScanningFileNotification);
}

// Reads one block and reduces it to peaks without touching the stored samples. It changes only the
// reader it is given, which is what allows scanWindow to run it for several readers at once.
Waveform::ScannedBlock Waveform::scanBlock(Reader& reader, std::int64_t start) const {
    ScannedBlock block;
    block.start = start;
    reader.buffer->setStartFrame(0);
    auto& list = reader.buffer->audioBufferList();
    std::uint32_t framesRead = framesPerBlock;
    // The frames before an error are scanned; the scan ends after them.
    block.failed = !reader.file->readIntoAudioBufferList(list, start, framesRead);
    block.frames = framesRead;
    if (framesRead == 0) return block;

    const auto first = static_cast<std::uint64_t>(start);
    block.firstSample = first / _framesPerSample;
    // Frames past the last full sample give a block with no peaks but a nonzero frame count, so
    // the scan still advances over them.
    if (block.firstSample >= _sampleCount) return block;
    // Rounds up to include a partly covered sample. With 256 frames per sample, 1000 frames read
    // from frame 4096 touch samples 16 to 19: (4096 + 999) / 256 + 1 is 20, the exclusive end.
    // framesRead is at least 1 here, so the subtraction can't wrap.
    const std::uint64_t endSample =
        std::min<std::uint64_t>(_sampleCount, (first + framesRead - 1) / _framesPerSample + 1);
    block.peaks.assign(endSample - block.firstSample, 0.0f);
    for (const auto& buffer : list.buffers) {
        const auto* samples = static_cast<const float*>(buffer.data);
        std::uint64_t frame = 0;
        while (frame < framesRead) {
            const std::uint64_t sample = (first + frame) / _framesPerSample;
            if (sample >= _sampleCount) break;
            // The end of the current sample, counted from the start of the block. In the same
            // example the runs are 0 to 256, 256 to 512, 512 to 768 and a short one from 768 to
            // 1000.
            const std::uint64_t end = std::min<std::uint64_t>(framesRead, (sample + 1) * _framesPerSample - first);
            float peak = 0;
            // std::max keeps its first argument if the second is NaN, so a NaN frame leaves the
            // peak alone and never reaches the cache, where openCache would refuse it.
            for (std::uint64_t k = frame; k < end; ++k) peak = std::max(peak, std::fabs(samples[k]));
            // Channels are merged by maximum: a sample holds the loudest frame of any channel.
            float& kept = block.peaks[sample - block.firstSample];
            if (peak > kept) kept = peak;
            frame = end;
        }
    }
    return block;
}

// Decodes the next run of blocks, one per reader, into _scanned. It starts at _currentReadFrame,
// which only processAudioBlock moves on, so the previous window must be used up first.
bool Waveform::scanWindow() {
    if (_readers.empty() || _readFailed) return false;
    // Blocks from the recording's length on are read one at a time: a file may hold
    // more frames than it said, and the first block that reads nothing ends the scan.
    const std::int64_t left = _totalFrameCount - _currentReadFrame;
    // Rounds up to whole blocks: with two and a half blocks left and four readers, three blocks
    // are read.
    const std::int64_t wanted = left > 0 ? (left + framesPerBlock - 1) / framesPerBlock : 1;
    const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 1, std::int64_t(_readers.size())));
    std::vector<ScannedBlock> blocks(count);
    const std::int64_t from = _currentReadFrame;
    Platform::concurrentPerform(count, [&](std::size_t i) {
        blocks[i] = scanBlock(_readers[i], from + std::int64_t(i) * framesPerBlock);
    });
    // As one reader would have read on: after a block that failed or came back
    // short, the next read starts elsewhere, or not at all.
    for (auto& block : blocks) {
        // An empty block ends the window even if its read failed. Blocks already queued are still
        // delivered, and the next window begins at the frame that gave nothing.
        if (block.frames == 0) break;
        const bool last = block.failed || block.frames < framesPerBlock;
        _scanned.push_back(std::move(block));
        if (last) break;
    }
    if (_scanned.empty()) return false;
    _windowFirstSample = _scanned.front().firstSample;
    return true;
}

// Merges one decoded block into the samples and announces it, decoding a new window only when the
// queue is empty. False means that nothing more can be read. Calls must not overlap, since the
// queue and the samples have a single writer.
bool Waveform::processAudioBlock() {
    if (_scanned.empty() && !scanWindow()) return false;
    ScannedBlock block = std::move(_scanned.front());
    _scanned.pop_front();
    for (std::size_t k = 0; k < block.peaks.size(); ++k) raiseSample(block.firstSample + k, block.peaks[k]);
    // Set only now, after the block's good frames are merged; it stops the next scanWindow call.
    if (block.failed) _readFailed = true;
    // The window's part of the mapping goes to the file once it is written.
    const std::uint64_t lastSample = block.firstSample + block.peaks.size();
    if (_scanned.empty() && lastSample > _windowFirstSample && _waveformFile >= 0) {
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t from = headerSize + 4 * _windowFirstSample;
        const std::uint64_t to = headerSize + 4 * lastSample;
        // msync requires an address on a page boundary, so the start is rounded down: with
        // 4096-byte pages, offset 10000 becomes 8192.
        const std::uint64_t alignedFrom = from - from % std::uint64_t(page);
        ::msync(static_cast<std::uint8_t*>(_cacheFileData) + alignedFrom, to - alignedFrom, MS_SYNC);
    }
    // Queued after the peaks are raised, so a listener that reads this range finds them in place.
    // The range counts audio frames, not waveform samples.
    postOnMainQueue(shared_from_this(), WaveformHasAvailableFramesNotification,
                    WaveformAvailableFrames{SampleRange{block.start, std::int64_t(block.frames)}});
    _currentReadFrame = block.start + block.frames;
    return true;
}

// Ends the scan and turns the temporary file into the cache. The finish notification is queued
// before the file is committed, so listeners can't count on the cache being there yet. Without a
// temporary file only the readers are released and the samples stay in memory.
void Waveform::finishProcessing() {
    _audioFile.reset();
    _readers.clear();
    _scanned.clear();
    postOnMainQueue(shared_from_this(), WaveformDidFinishScanningFileNotification);
    if (_temporaryFileURL.empty()) return;
    std::uint8_t header[headerSize];
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &_sampleCount, 8);
    std::memcpy(header + 12, &_framesPerSample, 8);
    std::memcpy(header + 20, &_sampleRate, 8);
    // The header is written last, after the samples: until then the file starts with zeros instead
    // of a filled-in header.
    std::memcpy(_cacheFileData, header, headerSize);
    ::msync(_cacheFileData, headerSize, MS_SYNC);
    PrivateTemporaryFile file{_waveformFile, _temporaryFileURL, _cacheFileURL};
    // A failed commit costs only the cache. The mapping outlives the descriptor closed below, so
    // the samples remain readable either way.
    if (auto status = commitPrivateTemporaryFile(file); !status) {
        logs::waveform().error("Could not keep the waveform cache: {}", status.error().debugDescription());
    }
    ::close(_waveformFile);
    _waveformFile = -1;
    _temporaryFileURL.clear();
}

// Drops the readers, the undelivered blocks and the temporary file, and posts no notification. The
// mapping is kept until destruction, so peaks raised so far can still be read.
void Waveform::cancelProcessing() {
    _audioFile.reset();
    _readers.clear();
    _scanned.clear();
    removeTemporaryFile();
}

// Converts audio frames to waveform samples, rounding both ends down. With 256 frames per sample,
// 500 frames from frame 300 end at 800 and give location 1 and length 3 - 1 = 2, so the partly
// covered sample 3 is left out.
SampleRange Waveform::sampleRangeForFrameRange(SampleRange frameRange) const {
    // Any stored range, to the ends of the 64-bit range: the end saturates, and
    // neither the division nor the difference can overflow.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const auto fps = static_cast<std::int64_t>(std::clamp<std::uint64_t>(_framesPerSample, 1, highest));
    // Plain division rounds towards zero; the correction makes frame -1 fall in sample -1 rather
    // than 0.
    auto floorDivide = [fps](std::int64_t value) { return value / fps - (value % fps < 0 ? 1 : 0); };
    std::int64_t end = 0;
    if (__builtin_add_overflow(frameRange.location, frameRange.length, &end)) {
        end = frameRange.length > 0 ? highest : lowest;
    }
    const std::int64_t location = floorDivide(frameRange.location);
    std::int64_t length = 0;
    if (__builtin_sub_overflow(floorDivide(end), location, &length)) {
        length = end > frameRange.location ? highest : lowest;
    }
    return SampleRange{location, length};
}

// Clips the range to the stored samples and returns 0 for an empty one.
float Waveform::maximumOver(std::uint64_t begin, std::uint64_t end) const {
    float peak = 0;
    for (std::uint64_t i = begin; i < end && i < _sampleCount; ++i) peak = std::max(peak, std::fabs(load(_waveformSamples + i)));
    return peak;
}

// Returns the maximum of each bin of binSize samples and updates the range to what was used. There
// is no result for a negative range or one starting past the last sample; a range running over the
// end is shortened.
std::optional<std::vector<float>> Waveform::overviewBufferWithBinSize(std::uint64_t binSize,
                                                                      SampleRange& inSampleRange) const {
    if (inSampleRange.location < 0 || inSampleRange.length < 0) return std::nullopt;
    const auto location = static_cast<std::uint64_t>(inSampleRange.location);
    if (location >= _sampleCount) return std::nullopt;
    auto length = static_cast<std::uint64_t>(inSampleRange.length);
    if (length > _sampleCount - location) {
        length = _sampleCount - location;
        inSampleRange.length = static_cast<std::int64_t>(length);
    }
    if (binSize < 2) {
        std::vector<float> copy(length);
        for (std::uint64_t i = 0; i < length; ++i) copy[i] = load(_waveformSamples + location + i);
        return copy;
    }
    // One bin covers the exact range, without alignment. An empty range also ends up here and
    // gives a single 0.
    if (binSize >= length) return std::vector<float>{maximumOver(location, location + length)};
    // Bins start at multiples of binSize, so their borders don't shift as the location moves. For
    // location 10, length 20 and bins of 8, the start is 8 and the two bins cover samples 8 to 23;
    // the location becomes 8 while the length stays 20.
    const std::uint64_t start = location - location % binSize;
    const std::uint64_t count = length / binSize;
    std::vector<float> peaks(count);
    for (std::uint64_t i = 0; i < count; ++i) peaks[i] = maximumOver(start + i * binSize, start + (i + 1) * binSize);
    inSampleRange.location = static_cast<std::int64_t>(start);
    return peaks;
}

void Waveform::fillOverviewBuffer(std::vector<float>& buffer, std::size_t count) const {
    fillPointBuffer(buffer, count, FrameRange{0, static_cast<std::int64_t>(_sampleCount)});
}

// Fills exactly count values with the root mean square of the peaks in each, unlike the overview's
// maximum. With an empty or negative range, a count of 0 or a buffer that is too small, the buffer
// is left as it was.
void Waveform::fillPointBuffer(std::vector<float>& buffer, std::size_t count, FrameRange forSampleRange) const {
    const std::int64_t lower = forSampleRange.lower;
    const std::int64_t upper = forSampleRange.upper;
    if (upper <= lower || lower < 0 || count == 0 || buffer.empty() || buffer.size() < count) return;
    auto sample = [&](std::int64_t index) {
        // Positions past the last sample count as silence and still weigh in the mean: a peak of 1
        // averaged with one such position gives about 0.71.
        return index < static_cast<std::int64_t>(_sampleCount) ? load(_waveformSamples + index) : 0.0f;
    };
    // Value i covers samples [lower + i x span / count, lower + (i + 1) x span / count):
    // the values always span the whole range, whether it divides by the count or
    // not, and where there are fewer samples than values each sample is repeated.
    const auto span = static_cast<unsigned __int128>(upper - lower);
    // Ten samples over 4 values give the borders 0, 2, 5, 7 and 10. The product is computed in 128
    // bits, so a long span times a large index can't overflow.
    auto boundary = [&](std::size_t i) {
        return lower + static_cast<std::int64_t>(span * i / count);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t begin = boundary(i);
        const std::int64_t end = boundary(i + 1);
        // Covers spans of no or one sample. Two samples over 4 values give the borders 0, 0, 1, 1
        // and 2, so each sample appears twice and the division below never sees a zero width.
        if (end - begin < 2) {
            buffer[i] = sample(begin);
            continue;
        }
        double sum = 0;
        for (std::int64_t k = begin; k < end; ++k) {
            const double value = sample(k);
            sum += value * value;
        }
        buffer[i] = static_cast<float>(std::sqrt(sum / static_cast<double>(end - begin)));
    }
}

}  // namespace ZOLTMIR
