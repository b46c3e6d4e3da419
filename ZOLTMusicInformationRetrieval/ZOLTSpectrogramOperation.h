#pragma once

// Computes the constant-Q spectrogram of a recording for display, as an analysis
// operation (see MusicInformationRetrievalOperation.h for what all operations
// share). The whole file is read as one mono signal at the processing rate
// (11025 Hz, or the file's own rate when lower), normalised, padded with zeros
// to whole blocks of 65536 samples, and transformed block by block: 5 bins per
// semitone from MIDI 22 to 108 around the delegate's A4, one frame every 128
// samples, power values (32 |X|^2). Bins whose band lies above the Nyquist
// frequency stay 0.
//
// main(): spectrogramOperationDidBegin; spectrogramOperationRequiresProcessing
// (asked only when there is a delegate) — on no, progress 1 of 0 and
// spectrogramOperationDidEnd; otherwise spectrogramOperationDidBeginProcessing,
// total 3, the signal read (1), tuningFrequencyForSpectrogramOperation and the
// plan (2), the blocks, cancellation checked before the first and after each,
// (3), spectrogramOperationDidEndProcessing, spectrogramOperationDidEnd — also
// after a cancelled block loop. A tuning of 0 or less, or outside
// ZOLTStandardPitchReference's usable range, means 440 Hz. A file that cannot be
// read leaves the spectrogram empty; a signal that cannot be read back from where
// it waited (a failing disk) leaves silence in its blocks, and lostSignal() says so.
//
// Threads: main() and the delegate calls on the operation's thread; the
// signal's render on a thread of its own, with more readers of the file (opened in
// the shared decode the operation was made in) on the work pool; the transform of
// a block on the work pool; the block notifications on the main
// queue (Spectrogram.h).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTAudio/ZOLTExtendedAudioFile.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"
#include "ZOLTMusicInformationRetrieval/ZOLTFastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ZOLTStandardPitchReference.h"

namespace ZOLTMIR {

class SampleSpill;

class ZOLTSpectrogramOperation;

class ZOLTSpectrogramOperationDelegate {
public:
    virtual ~ZOLTSpectrogramOperationDelegate() = default;
    virtual void spectrogramOperationDidBegin(ZOLTSpectrogramOperation& operation) = 0;
    virtual bool spectrogramOperationRequiresProcessing(ZOLTSpectrogramOperation& operation) = 0;
    virtual void spectrogramOperationDidBeginProcessing(ZOLTSpectrogramOperation& operation) = 0;
    // A4 in hertz; 0 or less for 440 Hz.
    virtual double tuningFrequencyForSpectrogramOperation(ZOLTSpectrogramOperation& operation) = 0;
    virtual void spectrogramOperationDidEndProcessing(ZOLTSpectrogramOperation& operation) = 0;
    virtual void spectrogramOperationDidEnd(ZOLTSpectrogramOperation& operation) = 0;
};

class ZOLTSpectrogramOperation : public Platform::Operation {
public:
    static constexpr std::uint64_t defaultProcessingSampleRate = 11025;

    // Null when the file cannot be opened.
    static std::shared_ptr<ZOLTSpectrogramOperation> initWithAudioFileAtURL(const std::filesystem::path& url);

    const std::filesystem::path& audioFileURL() const { return _audioFileURL; }
    const std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>& audioFile() const { return _audioFile; }
    std::uint64_t processingSampleRate() const { return _processingSampleRate; }
    std::uint32_t blockLength() const { return _blockLength; }
    std::uint32_t skipLength() const { return _skipLength; }
    std::uint32_t startNote() const { return _startNote; }
    std::uint32_t endNote() const { return _endNote; }
    std::uint32_t binsPerOctave() const { return _binsPerOctave; }
    // Flags for the caller; the operation reads neither.
    bool usesGPUForProcessing() const { return _usesGPUForProcessing; }
    void setUsesGPUForProcessing(bool value) { _usesGPUForProcessing = value; }
    bool usingCache() const { return _usingCache; }
    void setUsingCache(bool value) { _usingCache = value; }
    // Made by main(); null before, and when no plan fits the file.
    const std::shared_ptr<ZOLTFastConstantQPlan>& cqPlan() const { return _cqPlan; }
    // Whether some of the signal could not be read back for the transform, so that
    // blocks of the spectrogram hold silence where the recording has sound. Read in
    // spectrogramOperationDidEndProcessing or later.
    bool lostSignal() const { return _lostSignal.load(std::memory_order_acquire); }

    // Made at initialisation; a caller may put a cached one in its place before the
    // operation runs.
    std::shared_ptr<Spectrogram> spectrogram() const;
    void setSpectrogram(std::shared_ptr<Spectrogram> spectrogram);

    std::shared_ptr<ZOLTSpectrogramOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZOLTSpectrogramOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }

    ZOLTSpectrogramOperation(std::filesystem::path url, std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile);

protected:
    void main() override;

private:
    // The signal as the transform reads it: `length` values (those past what was
    // rendered are 0), each multiplied by `scale` when it is not 1, then zeros up to
    // `paddedLength`, a whole number of blocks.
    struct Signal {
        std::shared_ptr<SampleSpill> samples;
        std::int64_t length = 0;
        std::int64_t paddedLength = 0;
        std::optional<float> scale;
    };
    void transformBlocks(const Signal& signal);

    std::filesystem::path _audioFileURL;
    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> _audioFile;
    std::uint64_t _processingSampleRate = defaultProcessingSampleRate;
    std::uint32_t _blockLength = 65536;
    std::uint32_t _skipLength = 128;
    std::uint32_t _startNote = 22;
    std::uint32_t _endNote = 108;
    std::uint32_t _binsPerOctave = 60;
    bool _usesGPUForProcessing = false;
    bool _usingCache = false;
    std::atomic<bool> _lostSignal{false};
    std::shared_ptr<ZOLTFastConstantQPlan> _cqPlan;
    mutable std::mutex _spectrogramMutex;
    std::shared_ptr<Spectrogram> _spectrogram;
    std::weak_ptr<ZOLTSpectrogramOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
    // The shared decode the operation was made in, for the render's readers.
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> _sharedDecode;
};

}  // namespace ZOLTMIR
