/*
 * Runs queued swaps one at a time: enqueue() starts one when idle, and each completion starts the
 * next.
 */
#include "StripSwapQueue.h"

void StripSwapQueue::enqueue(Swap swap) {
    state_->waiting.push_back(std::move(swap));
    if (!state_->busy) runNext(state_);
}

void StripSwapQueue::runNext(const std::shared_ptr<State>& state) {
    if (state->waiting.empty()) {
        state->busy = false;
        return;
    }
    // Set before the swap is called, because a swap may complete at once and its completion is
    // ignored unless busy is set.
    state->busy = true;
    Swap swap = std::move(state->waiting.front());
    state->waiting.pop_front();
    // A completion counts once, and only for the swap it was made for.
    std::size_t generation = ++state->generation;
    std::weak_ptr<State> weak = state;
    swap([weak, generation] {
        auto strong = weak.lock();
        if (!strong || generation != strong->generation || !strong->busy) return;
        strong->busy = false;
        runNext(strong);
    });
}
