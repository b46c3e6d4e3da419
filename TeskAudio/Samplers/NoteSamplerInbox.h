#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "TeskAudio/Samplers/NoteSampler.h"

namespace TeskAudio {

// Notes for a sampler that come from another thread than the render thread
// (the interactive note output plays notes the user enters on the main
// thread): they wait in a single-producer, single-consumer ring and reach
// the sampler at the start of its next render, their offsets counted from
// that render.
//
// Threads: one producer thread calls startNote and stopNote; the render
// thread calls render. Neither side allocates, locks or waits; a full ring
// refuses the note.
class NoteSamplerInbox {
public:
    static constexpr std::uint32_t capacity = 256;

    explicit NoteSamplerInbox(NoteSampler& sampler) : sampler_(sampler) {}

    // Producer: false when the ring is full.
    bool startNote(float pitch, std::uint8_t velocity, std::uint8_t group, std::uint32_t offset, std::uint32_t instanceId);
    bool stopNote(std::uint8_t group, std::uint32_t instanceId, std::uint32_t offset);

    // Render thread: hands over what waits, then renders the sampler.
    void render(float* left, float* right, std::uint32_t frames);

private:
    struct Message {
        bool start = false;
        float pitch = 0;
        std::uint8_t velocity = 0;
        std::uint8_t group = 0;
        std::uint32_t offset = 0;
        std::uint32_t instanceId = 0;
    };

    bool push(const Message& message);

    NoteSampler& sampler_;
    std::array<Message, capacity> ring_{};
    std::atomic<std::uint64_t> head_{0};  // next to take (render thread)
    std::atomic<std::uint64_t> tail_{0};  // next to fill (producer)
};

}  // namespace TeskAudio
