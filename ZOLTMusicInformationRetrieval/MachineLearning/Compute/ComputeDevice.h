#pragma once

// The compute device the neural-network layers run on. The layers were designed for a
// GPU; here the device is the processor: buffers are ordinary (64-byte aligned, zeroed)
// memory, work is encoded into command buffers that a command queue runs in commit order
// on a thread of its own, and every kernel spreads its work over the device's threads.
//
// Storage modes are kept for the callers' sake: processor and "GPU" share one memory, so
// announcing a modified range or synchronising a resource copies nothing.
//
// Thread-safe: a device and its buffers' metadata may be used from any thread; the
// contents of a buffer belong to whoever encodes work on it (see CommandQueue.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZOLTMIR {

class CommandQueue;

// Resource options: only the storage mode is meaningful (values as on the GPU platform).
enum class ResourceOptions : unsigned {
    storageModeShared = 0,
    storageModeManaged = 16,
    storageModePrivate = 32,
};

// Buffers that both the processor and the device touch.
inline constexpr ResourceOptions platformManagedStorageMode = ResourceOptions::storageModeManaged;

class ComputeBuffer {
public:
    ComputeBuffer(std::size_t length, ResourceOptions options);
    ~ComputeBuffer();
    ComputeBuffer(const ComputeBuffer&) = delete;
    ComputeBuffer& operator=(const ComputeBuffer&) = delete;

    std::size_t length() const { return length_; }
    ResourceOptions resourceOptions() const { return options_; }

    void* contents() { return bytes_; }
    const void* contents() const { return bytes_; }
    float* floats() { return static_cast<float*>(contents()); }
    const float* floats() const { return static_cast<const float*>(contents()); }

    // Announces that the processor wrote bytes [begin, end). One memory serves both
    // sides, so nothing is copied; the union of the announced ranges is kept.
    void didModifyRange(std::size_t begin, std::size_t end);
    // The union of every announced range, as [first, second); {0, 0} when none.
    std::pair<std::size_t, std::size_t> modifiedRange() const;

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    std::size_t length_;
    ResourceOptions options_;
    void* bytes_;
    mutable std::mutex mutex_;
    std::size_t modifiedBegin_ = 0;
    std::size_t modifiedEnd_ = 0;
    std::string label_;
};

class ComputeDevice : public std::enable_shared_from_this<ComputeDevice> {
public:
    // The processor with one thread per CPU this process may use. Made once.
    static std::shared_ptr<ComputeDevice> systemDefault();
    // Every device of the machine: the system default one.
    static std::vector<std::shared_ptr<ComputeDevice>> allDevices();
    // A device whose kernels use at most `threads` threads (at least 1); for measuring
    // and for tests that want a given width.
    static std::shared_ptr<ComputeDevice> withThreadCount(unsigned threads);

    explicit ComputeDevice(unsigned threads);

    std::string name() const;
    // The processor is built in and drives no display.
    bool isRemovable() const { return false; }
    bool isHeadless() const { return true; }
    // Every kernel of the neural-network layer runs on this device.
    bool supportsNeuralNetworks() const { return true; }
    unsigned threadCount() const { return threads_; }

    // Largest buffer the device makes (bytes); larger requests answer no buffer.
    static constexpr std::size_t maximumBufferLength = std::size_t(1) << 34;

    // A zeroed buffer; none when the length is above the maximum or memory runs out.
    std::shared_ptr<ComputeBuffer> makeBuffer(std::size_t length, ResourceOptions options) const;
    std::shared_ptr<ComputeBuffer> makeBuffer(const void* bytes, std::size_t length, ResourceOptions options) const;

    std::shared_ptr<CommandQueue> makeCommandQueue();

    // The fewest items worth a thread of their own when each costs about `costPerItem`
    // (multiply-adds, or values touched): waking a thread costs tens of microseconds on a
    // busy machine, so a range of less work runs where it is.
    static std::size_t grainForCost(double costPerItem) {
        constexpr double worth = double(1 << 17);
        const double items = worth / (costPerItem > 1.0 ? costPerItem : 1.0);
        return items < 1.0 ? 1 : std::size_t(items + 0.999);
    }

    // Runs body(begin, end) over consecutive ranges covering [0, count), on up to
    // threadCount() threads at once, and returns when all have run. Ranges hold at least
    // `grain` items (the last may hold fewer); work smaller than two grains runs on the
    // calling thread.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t begin, std::size_t end)>& body) const;

private:
    unsigned threads_;
};

}  // namespace ZOLTMIR
