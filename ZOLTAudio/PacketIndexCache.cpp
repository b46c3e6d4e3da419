/*
 * Identifies an audio file by its stat data, keeps its packet entries in a table that can be read
 * while it grows, and shares one index among the readers of a file. The first reader to claim an
 * identity gets a promise and builds the index; later claimants wait on the slot's shared future.
 * The builder ends with Claim::publish(), or its destructor answers null, so the waiters are
 * released either way. The cache's mutex guards the slots and is never held during a wait for a
 * build.
 */
#include "ZOLTAudio/internal/PacketIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ZOLTAudio::internal {

namespace {

std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Longer than any file system's time step.
constexpr std::int64_t kSettledNanoseconds = 1'000'000'000;

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    // Directories, devices and paths that stat refuses have no identity, so claim() shares nothing
    // for them.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedNanoseconds = nanoseconds(info.st_mtim);
    identity.changedNanoseconds = nanoseconds(info.st_ctim);
    return identity;
}

std::optional<FileIdentity> settledFileIdentity(const std::filesystem::path& path) {
    const auto identity = fileIdentity(path);
    if (!identity) return std::nullopt;
    // A file modified 0.4 s ago may change again under the same time stamp, so it has no identity
    // yet. A modification time in the future gives a negative age and is refused too.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    // Writers set the modification time; the change time is only compared, since
    // copying a file with its times (or a test) sets it to now.
    if (now - identity->modifiedNanoseconds < kSettledNanoseconds) return std::nullopt;
    return identity;
}

// The outer array is sized once for the largest table, so growing never moves a chunk that a
// reader may be looking at.
PacketTable::PacketTable()
    : chunks_(std::make_unique<std::unique_ptr<PacketEntry[]>[]>((kMaximumEntries >> kChunkBits) + 1)) {}

bool PacketTable::append(const PacketEntry* entries, std::size_t n) {
    std::size_t count = count_.load(std::memory_order_relaxed);
    if (count + n > kMaximumEntries) return false;
    for (std::size_t i = 0; i < n; ++i, ++count) {
        auto& chunk = chunks_[count >> kChunkBits];
        if (!chunk) chunk = std::make_unique<PacketEntry[]>(kChunkMask + 1);
        chunk[count & kChunkMask] = entries[i];
    }
    // Stored after the entries are written: a reader that acquires this count finds every entry
    // below it filled in.
    count_.store(count, std::memory_order_release);
    return true;
}

// Needs entries in rising outputStart order. With starts 0, 1152, 2304 and frame 1200 the search
// ends at low = 2 and answers 1; a frame before the first entry, or n = 0, answers -1.
std::int64_t PacketTable::lastStartingAtOrBefore(std::int64_t frame, std::size_t n) const {
    std::size_t low = 0, high = n;  // the first entry starting after `frame` lies in [low, high]
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle].outputStart <= frame) low = middle + 1;
        else high = middle;
    }
    return std::int64_t(low) - 1;
}

// A lower-bound search, so of several equal keys the first is found. The first n entries must be
// sorted by the chosen field.
std::int64_t PacketTable::find(std::int64_t key, bool byTimestamp, std::size_t n) const {
    std::size_t low = 0, high = n;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const PacketEntry& e = (*this)[middle];
        if ((byTimestamp ? e.timestamp : e.position) < key) low = middle + 1;
        else high = middle;
    }
    if (low == n) return -1;
    const PacketEntry& e = (*this)[low];
    return (byTimestamp ? e.timestamp : e.position) == key ? std::int64_t(low) : -1;
}

void PacketIndex::waitUntilIndexed(std::int64_t frame) const {
    auto known = [&] {
        if (isComplete()) return true;
        const std::size_t n = packets.size();
        // Strictly after: the last entry's own end is not known yet, whereas a later start proves
        // that the entry covering `frame` is in the table.
        return n > 0 && packets[n - 1].outputStart > frame;
    };
    if (known()) return;
    std::unique_lock lock(mutex_);
    published_.wait(lock, known);
}

void PacketIndex::publish(const std::vector<PacketEntry>& built, std::size_t upTo) {
    const std::size_t from = packets.size();
    if (upTo <= from) return;
    (void)packets.append(built.data() + from, std::min(upTo, built.size()) - from);
    // Taking the mutex, even with nothing to change under it, keeps the notification from falling
    // between a waiter's check and its sleep.
    std::lock_guard lock(mutex_);
    published_.notify_all();
}

void PacketIndex::finish(const std::vector<PacketEntry>& built, std::int64_t frames) {
    const std::size_t from = std::min(packets.size(), built.size());
    (void)packets.append(built.data() + from, built.size() - from);
    // Set before complete_, whose release store makes the length visible to a thread that sees the
    // index complete.
    indexedLength_ = frames;
    std::lock_guard lock(mutex_);
    complete_.store(true, std::memory_order_release);
    published_.notify_all();
}

PacketIndexCache& PacketIndexCache::shared() {
    static PacketIndexCache cache;
    return cache;
}

PacketIndexCache::Claim PacketIndexCache::claim(const std::optional<FileIdentity>& identity) {
    Claim claim;
    if (!identity) return claim;
    // Waited on only after the lock is released: the builder needs the same mutex in forget()
    // before it can answer, so waiting under it could deadlock.
    std::shared_future<std::shared_ptr<const PacketIndex>> pending;
    {
        std::lock_guard lock(mutex_);
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.identity == *identity; });
        if (slot == slots_.end()) {
            claim.cache_ = this;
            claim.identity_ = identity;
            claim.promise_.emplace();
            slots_.push_back({*identity, claim.promise_->get_future().share(), ++useClock_});
            evictBeyondCapacity();
            return claim;
        }
        slot->lastUse = ++useClock_;
        pending = slot->index;
    }
    // Built by another reader, or being built: waited for. A build that failed
    // leaves this reader to build its own.
    claim.index_ = pending.get();
    return claim;
}

void PacketIndexCache::forget(const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    std::erase_if(slots_, [&](const Slot& s) { return s.identity == identity; });
}

// Called with the mutex held. Indexes still being built stay.
void PacketIndexCache::evictBeyondCapacity() {
    // Each round drops the least recently used finished index until kKeptIndexes remain. Readers
    // holding a dropped one keep it through their shared pointer.
    for (;;) {
        auto oldest = slots_.end();
        std::size_t ready = 0;
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            if (it->index.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
            ++ready;
            if (oldest == slots_.end() || it->lastUse < oldest->lastUse) oldest = it;
        }
        if (ready <= kKeptIndexes) return;
        slots_.erase(oldest);
    }
}

PacketIndexCache::Claim::Claim(Claim&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      identity_(std::move(other.identity_)),
      index_(std::move(other.index_)),
      promise_(std::move(other.promise_)) {
    // A moved-from optional still counts as holding a value, so without the reset the old claim's
    // destructor would go on to use its null cache_.
    other.promise_.reset();
}

PacketIndexCache::Claim::~Claim() {
    if (!promise_) return;
    // The slot goes before the waiters are answered, so a new claim starts a fresh build instead
    // of finding a null result.
    cache_->forget(*identity_);
    promise_->set_value(nullptr);
}

void PacketIndexCache::Claim::publish(std::shared_ptr<const PacketIndex> built, const std::filesystem::path& path) {
    if (!promise_) return;
    if (settledFileIdentity(path) != identity_) {
        // Written meanwhile: what was indexed may not be what a later reader opens.
        cache_->forget(*identity_);
        // The waiters receive null and build their own index.
        built.reset();
    }
    promise_->set_value(std::move(built));
    promise_.reset();
}

}  // namespace ZOLTAudio::internal
