/*
 * Builds a constant-Q plan on request and passes frame reads on to the source made from it. The
 * geometry getters ask the delegate anew on each call, so a changed answer shows there at once but
 * reaches the frames only at the next preparation. Frame count, frame size, rate and reads follow
 * the stored plan and source instead. Preparation therefore comes before reading, and again after
 * a change of geometry or pitch.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectrogramDataSource.h"

#include <cmath>

#include "Platform/Assert.h"

namespace ZOLTMIR {

double StandardPitchReference::frequency(std::int64_t forMIDINote) const {
    // The cast before the division keeps the semitone fraction: note 70 gives 2^(1 / 12), where a
    // whole-number division would give 2^0. Note 81 gives 2 x 440 = 880 Hz at the default pitch.
    return std::exp2(double(forMIDINote - 69) / 12.0) * standardPitch;
}

SpectrogramDataSource::SpectrogramDataSource(std::shared_ptr<BoundedAudioInput> audioInput)
    : _audioInput(std::move(audioInput)) {
    PLATFORM_ASSERT(_audioInput != nullptr);
}

std::shared_ptr<SpectrogramDataSource> SpectrogramDataSource::make(const std::filesystem::path& audioFileAtURL) {
    auto input = AudioFileInput::make(audioFileAtURL, 65536);
    if (!input) return nullptr;
    return std::make_shared<SpectrogramDataSource>(std::move(*input));
}

std::int64_t SpectrogramDataSource::startNote() const {
    // The locked pointer keeps the delegate alive for the length of the call.
    auto d = delegate();
    return d ? d->startNote(*this) : defaultStartNote;
}

std::int64_t SpectrogramDataSource::endNote() const {
    auto d = delegate();
    return d ? d->endNote(*this) : defaultEndNote;
}

std::int64_t SpectrogramDataSource::binsPerOctave() const {
    auto d = delegate();
    return d ? d->binsPerOctave(*this) : defaultBinsPerOctave;
}

std::int64_t SpectrogramDataSource::blockLength() const {
    auto d = delegate();
    return d ? d->blockLength(*this) : defaultBlockLength;
}

std::int64_t SpectrogramDataSource::skipLength() const {
    auto d = delegate();
    return d ? d->skipLength(*this) : defaultSkipLength;
}

std::int64_t SpectrogramDataSource::segmentLength() const {
    const std::int64_t hop = skipLength();
    PLATFORM_ASSERT(hop != 0);
    return blockLength() / hop;
}

Platform::Result<std::shared_ptr<const ConstantQPlan>> SpectrogramDataSource::makeDefaultConstantQPlan(
    const StandardPitchReference& pitchReference) const {
    const double rate = _audioInput->sampleRate();
    // The bound lies just under 2^63 (about 9.22e18), so the cast below, which drops any fraction
    // of a hertz, is defined.
    PLATFORM_ASSERT(std::isfinite(rate) && std::fabs(rate) < 9.0e18);
    return makeConstantQPlan(static_cast<std::int64_t>(rate), blockLength(), skipLength(), startNote(),
                             pitchReference.frequency(startNote()), pitchReference.frequency(endNote()),
                             binsPerOctave(), 4);
}

Platform::Status SpectrogramDataSource::prepareWithPitchReference(const StandardPitchReference& pitchReference) {
    std::shared_ptr<const ConstantQPlan> plan;
    if (auto d = delegate()) {
        plan = d->constantQPlan(*this, pitchReference);
    } else {
        auto made = makeDefaultConstantQPlan(pitchReference);
        // Returning before either member is assigned is what leaves an earlier preparation usable.
        if (!made) return made.error();
        plan = *made;
    }
    _cqPlan = plan;
    if (plan) _cqDataSource = std::make_shared<ConstantQDataSource>(plan, _audioInput);
    return {};
}

std::int64_t SpectrogramDataSource::frameCount() const { return _cqDataSource ? _cqDataSource->frameCount() : 0; }

std::int64_t SpectrogramDataSource::countOfElementsPerFrame() const {
    return _cqDataSource ? _cqDataSource->countOfElementsPerFrame() : 0;
}

double SpectrogramDataSource::frameRate() const {
    return _audioInput->sampleRate() / (_cqPlan ? double(_cqPlan->skipLength()) : 1.0);
}

Platform::Status SpectrogramDataSource::copyFrames(FrameRange range, Matrix<float>& to) {
    if (!_cqDataSource) PLATFORM_FATAL("Must call prepareWithPitchReference before reading data.");
    return _cqDataSource->copyFrames(range, to);
}

}  // namespace ZOLTMIR
