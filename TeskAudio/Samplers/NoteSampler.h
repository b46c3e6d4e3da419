#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Error.h"

namespace TeskAudio {

inline constexpr const char* TeskAudioErrorDomain = "com.quorvane.TeskAudio";

enum class TeskAudioErrorCode : std::int64_t {
    samplerPresetUnreadable = 1,  // a preset file that is missing or not a preset
    soundFontUnavailable = 2,     // no SoundFont of a preset could be loaded
    samplerUnavailable = 3,       // the synthesiser could not be made
    playbackUnavailable = 4,      // a song format the playback engine cannot take
};

// A sampler instrument: which SoundFont, and which bank and program of it.
// Presets are resources ("Metronome.samplerpreset", "Guitar.samplerpreset"):
// JSON with the candidate SoundFonts in order of preference, each a file
// path ("soundFont") or one of the library's resources ("resource"), with its
// "bank" and "program"; the first that exists is used.
struct SamplerPreset {
    std::string name;
    std::filesystem::path soundFont;
    int bank = 0;
    int program = 0;

    // The named preset of the library's resources.
    static Platform::Result<SamplerPreset> named(const std::string& name);
    // A preset file.
    static Platform::Result<SamplerPreset> fromFile(const std::filesystem::path& path);
};

// Notes started and stopped at sample offsets within the next render, each
// note known by an instance identifier. Events at an offset past the next
// render's length wait for the renders after it.
//
// Threads: made and destroyed on an ordinary thread; everything else on one
// render thread, without allocation, lock or wait.
class NoteSampler {
public:
    static constexpr std::uint32_t maximumPendingEvents = 512;

    virtual ~NoteSampler() = default;

    // Starts `pitch` (a MIDI key; fractions round) at `velocity` in `group`
    // (MIDI channel 0-15) at frame `offset` of the next render, as instance
    // `instanceId`, which it returns. Returns the identifier also when the
    // event is dropped because maximumPendingEvents wait already.
    virtual std::uint32_t startNote(float pitch, std::uint8_t velocity, std::uint8_t group, std::uint32_t offset,
                                    std::uint32_t instanceId) = 0;
    // Ends instance `instanceId` of `group` (its release) at frame `offset`.
    virtual void stopNote(std::uint8_t group, std::uint32_t instanceId, std::uint32_t offset) = 0;
    // Writes `frames` frames of both channels.
    virtual void render(float* left, float* right, std::uint32_t frames) = 0;
    // Silences every note at once and drops waiting events.
    virtual void allNotesOff() = 0;
};

// FluidSynth playing a preset. Loading reads the SoundFont once; only the
// samples of the preset's program are loaded. A note event takes effect at
// FluidSynth's next 64-frame block, so it sounds up to 63 frames late.
Platform::Result<std::unique_ptr<NoteSampler>> makeFluidSynthSampler(const SamplerPreset& preset, double sampleRate);

// A player of the generated metronome clicks on keys 24 to 28 (other keys
// are silent), made at the song's rate: a note starts on its exact frame; a
// stop fades its voice out over 32 frames.
std::unique_ptr<NoteSampler> makeMetronomeClickPlayer(double sampleRate);

}  // namespace TeskAudio
