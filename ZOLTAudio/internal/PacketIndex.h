#pragma once

// The packet index of an audio file, and the process-wide cache that lets every
// reader of an unchanged file share one: a document's playback, its analyses and
// its views each open the song, and indexing costs a pass over the whole file.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ZOLTAudio::internal {

// What one packet of the audio stream gives in the trimmed output. Found once,
// when the file is indexed, by one decode of the whole file from its start; every
// later read takes the trimming from here, so that decoding from the middle of
// the file gives the same frames at the same positions.
struct PacketEntry {
    std::int64_t position;     // byte offset in the file, -1 when unknown
    std::int64_t timestamp;    // dts, else pts, in the stream's time base
    std::int64_t outputStart;  // first output frame of this packet
    std::uint32_t dropFront;   // decoded frames dropped before the kept ones
    std::uint32_t keep;        // decoded frames delivered
    std::uint32_t size;        // bytes
    bool failedAtOpen;         // did not decode when the file was indexed
    bool startsAfterGap;       // bytes that held no packet lie before it: decoded afresh
};

// The packets in order, appended by one writer while readers read: entries live in
// chunks that never move, and a reader sees only the entries published before it
// asked for size().
class PacketTable {
public:
    PacketTable();
    std::size_t size() const { return count_.load(std::memory_order_acquire); }
    const PacketEntry& operator[](std::size_t i) const { return chunks_[i >> kChunkBits][i & kChunkMask]; }
    // Writer only. Fails (false) beyond the largest index accepted.
    bool append(const PacketEntry* entries, std::size_t n);

    // The last entry whose outputStart is at most `frame` among the first `n`, or -1.
    std::int64_t lastStartingAtOrBefore(std::int64_t frame, std::size_t n) const;
    // The entry of the first `n` at byte `position` (by dts when `byTimestamp`), or -1.
    std::int64_t find(std::int64_t key, bool byTimestamp, std::size_t n) const;

    static constexpr std::size_t kChunkBits = 12;
    static constexpr std::size_t kChunkMask = (std::size_t(1) << kChunkBits) - 1;
    static constexpr std::size_t kMaximumEntries = std::size_t(4) << 20;

private:
    std::unique_ptr<std::unique_ptr<PacketEntry[]>[]> chunks_;
    std::atomic<std::size_t> count_{0};
};

// Everything indexing learns that reads depend on. Never changed once complete.
//
// An index may be handed to readers before it is complete: the length is then the
// one the file states (an MP3's encoder tag), and the packets are published as a
// background pass reads them. A reader that needs a packet not yet published
// waits for it; once complete, the packets are the ones a whole pass found.
struct PacketIndex {
    PacketTable packets;
    std::int64_t length = 0;
    bool positionsAscend = true;
    bool timestampsAscend = true;

    bool isComplete() const { return complete_.load(std::memory_order_acquire); }
    // The frames the packets hold, once complete (the length, unless the file
    // stated another than it holds).
    std::int64_t indexedLength() const { return indexedLength_; }
    // Waits until the packet that holds `frame` is known: a later packet is
    // published, or the index is complete.
    void waitUntilIndexed(std::int64_t frame) const;

    // The writer's side of an index built in the background.
    void publish(const std::vector<PacketEntry>& built, std::size_t upTo);
    void finish(const std::vector<PacketEntry>& built, std::int64_t frames);
    void markIncomplete() { complete_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> complete_{true};
    std::int64_t indexedLength_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
};

// Which file, in which state: a file written since has another size, time or inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file's identity as it stands, or nothing when it is no regular file.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// The file's identity, or nothing when it cannot be told apart from a later
// version of itself: file times tick coarsely, so a file modified less than a
// second ago may be modified again within the same tick.
std::optional<FileIdentity> settledFileIdentity(const std::filesystem::path& path);

class PacketIndexCache {
public:
    static PacketIndexCache& shared();

    // A claim on the index of one file: either the index (another reader built it,
    // or is building it and was waited for), or the duty to build it and publish().
    // A claim dropped unpublished (the build failed) frees the file for the next one.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

        const std::shared_ptr<const PacketIndex>& index() const { return index_; }
        // Shares the built index with later readers, unless the file changed while it was built.
        void publish(std::shared_ptr<const PacketIndex> built, const std::filesystem::path& path);

    private:
        friend class PacketIndexCache;
        PacketIndexCache* cache_ = nullptr;
        std::optional<FileIdentity> identity_;
        std::shared_ptr<const PacketIndex> index_;
        std::optional<std::promise<std::shared_ptr<const PacketIndex>>> promise_;
    };

    // Nothing to build when `identity` is empty: the caller builds for itself.
    Claim claim(const std::optional<FileIdentity>& identity);

    // How many indexes were built in this process.
    std::uint64_t built() const { return built_.load(std::memory_order_relaxed); }
    void countBuild() { built_.fetch_add(1, std::memory_order_relaxed); }

private:
    struct Slot {
        FileIdentity identity;
        std::shared_future<std::shared_ptr<const PacketIndex>> index;
        std::uint64_t lastUse = 0;
    };
    // Indexes kept after their readers close: a few songs' worth (about 1 MB for
    // ten minutes of MP3), so that reopening one finds it.
    static constexpr std::size_t kKeptIndexes = 4;

    void forget(const FileIdentity& identity);
    void evictBeyondCapacity();

    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::uint64_t useClock_ = 0;
    std::atomic<std::uint64_t> built_{0};
};

}  // namespace ZOLTAudio::internal
