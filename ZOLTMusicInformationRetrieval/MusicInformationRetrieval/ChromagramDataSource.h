#pragma once

// Chroma: a constant-Q frame folded into 12 pitch-class values, C first. Each of one
// or more pitch streams first weights the bins with a Gaussian over pitch, so that
// streams describe registers of the same frame; each stream's 12 values have unit
// Euclidean length (or are all 0 for a silent frame).
//
// Bins are placed by their real pitch (ConstantQPlan::midiNote): a bin counts for the
// note nearest its centre, weighted by its distance from that note, so a plan whose
// bin 0 lies below its minimum frequency folds the same as one starting on it.
//
// BeatSynchronousChromagram makes one chroma per interval between consecutive beats
// (from the median constant-Q frame of the interval); ChromagramDataSource one chroma
// per frame of a spectrogram source.
//
// Threads: the calculator is immutable; the sources read audio, one reader at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MusicInformationDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectrogramDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Matrix.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

// The Euclidean length of the vector.
float norm(const Vector<float>& v);

class ChromagramCalculator {
public:
    // Frames of constantQBins bins at inputBinsPerOctave (at least 24: two bins a
    // semitone), bin lowestBinOffset at the note minMidiNote. Stream k of n is centred
    // on MIDI 60 + 72 (k ÷ (n + 1) - 0.5) with a standard deviation of 15 ÷ ((n + 1) ÷ 2)
    // semitones. With logCompressed each value v is first ln(1000 v + 1).
    ChromagramCalculator(std::int64_t constantQBins, std::int64_t inputBinsPerOctave, std::int64_t minMidiNote,
                         std::int64_t lowestBinOffset, std::int64_t streamCount, bool logCompressed);
    // The geometry of the plan's frames.
    ChromagramCalculator(const ConstantQPlan& plan, std::int64_t streamCount, bool logCompressed);

    std::int64_t constantQBins() const { return _constantQBins; }
    std::int64_t inputBinsPerOctave() const { return _inputBinsPerOctave; }
    std::int64_t minMidiNote() const { return _minMidiNote; }
    std::int64_t streamCount() const { return std::int64_t(_windowVector.size()); }
    bool logCompressed() const { return _logCompressed; }
    const std::vector<Vector<float>>& windowVector() const { return _windowVector; }

    // The 12 values of the frame (constantQBins values) for the stream (below
    // streamCount); other lengths or streams are programming errors.
    Vector<float> processConstantQFrame(std::span<const float> frame, std::int64_t streamIndex) const;
    Vector<float> processConstantQFrame(const Vector<float>& frame, std::int64_t streamIndex) const;
    Vector<float> processConstantQFrame(const VectorSlice<float>& frame, std::int64_t streamIndex) const;

private:
    std::int64_t _constantQBins;
    std::int64_t _inputBinsPerOctave;
    std::int64_t _minMidiNote;
    bool _logCompressed;
    std::vector<Vector<float>> _windowVector;
    // Per bin: its pitch class and its weight within the note.
    std::vector<std::int64_t> _pitchClass;
    std::vector<float> _noteWeight;
};

class BeatSynchronousChromagram {
public:
    // beatLocations: seconds, ascending. The calculator takes the plan's geometry and
    // log compression.
    BeatSynchronousChromagram(std::shared_ptr<ConstantQDataSource> constantQDataSource,
                              std::vector<double> beatLocations, std::int64_t streamCount);

    const std::shared_ptr<ConstantQDataSource>& constantQDataSource() const { return _constantQDataSource; }
    const ChromagramCalculator& calculator() const { return _calculator; }
    const std::vector<double>& beatLocations() const { return _beatLocations; }
    std::int64_t streamCount() const { return _streamCount; }

    // Beat intervals: beats - 1 (-1 without beats).
    std::int64_t frameCount() const;

    // Interval i's chroma, 12 values per stream (stream s at 12 s ...), into the first
    // values of `into` (at least 12 x streamCount long). outOfBounds for an interval
    // outside 0 ..< frameCount(), `into` unchanged. An interval whose beats fall on the
    // same constant-Q frame (or out of order) has the chroma of silence.
    Platform::Status readFrame(std::int64_t index, Vector<float>& into);
    Platform::Result<Vector<float>> readFrame(std::int64_t index);

    struct Chromagram {
        // The start of each interval, in seconds.
        Vector<float> locations;
        // One row of 12 x streamCount values per interval.
        Matrix<float> frames;
    };
    // Every interval; empty without intervals.
    Platform::Result<Chromagram> process();

private:
    std::shared_ptr<ConstantQDataSource> _constantQDataSource;
    ChromagramCalculator _calculator;
    std::vector<double> _beatLocations;
    std::int64_t _streamCount;
};

class ChromagramDataSource final : public MusicInformationDataSource {
public:
    // One stream over the spectrogram's constant-Q frames; the geometry is taken from
    // the spectrogram's plan when frames are read, so the source may be made before
    // the spectrogram is prepared.
    ChromagramDataSource(std::shared_ptr<SpectrogramDataSource> spectrogram, bool logCompressed);

    const std::shared_ptr<SpectrogramDataSource>& spectrogram() const { return _spectrogram; }

    // The spectrogram's frames (0 until it is prepared).
    std::int64_t frameCount() const override;
    // 12.
    std::int64_t countOfElementsPerFrame() const override;
    double frameRate() const override;
    // One chroma row per frame of the range; `to` has 12 columns. Reading before the
    // spectrogram was prepared stops the process, as for the spectrogram.
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::shared_ptr<SpectrogramDataSource> _spectrogram;
    bool _logCompressed;
    std::shared_ptr<const ConstantQPlan> _calculatorPlan;
    std::unique_ptr<ChromagramCalculator> _calculator;
};

}  // namespace ZOLTMIR
