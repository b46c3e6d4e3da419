/*
 * Plays the generated clicks from a fixed pool of voices. The constructor renders all clicks up
 * front, so starting a note on the render thread only points a voice at a finished buffer. The
 * base class calls perform between calls of renderBlock, which is how a start lands on its exact
 * frame. A voice frees itself when its sample or its fade runs out.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "TeskAudio/Samplers/GeneratedSounds.h"
#include "TeskAudio/Samplers/ScheduledSampler.h"

namespace TeskAudio {

namespace {

class MetronomeClickPlayer final : public ScheduledSampler {
public:
    explicit MetronomeClickPlayer(double sampleRate) {
        for (int i = 0; i < metronomeClickCount; ++i) clicks_[std::size_t(i)] = metronomeClick(i, sampleRate);
    }

private:
    static constexpr std::size_t voiceCount = 32;
    static constexpr std::int32_t fadeFrames = 32;

    struct Voice {
        bool active = false;
        std::uint32_t instanceId = 0;
        std::uint8_t group = 0;
        const std::vector<float>* sample = nullptr;
        std::size_t position = 0;
        float gain = 0;
        std::int32_t fadeRemaining = -1;  // -1: not fading
    };

    void renderBlock(float* left, float* right, std::uint32_t frames) override {
        std::fill_n(left, frames, 0.0f);
        for (Voice& voice : voices_) {
            if (!voice.active) continue;
            const std::vector<float>& sample = *voice.sample;
            for (std::uint32_t i = 0; i < frames; ++i) {
                // Tested before the read, so a voice that ends exactly with one block stays active
                // until the start of the next.
                if (voice.position >= sample.size() || voice.fadeRemaining == 0) {
                    voice.active = false;
                    break;
                }
                float g = voice.gain;
                // The factor steps from 32/32 down to 1/32, and the 0 that follows ends the voice;
                // -1 skips the fade.
                if (voice.fadeRemaining > 0) g *= float(voice.fadeRemaining--) / float(fadeFrames);
                left[i] += g * sample[voice.position++];
            }
        }
        std::copy_n(left, frames, right);
    }

    void perform(const Event& event) override {
        if (event.start) {
            const int index = int(event.key) - firstMetronomeKey;
            if (index < 0 || index >= metronomeClickCount) return;
            // A sounding voice moves one frame per rendered frame, so position doubles as its age
            // when one must be taken over.
            Voice* voice = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.active; });
            if (voice == voices_.end()) {
                // Every voice sounds: take the one that has played longest.
                voice = std::max_element(voices_.begin(), voices_.end(),
                                         [](const Voice& a, const Voice& b) { return a.position < b.position; });
            }
            *voice = {true, event.instanceId, event.group, &clicks_[std::size_t(index)], 0, float(event.velocity) / 127.0f, -1};
            return;
        }
        for (Voice& voice : voices_) {
            // Skipping voices already fading keeps a second stop from restarting the fade, and
            // lets it reach another voice with the same identifier.
            if (voice.active && voice.instanceId == event.instanceId && voice.group == event.group && voice.fadeRemaining < 0) {
                voice.fadeRemaining = fadeFrames;
                return;
            }
        }
    }

    void silence() override {
        for (Voice& voice : voices_) voice.active = false;
    }

    std::array<std::vector<float>, metronomeClickCount> clicks_;
    std::array<Voice, voiceCount> voices_{};
};

}  // namespace

std::unique_ptr<NoteSampler> makeMetronomeClickPlayer(double sampleRate) { return std::make_unique<MetronomeClickPlayer>(sampleRate); }

}  // namespace TeskAudio
