#pragma once

// The spectral kernel of a constant-Q plan: for every bin one contiguous band of
// complex spectral values, so that a frame's product with the kernel visits only
// the bands instead of a dense bins x (fftSize / 2) matrix.
//
// Rows are assembled on one thread while the plan is built; afterwards the kernel
// is read-only and may be used from any number of threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// The kernel product of one band, sum over j < n of conj(k[j]) x x[j], with k and x
// interleaved (re, im): the real part is the dot product of k and x, the imaginary
// part that of b = (-im k, re k) and x, b being made from k as it is read (so the
// product reads the kernel once).
void conjugateDotProduct(const float* k, const float* x, std::int64_t n, float* re, float* im);
void conjugateDotProduct(const double* k, const double* x, std::int64_t n, double* re, double* im);

// out[n] = samples[n] x window[n]: the windowing of a constant-Q frame. Each value
// is the same single product however many go to a vector.
void applyWindow(const float* __restrict samples, const float* __restrict window, float* __restrict out,
                 std::int64_t count);

template <class T>
class SpectralKernel {
public:
    // Half-open range of spectral bins, first ..< last + 1; 0 ..< 0 when empty.
    struct BinRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        std::int64_t count() const { return upperBound - lowerBound; }
        friend bool operator==(const BinRange&, const BinRange&) = default;
    };

    struct MatrixRow {
        ComplexVector<T> vector;  // the kept values, ascending bin order
        BinRange indices;
    };

    SpectralKernel(std::int64_t columns, std::int64_t rows)
        : _abs(Vector<T>::zeros(columns)), _columns(columns), _rows(rows) {
        PLATFORM_ASSERT(columns >= 0 && rows >= 0);
    }
    SpectralKernel(const SpectralKernel&) = delete;
    SpectralKernel& operator=(const SpectralKernel&) = delete;

    std::int64_t columns() const { return _columns; }
    std::int64_t rows() const { return _rows; }
    // The finished kernel: entry k is the row of bin k.
    const std::vector<MatrixRow>& rowEntries() const { return _rowEntries; }

    // Keeps the band of `candidate` (columns elements) from its first to its last
    // value whose squared magnitude exceeds `threshold`; values inside the band stay
    // even when they are below it, so a row is never a scattered set.
    void assembleRow(std::int64_t row, const ComplexVector<T>& candidate, T threshold) {
        PLATFORM_ASSERT(candidate.count() >= _columns);
        const auto record = candidate.splitComplex();
        std::int64_t first = -1;
        std::int64_t last = -1;
        _abs.withUnsafeMutableBufferPointer([&](std::span<T> squares) {
            VectorElement<T>::zvmags(&record, 1, squares.data(), 1, static_cast<vDSP_Length>(_columns));
            for (std::int64_t j = 0; j < _columns; ++j) {
                if (squares[static_cast<std::size_t>(j)] > threshold) {
                    if (first < 0) first = j;
                    last = j;
                }
            }
        });
        MatrixRow entry;
        if (first >= 0) {
            entry.vector = candidate.subrange(first, last + 1);
            entry.indices = {first, last + 1};
        }
        _rowAssembly[row] = std::move(entry);
    }

    void finishAssembly() {
        _rowEntries.clear();
        _rowEntries.reserve(static_cast<std::size_t>(_rows));
        for (std::int64_t k = 0; k < _rows; ++k) {
            auto found = _rowAssembly.find(k);
            if (found == _rowAssembly.end()) PLATFORM_FATAL("spectral kernel row missing");
            _rowEntries.push_back(found->second);
        }
        // The rows once more, end to end and interleaved, as the product reads them.
        _interleaved.clear();
        _offsets.assign(1, 0);
        for (const MatrixRow& row : _rowEntries) {
            const auto values = row.vector.splitComplex();
            for (std::int64_t j = 0; j < row.indices.count(); ++j) {
                _interleaved.push_back(values.realp[j]);
                _interleaved.push_back(values.imagp[j]);
            }
            _offsets.push_back(static_cast<std::int64_t>(_interleaved.size()));
        }
    }

    // re[r] + i im[r] = sum over row r's band of conj(K_r[j]) x X[first_r + j], for
    // every row, X being a half spectrum interleaved (re, im) as FFTW writes it (at
    // least columns() complex values). An empty row gives 0. The sums run in a fixed
    // order, so every thread gives the same bits.
    void multiply(const T* spectrum, T* re, T* im) const {
        for (std::int64_t r = 0; r < _rows; ++r) {
            const MatrixRow& row = _rowEntries[static_cast<std::size_t>(r)];
            const std::int64_t offset = _offsets[static_cast<std::size_t>(r)];
            conjugateDotProduct(_interleaved.data() + offset, spectrum + 2 * row.indices.lowerBound,
                                row.indices.count(), re + r, im + r);
        }
    }

private:
    std::map<std::int64_t, MatrixRow> _rowAssembly;
    std::vector<MatrixRow> _rowEntries;
    std::vector<T> _interleaved;
    std::vector<std::int64_t> _offsets;
    Vector<T> _abs;
    std::int64_t _columns;
    std::int64_t _rows;
};

}  // namespace ZOLTMIR
