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
// Blocks read ahead of the transforms, per unit of concurrency: enough to keep the
// workers busy while a long file's blocks wait in a few megabytes, not gigabytes.
constexpr std::int64_t kQueuedBlocksPerWorker = 4;
// Blocks cut from one segment of the file.
constexpr std::int64_t kBlocksPerSegment = 128;

struct NumberedFrame {
    std::int64_t block = 0;
    Vector<float> values;
};

}  // namespace

Platform::Result<std::shared_ptr<ConstantQCalculator>> ConstantQCalculator::make(
    std::shared_ptr<ZOLTAudio::AudioFile> audioFile, ConcurrencyProducer concurrency) {
    PLATFORM_ASSERT(audioFile != nullptr);
    const double rate = audioFile->processingFormat().sampleRate();
    // Truncated as the plan takes it; out-of-range rates never reach the conversion.
    const std::int64_t sampleRate =
        std::isfinite(rate) && std::abs(rate) < 1e12 ? static_cast<std::int64_t>(rate) : std::int64_t(0);
    Platform::Status usable = FastConstantQPlan::checkParameters(sampleRate, _skipLength, kMinFrequency,
                                                                 kMaxFrequency, _binsPerOctave, kPlanPoolSize);
    if (!usable) return usable.error();
    // Below 25,654 Hz the FFT is shorter than 65536 samples; a block never exceeds it.
    const std::int64_t fftSize =
        FastConstantQDimensions::compute(sampleRate, kMinFrequency, kMaxFrequency, _binsPerOctave).fftSize;
    const std::int64_t blockLength = std::min(_blockSize, fftSize);
    if (!concurrency) concurrency = ThreadedWorkPool<int>::defaultConcurrentOperationCountProducer;
    return std::shared_ptr<ConstantQCalculator>(
        new ConstantQCalculator(std::move(audioFile), sampleRate, blockLength, std::move(concurrency)));
}

Platform::Result<std::shared_ptr<ConstantQCalculator>> ConstantQCalculator::make(const std::filesystem::path& url,
                                                                                 ConcurrencyProducer concurrency) {
    auto audioFile = ZOLTAudio::AudioFile::forReading(url);
    if (!audioFile) return audioFile.error();
    return make(std::move(*audioFile), std::move(concurrency));
}

ConstantQCalculator::ConstantQCalculator(std::shared_ptr<ZOLTAudio::AudioFile> audioFile, std::int64_t sampleRate,
                                         std::int64_t blockLength, ConcurrencyProducer concurrency)
    : _audioFile(std::move(audioFile)),
      _sampleRate(sampleRate),
      _blockLength(blockLength),
      _concurrency(std::move(concurrency)) {}

std::vector<Vector<float>> ConstantQCalculator::process() const {
    const FastConstantQPlan plan(_sampleRate, _blockSize, _skipLength, _minMIDINote, kMinFrequency, kMaxFrequency,
                                 _binsPerOctave, kPlanPoolSize);
    using WorkingSet = FastConstantQPlan::WorkingSet;
    auto workingSets = std::make_shared<ResourcePool<std::shared_ptr<WorkingSet>>>();
    for (std::int64_t i = 0; i < kWorkingSets; ++i) {
        workingSets->add(
            std::make_shared<WorkingSet>(plan.fftSize(), plan.binsPerOctave(), plan.binCount(), plan.minMIDINote()));
    }
    const int workers = std::max(1, _concurrency());
    auto workPool = ThreadedWorkPool<NumberedFrame>::make([workers] { return workers; });
    // The reading loop waits while this many blocks are queued or running.
    auto queueSlots = std::make_shared<Platform::DispatchSemaphore>(kQueuedBlocksPerWorker * workers);

    // The file is read and mixed in segments that hold the blocks of kBlocksPerSegment
    // hops; each block is a slice of its segment (the same samples a block read at
    // its own position gives), so the reading loop copies each frame about once
    // instead of once per overlapping block.
    const std::int64_t segmentHop = _skipLength * kBlocksPerSegment;
    const AudioFileBlockReader reader(_audioFile, _blockLength + segmentHop - _skipLength, segmentHop);
    auto segments = reader.makeIterator();
    std::int64_t blockIndex = 0;
    while (auto buffer = segments.next()) {
        // A copy: the reader overwrites its buffer with the next segment.
        const Vector<float> mono = monoVector(*buffer, reader.audioFormat());
        for (std::int64_t start = 0; start < mono.count() && start < segmentHop; start += _skipLength) {
            const std::int64_t end = std::min(start + _blockLength, mono.count());
            queueSlots->wait();
            workPool->addWork([plan, workingSets, queueSlots, block = mono[IndexRange(start, end)],
                               index = blockIndex++] {
                NumberedFrame frame{index, Vector<float>::zeros(plan.binCount())};
                workingSets->withResource([&](const std::shared_ptr<WorkingSet>& workingSet) {
                    frame.values.withUnsafeMutableBufferPointer(
                        [&](std::span<float> output) { plan.transform(block, *workingSet, output); });
                });
                queueSlots->signal();
                return frame;
            });
        }
    }
    std::vector<NumberedFrame> finished = workPool->waitForOutput();
    // Dropping the pool leaves each frame's storage with this function alone, so the
    // scaling below writes in place.
    workPool.reset();
    if (finished.empty()) return {};

    // The pool hands frames back as they finish; callers expect block order.
    std::sort(finished.begin(), finished.end(),
              [](const NumberedFrame& a, const NumberedFrame& b) { return a.block < b.block; });
    std::vector<Vector<float>> frames;
    frames.reserve(finished.size());
    float peak = 0;
    for (NumberedFrame& frame : finished) {
        // A frame whose maximum is not a number leaves the peak as it is.
        const float maximum = frame.values.maximumMagnitude();
        if (maximum >= peak) peak = maximum;
        frames.push_back(std::move(frame.values));
    }
    finished.clear();
    // Silence has no peak to scale by: its frames stay zeros rather than 0 / 0.
    if (!(peak > 0) || !std::isfinite(peak)) return frames;
    const float scale = 1.0f / peak;
    for (Vector<float>& frame : frames) frame.scale(scale);
    return frames;
}

}  // namespace ZOLTMIR
