/*
 * Turns stretches of audio samples into rows of constant-Q magnitudes. Factories wrap a fast or a
 * multirate plan in PlanBehind, so the rest of the code sees one interface. ConstantQDataSource
 * maps a frame range to a span of samples, clamps that span to the audio, fills a block through
 * readChannelFully and passes it to the plan's transform. The part of a span outside the audio
 * stays zero, which is how silence at the edges arises. Specmurt filtering is a separate step on
 * blocks of finished frames and uses neither plan nor input.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/VectorSpecmurt.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/internal/CheckedArithmetic.h"

namespace ZOLTMIR {

namespace {

// Samples asked of an input at once when a span must be read in several pieces.
constexpr std::int64_t readPiece = 65536;

// A fast or multirate plan behind the interface: both read frames alike.
template <class Plan>
class PlanBehind final : public ConstantQPlan {
public:
    // The wrapper owns its plan by value, so the plan lives as long as the last shared pointer to
    // the wrapper.
    explicit PlanBehind(Plan plan) : _plan(std::move(plan)) {}

    std::int64_t outputFrameCount(const Vector<float>& block, std::int64_t leftPadding,
                                  std::int64_t rightPadding) const override {
        return _plan.outputFrameCount(block, leftPadding, rightPadding);
    }
    // Overriding this overload hides the base's matrix-returning transform inside PlanBehind.
    // Callers hold a ConstantQPlan, where both overloads are visible.
    void transform(const Vector<float>& block, std::int64_t leftPadding, std::int64_t rightPadding,
                   Matrix<float>& into) const override {
        _plan.transform(block, leftPadding, rightPadding, into);
    }
    std::int64_t sampleRate() const override { return _plan.sampleRate(); }
    std::int64_t skipLength() const override { return _plan.skipLength(); }
    std::int64_t binCount() const override { return _plan.binCount(); }
    std::int64_t minMIDINote() const override { return _plan.minMIDINote(); }
    std::int64_t binsPerOctave() const override { return _plan.binsPerOctave(); }
    std::int64_t lowestBinOffset() const override { return _plan.lowestBinOffset(); }
    std::int64_t maximumWindowLength() const override { return _plan.maximumWindowLength(); }

private:
    Plan _plan;
};

}  // namespace

// MARK: - Plans

Matrix<float> ConstantQPlan::transform(const Vector<float>& block, std::int64_t leftPadding,
                                       std::int64_t rightPadding) const {
    // The row count comes from the same block and paddings as the transform below, because
    // transform fills a matrix already sized for its frames.
    Matrix<float> result = Matrix<float>::zeros(outputFrameCount(block, leftPadding, rightPadding), binCount());
    transform(block, leftPadding, rightPadding, result);
    return result;
}

// With minMIDINote 24, 36 bins per octave and a lowest bin offset of 1, bin 1 is note 24, bin 4 is
// 25 and bin 0 is about 23.67. The division is done in double so that such fractions survive.
double ConstantQPlan::midiNote(std::int64_t ofBin) const {
    return double(minMIDINote()) + 12.0 * double(ofBin - lowestBinOffset()) / double(binsPerOctave());
}

// A window of 1000 and a hop of 100 give 1300 samples for 4 frames. Zero frames pass the assertion
// and give the window less one hop, not 0.
std::int64_t ConstantQPlan::inputBlockSize(std::int64_t forCQTBlockSize) const {
    PLATFORM_ASSERT(forCQTBlockSize >= 0);
    return checkedAdd(maximumWindowLength(), checkedMultiply(skipLength(), forCQTBlockSize - 1));
}

std::shared_ptr<const ConstantQPlan> makeConstantQPlan(FastConstantQPlan plan) {
    return std::make_shared<PlanBehind<FastConstantQPlan>>(std::move(plan));
}

Platform::Result<std::shared_ptr<const ConstantQPlan>> makeConstantQPlan(
    std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength, std::int64_t minMIDINote,
    double minFrequency, double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize) {
    auto plan = FastConstantQPlan::make(sampleRate, blockLength, skipLength, minMIDINote, minFrequency, maxFrequency,
                                        binsPerOctave, poolSize);
    if (!plan) return plan.error();
    return makeConstantQPlan(std::move(*plan));
}

Platform::Result<std::shared_ptr<const ConstantQPlan>> makeMultirateConstantQPlan(
    std::int64_t sampleRate, std::int64_t skipLength, std::int64_t minMIDINote, double minFrequency,
    double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize) {
    auto plan = MultirateConstantQPlan::make(sampleRate, 0, skipLength, minMIDINote, minFrequency, maxFrequency,
                                             binsPerOctave, poolSize);
    if (!plan) return plan.error();
    // Converted to the interface pointer here, so the return has only the step into Result left to
    // make.
    return std::shared_ptr<const ConstantQPlan>(std::make_shared<PlanBehind<MultirateConstantQPlan>>(std::move(*plan)));
}

std::int64_t readChannelFully(AudioInput& input, std::int64_t channel, FrameRange range, Vector<float>& into,
                              std::int64_t offset) {
    PLATFORM_ASSERT(range.upper >= range.lower && offset >= 0);
    PLATFORM_ASSERT(into.count() >= offset + range.count());
    if (range.isEmpty()) return 0;
    std::int64_t position = range.lower;
    // readChannel takes no offset into its target, so a direct read is possible only when the
    // samples belong at the start. A complete read or an immediate end returns here without
    // allocating the intermediate piece.
    if (offset == 0) {
        const std::int64_t n = input.readChannel(channel, range, into);
        if (n <= 0 || n == range.count()) return std::max<std::int64_t>(n, 0);
        position += n;
    }
    // What is left goes through a buffer of at most readPiece samples: 100000 samples at a nonzero
    // offset are asked for as 65536 and then 34464. A short answer only moves position, and the
    // next request starts there.
    Vector<float> piece = Vector<float>::zeros(std::min(readPiece, range.upper - position));
    while (position < range.upper) {
        const std::int64_t upper = std::min(position + piece.count(), range.upper);
        const std::int64_t n = input.readChannel(channel, FrameRange{position, upper}, piece);
        if (n <= 0) break;
        into.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            std::memcpy(values.data() + offset + (position - range.lower), piece.begin(), std::size_t(n) * sizeof(float));
        });
        position += n;
    }
    return position - range.lower;
}

// MARK: - Data source

ConstantQDataSource::ConstantQDataSource(std::shared_ptr<const ConstantQPlan> plan,
                                         std::shared_ptr<BoundedAudioInput> audioInput)
    : _plan(std::move(plan)), _audioInput(std::move(audioInput)) {
    PLATFORM_ASSERT(_plan != nullptr && _audioInput != nullptr);
}

std::int64_t ConstantQDataSource::frameCount() const {
    PLATFORM_ASSERT(_plan->skipLength() > 0);
    return _audioInput->frameCount() / _plan->skipLength();
}

// A rate of 44100 with a hop of 441 gives 100 frames per second; a rate that isn't a multiple of
// the hop gives a fraction.
double ConstantQDataSource::frameRate() const { return _audioInput->sampleRate() / double(_plan->skipLength()); }

std::int64_t ConstantQDataSource::countOfElementsPerFrame() const { return _plan->binCount(); }

std::int64_t ConstantQDataSource::inputFramesRequired(FrameRange range) const {
    PLATFORM_ASSERT(range.upper > range.lower);
    return checkedAdd(checkedMultiply(range.upper - 1 - range.lower, _plan->skipLength()), _plan->maximumWindowLength());
}

// With a window of 8, a hop of 4 and 6 samples of audio, frames 0 ..< 2 give first = -4, needed =
// 12, readStart = 0 and readEnd = 6. A span wholly outside the audio clamps to readStart ==
// readEnd, which tells the callers to read nothing.
ConstantQDataSource::Span ConstantQDataSource::span(FrameRange range) const {
    const std::int64_t hop = _plan->skipLength();
    PLATFORM_ASSERT(hop > 0);
    Span s;
    s.first = checkedAdd(checkedMultiply(range.lower, hop), -_plan->leftPadding());
    s.needed = inputFramesRequired(range);
    const std::int64_t end = checkedAdd(s.first, s.needed);
    const std::int64_t total = _audioInput->frameCount();
    s.readStart = std::clamp<std::int64_t>(s.first, 0, total);
    s.readEnd = std::clamp<std::int64_t>(end, 0, total);
    return s;
}

Platform::Status ConstantQDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    PLATFORM_ASSERT(to.rows() >= range.count() && to.columns() == _plan->binCount());
    if (range.isEmpty()) return {};
    const Span s = span(range);
    // Zeroed before reading, since the samples before readStart, after readEnd or missing from a
    // short read must count as silence.
    Vector<float> block = Vector<float>::zeros(s.needed);
    if (s.readEnd > s.readStart) {
        readChannelFully(*_audioInput, 0, FrameRange{s.readStart, s.readEnd}, block, s.readStart - s.first);
    }
    // The two paddings add up to one window, so the transform counts (needed - window) / hop + 1
    // frames, exactly the range's count.
    _plan->transform(block, _plan->leftPadding(), _plan->rightPadding(), to);
    return {};
}

void ConstantQDataSource::copyFrames(FrameRange range, Matrix<float>& to, Vector<float>& scratch) {
    PLATFORM_ASSERT(range.upper > range.lower);
    PLATFORM_ASSERT(to.rows() >= range.count() && to.columns() == _plan->binCount());
    const Span s = span(range);
    PLATFORM_ASSERT(scratch.count() == s.needed);
    PLATFORM_ASSERT(s.first < _audioInput->frameCount() || range.lower == 0);
    // Only a span lying wholly inside the audio can be read straight into scratch, because its
    // first sample then belongs at index 0.
    if (s.readStart == s.first && s.readEnd == s.first + s.needed) {
        const std::int64_t n = readChannelFully(*_audioInput, 0, FrameRange{s.readStart, s.readEnd}, scratch);
        // Scratch is reused between calls, so after a short read its tail would still hold samples
        // of an earlier range.
        if (n < s.needed) {
            scratch.withUnsafeMutableBufferPointer(
                [&](std::span<float> values) { std::fill(values.begin() + n, values.end(), 0.0f); });
        }
        _plan->transform(scratch, _plan->leftPadding(), _plan->rightPadding(), to);
        return;
    }
    // At the edges a fresh zeroed block supplies the silence, and scratch is left untouched.
    Vector<float> block = Vector<float>::zeros(s.needed);
    if (s.readEnd > s.readStart) {
        readChannelFully(*_audioInput, 0, FrameRange{s.readStart, s.readEnd}, block, s.readStart - s.first);
    }
    _plan->transform(block, _plan->leftPadding(), _plan->rightPadding(), to);
}

// MARK: - Specmurt

Matrix<float> specmurtFilteredConstantQBlock(const Matrix<float>& block, std::int64_t binsPerOctave) {
    constexpr std::int64_t setupLength = 4096;
    constexpr float scale = 0.5f / float(setupLength);
    Matrix<float> result = Matrix<float>::zeros(block.rows(), block.columns());
    // Returns before the DFT setup is built, as there is nothing to filter.
    if (block.rows() == 0) return result;
    // A row must fit into one DFT of setupLength elements.
    PLATFORM_ASSERT(block.columns() <= setupLength);
    const auto setup = DFTSetup<float>::realDFTOfLength(setupLength);
    std::vector<Vector<float>> rows(static_cast<std::size_t>(block.rows()));
    // The tasks share one setup and each writes only its own element of rows, so they need no
    // lock. The result matrix is filled afterwards, on the calling thread.
    Platform::concurrentPerform(rows.size(), [&](std::size_t r) {
        Vector<float> filtered =
            specmurtAnalysisFilteredVector(Vector<float>(block[std::ptrdiff_t(r)]), binsPerOctave, *setup, 3);
        filtered.scale(scale);
        rows[r] = std::move(filtered);
    });
    for (std::size_t r = 0; r < rows.size(); ++r) result.replaceRow(std::ptrdiff_t(r), rows[r]);
    return result;
}

}  // namespace ZOLTMIR
