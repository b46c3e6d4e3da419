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
    }

    // into[r] = sum over row r's band of conj(K_r[j]) x spectrum[first_r + j], for
    // every row; `products` is scratch of at least the widest band. An empty row
    // gives 0. `into` holds at least rows() elements, `spectrum` columns().
    void multiply(const ComplexVector<T>& spectrum, ComplexVector<T>& into, ComplexVector<T>& products) const {
        const auto x = spectrum.splitComplex();
        const auto p = products.mutableSplitComplex();
        const auto out = into.mutableSplitComplex();
        for (std::int64_t r = 0; r < _rows; ++r) {
            const MatrixRow& row = _rowEntries[static_cast<std::size_t>(r)];
            const std::int64_t n = row.indices.count();
            T re = 0;
            T im = 0;
            if (n > 0) {
                const auto k = row.vector.splitComplex();
                typename VectorElement<T>::DSPSplitComplex band =
                    VectorElement<T>::makeSplitComplex(x.realp + row.indices.lowerBound, x.imagp + row.indices.lowerBound);
                VectorElement<T>::zvmul(&k, 1, &band, 1, &p, 1, static_cast<vDSP_Length>(n), -1);
                VectorElement<T>::sve(p.realp, 1, &re, static_cast<vDSP_Length>(n));
                VectorElement<T>::sve(p.imagp, 1, &im, static_cast<vDSP_Length>(n));
            }
            out.realp[r] = re;
            out.imagp[r] = im;
        }
    }

private:
    std::map<std::int64_t, MatrixRow> _rowAssembly;
    std::vector<MatrixRow> _rowEntries;
    Vector<T> _abs;
    std::int64_t _columns;
    std::int64_t _rows;
};

}  // namespace ZOLTMIR
