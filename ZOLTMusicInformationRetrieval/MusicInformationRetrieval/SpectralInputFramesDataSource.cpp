/*
 * Audio is turned into network input by running a constant-Q transform over it and compressing
 * windows of the resulting frames. A source must be given a plan through `prepare` before frames
 * are counted or read; the metrics then decide which constant-Q frames form each window and how
 * their values are compressed. Random access reads a whole window each time, while the iterator
 * keeps finished rows and shifts them by one frame per step. Both draw on the same constant-Q
 * source and so on the same audio input.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"

#include <cmath>
#include <limits>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

// Constant-Q frames the iterator reads at once.
constexpr std::int64_t readAhead = 32;
constexpr float logOffset = 1.01f;
constexpr float powerFloor = 1e-10f;
constexpr float dynamicRange = 80.0f;

// Drops the fraction towards zero, so 10.77 gives 10 and -0.54 gives 0. The bound stays just below
// 2^63 (about 9.22e18), because converting a NaN or an out-of-range double to an integer is
// undefined behaviour.
std::int64_t truncatedToInteger(double value) {
    PLATFORM_ASSERT(std::isfinite(value) && std::fabs(value) < 9.2e18);
    return static_cast<std::int64_t>(value);
}

}  // namespace

// MARK: - Metrics

FrameMetrics FrameMetrics::make(std::int64_t contextWindowSize, ContextWindowAlignment alignment, double sampleRate,
                                bool applyLogCompression, std::int64_t minMIDINote, std::int64_t maxMIDINote,
                                std::int64_t binsPerOctave, std::optional<std::int64_t> skipLength) {
    FrameMetrics m;
    m.contextWindowSize = contextWindowSize;
    m.alignment = alignment;
    m.sampleRate = sampleRate;
    m.applyLogCompression = applyLogCompression;
    m.minMIDINote = minMIDINote;
    m.maxMIDINote = maxMIDINote;
    m.binsPerOctave = binsPerOctave;
    m.skipLength = skipLength.value_or(2048);
    return m;
}

const FrameMetrics& FrameMetrics::defaultMetrics() {
    // Built on the first call from the member defaults; initialisation of a local static is
    // thread-safe, and callers share the one object.
    static const FrameMetrics metrics;
    return metrics;
}

// The row count does not depend on the frame, so frame 0 stands for all: with 7 centred, -7 ..< 8
// gives 15 rows.
std::int64_t FrameMetrics::rowsPerInputFrame() const {
    const FrameRange w = window(0);
    return w.count();
}

// The upper bound is exclusive, hence the + 1 for the frame itself when centred. Near the start of
// the recording the lower bound is negative: centred frame 2 with a context of 7 covers -5 ..< 10.
FrameRange FrameMetrics::window(std::int64_t inputFrame) const {
    if (alignment == ContextWindowAlignment::centered) {
        return FrameRange{inputFrame - contextWindowSize, inputFrame + contextWindowSize + 1};
    }
    return FrameRange{inputFrame, inputFrame + contextWindowSize};
}

// MARK: - Post-processing

void applyLogCompression(Matrix<float>& m) {
    m.withUnsafeMutableBufferPointer([](std::span<float> values) {
        // The offset keeps the logarithm finite and slightly positive at zero magnitude: ln(1.01)
        // is about 0.00995.
        for (float& x : values) x = std::log(x + logOffset);
    });
}

void applydBSpectrumConversion(Matrix<float>& m) {
    m.withUnsafeMutableBufferPointer([](std::span<float> values) {
        constexpr float largest = std::numeric_limits<float>::max();
        float peak = -std::numeric_limits<float>::infinity();
        for (float& x : values) {
            const float power = x * x;
            // A NaN fails the comparison and becomes the floor value, -100 dB; an infinite square
            // is cut to the largest float, about 385 dB. The peak therefore stays finite and
            // cannot turn the floor below into infinity.
            x = 10.0f * std::log10(power >= powerFloor ? std::min(power, largest) : powerFloor);
            peak = std::max(peak, x);
        }
        // The floor needs the peak of the whole matrix, so it takes a second pass. With values 1
        // and 0 the first pass gives 0 and -100 dB, and the second lifts -100 to -80.
        const float floor = peak - dynamicRange;
        for (float& x : values) x = std::max(x, floor);
    });
}

void applyPostProcessing(Matrix<float>& m, const FrameMetrics& using_) {
    applyPostProcessing(m, using_.applyLogCompression);
}

void applyPostProcessing(Matrix<float>& m, bool legacyLogCompression) {
    if (legacyLogCompression) {
        applyLogCompression(m);
    } else {
        applydBSpectrumConversion(m);
    }
}

// MARK: - Source

Platform::Result<std::shared_ptr<SpectralInputFramesDataSource>> SpectralInputFramesDataSource::make(
    const std::filesystem::path& audioFileURL, const FrameMetrics& metrics) {
    auto input = AudioFileInput::make(audioFileURL, 65536, metrics.sampleRate, 1);
    if (!input) return input.error();
    return std::make_shared<SpectralInputFramesDataSource>(std::move(*input), metrics);
}

SpectralInputFramesDataSource::SpectralInputFramesDataSource(std::shared_ptr<BoundedAudioInput> audioFileInput,
                                                             const FrameMetrics& metrics)
    : _audioFileInput(std::move(audioFileInput)), _metrics(metrics) {
    PLATFORM_ASSERT(_audioFileInput != nullptr);
}

Platform::Result<std::shared_ptr<const ConstantQPlan>> SpectralInputFramesDataSource::makeConstantQPlan(
    const FrameMetrics& metrics, const StandardPitchReference& pitchReference) {
    return ZOLTMIR::makeConstantQPlan(truncatedToInteger(metrics.sampleRate), 65536, metrics.skipLength,
                                      metrics.minMIDINote, pitchReference.frequency(metrics.minMIDINote),
                                      pitchReference.frequency(metrics.maxMIDINote), metrics.binsPerOctave, 4);
}

Platform::Status SpectralInputFramesDataSource::prepare() {
    auto plan = makeConstantQPlan(_metrics, StandardPitchReference{440.0});
    if (!plan) return plan.error();
    prepare(*plan);
    return {};
}

void SpectralInputFramesDataSource::prepare(std::shared_ptr<const ConstantQPlan> constantQPlan) {
    PLATFORM_ASSERT(constantQPlan != nullptr && constantQPlan->skipLength() > 0);
    // Replaces the earlier constant-Q source but keeps the audio input. Iterators already made
    // hold their own reference to the old one and carry on with its plan.
    _constantQ = std::make_shared<ConstantQDataSource>(std::move(constantQPlan), _audioFileInput);
}

const ConstantQDataSource& SpectralInputFramesDataSource::constantQSource() const {
    if (!_constantQ) PLATFORM_FATAL("the network input frames are read before they were prepared");
    return *_constantQ;
}

const std::shared_ptr<const ConstantQPlan>& SpectralInputFramesDataSource::constantQPlan() const {
    return constantQSource().plan();
}

std::int64_t SpectralInputFramesDataSource::numberOfFrames() const {
    // Integer division drops a last partial hop: 220500 audio frames at a hop of 2048 give 107
    // input frames. The hop comes from the plan, whereas the time conversions below use the
    // metrics' hop, so the two agree only when both hops are equal.
    return _audioFileInput->frameCount() / constantQSource().plan()->skipLength();
}

double SpectralInputFramesDataSource::locationOfFrame(std::int64_t frame) const {
    return double(frame) * double(_metrics.skipLength) / _metrics.sampleRate;
}

// At 22050 Hz and a hop of 2048, 1 second is 10.77 hops and gives frame 10, which begins at about
// 0.93 seconds.
std::int64_t SpectralInputFramesDataSource::frameForLocation(double seconds) const {
    return truncatedToInteger(seconds * _metrics.sampleRate / double(_metrics.skipLength));
}

std::optional<Matrix<float>> SpectralInputFramesDataSource::spectralInputFrame(std::int64_t at) {
    // `numberOfFrames` also stops the process when no plan was set, which is why `_constantQ` can
    // be dereferenced below without a check.
    if (at >= numberOfFrames()) return std::nullopt;
    const FrameRange window = _metrics.window(at);
    Matrix<float> m = Matrix<float>::zeros(window.count(), _constantQ->plan()->binCount());
    (void)_constantQ->copyFrames(window, m);
    applyPostProcessing(m, _metrics);
    return m;
}

SpectralInputFramesDataSource::Iterator SpectralInputFramesDataSource::makeIterator() const {
    // The frame count is taken once here, and this call also enforces that the source was
    // prepared.
    return Iterator(numberOfFrames(), _metrics, _constantQ);
}

// MARK: - Iterator

SpectralInputFramesDataSource::Iterator::Iterator(std::int64_t totalFrames, const FrameMetrics& metrics,
                                                  std::shared_ptr<ConstantQDataSource> constantQ)
    : _totalFrames(totalFrames), _metrics(metrics), _constantQ(std::move(constantQ)) {}

Vector<float> SpectralInputFramesDataSource::Iterator::processedFrame(std::int64_t constantQFrame) {
    const std::int64_t bins = _constantQ->plan()->binCount();
    // `_aheadCount` starts at 0, so the first request always reads. With 7 centred frames that
    // request is for -7 and fetches -7 ..< 25; the next read happens at 25. Requests arrive in
    // ascending order, so a run is used up before it is replaced.
    if (constantQFrame < _aheadStart || constantQFrame >= _aheadStart + _aheadCount) {
        if (_ahead.rows() != readAhead || _ahead.columns() != bins) _ahead = Matrix<float>::zeros(readAhead, bins);
        _aheadStart = constantQFrame;
        _aheadCount = readAhead;
        (void)_constantQ->copyFrames(FrameRange{_aheadStart, _aheadStart + _aheadCount}, _ahead);
    }
    // A matrix of one row limits the decibel peak to this frame. The result then does not depend
    // on its neighbours and can be reused in every window that contains it.
    Matrix<float> row(Vector<float>(_ahead[constantQFrame - _aheadStart]), 1, bins);
    applyPostProcessing(row, _metrics);
    return row.flattened();
}

std::optional<Matrix<float>> SpectralInputFramesDataSource::Iterator::next() {
    if (_frame >= _totalFrames) return std::nullopt;
    const FrameRange window = _metrics.window(_frame);
    // True on the first call, when the list is empty and all rows but the last must be made, such
    // as -7 ..< 7. Later calls find those rows left over from the previous window. A window of one
    // row needs none.
    if (std::int64_t(_framesList.size()) < window.count() - 1) {
        _framesList.clear();
        for (std::int64_t f = window.lower; f < window.upper - 1; ++f) _framesList.push_back(processedFrame(f));
    }
    _framesList.push_back(processedFrame(window.upper - 1));
    ++_frame;
    const std::int64_t bins = _constantQ->plan()->binCount();
    Matrix<float> result = Matrix<float>::zeros(window.count(), bins);
    for (std::int64_t r = 0; r < window.count(); ++r) result.replaceRow(r, _framesList[std::size_t(r)]);
    // Dropping the oldest row leaves exactly the rows the next window shares with this one, which
    // starts one frame later.
    _framesList.pop_front();
    return result;
}

}  // namespace ZOLTMIR
