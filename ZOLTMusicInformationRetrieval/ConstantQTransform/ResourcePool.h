#pragma once

#include <concepts>
#include <deque>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch.h"

namespace ZOLTMIR {

// Hands out reusable resources, one user per resource at a time, first in first
// out. A user waits while every resource is borrowed.
//
// Thread-safe. The free list is touched only on the pool's serial queue; the
// wait happens on the caller's thread before the queue is entered, so add() from
// another thread can always run and wake a waiter.
template <typename Element>
class ResourcePool {
public:
    // The elements become available in sequence order, possibly after this returns.
    template <std::ranges::input_range Sequence>
        requires(!std::same_as<std::remove_cvref_t<Sequence>, ResourcePool>)
    explicit ResourcePool(Sequence&& elements) {
        for (auto& element : elements) add(element);
    }
    ResourcePool() = default;
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // Appends the element asynchronously; returns at once.
    void add(Element element) {
        poolQueue_.async([this, element = std::move(element)]() mutable {
            availablePool_.push_back(std::move(element));
            poolSemaphore_.signal();
        });
    }

    // Waits for a free resource, removes the first one from the free list.
    // The caller gives it back with add().
    Element take() {
        poolSemaphore_.wait();
        std::optional<Element> element;
        poolQueue_.sync([&] {
            element.emplace(std::move(availablePool_.front()));
            availablePool_.pop_front();
        });
        return std::move(*element);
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

    // The free resources in hand-out order (waits for pending appends).
    std::deque<Element> availableSnapshot() {
        std::deque<Element> copy;
        poolQueue_.sync([&] { copy = availablePool_; });
        return copy;
    }

private:
    std::deque<Element> availablePool_;
    Platform::DispatchSemaphore poolSemaphore_{0};
    // Declared last so that it is destroyed first, running pending appends while
    // the list and the semaphore still exist.
    Platform::DispatchQueue poolQueue_{"com.quorvane.resourcePool"};
};

}  // namespace ZOLTMIR
