/*
 * Turns constant-Q frames into chroma by looking up, per bin, a pitch class, a weight within the
 * note and a window value per stream. These tables are built once in the calculator's constructor,
 * so a frame costs one weighted sum into 12 slots followed by a scaling to unit length. The
 * beat-synchronous class reduces the frames between two beats to one median frame and runs the
 * calculator on it once per stream. The per-frame data source instead folds each spectrogram row
 * with a single stream, and rebuilds its cached calculator when the spectrogram's plan object
 * changes.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChromagramDataSource.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"

namespace ZOLTMIR {

float norm(const Vector<float>& v) {
    // An empty vector has length 0 and never reaches BLAS.
    if (v.count() == 0) return 0.0f;
    return blas::snrm2(v.count(), v.begin(), 1);
}

// MARK: - ChromagramCalculator

ChromagramCalculator::ChromagramCalculator(std::int64_t constantQBins, std::int64_t inputBinsPerOctave,
                                           std::int64_t minMidiNote, std::int64_t lowestBinOffset,
                                           std::int64_t streamCount, bool logCompressed)
    : _constantQBins(constantQBins),
      _inputBinsPerOctave(inputBinsPerOctave),
      _minMidiNote(minMidiNote),
      _logCompressed(logCompressed) {
    PLATFORM_ASSERT(constantQBins >= 0 && streamCount >= 0);
    // With one bin a semitone the weight within the note has no width.
    PLATFORM_ASSERT(inputBinsPerOctave >= 24);
    // Whole bins per semitone: the integer division gives 3 for 36 bins an octave. At least 24
    // bins makes this 2 or more, which keeps the divisor `width` below above zero.
    const double b = double(inputBinsPerOctave / 12);
    const auto noteOf = [&](std::int64_t bin) {
        return double(minMidiNote) + 12.0 * double(bin - lowestBinOffset) / double(inputBinsPerOctave);
    };

    const double n = double(streamCount);
    // Centre and sigma are both in bins, so the factor b cancels in the exponent and the windows
    // depend on pitch alone. For 3 streams the centres lie at MIDI 24, 42 and 60 with a deviation
    // of 7.5 semitones.
    const double sigma = 15.0 * b / ((n + 1.0) / 2.0);
    for (std::int64_t k = 0; k < streamCount; ++k) {
        const double centre = b * (60.0 + 72.0 * (double(k) / (n + 1.0) - 0.5));
        _windowVector.push_back(Vector<float>(constantQBins, [&](std::ptrdiff_t i) {
            const double z = noteOf(i) * b - centre;
            return static_cast<float>(std::exp(-z * z / (2.0 * sigma * sigma)));
        }));
    }

    // Each bin counts for the note nearest its centre, by its distance from it: with 3
    // bins a semitone 0.043937, 1, 0.043937.
    const double width = 0.2 * (b - 1.0);
    for (std::int64_t i = 0; i < constantQBins; ++i) {
        const double note = noteOf(i);
        // Rounds halves upwards, also below zero. With 2 bins a semitone, a bin at 60.5 goes to
        // note 61 with z = -0.5 x 2 / 0.2 = -5, a weight of about 0.000004, so bins midway between
        // notes hardly count.
        const double nearest = std::floor(note + 0.5);
        const double z = (note - nearest) * b / width;
        // The remainder of a negative number is negative or zero in C++, so 12 is added before the
        // second remainder: note -1 gives -1, then 11, a valid index into the 12 slots.
        _pitchClass.push_back(((static_cast<std::int64_t>(nearest) % 12) + 12) % 12);
        _noteWeight.push_back(static_cast<float>(std::exp(-0.5 * z * z)));
    }
}

ChromagramCalculator::ChromagramCalculator(const ConstantQPlan& plan, std::int64_t streamCount, bool logCompressed)
    : ChromagramCalculator(plan.binCount(), plan.binsPerOctave(), plan.minMIDINote(), plan.lowestBinOffset(),
                           streamCount, logCompressed) {}

Vector<float> ChromagramCalculator::processConstantQFrame(std::span<const float> frame,
                                                          std::int64_t streamIndex) const {
    PLATFORM_ASSERT(std::int64_t(frame.size()) == _constantQBins);
    PLATFORM_ASSERT(streamIndex >= 0 && streamIndex < streamCount());
    const Vector<float>& window = _windowVector[std::size_t(streamIndex)];
    Vector<float> chroma = Vector<float>::zeros(12);
    chroma.withUnsafeMutableBufferPointer([&](std::span<float> c) {
        for (std::int64_t i = 0; i < _constantQBins; ++i) {
            float v = frame[std::size_t(i)];
            // The added 1 keeps a value of 0 at 0, so silence stays silent after compression; a
            // value of 1 becomes about 6.9.
            if (_logCompressed) v = std::log(1000.0f * v + 1.0f);
            c[std::size_t(_pitchClass[std::size_t(i)])] += v * window[i] * _noteWeight[std::size_t(i)];
        }
    });
    const float length = norm(chroma);
    // A frame whose sum is all zeros is scaled by 0 instead of being divided by its zero length,
    // which would give NaN.
    chroma.scale(length > 0.0f ? 1.0f / length : 0.0f);
    return chroma;
}

Vector<float> ChromagramCalculator::processConstantQFrame(const Vector<float>& frame, std::int64_t streamIndex) const {
    return processConstantQFrame(std::span<const float>(frame.begin(), frame.end()), streamIndex);
}

Vector<float> ChromagramCalculator::processConstantQFrame(const VectorSlice<float>& frame,
                                                          std::int64_t streamIndex) const {
    return processConstantQFrame(std::span<const float>(frame.begin(), frame.end()), streamIndex);
}

// MARK: - BeatSynchronousChromagram

BeatSynchronousChromagram::BeatSynchronousChromagram(std::shared_ptr<ConstantQDataSource> constantQDataSource,
                                                     std::vector<double> beatLocations, std::int64_t streamCount)
    : _constantQDataSource(std::move(constantQDataSource)),
      _calculator(*_constantQDataSource->plan(), streamCount, true),
      _beatLocations(std::move(beatLocations)),
      _streamCount(streamCount) {}

// The size is made signed before the subtraction; otherwise an empty beat list would wrap to a
// huge count instead of giving -1.
std::int64_t BeatSynchronousChromagram::frameCount() const { return std::int64_t(_beatLocations.size()) - 1; }

// Works in two stages, the median frame first and the folding second. Both read errors return
// before the second stage, so `into` also keeps its contents when the constant-Q source fails.
Platform::Status BeatSynchronousChromagram::readFrame(std::int64_t index, Vector<float>& into) {
    PLATFORM_ASSERT(into.count() >= 12 * _streamCount);
    if (index < 0 || index + 1 >= std::int64_t(_beatLocations.size())) {
        return makeError(MusicInformationDataSourceError::outOfBounds);
    }
    const auto& plan = *_constantQDataSource->plan();
    // Constant-Q frames per second. At 44100 Hz with a skip of 512 this is about 86.13, so beats
    // at 0.5 s and 1.0 s fall on frames 43 and 86, and the interval covers the 43 frames 43 to 85.
    // The end of one interval is rounded from the same product as the start of the next, so
    // neighbours neither overlap nor leave a gap.
    const double rate = _constantQDataSource->audioInput()->sampleRate() / double(plan.skipLength());
    const double from = std::nearbyint(rate * _beatLocations[std::size_t(index)]);
    const double to = std::nearbyint(_beatLocations[std::size_t(index) + 1] * rate);
    const std::int64_t bins = plan.binCount();
    Vector<float> median = Vector<float>::zeros(bins);
    // Beats on one frame (or out of order, or beyond any frame): the chroma of silence.
    if (std::isfinite(from) && std::isfinite(to) && to > from && from >= 0 && to - from <= 1e7) {
        const FrameRange range{std::int64_t(from), std::int64_t(to)};
        auto frames = makeFrameMatrix(range.count(), bins);
        if (!frames) return frames.error();
        if (auto status = _constantQDataSource->copyFrames(range, *frames); !status) return status;
        // Transposed so that a bin's values over time form one row, which can be copied out and
        // sorted without disturbing the frames.
        const Matrix<float> byBin = frames->transposed();
        const std::int64_t n = range.count();
        std::vector<float> values(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < bins; ++k) {
            const VectorSlice<float> row = byBin[k];
            std::copy(row.begin(), row.end(), values.begin());
            std::sort(values.begin(), values.end());
            const std::size_t middle = values.size() / 2;
            // The range holds at least one frame, so an even n is at least 2 and `middle - 1` is a
            // valid index. Values 1, 2, 9 give 2, and 1, 2, 4, 9 give 3. A short burst in a few
            // frames therefore barely moves the result, unlike a mean.
            median[k] = n % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0f;
        }
    }
    into.withUnsafeMutableBufferPointer([&](std::span<float> out) {
        for (std::int64_t s = 0; s < _streamCount; ++s) {
            // The streams share one median frame and differ just in the window applied, so adding
            // streams causes no further reads.
            const Vector<float> chroma = _calculator.processConstantQFrame(median, s);
            std::copy(chroma.begin(), chroma.end(), out.begin() + 12 * s);
        }
    });
    return {};
}

Platform::Result<Vector<float>> BeatSynchronousChromagram::readFrame(std::int64_t index) {
    Vector<float> frame = Vector<float>::zeros(12 * _streamCount);
    if (auto status = readFrame(index, frame); !status) return status.error();
    return frame;
}

Platform::Result<BeatSynchronousChromagram::Chromagram> BeatSynchronousChromagram::process() {
    // Without beats frameCount() is -1, which must not reach the matrix sizes.
    const std::int64_t intervals = std::max<std::int64_t>(frameCount(), 0);
    Chromagram result{Vector<float>::zeros(intervals), Matrix<float>::zeros(intervals, 12 * _streamCount)};
    Vector<float> frame = Vector<float>::zeros(12 * _streamCount);
    for (std::int64_t i = 0; i < intervals; ++i) {
        // The buffer is reused between intervals because a successful read overwrites its full 12
        // x streamCount values. The first failure drops the rows gathered so far.
        if (auto status = readFrame(i, frame); !status) return status.error();
        result.locations[i] = float(_beatLocations[std::size_t(i)]);
        result.frames.replaceRow(i, frame);
    }
    return result;
}

// MARK: - ChromagramDataSource

ChromagramDataSource::ChromagramDataSource(std::shared_ptr<SpectrogramDataSource> spectrogram, bool logCompressed)
    : _spectrogram(std::move(spectrogram)), _logCompressed(logCompressed) {
    PLATFORM_ASSERT(_spectrogram != nullptr);
}

std::int64_t ChromagramDataSource::frameCount() const { return _spectrogram->frameCount(); }

std::int64_t ChromagramDataSource::countOfElementsPerFrame() const { return 12; }

double ChromagramDataSource::frameRate() const { return _spectrogram->frameRate(); }

Platform::Status ChromagramDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(to.columns() == 12 && to.rows() >= range.count());
    // The frames are read before the plan is looked at, so a plan that changes during this read is
    // the one used to fold these rows. A failed read leaves `to` untouched.
    auto frames = _spectrogram->frames(range);
    if (!frames) return frames.error();
    // A delegate that answered no plan kept the frames the spectrogram had, and so does
    // the calculator.
    const auto& plan = _spectrogram->plan();
    PLATFORM_ASSERT(plan != nullptr || _calculator != nullptr);
    // Plans are compared by address, not by content. Keeping a shared pointer to the plan in use
    // holds it alive, so a new plan cannot reuse its address and be mistaken for it.
    if (plan != nullptr && plan != _calculatorPlan) {
        _calculator = std::make_unique<ChromagramCalculator>(*plan, 1, _logCompressed);
        _calculatorPlan = plan;
    }
    for (std::int64_t i = 0; i < range.count(); ++i) {
        // Output rows count from the start of the range, not of the recording; rows of `to` beyond
        // the range keep their values.
        to.replaceRow(i, _calculator->processConstantQFrame((*frames)[i], 0));
    }
    return {};
}

}  // namespace ZOLTMIR
