#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ConstantQCalculator.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/AudioFileBlockReader.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ResourcePool.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/ThreadedWorkPool.h"

namespace ZOLTMIR {

namespace {

// MIDI notes 21 and 108 at A = 440 Hz.
constexpr double kMinFrequency = 27.5;
constexpr double kMaxFrequency = 4186.009044809578;
constexpr std::int64_t kPlanPoolSize = 4;
// Working sets shared by the blocks: this many transforms run at once at most.
constexpr std::int64_t kWorkingSets = 16;
// Blocks cut from one segment of the file.
constexpr std::int64_t kBlocksPerSegment = 128;
// Blocks transformed by one unit of work, with one working set borrowed for all
// of them: the hand-offs between threads then cost nothing beside the transforms.
constexpr std::int64_t kBlocksPerUnit = 16;
// Units read ahead of the transforms, per worker: enough to keep the workers busy
// while a long file's segments wait in a few megabytes, not gigabytes.
constexpr std::int64_t kQueuedUnitsPerWorker = 2;

}  // namespace

Platform::Result<std::shared_ptr<ConstantQCalculator>> ConstantQCalculator::make(
    std::shared_ptr<ZOLTAudio::AudioFile> audioFile, ConcurrencyProducer concurrency) {
    PLATFORM_ASSERT(audioFile != nullptr);
    const double rate = audioFile->processingFormat().sampleRate();
    // Truncated as the plan takes it; out-of-range rates never reach the conversion.
    const std::int64_t sampleRate =
        std::isfinite(rate) && std::abs(rate) < 1e12 ? static_cast<std::int64_t>(rate) : std::int64_t(0);
    // Files below 8,373 Hz have their Nyquist frequency below the top of the range:
    // the bins stop there.
    const double maxFrequency = std::min(kMaxFrequency, static_cast<double>(sampleRate) / 2);
    Platform::Status usable = FastConstantQPlan::checkParameters(sampleRate, _skipLength, kMinFrequency,
                                                                 maxFrequency, _binsPerOctave, kPlanPoolSize);
    if (!usable) return usable.error();
    // Below 25,654 Hz the FFT is shorter than 65536 samples; a block never exceeds it.
    const auto dimensions = FastConstantQDimensions::compute(sampleRate, kMinFrequency, maxFrequency, _binsPerOctave);
    const std::int64_t blockLength = std::min(_blockSize, dimensions.fftSize);
    if (!concurrency) concurrency = ThreadedWorkPool<int>::defaultConcurrentOperationCountProducer;
    return std::shared_ptr<ConstantQCalculator>(new ConstantQCalculator(
        std::move(audioFile), sampleRate, maxFrequency, blockLength, dimensions.binCount, std::move(concurrency)));
}

Platform::Result<std::shared_ptr<ConstantQCalculator>> ConstantQCalculator::make(const std::filesystem::path& url,
                                                                                 ConcurrencyProducer concurrency) {
    auto audioFile = ZOLTAudio::AudioFile::forReading(url);
    if (!audioFile) return audioFile.error();
    return make(std::move(*audioFile), std::move(concurrency));
}

ConstantQCalculator::ConstantQCalculator(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t sampleRate,
                                         double maxFrequency, std::int64_t blockLength, std::int64_t binCount,
                                         ConcurrencyProducer concurrency)
    : _audioFile(std::move(audioFile)),
      _sampleRate(sampleRate),
      _maxFrequency(maxFrequency),
      _blockLength(blockLength),
      _binCount(binCount),
      _concurrency(std::move(concurrency)) {}

Matrix<float> ConstantQCalculator::process() const {
    const FastConstantQPlan plan(_sampleRate, _blockSize, _skipLength, _minMIDINote, kMinFrequency, _maxFrequency,
                                 _binsPerOctave, kPlanPoolSize);
    PLATFORM_ASSERT(plan.binCount() == _binCount);
    using WorkingSet = FastConstantQPlan::WorkingSet;
    // No more units run at once than there are workers, so no more working sets
    // than that are ever borrowed: fewer sets, each warm in its cache when reused.
    const int workers = std::max(1, _concurrency());
    auto workingSets = std::make_shared<ResourcePool<std::shared_ptr<WorkingSet>>>();
    const auto setup = WorkingSet::makeSharedSetup(plan.fftSize());
    for (std::int64_t i = 0; i < std::min<std::int64_t>(kWorkingSets, workers); ++i) {
        workingSets->add(std::make_shared<WorkingSet>(plan.fftSize(), plan.binsPerOctave(), plan.binCount(),
                                                      plan.minMIDINote(), setup));
    }
    auto workPool = ThreadedWorkPool<int>::make([workers] { return workers; });
    // The reading loop waits while this many units are queued or running.
    auto queueSlots = std::make_shared<Platform::DispatchSemaphore>(kQueuedUnitsPerWorker * workers);

    // Every frame is written straight into its row; the rows of different units
    // never overlap, so the units need no lock around the matrix.
    const std::int64_t length = _audioFile->length();
    const std::int64_t expectedFrames = length > 0 ? (length - 1) / _skipLength + 1 : 0;
    const std::int64_t bins = _binCount;
    Matrix<float> frames = Matrix<float>::zeros(expectedFrames, bins);
    float* const rows = frames.withUnsafeMutableBufferPointer([](std::span<float> all) { return all.data(); });

    // The file is read and mixed in segments that hold the blocks of kBlocksPerSegment
    // hops; each block is a slice of its segment (the same samples a block read at
    // its own position gives), so the reading loop copies each frame about once
    // instead of once per overlapping block.
    const std::int64_t segmentHop = _skipLength * kBlocksPerSegment;
    const AudioFileBlockReader reader(_audioFile, _blockLength + segmentHop - _skipLength, segmentHop);
    auto segments = reader.makeIterator();
    std::int64_t blockIndex = 0;
    // Queues units for the first `blocks` blocks of a segment (mono samples).
    auto queueBlocks = [&](const Vector<float>& mono, std::int64_t blocks) {
        for (std::int64_t first = 0; first < blocks; first += kBlocksPerUnit) {
            const std::int64_t count = std::min(kBlocksPerUnit, blocks - first);
            PLATFORM_ASSERT(blockIndex + count <= expectedFrames);
            queueSlots->wait();
            workPool->addWork([this, &plan, workingSets, queueSlots, mono, first, count, bins, row = rows + blockIndex * bins] {
                std::shared_ptr<WorkingSet> workingSet = workingSets->take();
                for (std::int64_t k = 0; k < count; ++k) {
                    const std::int64_t start = (first + k) * _skipLength;
                    const std::int64_t end = std::min(start + _blockLength, mono.count());
                    plan.transform(mono[IndexRange(start, end)], *workingSet,
                                   std::span<float>(row + k * bins, static_cast<std::size_t>(bins)));
                }
                workingSets->add(std::move(workingSet));
                queueSlots->signal();
                return 0;
            });
            blockIndex += count;
        }
    };
    while (auto buffer = segments.next()) {
        // A copy: the reader overwrites its buffer with the next segment.
        const Vector<float> mono = monoVector(*buffer, reader.audioFormat());
        queueBlocks(mono, std::min(kBlocksPerSegment, (mono.count() - 1) / _skipLength + 1));
    }
    // A read error ended the file inside a segment: its blocks that end before the
    // error are whole, and are transformed as well.
    if (auto rest = segments.framesBeforeFailure()) {
        const Vector<float> mono = monoVector(*rest, reader.audioFormat());
        std::int64_t blocks = 0;
        while (blocks < kBlocksPerSegment) {
            const std::int64_t start = blocks * _skipLength;
            const std::int64_t absolute = (blockIndex + blocks) * _skipLength;
            if (absolute >= length || start + std::min(_blockLength, length - absolute) > mono.count()) break;
            ++blocks;
        }
        queueBlocks(mono, blocks);
    }
    workPool->waitForOutput();
    // A read error ends the file at the last block read.
    if (blockIndex < expectedFrames) frames = Matrix<float>(rows, blockIndex, bins);
    if (blockIndex == 0 || bins == 0) return frames;

    frames.withUnsafeMutableBufferPointer([&](std::span<float> values) {
        float peak = 0;
        for (std::int64_t k = 0; k < blockIndex; ++k) {
            // A frame whose maximum is not a number leaves the peak as it is.
            float maximum = 0;
            vDSP_maxmgv(values.data() + k * bins, 1, &maximum, static_cast<vDSP_Length>(bins));
            if (maximum >= peak) peak = maximum;
        }
        // Silence has no peak to scale by: its frames stay zeros rather than 0 / 0.
        if (!(peak > 0) || !std::isfinite(peak)) return;
        const float scale = 1.0f / peak;
        vDSP_vsmul(values.data(), 1, &scale, values.data(), 1, static_cast<vDSP_Length>(values.size()));
    });
    return frames;
}

}  // namespace ZOLTMIR
