/*
 * Provides zeroed, aligned buffers and a parallelFor that splits a range over the processor's
 * threads. A buffer takes its block from a process-wide cache, clears it, and on destruction gives
 * it back under the same rounded size, so both ends must compute that size alike. parallelFor cuts
 * its range into chunks that the workers draw from a shared counter, and it returns only when the
 * whole range is done, which lets callers pass bodies that refer to their locals.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/ComputeDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>

#include "Platform/Assert.h"
#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The latter is tested in a
// nested #if because a preprocessor without it could not parse the call.
#define TESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr std::align_val_t bufferAlignment{64};

// Blocks of freed buffers kept for the next buffer of the same size: the layers make and
// drop buffers of a few sizes block after block, and fresh memory costs page faults and
// heap work each time. Small blocks go straight to the heap.
class BlockCache {
public:
    static BlockCache& shared() {
        // Never deleted, so a buffer destroyed during static destruction still finds a cache to
        // give its block to.
        static BlockCache* cache = new BlockCache;  // lives until the process ends
        return *cache;
    }
    // Rounds large requests up to whole granules so that nearly equal lengths share a list: 100000
    // bytes become 131072, two granules of 65536. Requests below cachedFrom keep their exact size,
    // and length 0 becomes 1.
    static std::size_t blockSize(std::size_t length) {
        const std::size_t size = std::max<std::size_t>(length, 1);
        return size < cachedFrom ? size : (size + granule - 1) / granule * granule;
    }
    // `size` must come from blockSize(), since the lists are keyed by the exact value. A reused
    // block still holds its old bytes, and a failed allocation returns null instead of throwing.
    void* take(std::size_t size) {
        if (size >= cachedFrom) {
            std::lock_guard lock(mutex_);
            auto& blocks = free_[size];
            if (!blocks.empty()) {
                void* block = blocks.back();
                blocks.pop_back();
                held_ -= size;
                return block;
            }
        }
        return ::operator new(size, bufferAlignment, std::nothrow);
    }
    void give(void* block, std::size_t size) {
        if (size >= cachedFrom) {
            std::lock_guard lock(mutex_);
            auto& blocks = free_[size];
            // Both bounds must hold: at most 16 blocks of one size, and 256 MiB over all sizes. A
            // block that would pass either one goes back to the heap.
            if (blocks.size() < perSize && held_ + size <= limit) {
                blocks.push_back(block);
                held_ += size;
                return;
            }
        }
        ::operator delete(block, bufferAlignment);
    }

private:
#if defined(TESK_ADDRESS_SANITIZER)
    // The address sanitizer must see every block freed, to catch a late use.
    static constexpr std::size_t cachedFrom = std::numeric_limits<std::size_t>::max();
#else
    static constexpr std::size_t cachedFrom = std::size_t(64) << 10;
#endif
    static constexpr std::size_t granule = std::size_t(64) << 10;
    static constexpr std::size_t perSize = 16;
    static constexpr std::size_t limit = std::size_t(256) << 20;
    std::mutex mutex_;
    std::map<std::size_t, std::vector<void*>> free_;
    std::size_t held_ = 0;
};

}  // namespace

ComputeBuffer::ComputeBuffer(std::size_t length, ResourceOptions options) : length_(length), options_(options) {
    // One byte at least, so that contents() is never null.
    const std::size_t size = BlockCache::blockSize(length);
    bytes_ = BlockCache::shared().take(size);
    // Clears reused and fresh blocks alike, over the whole rounded size; without it a cached block
    // would show the previous buffer's values.
    if (bytes_) std::memset(bytes_, 0, size);
}

ComputeBuffer::~ComputeBuffer() {
    // length_ does not change after construction, so this yields the size the block was taken
    // with.
    if (bytes_) BlockCache::shared().give(bytes_, BlockCache::blockSize(length_));
}

void ComputeBuffer::didModifyRange(std::size_t begin, std::size_t end) {
    PLATFORM_ASSERT(begin <= end && end <= length_);
    // An empty range must not reach the union: announcing [0, 0) after [40, 50) would otherwise
    // stretch it to [0, 50).
    if (begin == end) return;
    std::lock_guard lock(mutex_);
    // Equal ends mean that nothing has been announced yet. Afterwards the union also covers gaps:
    // [10, 20) and [40, 50) give [10, 50).
    if (modifiedBegin_ == modifiedEnd_) {
        modifiedBegin_ = begin;
        modifiedEnd_ = end;
    } else {
        modifiedBegin_ = std::min(modifiedBegin_, begin);
        modifiedEnd_ = std::max(modifiedEnd_, end);
    }
}

std::pair<std::size_t, std::size_t> ComputeBuffer::modifiedRange() const {
    std::lock_guard lock(mutex_);
    return {modifiedBegin_, modifiedEnd_};
}

// A request for 0 threads becomes 1, so parallelFor has a thread to count on.
ComputeDevice::ComputeDevice(unsigned threads) : threads_(std::max(1u, threads)) {}

std::shared_ptr<ComputeDevice> ComputeDevice::systemDefault() {
    static const std::shared_ptr<ComputeDevice> device =
        std::make_shared<ComputeDevice>(Platform::activeProcessorCount());
    return device;
}

std::vector<std::shared_ptr<ComputeDevice>> ComputeDevice::allDevices() {
    return {systemDefault()};
}

std::shared_ptr<ComputeDevice> ComputeDevice::withThreadCount(unsigned threads) {
    return std::make_shared<ComputeDevice>(threads);
}

std::string ComputeDevice::name() const {
    return "Processor";
}

std::shared_ptr<ComputeBuffer> ComputeDevice::makeBuffer(std::size_t length, ResourceOptions options) const {
    // The bound also keeps the rounding in blockSize() far from overflow on a 64-bit size.
    if (length > maximumBufferLength) return nullptr;
    auto buffer = std::make_shared<ComputeBuffer>(length, options);
    if (!buffer->contents()) return nullptr;
    return buffer;
}

std::shared_ptr<ComputeBuffer> ComputeDevice::makeBuffer(const void* bytes, std::size_t length,
                                                         ResourceOptions options) const {
    auto buffer = makeBuffer(length, options);
    // With length 0 the source pointer is not touched, so it may be null.
    if (buffer && length) std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

std::shared_ptr<CommandQueue> ComputeDevice::makeCommandQueue() {
    // The queue shares ownership of the device, which must itself be owned by a shared_ptr for
    // shared_from_this() to work.
    return std::make_shared<CommandQueue>(shared_from_this());
}

void ComputeDevice::parallelFor(std::size_t count, std::size_t grain,
                                const std::function<void(std::size_t, std::size_t)>& body) const {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    // Rounding down means no chunk gets fewer than `grain` items. With 10 items and grain 3 on 4
    // threads there are 3 chunks: [0, 3), [3, 6) and [6, 10).
    const std::size_t chunksByGrain = count / grain;
    if (threads_ <= 1 || chunksByGrain < 2) {
        body(0, count);
        return;
    }
    // A few chunks per thread even out chunks that cost more than others.
    const std::size_t chunks = std::min<std::size_t>(chunksByGrain, std::size_t(threads_) * 4);
    const std::size_t workers = std::min<std::size_t>(threads_, chunks);
    // Relaxed order is enough, as the counter only has to give each chunk number to one worker and
    // carries no other data.
    std::atomic<std::size_t> next{0};
    Platform::concurrentPerform(workers, [&](std::size_t) {
        for (std::size_t chunk; (chunk = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            // Both ends use the same formula, so one chunk ends exactly where the next begins and
            // the remainder is spread over the range.
            const std::size_t begin = count * chunk / chunks;
            const std::size_t end = count * (chunk + 1) / chunks;
            if (begin < end) body(begin, end);
        }
    });
}

}  // namespace ZOLTMIR
