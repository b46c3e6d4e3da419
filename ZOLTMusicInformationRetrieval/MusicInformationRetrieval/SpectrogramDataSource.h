#pragma once

// Constant-Q spectrogram frames of an audio input, with a geometry (note range, bins
// per octave, block and hop) that a delegate may choose, and the standard pitch that
// places the bins.
//
// Threads: reads go through the audio input, one reader at a time; preparing while
// another thread reads is not allowed. The delegate is asked on the caller's thread.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQDataSource.h"

namespace ZOLTMIR {

// The frequency of A4 (MIDI note 69), from which every note's frequency follows.
struct StandardPitchReference {
    double standardPitch = 440.0;

    // 2^((note - 69) / 12) x standardPitch.
    double frequency(std::int64_t forMIDINote) const;
};

class SpectrogramDataSource;

// Chooses the geometry of a spectrogram source; held weakly.
class SpectrogramDataSourceDelegate {
public:
    virtual ~SpectrogramDataSourceDelegate() = default;
    virtual std::int64_t startNote(const SpectrogramDataSource& source) = 0;
    virtual std::int64_t endNote(const SpectrogramDataSource& source) = 0;
    virtual std::int64_t binsPerOctave(const SpectrogramDataSource& source) = 0;
    virtual std::int64_t blockLength(const SpectrogramDataSource& source) = 0;
    virtual std::int64_t skipLength(const SpectrogramDataSource& source) = 0;
    // The whole plan, or none to keep what the source has.
    virtual std::shared_ptr<const ConstantQPlan> constantQPlan(const SpectrogramDataSource& source,
                                                               const StandardPitchReference& pitchReference) = 0;
};

class SpectrogramDataSource final : public MusicInformationDataSource {
public:
    static constexpr std::int64_t defaultStartNote = 22;
    static constexpr std::int64_t defaultEndNote = 108;
    static constexpr std::int64_t defaultBinsPerOctave = 60;
    static constexpr std::int64_t defaultBlockLength = 65536;
    static constexpr std::int64_t defaultSkipLength = 128;

    explicit SpectrogramDataSource(std::shared_ptr<BoundedAudioInput> audioInput);
    // The file at its own rate and channels (read buffer 65536); none when it cannot be
    // read.
    static std::shared_ptr<SpectrogramDataSource> make(const std::filesystem::path& audioFileAtURL);

    std::shared_ptr<SpectrogramDataSourceDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<SpectrogramDataSourceDelegate>& delegate) { _delegate = delegate; }

    // The delegate's answers, or the defaults without a delegate.
    std::int64_t startNote() const;
    std::int64_t endNote() const;
    std::int64_t binsPerOctave() const;
    std::int64_t blockLength() const;
    std::int64_t skipLength() const;
    // blockLength ÷ skipLength.
    std::int64_t segmentLength() const;

    // Builds the plan (the delegate's, or the default one) and the constant-Q source.
    // A delegate that answers none keeps the source it had (and leaves no plan). An
    // error when the default plan cannot be built for the input (the notes above half
    // its sample rate, for instance); the source then stays as it was.
    Platform::Status prepareWithPitchReference(const StandardPitchReference& pitchReference);
    Platform::Result<std::shared_ptr<const ConstantQPlan>> makeDefaultConstantQPlan(
        const StandardPitchReference& pitchReference) const;

    const std::shared_ptr<const ConstantQPlan>& plan() const { return _cqPlan; }

    // 0 until prepared.
    std::int64_t frameCount() const override;
    std::int64_t countOfElementsPerFrame() const override;
    // The input's rate ÷ the plan's hop (÷ 1 without a plan).
    double frameRate() const override;
    // Reading before a successful preparation stops the process ("Must call
    // prepareWithPitchReference before reading data.").
    Platform::Status copyFrames(FrameRange range, Matrix<float>& to) override;

private:
    std::weak_ptr<SpectrogramDataSourceDelegate> _delegate;
    std::shared_ptr<BoundedAudioInput> _audioInput;
    std::shared_ptr<const ConstantQPlan> _cqPlan;
    std::shared_ptr<ConstantQDataSource> _cqDataSource;
};

}  // namespace ZOLTMIR
