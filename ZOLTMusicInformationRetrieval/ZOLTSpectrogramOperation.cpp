/*
 * Turns an audio file into constant-Q frames in two stages that overlap in time. A reader thread
 * spills the mono signal to disk and finds its peak, while the operation's thread asks the
 * delegate for a tuning and builds the plan. The two join before the first block is transformed,
 * because scaling needs the final peak and the spectrogram's length needs the padded sample count.
 * Each block is then read back with context on both sides, scaled, transformed and inserted at its
 * frame index. The delegate is held weakly and locked afresh for each call, so it may disappear at
 * any step without stopping the work.
 */
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <span>
#include <utility>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RealVectorAudioFile.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SampleSpill.h"
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"
#include "ZOLTMusicInformationRetrieval/internal/VectorClones.h"

namespace ZOLTMIR {

namespace {

using Int8 = std::int32_t __attribute__((vector_size(32)));

// The largest |value| of the finite values and `peak`, none of them negative: the
// largest of such numbers is one whatever the order, so eight lanes keep their own
// and are joined at the end.
TESK_VECTOR_CLONES float largestFiniteMagnitude(std::span<const float> values, float peak) {
    // All eight exponent bits set marks infinity or NaN, and clearing the top bit takes the
    // absolute value. For example -2.0 is 0xc0000000, which masks to 0x40000000, the bits of 2.0.
    constexpr std::int32_t exponentBits = 0x7f800000;
    constexpr std::int32_t magnitudeBits = 0x7fffffff;
    const std::size_t n = values.size();
    std::size_t i = 0;
    Int8 largest = {};
    for (; i + 8 <= n; i += 8) {
        Int8 bits;
        // Copied rather than dereferenced through a vector pointer, since the span promises only
        // float alignment.
        std::memcpy(&bits, values.data() + i, sizeof bits);
        // Finite non-negative floats order as their bits do; the others count as 0.
        const Int8 magnitude = bits & magnitudeBits & ((bits & exponentBits) != exponentBits);
        // The comparison and the choice work lane by lane, on integers. 0.5 (0x3f000000) loses to
        // 1.0 (0x3f800000) just as it would as a float.
        largest = magnitude > largest ? magnitude : largest;
    }
    for (int lane = 0; lane < 8; ++lane) peak = std::max(peak, std::bit_cast<float>(largest[lane]));
    // The last zero to seven values, which do not fill a vector, follow the same rule one by one.
    for (; i < n; ++i) {
        if (std::isfinite(values[i])) peak = std::max(peak, std::fabs(values[i]));
    }
    return peak;
}

}  // namespace

std::shared_ptr<ZOLTSpectrogramOperation> ZOLTSpectrogramOperation::initWithAudioFileAtURL(
    const std::filesystem::path& url) {
    auto audioFile = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(url);
    if (!audioFile) return nullptr;
    return std::make_shared<ZOLTSpectrogramOperation>(url, std::move(*audioFile));
}

// Needs a non-null audio file, as the body reads its sample rate at once. It must go through the
// member, because the parameter has already been moved from.
ZOLTSpectrogramOperation::ZOLTSpectrogramOperation(std::filesystem::path url,
                                                   std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> audioFile)
    : _audioFileURL(std::move(url)), _audioFile(std::move(audioFile)),
      _progress(makeOperationProgress(ProgressText::calculatingSpectrogram)),
      _sharedDecode(ZOLTAudio::SharedAudioDecode::current()) {
    // The fraction of a rate is dropped, and the file is never upsampled: 44100 Hz gives 11025,
    // 8000 Hz stays 8000.
    const auto fileRate = static_cast<std::uint64_t>(_audioFile->streamDescription().sampleRate());
    _processingSampleRate = std::min(fileRate, defaultProcessingSampleRate);
    // With the default fields this is 65536 / 128 = 512 frames per block and 60 / 12 = 5 bins per
    // semitone.
    _spectrogram = Spectrogram::initWithSampleRate(_processingSampleRate, _blockLength / _skipLength, _skipLength,
                                                   _binsPerOctave / 12, static_cast<std::uint8_t>(_startNote),
                                                   static_cast<std::uint8_t>(_endNote), 0);
}

// Returns a shared owner made under the lock, so the caller's spectrogram outlives a later
// replacement.
std::shared_ptr<Spectrogram> ZOLTSpectrogramOperation::spectrogram() const {
    std::lock_guard lock(_spectrogramMutex);
    return _spectrogram;
}

void ZOLTSpectrogramOperation::setSpectrogram(std::shared_ptr<Spectrogram> spectrogram) {
    std::lock_guard lock(_spectrogramMutex);
    _spectrogram = std::move(spectrogram);
}

void ZOLTSpectrogramOperation::main() {
    if (isCancelled()) return;
    if (auto delegate = _delegate.lock()) delegate->spectrogramOperationDidBegin(*this);
    // Without a delegate nobody can decline, so processing goes ahead; the waveform operation
    // takes the opposite default.
    if (auto delegate = _delegate.lock(); delegate && !delegate->spectrogramOperationRequiresProcessing(*this)) {
        // Gives up the strong reference before the delegate is locked again. If it was the last
        // one, the delegate is destroyed here and no end call is made.
        delegate.reset();
        _progress->setCompletedUnitCount(1);
        if (auto current = _delegate.lock()) current->spectrogramOperationDidEnd(*this);
        return;
    }
    if (auto delegate = _delegate.lock()) delegate->spectrogramOperationDidBeginProcessing(*this);
    _progress->setTotalUnitCount(3);

    // The signal (mono through the limiter, normalised, padded to whole blocks) is
    // read on a thread of its own while the plan is built: neither needs the other.
    // It waits on disk for its peak, which the normalisation needs before any block
    // is transformed, so that a long recording is never held whole.
    auto reading = std::async(std::launch::async, [this] {
        const Platform::SignpostInterval interval(logs::analysisOperations(), "spectrogramSignal");
        Signal signal;
        // Created before reading starts, so that samples is non-null even after a failed read;
        // transformBlocks asks for its size unconditionally.
        signal.samples = std::make_shared<SampleSpill>();
        float peak = 0;
        // More readers of the file read runs of its blocks at once, inside the
        // analysis's shared decode the operation was made in.
        std::vector<std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile>> readers;
        {
            const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode);
            readers = recordingReaders(_audioFile, [this] { return ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(_audioFileURL); });
        }
        // Each run of values raises the running peak and is appended to the spill, so peak covers
        // the whole signal once the call returns.
        auto read = renderContentsOfAudioFile(readers, static_cast<std::int64_t>(_processingSampleRate),
                                              [&](std::span<const float> values) {
                                                  peak = largestFiniteMagnitude(values, peak);
                                                  signal.samples->append(values);
                                              });
        if (read) {
            signal.length = static_cast<std::int64_t>(*read);
            // A peak of 0.25 gives a scale of 4. A silent signal keeps scale empty, which avoids
            // dividing by zero and skips the multiplication later.
            if (peak != 0) signal.scale = 1.0f / peak;
        } else {
            logs::analysisOperations().debug("Spectrogram: {}", read.error().debugDescription());
        }
        // Rounds up to whole blocks: 100000 samples become 2 x 65536 = 131072. A length of 0 stays
        // 0, so a failed read yields no blocks.
        signal.paddedLength = (signal.length + _blockLength - 1) / _blockLength * _blockLength;
        return signal;
    });

    double tuning = 0;
    if (auto delegate = _delegate.lock()) tuning = delegate->tuningFrequencyForSpectrogramOperation(*this);
    const ZOLTStandardPitchReference reference =
        tuning > 0 && ZOLTStandardPitchReference::isUsableStandardPitch(tuning)
            ? ZOLTStandardPitchReference(static_cast<float>(tuning))
            : ZOLTStandardPitchReference::standardPitchReference();

    // Bins whose band reaches past the Nyquist frequency are left out of the plan
    // (and stay 0 in the spectrogram).
    const double minFrequency = reference.frequencyForMIDINote(float(_startNote));
    const double ratio = std::exp2(1.0 / _binsPerOctave);
    const std::int64_t allBins = std::int64_t(_endNote - _startNote) * (_binsPerOctave / 12);
    const double nyquist = double(_processingSampleRate) / 2;
    // Counts the bin steps between the lowest note and Nyquist. At A4 = 440 Hz the lowest note is
    // about 29.14 Hz. A rate of 11025 gives 453 steps, clamped to all 430 bins; a rate of 8000
    // gives 426, so the top four are cut. A Nyquist below the lowest note gives a negative count,
    // clamped to 0.
    const auto fittingBins = static_cast<std::int64_t>(std::floor(std::log(nyquist / minFrequency) / std::log(ratio)));
    const std::int64_t bins = std::clamp<std::int64_t>(fittingBins, 0, allBins);
    const double maxFrequency =
        bins == allBins ? reference.frequencyForMIDINote(float(_endNote)) : minFrequency * std::pow(ratio, double(bins));
    auto plan = ZOLTFastConstantQPlan::initWithSampleRate(std::int64_t(_processingSampleRate), _blockLength,
                                                          _skipLength, _startNote, minFrequency, maxFrequency,
                                                          _binsPerOctave);
    // A plan may have fewer bins than the full range but not more, because transformBlocks copies
    // each of its rows into a row of the spectrogram's width.
    if (plan && (*plan)->binCount() <= allBins) {
        _cqPlan = std::move(*plan);
    } else {
        logs::analysisOperations().debug("Spectrogram: no constant-Q plan for {} Hz", _processingSampleRate);
    }

    // Waits for the reader and rethrows anything it threw. From here on the signal belongs to this
    // thread alone.
    Signal signal = reading.get();
    _progress->setCompletedUnitCount(1);
    auto spectrogram = this->spectrogram();
    // The length must be set before blocks are inserted by frame index. A padded length of 131072
    // gives 1024 frames.
    spectrogram->setLength(static_cast<std::uint64_t>(signal.paddedLength / _skipLength));
    _progress->setCompletedUnitCount(2);

    if (_cqPlan) {
        const Platform::SignpostInterval interval(logs::analysisOperations(), "spectrogramBlocks");
        transformBlocks(signal);
    }
    // Drops the hold on the spilled samples before the delegate is told that processing has ended.
    signal.samples.reset();

    _progress->setCompletedUnitCount(3);
    if (auto delegate = _delegate.lock()) delegate->spectrogramOperationDidEndProcessing(*this);
    if (auto delegate = _delegate.lock()) delegate->spectrogramOperationDidEnd(*this);
}

// Needs _cqPlan to be set. One work buffer serves all blocks; its index 0 stands for sample start
// - half, even where that lies before the recording.
void ZOLTSpectrogramOperation::transformBlocks(const Signal& signal) {
    auto spectrogram = this->spectrogram();
    const std::int64_t half = _cqPlan->maxWinLen() / 2;
    const std::int64_t blockLength = _blockLength;
    const std::int64_t skipLength = _skipLength;
    const std::int64_t length = signal.paddedLength;
    // Past what was rendered the signal is 0, up to its padded length.
    const std::int64_t rendered = std::min<std::int64_t>(signal.length, std::int64_t(signal.samples->size()));
    const std::size_t columns = spectrogram->frequencyBinCount();
    // Frames start skipLength apart, the last one at blockLength - skipLength into the block, and
    // half a longest window is added at each end. With half = 16384 that makes 32768 + 65408 =
    // 98176 values.
    auto work = ZOLTMutableRealVector::realVectorWithLength(static_cast<std::size_t>(2 * half + blockLength - skipLength));
    bool lost = false;
    for (std::int64_t block = 0; !isCancelled(); ++block) {
        const std::int64_t start = block * blockLength;
        if (start >= length) break;
        // The range is clamped to the padded signal. With half = 16384 and a length of 131072,
        // block 1 reads from 49152 up to 131072 instead of 147328.
        const std::int64_t from = std::max<std::int64_t>(start - half, 0);
        const std::int64_t to = std::min((block + 1) * blockLength - skipLength + half, length);
        // Clears what the previous block left, so that context before the signal's start or past
        // its end reads as silence.
        std::fill_n(work->mutableComponents(), work->length(), 0.0f);
        // Where the context would begin before sample 0, the data moves right by the missing
        // amount: block 0 starts at index half.
        const std::int64_t offset = start < half ? half - start : 0;
        if (const std::int64_t end = std::min(to, rendered); end > from) {
            const std::span<float> values(work->mutableComponents() + offset, std::size_t(end - from));
            // What the disk would not give back shows as silence, told once.
            if (!signal.samples->read(std::size_t(from), values)) {
                // The exchange returns the old flag, so only the first failure logs. The release
                // store pairs with the acquire load in lostSignal().
                if (!std::exchange(lost, true)) {
                    logs::analysisOperations().error("Spectrogram: the signal could not be read back from disk");
                    _lostSignal.store(true, std::memory_order_release);
                }
                std::fill(values.begin(), values.end(), 0.0f);
            }
        }
        // The normalisation scales the whole signal, its unrendered zeros too, but not
        // the padding.
        if (const std::int64_t end = std::min(to, signal.length); signal.scale && end > from) {
            for (float& value : std::span<float>(work->mutableComponents() + offset, std::size_t(end - from))) {
                value *= *signal.scale;
            }
        }
        auto frames = _cqPlan->constantQTransformForInput(*work, block, half, half);
        if (frames->columns() == columns) {
            // Sample position over hop gives the frame index: block 2 starts at 131072 / 128 =
            // 1024.
            spectrogram->insertConstantQBlock(*frames, static_cast<std::uint64_t>(start / skipLength));
        } else {
            // A plan cut at the Nyquist frequency: the bins above it stay 0.
            auto widened = ZOLTMutableRealMatrix::initWithRows(frames->rows(), columns);
            // Rows are contiguous in both matrices but differ in width, so each is copied with its
            // own stride.
            for (std::size_t r = 0; r < frames->rows(); ++r) {
                std::copy_n(frames->components() + r * frames->columns(), frames->columns(),
                            widened->mutableComponents() + r * columns);
            }
            spectrogram->insertConstantQBlock(*widened, static_cast<std::uint64_t>(start / skipLength));
        }
    }
}

}  // namespace ZOLTMIR
