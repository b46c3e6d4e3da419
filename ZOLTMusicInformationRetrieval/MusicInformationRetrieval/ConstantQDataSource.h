#pragma once

// Constant-Q spectra of a bounded audio input, frame by frame: frame k is the
// constant-Q magnitude spectrum of the window centred on sample k x skipLength, with
// silence before the first and after the last sample. It feeds the key detector, the
// chromagram, the spectrogram and the chord network's input frames.
//
// ConstantQPlan is how analysis code uses a plan; FastConstantQPlan (the FFT-based
// transform) stands behind it through makeConstantQPlan(), MultirateConstantQPlan (the
// same bins octave by octave) through makeMultirateConstantQPlan().
//
// Threads: a plan may be used from any number of threads at once (its transform runs
// the frames of one call in parallel and returns when every row is written). A
// ConstantQDataSource reads its audio input, which serves one reader at a time, so one
// source (and its copies) is read by one thread at a time.

#include <cstdint>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/FastConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/ConstantQTransform/MultirateConstantQPlan.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioFileInput.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class ConstantQPlan {
public:
    virtual ~ConstantQPlan() = default;

    // Frames transform() writes for the block: (samples - leftPadding - rightPadding)
    // / skipLength + 1, truncated (0 when negative).
    virtual std::int64_t outputFrameCount(const Vector<float>& block, std::int64_t leftPadding,
                                          std::int64_t rightPadding) const = 0;
    // Row i of `into` (outputFrameCount rows, binCount columns) is the spectrum of the
    // block samples i x skipLength ..< + maximumWindowLength (clipped at the block's
    // end). The paddings only count frames; callers pass the samples before the first
    // and after the last frame centre, centredPaddings().
    virtual void transform(const Vector<float>& block, std::int64_t leftPadding, std::int64_t rightPadding,
                           Matrix<float>& into) const = 0;
    virtual std::int64_t sampleRate() const = 0;
    virtual std::int64_t skipLength() const = 0;
    virtual std::int64_t binCount() const = 0;
    // The note of the plan's minimum frequency, which is bin lowestBinOffset().
    virtual std::int64_t minMIDINote() const = 0;
    virtual std::int64_t binsPerOctave() const = 0;
    // Bins below the minimum frequency (the fast plan starts binsPerOctave ÷ 24 bins
    // lower, half a semitone's worth).
    virtual std::int64_t lowestBinOffset() const = 0;
    // Samples of the longest kernel window.
    virtual std::int64_t maximumWindowLength() const = 0;

    // The bin's position in MIDI notes at the plan's tuning: minMIDINote() + 12 x (bin -
    // lowestBinOffset()) ÷ binsPerOctave(). Map bins to pitches with this, not with
    // minMIDINote() + bin.
    double midiNote(std::int64_t ofBin) const;

    // A new matrix of outputFrameCount() rows with the transform of the block.
    Matrix<float> transform(const Vector<float>& block, std::int64_t leftPadding, std::int64_t rightPadding) const;
    // Input samples for n consecutive frames: maximumWindowLength + skipLength x (n - 1).
    std::int64_t inputBlockSize(std::int64_t forCQTBlockSize) const;
    // The paddings of a block whose frame windows are centred on their frames and whole:
    // maximumWindowLength / 2 samples before the first centre and the rest of the window,
    // maximumWindowLength - maximumWindowLength / 2, after the last.
    std::int64_t leftPadding() const { return maximumWindowLength() / 2; }
    std::int64_t rightPadding() const { return maximumWindowLength() - maximumWindowLength() / 2; }
};

// The fast constant-Q plan behind the interface; copies of the plan share its kernel.
std::shared_ptr<const ConstantQPlan> makeConstantQPlan(FastConstantQPlan plan);

// A plan for the standard pitch's notes: bins from minMIDINote to maxMIDINote at
// binsPerOctave, at the rate. An error (nothing built) where the rate or the range is
// outside what a plan takes (FastConstantQPlan::make), for instance notes above half
// the sample rate.
Platform::Result<std::shared_ptr<const ConstantQPlan>> makeConstantQPlan(
    std::int64_t sampleRate, std::int64_t blockLength, std::int64_t skipLength, std::int64_t minMIDINote,
    double minFrequency, double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize);

// The same transform computed octave by octave on the signal decimated to each octave's
// rate (MultirateConstantQPlan.h): within the kernel cut of the fast plan's values, a
// fraction of its cost, and its design takes milliseconds where the fast plan's takes a
// DFT of its FFT's length for every bin. It decimates at most by the largest power of two
// that divides the hop.
Platform::Result<std::shared_ptr<const ConstantQPlan>> makeMultirateConstantQPlan(
    std::int64_t sampleRate, std::int64_t skipLength, std::int64_t minMIDINote, double minFrequency,
    double maxFrequency, std::int64_t binsPerOctave, std::int64_t poolSize);

// Reads the channel's frames of the range into `into` from `offset`, asking the input
// again until the range is read or the input has no more, and answers how many were
// read. `into` holds offset + range.count() elements.
std::int64_t readChannelFully(AudioInput& input, std::int64_t channel, FrameRange range, Vector<float>& into,
                              std::int64_t offset = 0);

class ConstantQDataSource final : public MusicInformationDataSource {
public:
    ConstantQDataSource(std::shared_ptr<const ConstantQPlan> plan, std::shared_ptr<BoundedAudioInput> audioInput);

    const std::shared_ptr<const ConstantQPlan>& plan() const { return _plan; }
    const std::shared_ptr<BoundedAudioInput>& audioInput() const { return _audioInput; }

    // The input's frames ÷ skipLength, truncated: a last part shorter than a hop has
    // no frame.
    std::int64_t frameCount() const override;
    double frameRate() const override;
    std::int64_t countOfElementsPerFrame() const override;
    std::int64_t binsPerOctave() const { return _plan->binsPerOctave(); }
    std::int64_t startNote() const { return _plan->minMIDINote(); }

    // Samples the frames of the range need: (upper - 1 - lower) x skipLength +
    // maximumWindowLength, so that every frame has its whole window.
    std::int64_t inputFramesRequired(FrameRange range) const;

    // Frames lower ..< upper (any frames: those outside the audio are spectra of
    // silence) into rows 0 ..< count of `to`, which has binCount columns. The audio of
    // the whole range is read in one span (the input is asked until the span is full)
    // and transformed in one call. Never fails: the input reports no errors.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;
    // The same, reading into `scratch`, which the caller sizes to inputFramesRequired()
    // of the range; a new vector is made only for frames whose windows reach past
    // either end of the audio. The range starts within the audio.
    void copyFrames(FrameRange range, Matrix<float>& to, Vector<float>& scratch);

private:
    struct Span {
        std::int64_t first;      // sample of the span's start, may be negative
        std::int64_t needed;     // samples in the span
        std::int64_t readStart;  // the part inside the audio
        std::int64_t readEnd;
    };
    Span span(FrameRange range) const;

    std::shared_ptr<const ConstantQPlan> _plan;
    std::shared_ptr<BoundedAudioInput> _audioInput;
};

// Each row of a block of constant-Q frames filtered by specmurt analysis (three passes,
// scaled by 0.5 / 4096), rows computed in parallel on the processors. Blocks the caller
// until every row is done.
Matrix<float> specmurtFilteredConstantQBlock(const Matrix<float>& block, std::int64_t binsPerOctave);

}  // namespace ZOLTMIR
