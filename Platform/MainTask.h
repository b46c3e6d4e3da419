#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "Platform/Channel.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"

namespace Platform {

// Asynchronous work whose steps run on the main queue, each after the one
// before, and which any thread may cancel: the stand-in for an unstructured task
// on the main thread. A step ends by starting what it waits for (the next
// element of a channel, a host's answer) with a continuation that holds the task;
// the task lasts as long as some continuation holds it, and its handle may be
// dropped meanwhile.
//
// Cancelling sets a flag that steps read and ends what the task waits on: the
// channel it reads, and whatever cancellation handlers it registered. A step
// already running is not interrupted.
//
// Thread-safe: cancel() and isCancelled() from any thread; the steps on the main
// queue.
class MainTask : public std::enable_shared_from_this<MainTask> {
public:
    using Body = std::function<void(const std::shared_ptr<MainTask>& task)>;

    // Runs `body` at the main queue's next turn (not at once, even on the main thread).
    static std::shared_ptr<MainTask> start(Body body);

    void cancel();
    bool isCancelled() const;

    // Runs `handler` once when the task is cancelled, on the cancelling thread;
    // at once when it already is.
    void onCancel(std::function<void()> handler);

    // Makes `channel` the one this task reads: cancelling the task cancels the
    // channel (at once when the task is cancelled already), also while the task
    // is busy with an element, so that its reading ends at the next wait.
    template <typename T>
    void reads(const std::shared_ptr<Channel<T>>& channel) {
        std::weak_ptr<Channel<T>> weak = channel;
        if (!readFrom([weak] {
                if (auto channel = weak.lock()) channel->cancel();
            })) {
            channel->cancel();
        }
    }

    // Waits for the next element of `channel`, which this task reads: `then`
    // runs on the channel's executor with the element, or with the end (and the
    // error of a failed channel); the end at once once the task is cancelled.
    template <typename T>
    void next(const std::shared_ptr<Channel<T>>& channel,
              std::type_identity_t<std::function<void(std::optional<T> element, std::optional<Error> failure)>> then) {
        reads(channel);
        channel->next(std::move(then));
    }

private:
    MainTask() = default;
    // Makes `cancelRead` the way to end what the task reads; false when the task
    // is cancelled already.
    bool readFrom(std::function<void()> cancelRead);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> onCancel_;
    std::function<void()> cancelRead_;
};

}  // namespace Platform
