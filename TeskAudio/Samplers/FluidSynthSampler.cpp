#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "Platform/Log.h"
#include "TeskAudio/Samplers/ScheduledSampler.h"

namespace TeskAudio {

namespace {

const Platform::Logger& samplerLog() {
    static const Platform::Logger logger("com.quorvane.TeskAudio", "Sampler");
    return logger;
}

// FluidSynth logs to standard error by default, from any thread, the render
// thread included. Its errors at loading are reported by its return values;
// everything else is dropped.
void quietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    });
}

// With dynamic sample loading, FluidSynth loads a preset's samples when it is
// selected and frees them when the synthesiser goes, through a cache that every
// synthesiser of the process shares; two doing so at once (an export's sections,
// the player beside an export) read each other's half-loaded samples or crash.
// Making, loading and deleting take turns; rendering touches no shared state.
std::mutex& loadingLock() {
    static std::mutex lock;
    return lock;
}

constexpr int channelCount = 16;

class FluidSynthSampler final : public ScheduledSampler {
public:
    ~FluidSynthSampler() override {
        const std::lock_guard lock(loadingLock());
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }

    static Platform::Result<std::unique_ptr<NoteSampler>> make(const SamplerPreset& preset, double sampleRate) {
        quietFluidSynth();
        auto sampler = std::unique_ptr<FluidSynthSampler>(new FluidSynthSampler);
        const std::lock_guard lock(loadingLock());
        sampler->settings_ = new_fluid_settings();
        fluid_settings_t* s = sampler->settings_;
        if (!s) return unavailable("FluidSynth settings could not be made.");
        fluid_settings_setnum(s, "synth.sample-rate", sampleRate);
        // The render thread is the only caller after set-up: no API lock.
        fluid_settings_setint(s, "synth.threadsafe-api", 0);
        fluid_settings_setint(s, "synth.reverb.active", 0);
        fluid_settings_setint(s, "synth.chorus.active", 0);
        fluid_settings_setint(s, "synth.polyphony", maximumVoices);
        fluid_settings_setint(s, "synth.cpu-cores", 1);
        // Only the samples of the programs selected below are read.
        fluid_settings_setint(s, "synth.dynamic-sample-loading", 1);
        fluid_settings_setnum(s, "synth.gain", 0.5);
        sampler->synth_ = new_fluid_synth(s);
        if (!sampler->synth_) return unavailable("The FluidSynth synthesiser could not be made.");
        const int font = fluid_synth_sfload(sampler->synth_, preset.soundFont.c_str(), 0);
        if (font == FLUID_FAILED) {
            return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::soundFontUnavailable),
                                   "The SoundFont “" + preset.soundFont.filename().string() + "” of the preset “" + preset.name +
                                       "” could not be loaded.");
        }
        for (int channel = 0; channel < channelCount; ++channel) {
            if (fluid_synth_program_select(sampler->synth_, channel, font, preset.bank, preset.program) != FLUID_OK) {
                return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::soundFontUnavailable),
                                       "The SoundFont “" + preset.soundFont.filename().string() + "” has no program " +
                                           std::to_string(preset.program) + " in bank " + std::to_string(preset.bank) + ".");
            }
        }
        samplerLog().debug("Sampler “{}” on {}, bank {} program {}", preset.name, preset.soundFont.string(), preset.bank, preset.program);
        return std::unique_ptr<NoteSampler>(std::move(sampler));
    }

private:
    FluidSynthSampler() = default;

    static Platform::Error unavailable(const char* message) {
        return Platform::Error(TeskAudioErrorDomain, std::int64_t(TeskAudioErrorCode::samplerUnavailable), message);
    }

    void renderBlock(float* left, float* right, std::uint32_t frames) override {
        // Without a voice (and with no reverb or chorus to ring on) the synth
        // makes silence: the song's whole length for a sampler heard only
        // when a note is clicked or a click sounds.
        if (fluid_synth_get_active_voice_count(synth_) == 0) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
            return;
        }
        fluid_synth_write_float(synth_, int(frames), left, 0, 1, right, 0, 1);
    }

    // FluidSynth gives the voices of each note-on a new, larger identifier;
    // a stop releases the voices of one identifier, so it ends this note and
    // no other of the same key. (Starting notes under identifiers of our own
    // is not possible while samples load on demand.)
    void perform(const Event& event) override {
        if (event.start) {
            if (fluid_synth_noteon(synth_, event.group, event.key, event.velocity) != FLUID_OK) return;
            if (const auto voiceId = newestVoiceId()) remember(event.instanceId, event.group, *voiceId);
            return;
        }
        for (Note& note : notes_) {
            if (note.inUse && note.instanceId == event.instanceId && note.group == event.group) {
                fluid_synth_stop(synth_, note.voiceId);
                note.inUse = false;
                return;
            }
        }
    }

    std::optional<unsigned> newestVoiceId() {
        fluid_voice_t* voices[maximumVoices + 1] = {};
        fluid_synth_get_voicelist(synth_, voices, maximumVoices, -1);
        std::optional<unsigned> newest;
        for (int i = 0; i < maximumVoices && voices[i]; ++i) {
            const unsigned id = fluid_voice_get_id(voices[i]);
            if (!newest || id > *newest) newest = id;
        }
        if (!newest || (lastVoiceId_ && *newest == *lastVoiceId_)) return std::nullopt;
        lastVoiceId_ = newest;
        return newest;
    }

    void remember(std::uint32_t instanceId, std::uint8_t group, unsigned voiceId) {
        Note* slot = nullptr;
        for (Note& note : notes_) {
            if (!note.inUse) {
                slot = &note;
                break;
            }
        }
        // Every place taken: the oldest note can no longer be stopped alone.
        if (!slot) slot = &notes_[oldest_++ % notes_.size()];
        *slot = {true, instanceId, group, voiceId};
    }

    void silence() override {
        for (int channel = 0; channel < channelCount; ++channel) fluid_synth_all_sounds_off(synth_, channel);
        for (Note& note : notes_) note.inUse = false;
    }

    struct Note {
        bool inUse = false;
        std::uint32_t instanceId = 0;
        std::uint8_t group = 0;
        unsigned voiceId = 0;
    };
    static constexpr int maximumVoices = 256;
    std::array<Note, 256> notes_{};
    std::size_t oldest_ = 0;
    std::optional<unsigned> lastVoiceId_;

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

}  // namespace

Platform::Result<std::unique_ptr<NoteSampler>> makeFluidSynthSampler(const SamplerPreset& preset, double sampleRate) {
    return FluidSynthSampler::make(preset, sampleRate);
}

}  // namespace TeskAudio
