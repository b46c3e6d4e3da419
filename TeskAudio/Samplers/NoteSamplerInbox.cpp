/*
 * Carries notes between two threads through a ring whose 64-bit counters only grow; their
 * difference is the number waiting, and the remainder by capacity is the slot.
 */
#include "TeskAudio/Samplers/NoteSamplerInbox.h"

namespace TeskAudio {

bool NoteSamplerInbox::push(const Message& message) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    // Acquire pairs with the release in render, so a slot is reused only after its message was
    // handed over.
    if (tail - head_.load(std::memory_order_acquire) >= capacity) return false;
    ring_[tail % capacity] = message;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool NoteSamplerInbox::startNote(float pitch, std::uint8_t velocity, std::uint8_t group, std::uint32_t offset,
                                 std::uint32_t instanceId) {
    return push({true, pitch, velocity, group, offset, instanceId});
}

bool NoteSamplerInbox::stopNote(std::uint8_t group, std::uint32_t instanceId, std::uint32_t offset) {
    return push({false, 0, 0, group, offset, instanceId});
}

void NoteSamplerInbox::render(float* left, float* right, std::uint32_t frames) {
    // Read once: a note pushed during the loop waits for the next render, so one render hands over
    // at most capacity messages.
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    std::uint64_t head = head_.load(std::memory_order_relaxed);
    for (; head != tail; ++head) {
        const Message& m = ring_[head % capacity];
        if (m.start) {
            sampler_.startNote(m.pitch, m.velocity, m.group, m.offset, m.instanceId);
        } else {
            sampler_.stopNote(m.group, m.instanceId, m.offset);
        }
    }
    head_.store(head, std::memory_order_release);
    sampler_.render(left, right, frames);
}

}  // namespace TeskAudio
