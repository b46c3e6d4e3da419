#pragma once

// Command queues and command buffers. Layers and kernels encode work into a command
// buffer as commands (closures over shared resources); nothing runs while encoding.
// `commit()` hands the buffer to its queue, which runs the committed buffers strictly in
// commit order on the queue's own thread; kernels inside a command spread their work over
// the device's threads. When a buffer's last command has run, its status becomes
// completed (or error) and its completed handlers run, in order, on the queue's
// completion thread: never on the encoding thread and never on the execution thread.
//
// Lanes: commands encoded while a lane is open may run at the same time as the commands
// of the lanes opened directly before or after it (with no plain command in between);
// within a lane they run in order. The caller promises that such lanes touch disjoint
// memory. Everything else runs one command after the other.
//
// Failures: a kernel that cannot do its work (weights that failed to load, shapes that do
// not fit) records an error with `fail`; the buffer's other commands still run, its
// outputs hold zeros instead of stale memory, and the buffer completes with status error.
//
// Threads: one thread encodes into a buffer; commit, wait and status are thread-safe.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"

namespace ZOLTMIR {

class ComputeDevice;
class CommandBuffer;

enum class CommandBufferStatus {
    notEnqueued = 0,
    enqueued = 1,
    committed = 2,
    scheduled = 3,
    completed = 4,
    error = 5
};

inline constexpr const char* MachineLearningErrorDomain = "com.quorvane.MachineLearning";

enum class MachineLearningErrorCode : std::int64_t {
    weightsUnavailable = 1,  // a kernel's weights failed to load
    shapeMismatch = 2,       // an input does not fit the weights or the kernel
    malformedFile = 3,       // a weights or image file that does not hold what it must
    sizeLimit = 4,           // a size read from outside is above what is accepted
    unexpectedSize = 5,      // a raw float file of the wrong length
    writeFailed = 6,
};

Platform::Error machineLearningError(MachineLearningErrorCode code, std::string description);

class CommandQueue : public std::enable_shared_from_this<CommandQueue> {
public:
    explicit CommandQueue(std::shared_ptr<ComputeDevice> device);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    const std::shared_ptr<ComputeDevice>& device() const { return device_; }

    std::shared_ptr<CommandBuffer> makeCommandBuffer();
    // A buffer that also supports commitAndContinue().
    std::shared_ptr<CommandBuffer> makeContinuableCommandBuffer();

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    friend class CommandBuffer;
    struct Executor;
    Executor& executor();

    std::shared_ptr<ComputeDevice> device_;
    std::string label_;
    std::mutex executorMutex_;
    std::shared_ptr<Executor> executor_;  // threads start with the first commit
};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    using Command = std::function<void()>;
    using CompletedHandler = std::function<void(CommandBuffer&)>;

    CommandBuffer(std::shared_ptr<CommandQueue> queue, bool continuable);
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    const std::shared_ptr<ComputeDevice>& device() const;
    const std::shared_ptr<CommandQueue>& commandQueue() const { return queue_; }
    bool supportsCommitAndContinue() const { return continuable_; }

    // Appends a command. Must not be called after commit().
    void encode(Command command);

    // An open lane; closing it (destruction) returns to plain commands.
    class Lane {
    public:
        Lane(Lane&& other) noexcept;
        ~Lane();
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;
        Lane& operator=(Lane&&) = delete;

    private:
        friend class CommandBuffer;
        explicit Lane(CommandBuffer* buffer) : buffer_(buffer) {}
        CommandBuffer* buffer_;
    };
    Lane beginLane();

    // Handlers run once the buffer has completed, in the order added. Add before commit().
    void addCompletedHandler(CompletedHandler handler);

    // Records a failure; the buffer will complete with status error and this error (the
    // first one recorded). Callable while encoding and from commands.
    void fail(Platform::Error error);

    void commit();
    // Starts what is encoded so far and keeps the buffer open for more commands.
    // Only for buffers made by makeContinuableCommandBuffer().
    void commitAndContinue();

    void waitUntilCompleted();
    CommandBufferStatus status() const;
    std::optional<Platform::Error> error() const;

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // Appends the command unless the buffer is already committed (then it never runs);
    // for clean-up work such as releasing a temporary image after its last reader.
    bool encodeIfOpen(Command command);

private:
    struct Entry {
        Command command;
        unsigned lane;  // 0: plain
    };
    struct Batch {
        std::vector<Entry> entries;
        bool final;
    };
    void submit(bool final);
    void run(Batch& batch);
    void finish();

    std::shared_ptr<CommandQueue> queue_;
    bool continuable_;
    std::string label_;
    std::vector<Entry> pending_;
    unsigned openLane_ = 0;
    unsigned nextLane_ = 1;
    std::vector<CompletedHandler> handlers_;
    bool committed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable completedCondition_;
    CommandBufferStatus status_ = CommandBufferStatus::notEnqueued;
    std::optional<Platform::Error> error_;
};

}  // namespace ZOLTMIR
