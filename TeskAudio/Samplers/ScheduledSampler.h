#pragma once

#include <array>
#include <cstdint>

#include "TeskAudio/Samplers/NoteSampler.h"

namespace TeskAudio {

// The event queue and the render loop shared by the samplers: events wait in
// offset order; a render plays the sound up to each due event, carries the
// event out and goes on.
class ScheduledSampler : public NoteSampler {
public:
    std::uint32_t startNote(float pitch, std::uint8_t velocity, std::uint8_t group, std::uint32_t offset,
                            std::uint32_t instanceId) final;
    void stopNote(std::uint8_t group, std::uint32_t instanceId, std::uint32_t offset) final;
    void render(float* left, float* right, std::uint32_t frames) final;
    void allNotesOff() final;

protected:
    struct Event {
        std::uint32_t offset = 0;
        bool start = false;
        std::uint8_t key = 0;
        std::uint8_t velocity = 0;
        std::uint8_t group = 0;
        std::uint32_t instanceId = 0;
    };

    // Writes `frames` frames of the current sound.
    virtual void renderBlock(float* left, float* right, std::uint32_t frames) = 0;
    virtual void perform(const Event& event) = 0;
    virtual void silence() = 0;

private:
    void insert(const Event& event);

    std::array<Event, maximumPendingEvents> events_{};
    std::uint32_t eventCount_ = 0;
};

}  // namespace TeskAudio
