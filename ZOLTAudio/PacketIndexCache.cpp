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
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    // Writers set the modification time; the change time is only compared, since
    // copying a file with its times (or a test) sets it to now.
    if (now - identity->modifiedNanoseconds < kSettledNanoseconds) return std::nullopt;
    return identity;
}

PacketIndexCache& PacketIndexCache::shared() {
    static PacketIndexCache cache;
    return cache;
}

PacketIndexCache::Claim PacketIndexCache::claim(const std::optional<FileIdentity>& identity) {
    Claim claim;
    if (!identity) return claim;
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
    other.promise_.reset();
}

PacketIndexCache::Claim::~Claim() {
    if (!promise_) return;
    cache_->forget(*identity_);
    promise_->set_value(nullptr);
}

void PacketIndexCache::Claim::publish(std::shared_ptr<const PacketIndex> built, const std::filesystem::path& path) {
    if (!promise_) return;
    if (settledFileIdentity(path) != identity_) {
        // Written meanwhile: what was indexed may not be what a later reader opens.
        cache_->forget(*identity_);
        built.reset();
    }
    promise_->set_value(std::move(built));
    promise_.reset();
}

}  // namespace ZOLTAudio::internal
