#pragma once

// Work handed out without being done: a Deferred computes a value or an error when it
// is run and passes the result to a completion. Every run does the work again;
// nothing is remembered between runs.
//
// Threads: without performWork / deliverResults everything happens on the thread that
// calls run(), and the completion has been called when run() returns (for the
// analysis steps built here). performWork(on:) runs the work on a queue and returns
// at once; deliverResults(on:) calls the completion on a queue. A Deferred locks
// nothing: what it captures must be safe for the threads it is used on.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"

namespace ZOLTMIR {

template <class Value>
class Deferred {
public:
    using ValueType = Value;
    using Result = Platform::Result<Value>;
    using Completion = std::function<void(Result)>;

    explicit Deferred(std::function<void(Completion)> run) : _run(std::move(run)) {}

    void run(Completion completion) const { _run(std::move(completion)); }

    // Succeeds at once with a copy of the value.
    static Deferred just(Value value) {
        return Deferred([value](Completion completion) { completion(Result(value)); });
    }

    // The value passed through transform; a failure passes unchanged and transform is
    // not called.
    template <class Transform>
    auto map(Transform transform) const {
        using NewValue = std::invoke_result_t<Transform, const Value&>;
        return Deferred<NewValue>([run = _run, transform](typename Deferred<NewValue>::Completion completion) {
            run([completion, transform](Result result) {
                if (!result) {
                    completion(typename Deferred<NewValue>::Result(result.error()));
                    return;
                }
                completion(typename Deferred<NewValue>::Result(transform(result.value())));
            });
        });
    }

    // The Deferred that transform makes of the value, run with the same completion; a
    // failure passes unchanged and transform is not called.
    template <class Transform>
    auto flatMap(Transform transform) const {
        using Next = std::invoke_result_t<Transform, const Value&>;
        return Next([run = _run, transform](typename Next::Completion completion) {
            run([completion, transform](Result result) {
                if (!result) {
                    completion(typename Next::Result(result.error()));
                    return;
                }
                transform(result.value()).run(completion);
            });
        });
    }

    // Runs the work on the queue, asynchronously; run() returns at once. The queue is
    // kept until the work has run.
    Deferred performWork(std::shared_ptr<Platform::DispatchQueue> queue) const {
        return Deferred([run = _run, queue](Completion completion) {
            queue->async([run, completion] { run(completion); });
        });
    }

    // Does the work where it is run and calls the completion on the queue with a copy
    // of the result.
    Deferred deliverResults(std::shared_ptr<Platform::DispatchQueue> queue) const {
        return Deferred([run = _run, queue](Completion completion) {
            run([queue, completion](Result result) {
                queue->async([completion, result] { completion(result); });
            });
        });
    }
    Deferred deliverResults(Platform::MainQueue& queue) const {
        return Deferred([run = _run, &queue](Completion completion) {
            run([&queue, completion](Result result) { queue.async([completion, result] { completion(result); }); });
        });
    }

private:
    std::function<void(Completion)> _run;
};

}  // namespace ZOLTMIR
