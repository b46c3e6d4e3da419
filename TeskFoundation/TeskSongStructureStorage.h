#pragma once

// The song's structure: named, coloured sections over its bars, beside a list of
// bounds entries. The document archives it as "songStructure.dat", observes its
// notifications to register undo, and the structure editors create, rename and
// recolour sections through the operations here.
//
// Two families built like the note-entry storage's (see TeskUserEntryStorage.h):
// bounds (TeskSongStructureStorageDidChangeBoundsEntriesNotification) and sections
// (TeskSongStructureStorageDidChangeSectionEntriesNotification), each posting
// TeskEntryStorageUserInfo<TeskBoundsEntry> / <TeskSectionEntry> with the storage
// as the object.
//
// Every section edit stores a copy with a new identifier and answers it: callers
// continue with the identifier an edit returns; the old one finds nothing.
//
// Threads: as TeskUserEntryStorage; the application edits on the main thread.
//
// Keyed archive "TeskSongStructureStorage" (a TeskUserEntryStorage):
// "nextEventId", "boundsEntryArray", "sectionEntryArray".

#include <optional>
#include <string>
#include <vector>

#include "TeskFoundation/TeskSectionEntry.h"
#include "TeskFoundation/TeskUserEntryStorage.h"

class TeskSongStructureStorage : public TeskUserEntryStorage {
public:
    TeskSongStructureStorage() = default;

    // ---- bounds ----
    std::shared_ptr<TeskBoundsEntry> newBoundsEntry() { return newUserEntryOfClass<TeskBoundsEntry>(); }
    std::shared_ptr<TeskBoundsEntry> copyOfBoundsEntry(const TeskBoundsEntry& entry);
    EntryArray<TeskBoundsEntry> boundsEntries() const { return sortedUserEntriesFromArray(bounds_); }
    EntryArray<TeskBoundsEntry> boundsEntriesInRange(TeskFrameRange range) const {
        return userEntriesInArray(bounds_, range);
    }
    void addBoundsEntry(const std::shared_ptr<TeskBoundsEntry>& entry) { addBoundsEntriesFromArray({entry}); }
    void addBoundsEntriesFromArray(const EntryArray<TeskBoundsEntry>& entries);
    void removeBoundsEntry(const std::shared_ptr<TeskBoundsEntry>& entry) { removeBoundsEntriesInArray({entry}); }
    void removeBoundsEntriesInArray(const EntryArray<TeskBoundsEntry>& entries);
    void replaceBoundsEntry(const std::shared_ptr<TeskBoundsEntry>& oldEntry,
                            const std::shared_ptr<TeskBoundsEntry>& newEntry) {
        replaceBoundsEntriesInArray({oldEntry}, {newEntry});
    }
    void replaceBoundsEntriesInArray(const EntryArray<TeskBoundsEntry>& oldEntries,
                                     const EntryArray<TeskBoundsEntry>& newEntries);
    bool containsBoundsEntry(const TeskUserEntry& entry) const { return userEntries(bounds_, entry); }

    // ---- sections ----
    std::shared_ptr<TeskSectionEntry> newSectionEntry() { return newUserEntryOfClass<TeskSectionEntry>(); }
    std::shared_ptr<TeskSectionEntry> copyOfSectionEntry(const TeskSectionEntry& entry);
    // copyOfSectionEntry (a fresh identifier) in its mutable form.
    std::shared_ptr<TeskMutableSectionEntry> mutableCopyOfSectionEntry(const TeskSectionEntry& entry);
    EntryArray<TeskSectionEntry> sectionEntries() const { return sortedUserEntriesFromArray(sections_); }
    EntryArray<TeskSectionEntry> sectionEntriesInRange(TeskFrameRange range) const {
        return userEntriesInArray(sections_, range);
    }
    void addSectionEntry(const std::shared_ptr<TeskSectionEntry>& entry) { addSectionEntriesFromArray({entry}); }
    void addSectionEntriesFromArray(const EntryArray<TeskSectionEntry>& entries);
    void removeSectionEntry(const std::shared_ptr<TeskSectionEntry>& entry) { removeSectionEntriesInArray({entry}); }
    void removeSectionEntriesInArray(const EntryArray<TeskSectionEntry>& entries);
    void replaceSectionEntry(const std::shared_ptr<TeskSectionEntry>& oldEntry,
                             const std::shared_ptr<TeskSectionEntry>& newEntry) {
        replaceSectionEntriesInArray({oldEntry}, {newEntry});
    }
    void replaceSectionEntriesInArray(const EntryArray<TeskSectionEntry>& oldEntries,
                                      const EntryArray<TeskSectionEntry>& newEntries);
    bool containsSectionEntry(const TeskUserEntry& entry) const { return userEntries(sections_, entry); }

    // Takes over the other storage's counter and lists (the same entries), posting
    // the bounds and then the sections notification while holding the lock.
    void populateWithSongStructureStorageEntries(const TeskSongStructureStorage& other);

    // ---- section editing ----

    // A section named "Section" (localized) with the colour named "other" at the
    // frame; its identifier.
    std::uint64_t createNewSection(std::int64_t frame);
    // Each replaces the section by a copy with the change and answers the copy's
    // identifier; none (and no change) when no section has the identifier.
    std::optional<std::uint64_t> updateSection(std::uint64_t identifier, const std::string& name,
                                               const std::string& colorName);
    std::optional<std::uint64_t> renameSection(std::uint64_t identifier, const std::string& name);
    std::optional<std::uint64_t> setColorForSection(std::uint64_t identifier, const std::string& colorName);

    static const Platform::ArchiveClass& archiveClass();
    const Platform::ArchiveClass& classForCoder() const override { return archiveClass(); }
    void encodeWithCoder(Platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<TeskSongStructureStorage> initWithCoder(Platform::KeyedUnarchiver& coder);
    // What decoding left out, for the user: "1 section", "the sections", ... Empty
    // for a storage that was not decoded or decoded whole.
    const std::vector<std::string>& unreadableParts() const { return unreadableParts_; }

private:
    std::optional<std::uint64_t> editSection(std::uint64_t identifier, const std::optional<std::string>& name,
                                             const std::optional<std::string>& colorName);

    EntryArray<TeskBoundsEntry> bounds_;
    EntryArray<TeskSectionEntry> sections_;
    std::vector<std::string> unreadableParts_;
};
