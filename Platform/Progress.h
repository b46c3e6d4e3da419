#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

// Progress of long work as a tree of unit counts. A child added with a pending
// unit count contributes that many of its parent's units in proportion to its
// own fraction, and all of them once it completes.
//
// Thread-safe: work reports from any thread; observers are called on the thread
// that made the change, so a view hops to the main queue itself.
class Progress : public std::enable_shared_from_this<Progress> {
public:
    static std::shared_ptr<Progress> make(std::int64_t totalUnitCount = 0);

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    void incrementCompletedUnitCount(std::int64_t by = 1);

    // 0...1; a progress with no units yet reports 0.
    double fractionCompleted() const;
    bool isFinished() const;

    void addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount);

    void cancel();  // cancels the children too
    bool isCancelled() const;

    void setLocalizedDescription(std::string text);
    std::string localizedDescription() const;

    using Observer = std::function<void(const Progress&)>;
    // Called whenever the fraction, the description or cancellation changes.
    // Returns a token for removeObserver.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t token);

    // Use make(): progresses are shared.
    explicit Progress(std::int64_t totalUnitCount);

private:
    struct Child {
        std::shared_ptr<Progress> progress;
        std::int64_t pendingUnitCount;
    };

    void changed();
    double fractionLocked() const;

    mutable std::recursive_mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    bool cancelled_ = false;
    std::string description_;
    std::vector<Child> children_;
    std::weak_ptr<Progress> parent_;
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace Platform
