/*
 * Collects closures into command buffers and runs them later on a queue's own threads. Encoding
 * only appends to a pending list; a commit moves that list into a batch for the execution thread,
 * where plain commands run one by one and neighbouring lanes go through the device's parallelFor.
 * After the final batch the status is settled, waiters wake and the handlers move on to the
 * completion thread. The encoding state has no lock, while status and error share the buffer's
 * mutex.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

#include <map>
#include <utility>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

namespace ZOLTMIR {

Platform::Error machineLearningError(MachineLearningErrorCode code, std::string description) {
    return Platform::Error(MachineLearningErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// The two threads of a queue: one runs the committed work, the other the completed
// handlers, so that a handler that waits for more work never blocks the work it waits for.
struct CommandQueue::Executor {
    Platform::DispatchQueue completion{"ml.completion"};
    Platform::DispatchQueue execution{"ml.execution"};  // destroyed first: pending work still completes
};

CommandQueue::CommandQueue(std::shared_ptr<ComputeDevice> device) : device_(std::move(device)) {
    PLATFORM_ASSERT(device_ != nullptr);
}

CommandQueue::~CommandQueue() = default;

// The lock makes two threads that commit at once share one Executor; with two of them, buffers
// would run on separate threads and lose their commit order.
CommandQueue::Executor& CommandQueue::executor() {
    std::lock_guard lock(executorMutex_);
    if (!executor_) executor_ = std::make_shared<Executor>();
    return *executor_;
}

// shared_from_this() needs the queue to be owned by a shared_ptr. The buffer then holds the queue,
// so the queue lives at least as long as its buffers.
std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() {
    return std::make_shared<CommandBuffer>(shared_from_this(), false);
}

std::shared_ptr<CommandBuffer> CommandQueue::makeContinuableCommandBuffer() {
    return std::make_shared<CommandBuffer>(shared_from_this(), true);
}

CommandBuffer::CommandBuffer(std::shared_ptr<CommandQueue> queue, bool continuable)
    : queue_(std::move(queue)), continuable_(continuable) {
    PLATFORM_ASSERT(queue_ != nullptr);
}

CommandBuffer::~CommandBuffer() = default;

const std::shared_ptr<ComputeDevice>& CommandBuffer::device() const {
    return queue_->device();
}

void CommandBuffer::encode(Command command) {
    PLATFORM_ASSERT(!committed_);
    // The tag is taken now: a command belongs to the lane open at this moment, or is plain when
    // openLane_ is 0.
    pending_.push_back({std::move(command), openLane_});
}

// The moved-from lane is left with a null buffer, so only the last owner closes the lane when it
// is destroyed.
CommandBuffer::Lane::Lane(Lane&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}

CommandBuffer::Lane::~Lane() {
    if (buffer_) buffer_->openLane_ = 0;
}

CommandBuffer::Lane CommandBuffer::beginLane() {
    PLATFORM_ASSERT(openLane_ == 0);  // lanes do not nest
    // Numbering starts at 1, as 0 marks plain commands, and runs on across batches.
    openLane_ = nextLane_++;
    return Lane(this);
}

void CommandBuffer::addCompletedHandler(CompletedHandler handler) {
    PLATFORM_ASSERT(!committed_);
    handlers_.push_back(std::move(handler));
}

void CommandBuffer::fail(Platform::Error error) {
    std::lock_guard lock(mutex_);
    // Commands in parallel lanes may fail at the same moment; the first to get the lock wins and
    // later errors are dropped.
    if (!error_) error_ = std::move(error);
}

bool CommandBuffer::encodeIfOpen(Command command) {
    if (committed_) return false;
    encode(std::move(command));
    return true;
}

void CommandBuffer::commit() {
    PLATFORM_ASSERT(!committed_);
    submit(true);
}

void CommandBuffer::commitAndContinue() {
    PLATFORM_ASSERT(continuable_ && !committed_);
    submit(false);
}

// Both kinds of commit end here. A final batch closes the buffer for encoding and is followed by
// finish(), even when it holds no commands.
void CommandBuffer::submit(bool final) {
    PLATFORM_ASSERT(openLane_ == 0);
    auto batch = std::make_shared<Batch>(Batch{std::move(pending_), final});
    // A moved-from vector has unspecified contents, so it is emptied before commitAndContinue()
    // lets encoding go on.
    pending_.clear();
    if (final) committed_ = true;
    {
        std::lock_guard lock(mutex_);
        // A later batch leaves the status alone, since an earlier one may already have moved it to
        // scheduled.
        if (status_ == CommandBufferStatus::notEnqueued) status_ = CommandBufferStatus::committed;
    }
    // Capturing self keeps the buffer, and through it the queue, alive until the batch has run,
    // even if the caller drops its last reference right after the commit.
    queue_->executor().execution.async([self = shared_from_this(), batch] {
        self->run(*batch);
        if (batch->final) self->finish();
    });
}

void CommandBuffer::run(Batch& batch) {
    {
        std::lock_guard lock(mutex_);
        status_ = CommandBufferStatus::scheduled;
    }
    auto& entries = batch.entries;
    std::size_t i = 0;
    while (i < entries.size()) {
        if (entries[i].lane == 0) {
            entries[i].command();
            entries[i].command = nullptr;  // releases what the command held as soon as it has run
            ++i;
            continue;
        }
        // A run of laned commands: each lane in order, the lanes side by side.
        std::size_t end = i;
        // With entries in lanes 0, 1, 1, 2, 0 the run covers indices 1 to 3: lane 1 gets {1, 2},
        // lane 2 gets {3}, and the last plain command waits for both.
        std::map<unsigned, std::vector<std::size_t>> lanes;
        while (end < entries.size() && entries[end].lane != 0) {
            lanes[entries[end].lane].push_back(end);
            ++end;
        }
        std::vector<std::vector<std::size_t>*> order;
        // parallelFor needs lanes by position, not by number. The pointers stay valid because the
        // map no longer changes.
        for (auto& [lane, indices] : lanes) order.push_back(&indices);
        device()->parallelFor(order.size(), 1, [&](std::size_t begin, std::size_t stop) {
            for (std::size_t k = begin; k < stop; ++k) {
                for (std::size_t index : *order[k]) {
                    entries[index].command();
                    entries[index].command = nullptr;
                }
            }
        });
        i = end;
    }
}

void CommandBuffer::finish() {
    {
        std::lock_guard lock(mutex_);
        status_ = error_ ? CommandBufferStatus::error : CommandBufferStatus::completed;
    }
    // Waiters wake before the handlers are queued, so waitUntilCompleted() may return while
    // handlers have yet to run.
    completedCondition_.notify_all();
    if (handlers_.empty()) return;
    queue_->executor().completion.async([self = shared_from_this()] {
        // Moved into a local, the handlers are destroyed once they have run, so a handler that
        // captures its own buffer does not keep it alive for good.
        auto handlers = std::move(self->handlers_);
        for (auto& handler : handlers) handler(*self);
    });
}

void CommandBuffer::waitUntilCompleted() {
    std::unique_lock lock(mutex_);
    // The predicate handles spurious wake-ups and a buffer that completed before the wait began.
    // Only the final batch can satisfy it, so a wait without commit() does not end.
    completedCondition_.wait(
        lock, [&] { return status_ == CommandBufferStatus::completed || status_ == CommandBufferStatus::error; });
}

CommandBufferStatus CommandBuffer::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<Platform::Error> CommandBuffer::error() const {
    std::lock_guard lock(mutex_);
    // An error recorded while commands still run stays hidden until finish() has settled the
    // status.
    if (status_ != CommandBufferStatus::error) return std::nullopt;
    return error_;
}

}  // namespace ZOLTMIR
