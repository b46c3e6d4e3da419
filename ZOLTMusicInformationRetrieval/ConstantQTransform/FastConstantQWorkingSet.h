#pragma once

// The buffers and the real DFT set-up of one constant-Q frame computation, so that
// several frames run at once without sharing buffers and no frame allocates them.
//
// One user at a time: a working set is borrowed from a resource pool for the length
// of one frame. The plan reads and writes the buffers directly.

#include <cstdint>
#include <memory>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTEngine.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

template <class T>
class FastConstantQWorkingSet {
public:
    // A real forward set-up of FFTSize points for working sets to share: running one
    // set-up on many threads at once is safe, and each one made is a turn of the
    // process's planner lock, which other steps wait on.
    using SharedSetup = std::shared_ptr<DFTEngineSetup<T>>;
    static SharedSetup makeSharedSetup(std::int64_t FFTSize) {
        auto setup = dftCreateRealSetup<T>(nullptr, static_cast<std::size_t>(FFTSize), DFTDirection::forward);
        if (setup == nullptr) PLATFORM_FATAL("unexpected failure in vDSP_DFT_zrop_CreateSetup");
        return SharedSetup(setup, [](DFTSetupHandle<T> made) { dftDestroySetup<T>(made); });
    }

    FastConstantQWorkingSet(std::int64_t FFTSize, std::int64_t binsPerOctave, std::int64_t binCount,
                            std::int64_t minMIDINote)
        : FastConstantQWorkingSet(FFTSize, binsPerOctave, binCount, minMIDINote, makeSharedSetup(FFTSize)) {}
    FastConstantQWorkingSet(std::int64_t FFTSize, std::int64_t binsPerOctave, std::int64_t binCount,
                            std::int64_t minMIDINote, SharedSetup setup)
        : _FFTSize(FFTSize),
          _binsPerOctave(binsPerOctave),
          _binCount(binCount),
          _minMIDINote(minMIDINote),
          _setup(std::move(setup)),
          workingSpectrum(Vector<T>::zeros(checkedHalf(FFTSize) * 2 + 2)),
          kernelWorkingSplit(FFTSize / 2, T(0)),
          workingVector(Vector<T>::zeros(FFTSize)),
          workingWindowVector(Vector<T>::zeros(FFTSize)),
          dftSetup(_setup.get()) {
        PLATFORM_ASSERT(dftSetup != nullptr && dftLength(dftSetup) == static_cast<std::size_t>(FFTSize));
    }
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
    SharedSetup _setup;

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
