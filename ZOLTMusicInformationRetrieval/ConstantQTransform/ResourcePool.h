#pragma once

#include <concepts>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ranges>
#include <type_traits>
#include <utility>

namespace ZOLTMIR {

// Hands out reusable resources, one user per resource at a time, first in first
// out. A user waits while every resource is borrowed.
//
// Thread-safe: the free list is held under a lock, and a user waits on the
// caller's own thread. (Taken and given back once a run of frames, so neither
// goes through another thread: on one processor each hand-over between threads
// cost two switches.)
template <typename Element>
class ResourcePool {
public:
    // The elements become available in sequence order.
    template <std::ranges::input_range Sequence>
        requires(!std::same_as<std::remove_cvref_t<Sequence>, ResourcePool>)
    explicit ResourcePool(Sequence&& elements) {
        for (auto& element : elements) add(element);
    }
    ResourcePool() = default;
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // Appends the element and wakes one waiting user.
    void add(Element element) {
        {
            const std::lock_guard lock(mutex_);
            availablePool_.push_back(std::move(element));
        }
        available_.notify_one();
    }

    // Waits for a free resource, removes the first one from the free list.
    // The caller gives it back with add().
    Element take() {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !availablePool_.empty(); });
        Element element = std::move(availablePool_.front());
        availablePool_.pop_front();
        return element;
    }

    template <typename Block>
    auto withResource(Block&& block) {
        Element element = take();
        if constexpr (std::is_void_v<decltype(block(element))>) {
            block(element);
            add(std::move(element));
        } else {
            auto result = block(element);
            add(std::move(element));
            return result;
        }
    }

    // The free resources in hand-out order.
    std::deque<Element> availableSnapshot() {
        const std::lock_guard lock(mutex_);
        return availablePool_;
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Element> availablePool_;
};

}  // namespace ZOLTMIR
