/*
 * Computes windowed magnitude spectra of a source's first channel and folds them into mel bands in
 * decibels. STFTDataSource reads one block per hop, windows and transforms it, and writes one row
 * of magnitudes. MelFrequencySpectrogramDataSource asks it for spectra in chunks, multiplies them
 * by the filter matrix and converts the sums. The STFT source reuses one sample buffer from read
 * to read, so reads of it must not overlap.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"

namespace ZOLTMIR {

namespace {

// Spectra folded into mel bands at once.
constexpr std::int64_t melChunk = 4096;
// 1e-10 as a float.
constexpr float decibelFloor = 1.000000013351432e-10f;

}  // namespace

// Anything below the floor, and NaN, which fails the comparison, becomes about -200 dB, so log10
// never sees 0. A value of 0.1 gives -20.
void amplitudeToDecibels(std::span<float> values) {
    for (float& v : values) v = 20.0f * std::log10(v >= decibelFloor ? v : decibelFloor);
}

// MARK: - STFTDataSource

STFTDataSource::STFTDataSource(std::shared_ptr<MusicInformationDataSource> dataSource, std::int64_t skipLength,
                               std::int64_t blockLength, std::int64_t fftSize)
    : _skipLength(skipLength),
      _blockLength(blockLength),
      _fftSize(fftSize),
      _fftWindow(Vector<float>::hannWindow(blockLength, false)),
      _dftSetup(DFTSetup<float>::realDFTOfLength(fftSize)),
      _dataSource(std::move(dataSource)),
      _realWorkspace(1, fftSize),
      _complexWorkspace(1, fftSize / 2) {
    PLATFORM_ASSERT(_dataSource != nullptr);
    PLATFORM_ASSERT(skipLength >= 1 && blockLength >= 1 && fftSize >= blockLength && fftSize % 2 == 0);
    PLATFORM_ASSERT(_dftSetup != nullptr);
}

// Only whole hops count: 1000 samples with hops of 300 give 3 frames, starting at 0, 300 and 600.
// A block that runs past the end is filled up with zeros.
std::int64_t STFTDataSource::frameCount() const { return _dataSource->frameCount() / _skipLength; }

double STFTDataSource::frameRate() const { return _dataSource->frameRate() / double(_skipLength); }

// Bins 0 ..< fftSize / 2; the bin at half the sample rate is left out.
std::int64_t STFTDataSource::countOfElementsPerFrame() const { return _fftSize / 2; }

Platform::Status STFTDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower && range.lower >= 0);
    const std::int64_t half = _fftSize / 2;
    PLATFORM_ASSERT(to.columns() == half && to.rows() >= range.count());
    if (range.isEmpty()) return {};
    const std::int64_t sourceFrames = _dataSource->frameCount();
    const std::int64_t channels = std::max<std::int64_t>(_dataSource->countOfElementsPerFrame(), 1);
    // Frames starting past the source's end would read nothing at all.
    PLATFORM_ASSERT((range.upper - 1) * _skipLength <= sourceFrames);
    // The buffer outlives the call and is made anew only when the channel count changes.
    if (!_samples || _samples->columns() != channels) _samples = Matrix<float>::zeros(_blockLength, channels);
    Matrix<float>& samples = *_samples;

    const std::ptrdiff_t realIndex = _realWorkspace.acquire();
    const std::ptrdiff_t complexIndex = _complexWorkspace.acquire();
    Vector<float>& block = _realWorkspace.value(realIndex);
    ComplexVector<float>& spectrum = _complexWorkspace.value(complexIndex);
    Platform::Status status;
    for (std::int64_t f = range.lower; f < range.upper && status; ++f) {
        const std::int64_t start = f * _skipLength;
        const std::int64_t end = std::min(start + _blockLength, sourceFrames);
        // Rows the source does not deliver stay 0.
        samples.clear();
        status = _dataSource->copyFrames(FrameRange{start, end}, samples);
        // Leaves by break, not return, so that both workspaces are released below.
        if (!status) break;
        block.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            // The workspace is reused and may be longer than the block; the zeros past the block
            // pad it to the transform length.
            std::fill(values.begin(), values.end(), 0.0f);
            samples.withUnsafeBufferPointer([&](std::span<const float> source) {
                // The stride of `channels` takes the first channel of each row and skips the
                // others.
                for (std::int64_t i = 0; i < end - start; ++i) values[std::size_t(i)] = source[std::size_t(i * channels)];
            });
            const float* window = _fftWindow.begin();
            for (std::int64_t i = 0; i < _blockLength; ++i) values[std::size_t(i)] *= window[i];
        });
        spectrum.packRealValues(block);
        spectrum.dft(*_dftSetup);
        // The packed real transform keeps the bin at half the sample rate in imag[0], beside the
        // constant term in the real part. Left there, it would be mixed into the magnitude of bin
        // 0.
        spectrum.withUnsafeMutableBufferPointerToImaginary([](std::span<float> imag) { imag[0] = 0.0f; });
        to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            float* row = values.data() + (f - range.lower) * half;
            const auto split = spectrum.splitComplex();
            vDSP_zvabs(&split, 1, row, 1, static_cast<vDSP_Length>(half));
            // vDSP's forward real transform returns twice the mathematical DFT, which the halving
            // undoes.
            for (std::int64_t k = 0; k < half; ++k) row[k] *= 0.5f;
        });
    }
    _complexWorkspace.release(complexIndex);
    _realWorkspace.release(realIndex);
    return status;
}

// MARK: - MelFrequencySpectrogramDataSource

MelFrequencySpectrogramDataSource::MelFrequencySpectrogramDataSource(std::shared_ptr<STFTDataSource> stftDataSource,
                                                                     std::int64_t bands)
    : _stftDataSource(std::move(stftDataSource)) {
    PLATFORM_ASSERT(_stftDataSource != nullptr && bands >= 0);
    _fft2mel = fft2melMatrix(_stftDataSource->fftSize(), bands, _stftDataSource->sourceFrameRate(), 1.0, 0.0);
    // Kept as bins x bands, so that a chunk of frames x bins multiplies straight into frames x
    // bands without transposing on each read.
    _fft2melTransposed = _fft2mel.transposed();
}

std::int64_t MelFrequencySpectrogramDataSource::frameCount() const { return _stftDataSource->frameCount(); }

double MelFrequencySpectrogramDataSource::frameRate() const { return _stftDataSource->frameRate(); }

std::int64_t MelFrequencySpectrogramDataSource::countOfElementsPerFrame() const { return _fft2mel.rows(); }

Platform::Status MelFrequencySpectrogramDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    PLATFORM_ASSERT(range.upper >= range.lower);
    const std::int64_t bands = _fft2mel.rows();
    PLATFORM_ASSERT(to.rows() == range.count() && to.columns() == bands);
    const std::int64_t bins = _fft2mel.columns();
    // Chunks bound the spectra held at once however long the range is: 10000 frames go as 4096,
    // 4096 and 1808.
    for (std::int64_t first = range.lower; first < range.upper; first += melChunk) {
        const std::int64_t last = std::min(first + melChunk, range.upper);
        Matrix<float> spectra = Matrix<float>::zeros(last - first, bins);
        // On an error the chunks already converted stay in `to`.
        if (auto status = _stftDataSource->copyFrames(FrameRange{first, last}, spectra); !status) return status;
        Matrix<float> energies = spectra.multiplied(_fft2melTransposed);
        // Converted only after the bins are summed into bands, since logarithms cannot be added up
        // that way. The sums are of magnitudes, not squares, which suits the factor of 20.
        energies.withUnsafeMutableBufferPointer([](std::span<float> values) { amplitudeToDecibels(values); });
        to.withUnsafeMutableBufferPointer([&](std::span<float> values) {
            energies.withUnsafeBufferPointer([&](std::span<const float> source) {
                // Copies the chunk as one block, which relies on `to` having exactly `bands`
                // columns.
                std::copy(source.begin(), source.end(), values.begin() + (first - range.lower) * bands);
            });
        });
    }
    return {};
}

}  // namespace ZOLTMIR
