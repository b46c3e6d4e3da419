#pragma once

// A window of another audio source, as a source of its own whose frame 0 is the
// window's first frame. Reads that reach past the window's end are cut at the
// wrapped source's end, not the window's: they read the frames after it.
//
// Threads: as the wrapped source (one reader at a time).

#include <memory>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"

namespace ZOLTMIR {

class RangedAudioBufferDataSource final : public AudioBufferDataSource {
public:
    // The range with both ends clamped into 0 ... the source's frame count; none
    // when that leaves it empty. A source with a negative frame count is a
    // programming error.
    static std::shared_ptr<RangedAudioBufferDataSource> make(std::shared_ptr<AudioBufferDataSource> inputSource,
                                                             FrameRange range);

    FrameRange range() const { return _range; }
    const std::shared_ptr<AudioBufferDataSource>& inputSource() const { return _inputSource; }

    const ZOLTAudio::AudioFormat& audioFormat() const override { return _inputSource->audioFormat(); }
    std::int64_t frameCount() const override { return _range.count(); }
    // The wrapped source's frames range.lower + lower ..< range.lower + upper, both
    // clamped into the wrapped source. upper < lower is a programming error.
    Platform::Status fill(ZOLTAudio::AudioPCMBuffer& pcmBuffer, FrameRange range) override;

private:
    RangedAudioBufferDataSource(std::shared_ptr<AudioBufferDataSource> inputSource, FrameRange range)
        : _range(range), _inputSource(std::move(inputSource)) {}

    FrameRange _range;
    std::shared_ptr<AudioBufferDataSource> _inputSource;
};

}  // namespace ZOLTMIR
