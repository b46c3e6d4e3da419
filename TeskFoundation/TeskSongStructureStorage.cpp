/*
 * Keeps a song's bar bounds and sections as two lists beside one counter for the next identifier,
 * and archives them. The list operations pass their list and its notification to the generic
 * functions of the base class, whose own archiving is also here. Section edits go through
 * editSection, which changes a copy and puts it in the old entry's place. Decoding reads the
 * counter first, fills the lists through the ordinary add functions, and last checks the counter
 * against the identifiers it found.
 */
#include "TeskFoundation/TeskSongStructureStorage.h"

#include "Platform/Log.h"
#include "TeskFoundation/internal/EntryArchiving.h"
#include "TeskFoundation/internal/FoundationBundle.h"

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

// ---- the generic base's archive ----

namespace {

template <typename T>
const ArchiveClass& registerStorageClass(const char* name, const char* superclassName) {
    // A failed decode gives an empty any rather than one holding a null pointer. The pointer is
    // stored as ArchivableObject since any_cast needs the exact type, and this one is the same for
    // every T.
    return ArchiveClass::registerClass(name, superclassName, [](KeyedUnarchiver& coder) -> std::any {
        auto storage = T::initWithCoder(coder);
        if (!storage) return {};
        return std::shared_ptr<Platform::ArchivableObject>(std::move(storage));
    });
}

}  // namespace

const ArchiveClass& TeskUserEntryStorage::archiveClass() {
    // The static's initialiser runs once, even with several threads calling, and registers both
    // classes, so asking for either one makes both known to the archive.
    static const ArchiveClass& base = []() -> const ArchiveClass& {
        const auto& root = registerStorageClass<TeskUserEntryStorage>("TeskUserEntryStorage", "NSObject");
        registerStorageClass<TeskSongStructureStorage>("TeskSongStructureStorage", "TeskUserEntryStorage");
        return root;
    }();
    return base;
}

const ArchiveClass& TeskSongStructureStorage::archiveClass() {
    (void)TeskUserEntryStorage::archiveClass();
    // The result is dereferenced unchecked, so the call above must have registered the name.
    return *ArchiveClass::classNamed("TeskSongStructureStorage");
}

void TeskUserEntryStorage::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(nextEventId(), "nextEventId");
}

bool TeskUserEntryStorage::decodeBase(KeyedUnarchiver& coder, TeskUserEntryStorage& storage) {
    auto next = coder.decodeObjectOfClass<std::uint64_t>("nextEventId");
    // An archive without the counter is refused as a whole, for both storage classes.
    if (!next) return false;
    std::lock_guard lock(storage.lock());
    storage.setNextEventIdLocked(*next);
    return true;
}

std::shared_ptr<TeskUserEntryStorage> TeskUserEntryStorage::initWithCoder(KeyedUnarchiver& coder) {
    auto storage = std::make_shared<TeskUserEntryStorage>();
    return decodeBase(coder, *storage) ? storage : nullptr;
}

// ---- families ----

std::shared_ptr<TeskBoundsEntry> TeskSongStructureStorage::copyOfBoundsEntry(const TeskBoundsEntry& entry) {
    // The cast is unchecked and relies on copyOfUserEntry giving back the kind of entry it was
    // given.
    return std::static_pointer_cast<TeskBoundsEntry>(copyOfUserEntry(entry));
}
void TeskSongStructureStorage::addBoundsEntriesFromArray(const EntryArray<TeskBoundsEntry>& entries) {
    addUserEntriesFromArray(entries, bounds_, TeskSongStructureStorageDidChangeBoundsEntriesNotification);
}
void TeskSongStructureStorage::removeBoundsEntriesInArray(const EntryArray<TeskBoundsEntry>& entries) {
    removeUserEntries(entries, bounds_, TeskSongStructureStorageDidChangeBoundsEntriesNotification);
}
void TeskSongStructureStorage::replaceBoundsEntriesInArray(const EntryArray<TeskBoundsEntry>& oldEntries,
                                                           const EntryArray<TeskBoundsEntry>& newEntries) {
    replaceUserEntries(oldEntries, bounds_, newEntries, TeskSongStructureStorageDidChangeBoundsEntriesNotification);
}

std::shared_ptr<TeskSectionEntry> TeskSongStructureStorage::copyOfSectionEntry(const TeskSectionEntry& entry) {
    return std::static_pointer_cast<TeskSectionEntry>(copyOfUserEntry(entry));
}
std::shared_ptr<TeskMutableSectionEntry> TeskSongStructureStorage::mutableCopyOfSectionEntry(const TeskSectionEntry& entry) {
    // The second copy takes over the first one's identifier, so the result carries whichever one
    // copyOfUserEntry gave.
    return copyOfSectionEntry(entry)->mutableCopy();
}
void TeskSongStructureStorage::addSectionEntriesFromArray(const EntryArray<TeskSectionEntry>& entries) {
    addUserEntriesFromArray(entries, sections_, TeskSongStructureStorageDidChangeSectionEntriesNotification);
}
void TeskSongStructureStorage::removeSectionEntriesInArray(const EntryArray<TeskSectionEntry>& entries) {
    removeUserEntries(entries, sections_, TeskSongStructureStorageDidChangeSectionEntriesNotification);
}
void TeskSongStructureStorage::replaceSectionEntriesInArray(const EntryArray<TeskSectionEntry>& oldEntries,
                                                            const EntryArray<TeskSectionEntry>& newEntries) {
    replaceUserEntries(oldEntries, sections_, newEntries, TeskSongStructureStorageDidChangeSectionEntriesNotification);
}

void TeskSongStructureStorage::populateWithSongStructureStorageEntries(const TeskSongStructureStorage& other) {
    if (&other == this) return;
    EntryArray<TeskBoundsEntry> bounds;
    EntryArray<TeskSectionEntry> sections;
    std::uint64_t next = 0;
    {
        // The other's content is copied out and its lock released before this storage's lock is
        // taken, so two storages filled from each other at once do not each hold the lock the
        // other waits for.
        std::lock_guard theirs(other.lock());
        bounds = other.bounds_;
        sections = other.sections_;
        next = other.nextEventId();
    }
    std::lock_guard lock(this->lock());
    // The counter comes with the lists, so that identifiers given out later do not repeat those of
    // the entries taken over.
    setNextEventIdLocked(next);
    populateList(bounds_, bounds, TeskSongStructureStorageDidChangeBoundsEntriesNotification);
    populateList(sections_, sections, TeskSongStructureStorageDidChangeSectionEntriesNotification);
}

// ---- section editing ----

std::uint64_t TeskSongStructureStorage::createNewSection(std::int64_t frame) {
    auto section = newSectionEntry()->mutableCopy();
    section->setColorString("named:" + std::string(TeskSectionColor::other));
    section->setName(TeskFoundation::detail::localized("Section"));
    section->setLocation(frame);
    // Added last, so that whoever is told of the change sees the section complete.
    addSectionEntry(section);
    return section->eventId();
}

// A field passed as none stays as it was, while an empty string is stored. The result is the
// identifier of the stored copy, so callers go on with that one, not with the one they passed.
std::optional<std::uint64_t> TeskSongStructureStorage::editSection(std::uint64_t identifier,
                                                                   const std::optional<std::string>& name,
                                                                   const std::optional<std::string>& colorName) {
    std::shared_ptr<TeskSectionEntry> found;
    for (const auto& section : sectionEntries()) {
        if (section->eventId() == identifier) {
            found = section;
            break;
        }
    }
    if (!found) return std::nullopt;
    auto copy = mutableCopyOfSectionEntry(*found);
    if (name) copy->setName(*name);
    // The name is not checked: "teal" is stored as "named:teal", while an empty name gives
    // "named:", which sectionColor reads as "other".
    if (colorName) copy->setColorString("named:" + *colorName);
    replaceSectionEntry(found, copy);
    return copy->eventId();
}

std::optional<std::uint64_t> TeskSongStructureStorage::updateSection(std::uint64_t identifier, const std::string& name,
                                                                     const std::string& colorName) {
    return editSection(identifier, name, colorName);
}

std::optional<std::uint64_t> TeskSongStructureStorage::renameSection(std::uint64_t identifier, const std::string& name) {
    return editSection(identifier, name, std::nullopt);
}

std::optional<std::uint64_t> TeskSongStructureStorage::setColorForSection(std::uint64_t identifier,
                                                                          const std::string& colorName) {
    return editSection(identifier, std::nullopt, colorName);
}

// ---- archive ----

void TeskSongStructureStorage::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntryStorage::encodeWithCoder(coder);
    // One lock covers both lists, so that the archive holds them as they stood at the same moment.
    std::lock_guard lock(this->lock());
    coder.encodeObject(bounds_, "boundsEntryArray");
    coder.encodeObject(sections_, "sectionEntryArray");
}

std::shared_ptr<TeskSongStructureStorage> TeskSongStructureStorage::initWithCoder(KeyedUnarchiver& coder) {
    auto storage = std::make_shared<TeskSongStructureStorage>();
    if (!decodeBase(coder, *storage)) return nullptr;
    // What is left out is named, as the note entries' lists do, before a save drops it.
    std::size_t droppedTotal = 0;
    auto list = [&]<typename E>(std::type_identity<E>, const char* key, const char* one, const char* many,
                                const char* all) {
        std::size_t dropped = 0;
        auto entries = TeskFoundation::detail::decodeEntryList<E>(coder, key, dropped);
        droppedTotal += dropped;
        // A key that is present but gives no list counts as unreadable as a whole; a missing key
        // just leaves the list empty, unreported. Three lost sections read "3 sections", a single
        // one "1 section".
        if (!entries && coder.valueForKey(key)) {
            storage->unreadableParts_.push_back(all);
        } else if (dropped > 0) {
            storage->unreadableParts_.push_back(std::to_string(dropped) + " " + (dropped == 1 ? one : many));
        }
        return entries;
    };
    if (auto bounds = list(std::type_identity<TeskBoundsEntry>{}, "boundsEntryArray", "bar bound", "bar bounds",
                           "the bar bounds"))
        storage->addBoundsEntriesFromArray(*bounds);
    if (auto sections = list(std::type_identity<TeskSectionEntry>{}, "sectionEntryArray", "section", "sections",
                             "the sections"))
        storage->addSectionEntriesFromArray(*sections);
    // An error left in the coder discards the storage, even with lists already filled.
    if (coder.error()) return nullptr;
    if (droppedTotal > 0) {
        static const Platform::Logger log("com.quorvane.TeskFoundation", "TeskSongStructureStorage");
        log.warning("Left out {} entries that could not be read.", droppedTotal);
    }
    std::uint64_t highest = 0;
    bool any = false;
    for (const auto& entry : storage->bounds_) any = true, highest = std::max(highest, entry->eventId());
    for (const auto& entry : storage->sections_) any = true, highest = std::max(highest, entry->eventId());
    std::lock_guard lock(storage->lock());
    // A counter of 5 with a highest identifier of 9 becomes 10; one of 12 stays. At the largest
    // 64-bit value the addition would wrap to 0, so the counter is left alone. `any` keeps an
    // empty storage with counter 0 from being moved to 1.
    if (any && storage->nextEventId() <= highest && highest < std::numeric_limits<std::uint64_t>::max())
        storage->setNextEventIdLocked(highest + 1);
    return storage;
}
