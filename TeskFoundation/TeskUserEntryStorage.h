#pragma once

// The generic base of the entry storages: the identifier counter, the recursive
// lock and the list building blocks that a subclass composes into families of its
// own (TeskSongStructureStorage). The families work as TeskNoteEntryStorage's do,
// without the beat consistency step and the display: each add, remove and replace
// changes the list under the lock and then posts the family's notification on the
// default centre, on the changing thread, with a change set of the sorted list
// before and after (also when nothing changed).
//
// Threads: any thread may read and change a storage; a thread that holds the lock
// may call any operation.
//
// Keyed archive "TeskUserEntryStorage": "nextEventId" (required).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"
#include "TeskFoundation/TeskStorageNotifications.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "TeskFoundation/internal/EntryList.h"

class TeskUserEntryStorage : public Platform::ArchivableObject {
public:
    template <typename E>
    using EntryArray = std::vector<std::shared_ptr<E>>;

    TeskUserEntryStorage() = default;
    ~TeskUserEntryStorage() override = default;
    TeskUserEntryStorage(const TeskUserEntryStorage&) = delete;
    TeskUserEntryStorage& operator=(const TeskUserEntryStorage&) = delete;

    // A new entry of class E with the next identifier (taken under the lock); not added.
    template <TeskUserEntryClass E>
    std::shared_ptr<E> newUserEntryOfClass() {
        return std::make_shared<E>(takeNextEventId());
    }
    // A new entry of the argument's class with the next identifier and its attributes.
    std::shared_ptr<TeskUserEntry> copyOfUserEntry(const TeskUserEntry& entry) {
        auto copy = entry.newEntryOfSameClass(takeNextEventId());
        entry.copyAttributesToEntry(*copy);
        return copy;
    }

    std::uint64_t nextEventId() const {
        std::lock_guard lock(lock_);
        return nextEventId_;
    }

    static constexpr bool supportsSecureCoding() { return true; }
    // Registers the family, so that decoding by the base finds every storage class.
    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<TeskUserEntryStorage> initWithCoder(Platform::KeyedUnarchiver& coder);

protected:
    std::recursive_mutex& lock() const { return lock_; }
    std::uint64_t takeNextEventId() {
        std::lock_guard lock(lock_);
        return nextEventId_++;
    }
    // Under the lock.
    void setNextEventIdLocked(std::uint64_t next) { nextEventId_ = next; }
    // Reads "nextEventId" into the storage; false when it is missing.
    static bool decodeBase(Platform::KeyedUnarchiver& coder, TeskUserEntryStorage& storage);

    // ---- the building blocks of a family over `list` ----

    template <typename E>
    EntryArray<E> sortedUserEntriesFromArray(const EntryArray<E>& list) const {
        std::lock_guard lock(lock_);
        return TeskFoundation::detail::sortedByLocation(list);
    }
    template <typename E>
    EntryArray<E> userEntriesInArray(const EntryArray<E>& list, TeskFrameRange range) const {
        std::lock_guard lock(lock_);
        return TeskFoundation::detail::entriesInRange(list, range);
    }
    template <typename E>
    bool userEntries(const EntryArray<E>& list, const TeskUserEntry& entry) const {
        std::lock_guard lock(lock_);
        return TeskFoundation::detail::containsEntry(list, entry);
    }
    // The earliest and the latest location among the entries, (0, 0) for none.
    template <typename E>
    static TeskFrameSpan rangeOfUserEntriesInArray(const EntryArray<E>& entries) {
        return TeskFoundation::detail::spanOfEntries(entries);
    }
    template <typename E>
    void addUserEntriesFromArray(const EntryArray<E>& entries, EntryArray<E>& list, const char* notification) {
        change(list, notification, {}, entries);
    }
    template <typename E>
    void removeUserEntries(const EntryArray<E>& entries, EntryArray<E>& list, const char* notification) {
        change(list, notification, entries, {}, true);
    }
    template <typename E>
    void replaceUserEntries(const EntryArray<E>& oldEntries, EntryArray<E>& list, const EntryArray<E>& newEntries,
                            const char* notification) {
        change(list, notification, oldEntries, newEntries, true, true);
    }
    // Replaces the list by `theirs` (the same objects) and posts the family's
    // notification; the caller holds the lock.
    template <typename E>
    void populateList(EntryArray<E>& list, const EntryArray<E>& theirs, const char* notification) {
        auto old = std::exchange(list, theirs);
        auto changeset = makeEntryChangeset<E>(TeskFoundation::detail::sortedByLocation(old),
                                               TeskFoundation::detail::sortedByLocation(list));
        Platform::NotificationCenter::defaultCenter().post(
            notification, this, std::any(TeskEntryStorageUserInfo<E>{std::move(changeset), list, std::move(old)}));
    }

private:
    template <typename E>
    void change(EntryArray<E>& list, const char* notification, const EntryArray<E>& removed, const EntryArray<E>& added,
                bool reportRemoved = false, bool reportAdded = false) {
        EntryArray<E> out, in;
        for (const auto& e : removed)
            if (e) out.push_back(e);
        for (const auto& e : added)
            if (e) in.push_back(e);
        auto before = sortedUserEntriesFromArray(list);
        {
            std::lock_guard lock(lock_);
            TeskFoundation::detail::removeEntries(list, out);
            list.insert(list.end(), in.begin(), in.end());
        }
        auto changeset = makeEntryChangeset<E>(std::move(before), sortedUserEntriesFromArray(list));
        TeskEntryStorageUserInfo<E> info{std::move(changeset), std::nullopt, std::nullopt};
        if (reportRemoved) info.removedEntries = std::move(out);
        if (reportAdded || !reportRemoved) info.addedEntries = std::move(in);
        Platform::NotificationCenter::defaultCenter().post(notification, this, std::any(std::move(info)));
    }

    mutable std::recursive_mutex lock_;
    std::uint64_t nextEventId_ = 0;
};
