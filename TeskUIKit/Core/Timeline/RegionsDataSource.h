#pragma once

// The regions section of the timeline lane: a copy of the song's regions sorted
// by location, their item answers, the storage's region changes passed on, and
// every edit of a region made in the lane: drawing one out, moving it, dragging
// an edge, renaming it, changing its kind, deleting it.
//
// A move or resize drag edits the stored entry in place and tells the storage
// nothing; its end puts the entry back as it was and replaces it by an edited
// copy in one storage operation (one notification, one undo step). A cancel
// only restores the entry: nothing changed, so no storage operation.
//
// A region being drawn out lives in this source's list only (the storage does
// not hold it) until the drag ends and it fits between its neighbours and is
// long enough; it is then added in one storage operation. A cancelled or
// refused drawing leaves the storage untouched.
//
// Main thread, where the storage posts its changes.

#include <cstdint>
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

// The four region kinds, as the create drag's modifier keys choose them.
enum class TeskRegionEntryType : int { marker = 0, chorus = 1, verse = 2, bridge = 3 };
// The edge a resize drags.
enum class TeskRegionEntryEdge { start, end };

// The kind of an entry by its class; programming error for a plain TeskRegionEntry.
TeskRegionEntryType regionEntryType(const TeskRegionEntry& entry);

// What the regions need of a storage.
class RegionsStorage {
public:
    virtual ~RegionsStorage() = default;
    // Sorted by location.
    virtual std::vector<std::shared_ptr<TeskRegionEntry>> regionEntries() const = 0;
    virtual std::shared_ptr<TeskRegionEntry> newMarkerRegionEntry() = 0;
    virtual std::shared_ptr<TeskRegionEntry> newBridgeRegionEntry() = 0;
    virtual std::shared_ptr<TeskRegionEntry> newVerseRegionEntry() = 0;
    virtual std::shared_ptr<TeskRegionEntry> newChorusRegionEntry() = 0;
    virtual std::vector<std::shared_ptr<TeskRegionEntry>> regionEntries(TeskFrameRange in) const = 0;
    virtual void addRegionEntries(const std::vector<std::shared_ptr<TeskRegionEntry>>& entries) = 0;
    virtual void removeRegionEntries(const std::vector<std::shared_ptr<TeskRegionEntry>>& entries) = 0;
    virtual void replaceRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry,
                                    const std::shared_ptr<TeskRegionEntry>& with) = 0;
    // A new entry with a new identifier and the same location, length and name; not added.
    virtual std::shared_ptr<TeskRegionEntry> copyOfRegionEntry(const TeskRegionEntry& entry) = 0;

    // The factory of the kind.
    std::shared_ptr<TeskRegionEntry> newRegionEntry(TeskRegionEntryType ofType);
};

// The document's storage as a RegionsStorage.
class NoteEntryRegionsStorage final : public RegionsStorage {
public:
    explicit NoteEntryRegionsStorage(std::shared_ptr<TeskNoteEntryStorage> storage) : storage_(std::move(storage)) {}
    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }

    std::vector<std::shared_ptr<TeskRegionEntry>> regionEntries() const override { return storage_->regionEntries(); }
    std::shared_ptr<TeskRegionEntry> newMarkerRegionEntry() override { return storage_->newMarkerRegionEntry(); }
    std::shared_ptr<TeskRegionEntry> newBridgeRegionEntry() override { return storage_->newBridgeRegionEntry(); }
    std::shared_ptr<TeskRegionEntry> newVerseRegionEntry() override { return storage_->newVerseRegionEntry(); }
    std::shared_ptr<TeskRegionEntry> newChorusRegionEntry() override { return storage_->newChorusRegionEntry(); }
    std::vector<std::shared_ptr<TeskRegionEntry>> regionEntries(TeskFrameRange in) const override {
        return storage_->regionEntriesInRange(in);
    }
    void addRegionEntries(const std::vector<std::shared_ptr<TeskRegionEntry>>& entries) override {
        storage_->addRegionEntriesFromArray(entries);
    }
    void removeRegionEntries(const std::vector<std::shared_ptr<TeskRegionEntry>>& entries) override {
        storage_->removeRegionEntriesInArray(entries);
    }
    void replaceRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry,
                            const std::shared_ptr<TeskRegionEntry>& with) override {
        storage_->replaceRegionEntry(entry, with);
    }
    std::shared_ptr<TeskRegionEntry> copyOfRegionEntry(const TeskRegionEntry& entry) override {
        return storage_->copyOfRegionEntry(entry);
    }

private:
    std::shared_ptr<TeskNoteEntryStorage> storage_;
};

class RegionsDataSource;

class RegionsDataSourceDelegate {
public:
    virtual ~RegionsDataSourceDelegate() = default;
    // One change of the regions; the delegate calls reloadRegionEntries() when it applies it.
    virtual void regionsDataSource(RegionsDataSource& source,
                                   const ChangesetPayload<TeskRegionEntry>& didChangeRegionEntries) = 0;
};

class RegionsDataSource final : public WrappedTimelineDataSource {
public:
    // A quarter of a second at 44.1 kHz.
    static constexpr std::int64_t minimumRegionLength = 11025;

    // Observes the storage's region changes when it is the document's storage.
    RegionsDataSource(std::shared_ptr<RegionsStorage> regionsStorage,
                      std::shared_ptr<SnappingDataSource> snappingDataSource,
                      std::shared_ptr<const WrappedSongTimeline> songTimeline);
    RegionsDataSource(const RegionsDataSource&) = delete;
    RegionsDataSource& operator=(const RegionsDataSource&) = delete;

    std::shared_ptr<RegionsDataSourceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<RegionsDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<RegionsStorage>& regionsStorage() const { return regionsStorage_; }

    // Item number i is entry i.
    const std::vector<std::shared_ptr<TeskRegionEntry>>& regionEntries() const { return regionEntries_; }
    bool isObservingChanges() const { return observer_.has_value(); }
    bool isCreating() const { return createState_.has_value(); }
    bool isMoving() const { return moveState_.has_value(); }
    bool isResizing() const { return regionBeforeResize_ != nullptr; }

    // The storage's list, with a region being drawn out in its place.
    void reloadRegionEntries();
    bool containsRegionEntry(const TeskRegionEntry& entry) const;
    // The first entry starting where the region starts (section 0).
    std::optional<TimelineIndexPath> indexPath(const TeskRegionEntry& forRegionEntry) const;
    // The position of the entry (by identifier).
    std::optional<std::int64_t> index(const TeskRegionEntry& ofRegion) const;
    // Removes the entries at the paths' item numbers in one storage operation.
    void deleteItems(const std::set<TimelineIndexPath>& at);
    // A copy with the name replaces the entry (also for an empty or equal name).
    void renameRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry, const std::string& to);
    // An entry of `like`'s kind with this one's location, length and name replaces it.
    void changeTypeOfRegionEntry(const std::shared_ptr<TeskRegionEntry>& entry, const TeskRegionEntry& like);

    // ---- drawing out a new region; x offsets in points of the song timeline ----
    void beginCreatingRegion(TeskRegionEntryType type, double atOffset, bool snapping);
    void updateCreatingRegion(double toOffset, bool snapping);
    // Keeps the region when it fits between its neighbours and is long enough.
    // Answers the entry kept, none when it was dropped.
    std::shared_ptr<TeskRegionEntry> endCreatingRegion();
    void cancelCreatingRegion();
    TimelineIndexPath indexPathOfRegionInProgress() const;
    const std::shared_ptr<TeskRegionEntry>& regionInProgress() const;

    // ---- resizing; the offset is the pointer's travel in points since the drag began ----
    void beginResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void resizeRegion(const std::shared_ptr<TeskRegionEntry>& region, TeskRegionEntryEdge edge, double byOffset,
                      bool snapping);
    // The entry that now stands in the storage; none when the region has left it meanwhile.
    std::shared_ptr<TeskRegionEntry> endResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void cancelResizingRegion(const std::shared_ptr<TeskRegionEntry>& region);

    // ---- moving ----
    void beginMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void moveRegion(const std::shared_ptr<TeskRegionEntry>& region, double byOffset, bool snapping);
    std::shared_ptr<TeskRegionEntry> endMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);
    void cancelMovingRegion(const std::shared_ptr<TeskRegionEntry>& region);

    // ---- WrappedTimelineDataSource ----
    const WrappedTimelineProtocol& wrappedTimeline() const override { return *songTimeline_; }
    std::int64_t numberOfItems() const override { return std::int64_t(regionEntries_.size()); }
    std::shared_ptr<const TimelineItem> item(std::int64_t at) const override;
    // Regions that reach into the range; one starting exactly at its end is included.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in) const override;
    // The same, but of the regions starting at one point only the last: it
    // reaches furthest, as regions do not overlap, and draws over the others.
    // A point that meets the interval counts whole.
    std::set<std::int64_t> indexesOfItems(const TeskFrameInterval& in, const TeskUIKit::PointOfFrame& point) const;
    std::int64_t row(std::int64_t forItemAt) const override;

private:
    struct CreateRegionState {
        std::shared_ptr<TeskRegionEntry> placeholderRegion;
        std::int64_t startLocation = 0;
        TimelineFrameRange safetyRange;
    };
    struct RegionMoveState {
        std::shared_ptr<TeskRegionEntry> regionBeforeMoving;
        TimelineFrameRange safeRegionRange;
    };

    std::int64_t frame(double atOffset, bool snapping) const;
    std::int64_t frame(std::int64_t from, double byOffset, bool snapping) const;
    bool isStored(const TeskRegionEntry& region) const;
    // Tells the delegate that the list changed without a storage operation.
    void announce(const std::vector<std::shared_ptr<TeskRegionEntry>>& before);

    std::weak_ptr<RegionsDataSourceDelegate> delegate_;
    std::shared_ptr<const WrappedSongTimeline> songTimeline_;
    std::shared_ptr<RegionsStorage> regionsStorage_;
    std::shared_ptr<SnappingDataSource> snappingDataSource_;
    std::vector<std::shared_ptr<TeskRegionEntry>> regionEntries_;
    std::optional<CreateRegionState> createState_;
    std::shared_ptr<TeskRegionEntry> regionBeforeResize_;
    std::optional<TimelineFrameRange> regionResizeRange_;
    std::optional<RegionMoveState> moveState_;
    std::optional<Platform::Subscription> observer_;  // last: ends before the rest goes
};
