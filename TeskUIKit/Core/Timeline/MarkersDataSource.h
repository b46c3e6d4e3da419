#pragma once

// The markers section of the timeline lane: a copy of the song's markers sorted
// by location, the item answers of the timeline geometry for them, the storage's
// marker changes passed on, and the drag of a marker.
//
// A drag is begin, any number of moves, then end or cancel. The moves set the
// live entry's location directly and tell the storage nothing; the end restores
// the entry and replaces it by a moved copy in one storage operation (one
// notification, one undo step); a cancel only restores the entry (no edit, so
// no undo step) and tells the delegate, with an empty change, to show it at its
// old place again.
//
// Main thread, where the storage posts its changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Subscription.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/Timeline/CombinedTimelineDataSource.h"
#include "TeskFoundation/Timeline/WrappedSongTimeline.h"
#include "TeskUIKit/Core/Timeline/SnappingDataSource.h"
#include "TeskUIKit/Core/Timeline/TimelineItemSearch.h"

// An entry as an item of the timeline: its location.
class TimelineEntryItem final : public TimelineItem {
public:
    explicit TimelineEntryItem(std::shared_ptr<TeskUserEntry> entry) : entry_(std::move(entry)) {}
    std::int64_t location() const override { return entry_->location(); }
    const std::shared_ptr<TeskUserEntry>& entry() const { return entry_; }

private:
    std::shared_ptr<TeskUserEntry> entry_;
};

// What the markers need of a storage.
class MarkersStorage {
public:
    virtual ~MarkersStorage() = default;
    // Sorted by location.
    virtual std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries() const = 0;
    virtual std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries(TeskFrameRange in) const = 0;
    virtual void addMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>& entries) = 0;
    virtual void removeMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>& entries) = 0;
    virtual void replaceMarkerEntry(const std::shared_ptr<TeskMarkerEntry>& entry,
                                    const std::shared_ptr<TeskMarkerEntry>& with) = 0;
    // A new entry with a new identifier and the same attributes; not added.
    virtual std::shared_ptr<TeskMarkerEntry> copyOfMarkerEntry(const TeskMarkerEntry& entry) = 0;
};

// The document's storage as a MarkersStorage.
class NoteEntryMarkersStorage final : public MarkersStorage {
public:
    explicit NoteEntryMarkersStorage(std::shared_ptr<TeskNoteEntryStorage> storage) : storage_(std::move(storage)) {}
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }

    std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries() const override { return storage_->markerEntries(); }
    std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries(TeskFrameRange in) const override {
        return storage_->markerEntriesInRange(in);
    }
    void addMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>& entries) override {
        storage_->addMarkerEntriesFromArray(entries);
    }
    void removeMarkerEntries(const std::vector<std::shared_ptr<TeskMarkerEntry>>& entries) override {
        storage_->removeMarkerEntriesInArray(entries);
    }
    void replaceMarkerEntry(const std::shared_ptr<TeskMarkerEntry>& entry,
                            const std::shared_ptr<TeskMarkerEntry>& with) override {
        storage_->replaceMarkerEntry(entry, with);
    }
    std::shared_ptr<TeskMarkerEntry> copyOfMarkerEntry(const TeskMarkerEntry& entry) override {
        return storage_->copyOfMarkerEntry(entry);
    }

private:
    std::shared_ptr<TeskNoteEntryStorage> storage_;
};

// The two storage operations a drag needs.
template <typename E>
struct MovableUserEntryStorage {
    std::function<void(const std::shared_ptr<E>& entry, const std::shared_ptr<E>& with)> replace;
    std::function<std::shared_ptr<E>(const E& entry)> copy;

    static MovableUserEntryStorage markers(
        std::shared_ptr<MarkersStorage> storage) requires std::same_as<E, TeskMarkerEntry> {
        return {[storage](const std::shared_ptr<E>& entry, const std::shared_ptr<E>& with) {
                    storage->replaceMarkerEntry(entry, with);
                },
                [storage](const E& entry) { return storage->copyOfMarkerEntry(entry); }};
    }
};

// One drag: the entry's attributes from before it, kept in a copy that is never
// stored.
template <typename E>
class UserEntryMoveState {
public:
    UserEntryMoveState(const E& entry, MovableUserEntryStorage<E> storage)
        : storage_(std::move(storage)), entryBeforeMoving_(storage_.copy(entry)) {}

    const std::shared_ptr<E>& entryBeforeMoving() const { return entryBeforeMoving_; }

    // The storage replaces the entry as it was by a copy as it is now.
    void commit(const std::shared_ptr<E>& entry) const {
        auto moved = storage_.copy(*entry);
        entryBeforeMoving_->copyAttributesToEntry(*entry);
        storage_.replace(entry, moved);
    }
    // The entry as it was; the storage is not told, as nothing changed.
    void cancel(const std::shared_ptr<E>& entry) const { entryBeforeMoving_->copyAttributesToEntry(*entry); }

private:
    MovableUserEntryStorage<E> storage_;
    std::shared_ptr<E> entryBeforeMoving_;
};

class MarkersDataSource;

class MarkersDataSourceDelegate {
public:
    virtual ~MarkersDataSourceDelegate() = default;
    // One storage change; the delegate calls reloadMarkerEntries() when it applies it.
    virtual void markersDataSource(MarkersDataSource& source,
                                   const ChangesetPayload<TeskMarkerEntry>& didChangeMarkerEntries) = 0;
};

class MarkersDataSource final : public WrappedTimelineDataSource {
public:
    // Observes the storage's marker changes when it is the document's storage.
    MarkersDataSource(std::shared_ptr<MarkersStorage> markersStorage,
                      std::shared_ptr<SnappingDataSource> snappingDataSource,
                      std::shared_ptr<const WrappedSongTimeline> songTimeline);
    MarkersDataSource(const MarkersDataSource&) = delete;
    MarkersDataSource& operator=(const MarkersDataSource&) = delete;

    std::shared_ptr<MarkersDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MarkersDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }

    // Item number i is entry i.
    const std::vector<std::shared_ptr<TeskMarkerEntry>>& markerEntries() const { return markerEntries_; }
    bool isObservingChanges() const { return observer_.has_value(); }
    bool isMoving() const { return moveState_.has_value(); }

    void reloadMarkerEntries();
    // Item number of the first entry at the entry's location (section 0).
    std::optional<TimelineIndexPath> indexPath(const TeskMarkerEntry& forMarkerEntry) const;
    // Adds them only when every item is a marker entry.
    void addItems(const std::vector<std::shared_ptr<TeskUserEntry>>& items);
    // Removes the entries at the paths' item numbers.
    void deleteItems(const std::set<TimelineIndexPath>& at);

    void beginMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    // Moves the entry `byOffset` points from where the drag began, onto the
    // nearest beat when snapping, inside the song. True when snapping put it on
    // another frame than the previous move left it on. The entries keep their
    // order (and item numbers) until the drag ends or is cancelled.
    bool moveMarker(const std::shared_ptr<TeskMarkerEntry>& marker, double byOffset, bool snapping);
    void endMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);
    void cancelMovingMarker(const std::shared_ptr<TeskMarkerEntry>& marker);

    const WrappedTimelineProtocol& wrappedTimeline() const override { return *songTimeline_; }
    std::int64_t numberOfItems() const override { return std::int64_t(markerEntries_.size()); }
    std::shared_ptr<const TimelineItem> item(std::int64_t at) const override;
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const override;
    // The same, but of the markers at one point only the last, which draws
    // over the others: a point that meets the interval counts whole, so that
    // any interval meeting it answers the same marker.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in, const TeskUIKit::PointOfFrame& point) const;
    // The first row whose range holds the marker; row 0 when none does.
    std::int64_t row(std::int64_t forItemAt) const override;

private:
    std::weak_ptr<MarkersDataSourceDelegate> delegate_;
    std::vector<std::shared_ptr<TeskMarkerEntry>> markerEntries_;
    std::shared_ptr<const WrappedSongTimeline> songTimeline_;
    std::shared_ptr<MarkersStorage> markersStorage_;
    std::shared_ptr<SnappingDataSource> snappingDataSource_;
    std::optional<UserEntryMoveState<TeskMarkerEntry>> moveState_;
    std::optional<Platform::Subscription> observer_;  // last: ends before the rest goes
};
