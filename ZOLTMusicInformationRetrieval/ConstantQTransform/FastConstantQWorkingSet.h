#pragma once

// The buffers and the real DFT set-up of one constant-Q frame computation, so that
// several frames run at once without sharing buffers and no frame allocates them.
//
// One user at a time: a working set is borrowed from a resource pool for the length
// of one frame. The plan reads and writes the buffers directly.

#include <cstdint>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

template <class T>
class FastConstantQWorkingSet {
public:
    FastConstantQWorkingSet(std::int64_t FFTSize, std::int64_t binsPerOctave, std::int64_t binCount,
                            std::int64_t minMIDINote)
        : _FFTSize(FFTSize),
          _binsPerOctave(binsPerOctave),
          _binCount(binCount),
          _minMIDINote(minMIDINote),
          workingSpectrum(Vector<T>::zeros(checkedHalf(FFTSize) * 2 + 2)),
          kernelWorkingSplit(FFTSize / 2, T(0)),
          workingVector(Vector<T>::zeros(FFTSize)),
          workingWindowVector(Vector<T>::zeros(FFTSize)) {
        dftSetup = dftCreateRealSetup<T>(nullptr, static_cast<std::size_t>(FFTSize), DFTDirection::forward);
        if (dftSetup == nullptr) PLATFORM_FATAL("unexpected failure in vDSP_DFT_zrop_CreateSetup");
    }
    ~FastConstantQWorkingSet() { dftDestroySetup<T>(dftSetup); }
    FastConstantQWorkingSet(const FastConstantQWorkingSet&) = delete;
    FastConstantQWorkingSet& operator=(const FastConstantQWorkingSet&) = delete;

    std::int64_t FFTSize() const { return _FFTSize; }
    std::int64_t binsPerOctave() const { return _binsPerOctave; }
    std::int64_t binCount() const { return _binCount; }
    std::int64_t minMIDINote() const { return _minMIDINote; }

private:
    static std::int64_t checkedHalf(std::int64_t FFTSize) {
        PLATFORM_ASSERT(FFTSize >= 0);
        return FFTSize / 2;
    }

    std::int64_t _FFTSize;
    std::int64_t _binsPerOctave;
    std::int64_t _binCount;
    std::int64_t _minMIDINote;

public:
    // The frame's half spectrum, bins 0 ... FFTSize / 2 interleaved (re, im) as the
    // FFT writes it, unscaled.
    Vector<T> workingSpectrum;
    // The frame's complex constant-Q values; the candidate kernel row while a plan is built.
    ComplexVector<T> kernelWorkingSplit;
    // The windowed frame, zeros after its samples.
    Vector<T> workingVector;
    // A Hamming window of workingWindowLength points, zeros after it.
    std::int64_t workingWindowLength = 0;
    Vector<T> workingWindowVector;
    DFTSetupHandle<T> dftSetup = nullptr;
};

}  // namespace ZOLTMIR
