#pragma once

// The chord network's input: for each input frame, a short run of neighbouring
// constant-Q frames of the file read as mono at one analysis rate, log-compressed or
// in decibels. Training data and recognition both read through this class, and the
// audio reads it rests on give every sample one value however the file is read, so a
// frame is the same whether it comes from spectralInputFrame(at:) or the iterator, in
// any order, at training or at run time.
//
// Sizes: with the default metrics (22050 Hz, hop 2048, MIDI 36 ... 96 at 24 bins per
// octave, 7 frames on each side) an input frame is 15 x 120 floats, and a 3-minute
// song has 1937 input frames.
//
// Threads: not safe for concurrent use (the audio input serves one reader at a time);
// an iterator and random access on the same source must not run at the same time.
// The constant-Q work of one read is spread over the plan's working sets.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectrogramDataSource.h"

namespace ZOLTMIR {

enum class ContextWindowAlignment {
    centered = 0,  // contextWindowSize frames on each side of the frame
    start = 1,     // contextWindowSize frames from the frame on
};

struct FrameMetrics {
    std::int64_t contextWindowSize = 7;
    double sampleRate = 22050.0;
    // Log compression (true) or decibels (false).
    bool applyLogCompression = true;
    std::int64_t minMIDINote = 36;
    std::int64_t maxMIDINote = 96;
    std::int64_t binsPerOctave = 24;
    ContextWindowAlignment alignment = ContextWindowAlignment::centered;
    // Samples between input frames.
    std::int64_t skipLength = 2048;

    // No skip length means 2048.
    static FrameMetrics make(std::int64_t contextWindowSize, ContextWindowAlignment alignment, double sampleRate,
                             bool applyLogCompression, std::int64_t minMIDINote, std::int64_t maxMIDINote,
                             std::int64_t binsPerOctave, std::optional<std::int64_t> skipLength = std::nullopt);
    static const FrameMetrics& defaultMetrics();

    // Rows of an input frame: 2 x contextWindowSize + 1 centred, contextWindowSize from
    // the start.
    std::int64_t rowsPerInputFrame() const;
    // The constant-Q frames of input frame i.
    FrameRange window(std::int64_t inputFrame) const;

    friend bool operator==(const FrameMetrics&, const FrameMetrics&) = default;
};

// In place, on every value: x -> ln(x + 1.01).
void applyLogCompression(Matrix<float>& m);
// In place: x -> 10 log10(clamp(x^2, 1e-10, the largest float)), then everything below
// (the largest value - 80 dB) lifted to it. The largest value is the largest finite one.
void applydBSpectrumConversion(Matrix<float>& m);
void applyPostProcessing(Matrix<float>& m, const FrameMetrics& using_);
void applyPostProcessing(Matrix<float>& m, bool legacyLogCompression);

class SpectralInputFramesDataSource {
public:
    // Opens the file as mono at the metrics' rate (read buffer 65536); the audio
    // input's error when that fails.
    static Platform::Result<std::shared_ptr<SpectralInputFramesDataSource>> make(
        const std::filesystem::path& audioFileURL, const FrameMetrics& metrics);
    SpectralInputFramesDataSource(std::shared_ptr<BoundedAudioInput> audioFileInput, const FrameMetrics& metrics);

    const FrameMetrics& metrics() const { return _metrics; }
    const std::shared_ptr<BoundedAudioInput>& audioFileInput() const { return _audioFileInput; }

    // The fast plan for the metrics: ⌊sampleRate⌋, block 65536, the metrics' hop, notes
    // minMIDINote ... maxMIDINote at the standard pitch, pool of 4 working sets. An error
    // where the metrics give no plan (notes above half the rate, a hop of 0, ...).
    static Platform::Result<std::shared_ptr<const ConstantQPlan>> makeConstantQPlan(
        const FrameMetrics& metrics, const StandardPitchReference& pitchReference);

    // Makes the source readable with the plan for 440 Hz (or the plan given); may be
    // called again to switch plans.
    Platform::Status prepare();
    void prepare(std::shared_ptr<const ConstantQPlan> constantQPlan);
    const std::shared_ptr<const ConstantQPlan>& constantQPlan() const;

    // The audio frames ÷ the plan's hop. Reading before preparing stops the process.
    std::int64_t numberOfFrames() const;
    // Seconds of input frame i: i x skipLength ÷ sampleRate.
    double locationOfFrame(std::int64_t frame) const;
    // The input frame at t seconds, truncated.
    std::int64_t frameForLocation(double seconds) const;

    // The input frame: rowsPerInputFrame() x binCount, row r the constant-Q frame
    // window.lower + r (frames outside the recording are spectra of silence),
    // post-processed as a whole (decibels are floored by the window's maximum). None
    // from numberOfFrames() on.
    std::optional<Matrix<float>> spectralInputFrame(std::int64_t at);

    // Reads the input frames in order, computing each constant-Q frame once (in runs of
    // several frames, spread over the plan's working sets). Rows are post-processed one
    // by one, so with decibels each row is floored by its own maximum; with log
    // compression the matrices equal spectralInputFrame(at:)'s.
    class Iterator {
    public:
        std::optional<Matrix<float>> next();

    private:
        friend class SpectralInputFramesDataSource;
        Iterator(std::int64_t totalFrames, const FrameMetrics& metrics, std::shared_ptr<ConstantQDataSource> constantQ);
        Vector<float> processedFrame(std::int64_t constantQFrame);

        std::int64_t _frame = 0;
        std::int64_t _totalFrames = 0;
        FrameMetrics _metrics;
        std::shared_ptr<ConstantQDataSource> _constantQ;
        // The processed frames of the current window but its last.
        std::deque<Vector<float>> _framesList;
        // Constant-Q frames read ahead: _ahead rows from frame _aheadStart.
        Matrix<float> _ahead;
        std::int64_t _aheadStart = 0;
        std::int64_t _aheadCount = 0;
    };
    Iterator makeIterator() const;

private:
    const ConstantQDataSource& constantQSource() const;

    std::shared_ptr<BoundedAudioInput> _audioFileInput;
    FrameMetrics _metrics;
    std::shared_ptr<ConstantQDataSource> _constantQ;
};

}  // namespace ZOLTMIR
