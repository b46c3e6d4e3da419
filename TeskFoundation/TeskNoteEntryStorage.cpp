/*
 * Keeps a song's entries in one list per kind and tells the display and observers about changes.
 * One set of templates serves the nine kinds, reaching the right list, sorted cache and
 * notification name through the entry type. A change takes a sorted snapshot, edits list and cache
 * under the lock, lets the consistency step trim beats, then, with the lock released, invalidates
 * the display range and posts a changeset made from the snapshots before and after. Populating
 * from another storage instead replaces the lists whole and posts while its lock is held.
 */
#include "TeskFoundation/TeskNoteEntryStorage.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "Platform/Log.h"
#include "TeskFoundation/internal/EntryList.h"
#include "TeskFoundation/internal/NoteEntryStorageImpl.h"

using TeskFoundation::detail::containsEntry;
using TeskFoundation::detail::sortedByLocation;
using TeskFoundation::detail::spanOfEntries;

// Ties an entry type to its list member and its notification name, which is how the templates
// below find both from K alone. These specializations have to stand before the first code that
// uses them, and a new kind needs a row here as well as in the instantiation list further down.
#define TESK_KIND_LIST(Class, member, name)                                     \
    template <>                                                                 \
    TeskNoteEntryStorage::EntryArray<Class>& TeskNoteEntryStorage::Impl::list() { \
        return member;                                                          \
    }                                                                           \
    template <>                                                                 \
    const char* TeskNoteEntryStorage::Impl::notificationName<Class>() {          \
        return name;                                                            \
    }
TESK_KIND_LIST(TeskNoteEntry, notes, TeskNoteEntryStorageDidChangeNoteEntriesNotification)
TESK_KIND_LIST(TeskChordEntry, chords, TeskNoteEntryStorageDidChangeChordEntriesNotification)
TESK_KIND_LIST(TeskBeatEntry, beats, TeskNoteEntryStorageDidChangeBeatEntriesNotification)
TESK_KIND_LIST(TeskTempoEntry, tempos, TeskNoteEntryStorageDidChangeTempoEntriesNotification)
TESK_KIND_LIST(TeskTimeSignatureEntry, timeSignatures, TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification)
TESK_KIND_LIST(TeskRegionEntry, regions, TeskNoteEntryStorageDidChangeRegionEntriesNotification)
TESK_KIND_LIST(TeskMarkerEntry, markers, TeskNoteEntryStorageDidChangeMarkerEntriesNotification)
TESK_KIND_LIST(TeskStandardPitchEntry, standardPitches, TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification)
TESK_KIND_LIST(TeskKeyEntry, keys, TeskNoteEntryStorageDidChangeKeyEntriesNotification)
#undef TESK_KIND_LIST

template <typename K>
TeskNoteEntryStorage::EntryArray<K> TeskNoteEntryStorage::Impl::enforceConsistency(bool evenQuarterNoteBars) {
    // Only beats have a rule to keep; for the other kinds this returns an empty list at once.
    // Callers hold the lock, and they must pass on the returned entries, which have already left
    // the list.
    if constexpr (std::is_same_v<K, TeskBeatEntry>) {
        // The list itself is kept in order: reading it sorted is a copy.
        sortedCache<TeskBeatEntry>().valid = false;
        if (beats.empty()) return {};
        // The spacing rule works on indexes, so the beats must be in location order before it
        // runs. The stable sort leaves beats at the same location in the order they were stored.
        std::stable_sort(beats.begin(), beats.end(),
                         [](const auto& a, const auto& b) { return a->location() < b->location(); });
        log.debug("Enforcing consistency of beat entries.");
        // The first time signature in list order decides, as it was stored.
        if (evenQuarterNoteBars && !timeSignatures.empty() && timeSignatures.front()->denominator() == 4)
            return enforceQuarterNoteSpacing();
    }
    return {};
}

// Drops beats until every bar spans an even number of them and downbeats sit at even indexes. With
// 7 beats and downbeats at 1 and 4, index 0 goes because the first downbeat is odd, then 3 and 6
// as the last beats of two three-beat bars; the remaining four beats have downbeats at 0 and 2.
// Expects the beats sorted and the lock held, and returns what it took out.
TeskNoteEntryStorage::EntryArray<TeskBeatEntry> TeskNoteEntryStorage::Impl::enforceQuarterNoteSpacing() {
    std::vector<std::size_t> downbeats;
    for (std::size_t i = 0; i < beats.size(); ++i)
        if (beats[i]->isDownbeat()) downbeats.push_back(i);
    // Without downbeats there are no bars to measure, so only the total counts: of 5 beats the
    // last is removed, while 4 are left alone.
    if (downbeats.empty()) {
        if (beats.size() % 2 == 1) {
            log.debug("Removing last beat entry at odd position.");
            auto last = beats.back();
            beats.pop_back();
            return {last};
        }
        return {};
    }
    std::set<std::size_t> drop;
    // One beat is enough to shift everything after it by one, so even three beats before the first
    // downbeat lose only the first of them.
    if (downbeats.front() % 2 == 1) {
        log.debug("Removing first beat entry at odd position.");
        drop.insert(0);
    }
    for (std::size_t k = 0; k < downbeats.size(); ++k) {
        const std::size_t d = downbeats[k];
        // A bar runs up to the next downbeat, and the last one up to the end of the list. Indexes
        // refer to the untouched list, which is why removals are only collected here and carried
        // out after the loop.
        const std::size_t e = k + 1 < downbeats.size() ? downbeats[k + 1] : beats.size();
        if ((e - d) % 2 == 1) drop.insert(e - 1);
    }
    if (drop.empty()) return {};
    log.debug("Removing {} beat entries at odd positions.", drop.size());
    EntryArray<TeskBeatEntry> kept, dropped;
    kept.reserve(beats.size() - drop.size());
    for (std::size_t i = 0; i < beats.size(); ++i) (drop.contains(i) ? dropped : kept).push_back(beats[i]);
    beats = std::move(kept);
    return dropped;
}

TeskNoteEntryStorage::TeskNoteEntryStorage() : impl_(std::make_unique<Impl>()) {}
TeskNoteEntryStorage::~TeskNoteEntryStorage() = default;

// Reading and advancing happen under one lock, so two threads calling at once cannot draw the same
// id. nextEventId() shows the coming id without using it up.
std::uint64_t TeskNoteEntryStorage::takeNextEventId() {
    std::lock_guard lock(impl_->lock);
    return impl_->nextEventId++;
}

std::uint64_t TeskNoteEntryStorage::nextEventId() const {
    std::lock_guard lock(impl_->lock);
    return impl_->nextEventId;
}

// The copy gets a fresh id of this storage and then the source's attributes. It is not put in any
// list; adding it is left to the caller, and the id stays used even if that never happens.
std::shared_ptr<TeskUserEntry> TeskNoteEntryStorage::copyOfUserEntry(const TeskUserEntry& entry) {
    auto copy = entry.newEntryOfSameClass(takeNextEventId());
    entry.copyAttributesToEntry(*copy);
    return copy;
}

// ---- the families ----

namespace {

// Order and duplicates are kept. The change methods filter their input through this first because
// the code after it, such as the beat sort, dereferences entries without a check.
template <typename K>
std::vector<std::shared_ptr<K>> withoutNulls(const std::vector<std::shared_ptr<K>>& entries) {
    std::vector<std::shared_ptr<K>> result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        if (entry) result.push_back(entry);
    return result;
}

template <typename K>
void post(const TeskNoteEntryStorage* storage, const char* name, TeskEntryStorageUserInfo<K> info) {
    // The payload travels as std::any, so a receiver has to ask for exactly
    // TeskEntryStorageUserInfo of the same kind to get it back.
    Platform::NotificationCenter::defaultCenter().post(name, storage, std::any(std::move(info)));
}

}  // namespace

// Copies the cached order while the lock is held, so the caller's array does not change with later
// edits. The entries themselves are shared with the storage, not cloned.
template <typename K>
TeskNoteEntryStorage::EntryArray<K> TeskNoteEntryStorage::sortedEntries() const {
    std::lock_guard lock(impl_->lock);
    EntryArray<K> result;
    impl_->sortedCache<K>().read(impl_->list<K>(), [&](const EntryArray<K>& sorted) { result = sorted; });
    return result;
}

template <typename K>
TeskNoteEntryStorage::EntryArray<K> TeskNoteEntryStorage::entriesInRange(TeskFrameRange range) const {
    std::lock_guard lock(impl_->lock);
    // The full qualification is needed: inside the class the plain name would find this member
    // instead of the helper. The same goes for containsEntry and removeEntries below.
    return TeskFoundation::detail::entriesInRange(impl_->list<K>(), range);
}

template <typename K>
bool TeskNoteEntryStorage::containsEntry(const TeskUserEntry& entry) const {
    std::lock_guard lock(impl_->lock);
    return TeskFoundation::detail::containsEntry(impl_->list<K>(), entry);
}

namespace {

// What the consistency step took out joins the change's lists, so that undo and
// the views hear of it: an entry the change brought and the step took out was
// never added; one that was there before left with the removed entries.
template <typename K>
void foldInDropped(const TeskNoteEntryStorage::EntryArray<K>& dropped,
                   std::optional<TeskNoteEntryStorage::EntryArray<K>>& added,
                   std::optional<TeskNoteEntryStorage::EntryArray<K>>& removed) {
    // Entries are matched by pointer, not by content. If a change added a and b and the step
    // dropped b and c, the added list ends as a alone and c joins the removed list.
    if (dropped.empty()) return;
    const auto wasDropped = [&](const std::shared_ptr<K>& entry) {
        return std::find(dropped.begin(), dropped.end(), entry) != dropped.end();
    };
    // This has to be collected before the added list is trimmed below; afterwards b could no
    // longer be told apart from an entry that was there before the change.
    TeskNoteEntryStorage::EntryArray<K> before;
    for (const auto& entry : dropped)
        if (!added || std::find(added->begin(), added->end(), entry) == added->end()) before.push_back(entry);
    if (added) std::erase_if(*added, wasDropped);
    // An absent removed list stays absent unless something really left, so a plain addition
    // reports no removals.
    if (before.empty()) return;
    if (!removed) removed.emplace();
    removed->insert(removed->end(), before.begin(), before.end());
}

}  // namespace

template <typename K>
void TeskNoteEntryStorage::addEntries(const EntryArray<K>& entries) {
    const auto added = withoutNulls(entries);
    // Taken before the list is touched, since the changeset is worked out by comparing this
    // snapshot with the one read after the edit.
    auto before = sortedEntries<K>();
    EntryArray<K> dropped;
    {
        std::lock_guard lock(impl_->lock);
        auto& list = impl_->list<K>();
        list.insert(list.end(), added.begin(), added.end());
        // List and cache are updated together under one lock, so a sorted read cannot see one
        // without the other. For beats the consistency step then marks the cache invalid, because
        // it may reorder or trim the list.
        impl_->sortedCache<K>().insert(added);
        dropped = impl_->enforceConsistency<K>();
    }
    std::optional<EntryArray<K>> addedEntries = added, removedEntries;
    foldInDropped(dropped, addedEntries, removedEntries);
    // Dropped beats may lie outside the range of the added ones, so they are included in the span
    // to redraw. An entry present in both lists does no harm, as only the span is used.
    auto touched = added;
    touched.insert(touched.end(), dropped.begin(), dropped.end());
    // The display is fetched and called after the block above has released the lock; display()
    // takes that lock itself.
    if (auto display = this->display()) display->noteStorageInvalidateDisplayInRange(*this, spanOfEntries(touched));
    auto changeset = makeEntryChangeset<K>(std::move(before), sortedEntries<K>());
    post<K>(this, Impl::notificationName<K>(),
            {std::move(changeset), std::move(addedEntries), std::move(removedEntries)});
}

template <typename K>
void TeskNoteEntryStorage::removeEntries(const EntryArray<K>& entries) {
    const auto removed = withoutNulls(entries);
    auto before = sortedEntries<K>();
    EntryArray<K> dropped;
    {
        std::lock_guard lock(impl_->lock);
        TeskFoundation::detail::removeEntries(impl_->list<K>(), removed);
        TeskFoundation::detail::removeEntries(impl_->sortedCache<K>().entries, removed);
        dropped = impl_->enforceConsistency<K>();
    }
    // The removed list is set from the start, even when empty, which is what allows it to be
    // dereferenced below. With no added list, foldInDropped puts everything the step dropped into
    // it, so its span covers both the requested and the trimmed entries.
    std::optional<EntryArray<K>> addedEntries, removedEntries = removed;
    foldInDropped(dropped, addedEntries, removedEntries);
    if (auto display = this->display())
        display->noteStorageInvalidateDisplayInRange(*this, spanOfEntries(*removedEntries));
    auto changeset = makeEntryChangeset<K>(std::move(before), sortedEntries<K>());
    post<K>(this, Impl::notificationName<K>(), {std::move(changeset), std::nullopt, std::move(removedEntries)});
}

template <typename K>
void TeskNoteEntryStorage::replaceEntries(const EntryArray<K>& oldEntries, const EntryArray<K>& newEntries) {
    exchangeEntries<K>(oldEntries, newEntries, true);
}

// Shared by replaceEntries and restoreBeatEntriesInArray, which differ only in the flag: true lets
// the consistency step trim bars to an even number of beats, false only has the beats sorted.
template <typename K>
void TeskNoteEntryStorage::exchangeEntries(const EntryArray<K>& oldEntries, const EntryArray<K>& newEntries,
                                           bool evenQuarterNoteBars) {
    const auto removed = withoutNulls(oldEntries);
    const auto added = withoutNulls(newEntries);
    auto before = sortedEntries<K>();
    std::optional<EntryArray<K>> addedEntries = added, removedEntries = removed;
    // With nothing to exchange, the edit and the redraw are skipped, but the notification below is
    // still posted, its added and removed lists empty rather than absent.
    if (!removed.empty() || !added.empty()) {
        EntryArray<K> dropped;
        {
            std::lock_guard lock(impl_->lock);
            auto& list = impl_->list<K>();
            // Removal comes before insertion, so an entry named in both arrays ends up in the
            // list; the other way round it would be taken out again. The cache follows the same
            // order.
            TeskFoundation::detail::removeEntries(list, removed);
            list.insert(list.end(), added.begin(), added.end());
            auto& cache = impl_->sortedCache<K>();
            TeskFoundation::detail::removeEntries(cache.entries, removed);
            cache.insert(added);
            dropped = impl_->enforceConsistency<K>(evenQuarterNoteBars);
        }
        foldInDropped(dropped, addedEntries, removedEntries);
        auto both = removed;
        both.insert(both.end(), added.begin(), added.end());
        both.insert(both.end(), dropped.begin(), dropped.end());
        if (auto display = this->display()) display->noteStorageInvalidateDisplayInRange(*this, spanOfEntries(both));
    }
    auto changeset = makeEntryChangeset<K>(std::move(before), sortedEntries<K>());
    post<K>(this, Impl::notificationName<K>(),
            {std::move(changeset), std::move(addedEntries), std::move(removedEntries)});
}

// Puts beats back exactly as given, with no trimming. Restoring a list of five beats without
// downbeats leaves five, where replaceEntries, under a first time signature with denominator 4,
// would remove the last one.
void TeskNoteEntryStorage::restoreBeatEntriesInArray(const EntryArray<TeskBeatEntry>& oldEntries,
                                                     const EntryArray<TeskBeatEntry>& newEntries) {
    exchangeEntries<TeskBeatEntry>(oldEntries, newEntries, false);
}

// The templates are defined in this source file, so other translation units can link only against
// the kinds instantiated here.
#define TESK_INSTANTIATE_KIND(Class)                                                                               \
    template TeskNoteEntryStorage::EntryArray<Class> TeskNoteEntryStorage::sortedEntries<Class>() const;           \
    template TeskNoteEntryStorage::EntryArray<Class> TeskNoteEntryStorage::entriesInRange<Class>(TeskFrameRange)   \
        const;                                                                                                     \
    template bool TeskNoteEntryStorage::containsEntry<Class>(const TeskUserEntry&) const;                          \
    template void TeskNoteEntryStorage::addEntries<Class>(const EntryArray<Class>&);                               \
    template void TeskNoteEntryStorage::removeEntries<Class>(const EntryArray<Class>&);                            \
    template void TeskNoteEntryStorage::replaceEntries<Class>(const EntryArray<Class>&, const EntryArray<Class>&);
TESK_INSTANTIATE_KIND(TeskNoteEntry)
TESK_INSTANTIATE_KIND(TeskChordEntry)
TESK_INSTANTIATE_KIND(TeskBeatEntry)
TESK_INSTANTIATE_KIND(TeskTempoEntry)
TESK_INSTANTIATE_KIND(TeskTimeSignatureEntry)
TESK_INSTANTIATE_KIND(TeskRegionEntry)
TESK_INSTANTIATE_KIND(TeskMarkerEntry)
TESK_INSTANTIATE_KIND(TeskStandardPitchEntry)
TESK_INSTANTIATE_KIND(TeskKeyEntry)
#undef TESK_INSTANTIATE_KIND

// ---- instrument ----

ZStringedInstrumentDescription TeskNoteEntryStorage::instrumentDescription() const {
    std::lock_guard lock(impl_->lock);
    return impl_->instrument;
}

void TeskNoteEntryStorage::setInstrumentDescription(const ZStringedInstrumentDescription& description) {
    // A unique_lock is used because it must be released halfway: the delegate, the display and the
    // observers are called without the lock and may read the new description.
    std::unique_lock lock(impl_->lock);
    // Setting an equal description is silent: no delegate call, no redraw and no notification.
    if (impl_->instrument.isEqualToDescription(description)) return;
    const auto old = std::exchange(impl_->instrument, description);
    lock.unlock();
    if (auto delegate = this->delegate()) delegate->noteStorageDidChangeInstrumentDescription(*this, old, description);
    if (auto display = this->display()) display->noteStorageDidChangeInstrumentDescription(*this);
    Platform::NotificationCenter::defaultCenter().post(
        TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification, this,
        std::any(TeskInstrumentDescriptionUserInfo{description, description, old}));
}

Platform::Signal<ZStringedInstrumentDescription> TeskNoteEntryStorage::instrumentDescriptionProducer() const {
    // The signal keeps a plain pointer and reads through it whenever someone starts observing, so
    // the storage has to outlive such calls.
    const TeskNoteEntryStorage* self = this;
    auto changes = changeSignalForNotification(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification);
    return Platform::Signal<ZStringedInstrumentDescription>(
        [self, changes](Platform::Signal<ZStringedInstrumentDescription>::Observer observer) {
            // Subscribing comes before the current value is sent. In the reverse order, a change
            // made between the two steps would be lost to the observer.
            auto subscription = changes.observe([observer](const Platform::Notification& notification) {
                const auto* info = notification.userInfoAs<TeskInstrumentDescriptionUserInfo>();
                if (info && info->changedEntries) observer(*info->changedEntries);
            });
            observer(self->instrumentDescription());
            return subscription;
        });
}

// ---- whole-storage operations ----

namespace {

// Swaps in the whole list and reports it as added and the whole old list as removed, including
// entries found in both; the finer difference is in the changeset. Both sides are sorted for it,
// since the stored lists need not be in order. The array is copied but the entries are shared, so
// both storages then hold the same objects.
template <typename K>
void populateList(TeskNoteEntryStorage* storage, TeskNoteEntryStorage::EntryArray<K>& mine,
                  const TeskNoteEntryStorage::EntryArray<K>& theirs, const char* name) {
    auto old = std::exchange(mine, theirs);
    auto changeset = makeEntryChangeset<K>(sortedByLocation(old), sortedByLocation(mine));
    post<K>(storage, name, {std::move(changeset), mine, std::move(old)});
}

}  // namespace

void TeskNoteEntryStorage::populateWithNoteEntryStorageEntries(const TeskNoteEntryStorage& other) {
    if (&other == this) return;
    // The other storage's lists are copied first, under its own lock only, so that
    // two storages populating from each other cannot wait on one another.
    struct {
        std::uint64_t nextEventId = 0;
        std::optional<ZStringedInstrumentDescription> instrument;
        EntryArray<TeskNoteEntry> notes;
        EntryArray<TeskChordEntry> chords;
        EntryArray<TeskBeatEntry> beats;
        EntryArray<TeskTempoEntry> tempos;
        EntryArray<TeskTimeSignatureEntry> timeSignatures;
        EntryArray<TeskRegionEntry> regions;
        EntryArray<TeskMarkerEntry> markers;
        EntryArray<TeskStandardPitchEntry> standardPitches;
        EntryArray<TeskKeyEntry> keys;
    } copy;
    {
        std::lock_guard theirs(other.impl_->lock);
        copy.nextEventId = other.impl_->nextEventId;
        copy.instrument = other.impl_->instrument;
        copy.notes = other.impl_->notes;
        copy.chords = other.impl_->chords;
        copy.beats = other.impl_->beats;
        copy.tempos = other.impl_->tempos;
        copy.timeSignatures = other.impl_->timeSignatures;
        copy.regions = other.impl_->regions;
        copy.markers = other.impl_->markers;
        copy.standardPitches = other.impl_->standardPitches;
        copy.keys = other.impl_->keys;
    }
    // Held until the function returns, so another thread cannot read a mix of old and new lists.
    // The posts below therefore go out under the lock, unlike those of the other change methods.
    std::lock_guard lock(impl_->lock);
    auto& mine = *impl_;
    mine.invalidateSortedCaches();
    // The counter comes over with the entries, so ids drawn later continue where the other storage
    // stood.
    mine.nextEventId = copy.nextEventId;
    populateList(this, mine.notes, copy.notes, Impl::notificationName<TeskNoteEntry>());
    populateList(this, mine.chords, copy.chords, Impl::notificationName<TeskChordEntry>());
    // The beats are taken as they are: the consistency step does not run here, and neither the
    // display nor the delegate is called directly.
    populateList(this, mine.beats, copy.beats, Impl::notificationName<TeskBeatEntry>());
    populateList(this, mine.tempos, copy.tempos, Impl::notificationName<TeskTempoEntry>());
    populateList(this, mine.timeSignatures, copy.timeSignatures, Impl::notificationName<TeskTimeSignatureEntry>());
    populateList(this, mine.regions, copy.regions, Impl::notificationName<TeskRegionEntry>());
    populateList(this, mine.markers, copy.markers, Impl::notificationName<TeskMarkerEntry>());
    populateList(this, mine.standardPitches, copy.standardPitches, Impl::notificationName<TeskStandardPitchEntry>());
    populateList(this, mine.keys, copy.keys, Impl::notificationName<TeskKeyEntry>());
    // The instrument is assigned and announced even if it equals the old one, which
    // setInstrumentDescription would pass over in silence.
    mine.instrument = *copy.instrument;
    Platform::NotificationCenter::defaultCenter().post(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification,
                                                       this,
                                                       std::any(TeskInstrumentDescriptionUserInfo{copy.instrument, std::nullopt, std::nullopt}));
}

// A checkpoint carries the instrument, keys, chords, beats, standard pitches, tempos and time
// signatures; notes, regions and markers are left out.
std::shared_ptr<TeskNoteEntryStorage> TeskNoteEntryStorage::newCheckpointFromStorage(const TeskNoteEntryStorage& source) {
    auto checkpoint = std::make_shared<TeskNoteEntryStorage>();
    checkpoint->setInstrumentDescription(source.instrumentDescription());
    checkpoint->addKeyEntriesFromArray(source.keyEntries());
    checkpoint->addChordEntriesFromArray(source.chordEntries());
    // Beats go in before the time signatures. As long as the checkpoint has no time signature, the
    // quarter-note rule cannot apply, so no beat is trimmed on the way.
    checkpoint->addBeatEntriesFromArray(source.beatEntries());
    checkpoint->addStandardPitchEntriesFromArray(source.standardPitchEntries());
    checkpoint->addTempoEntriesFromArray(source.tempoEntries());
    checkpoint->addTimeSignatureEntriesFromArray(source.timeSignatureEntries());
    {
        // The id counter is set last, so it ends equal to the source's whatever the steps above
        // did with it.
        std::lock_guard lock(checkpoint->impl_->lock);
        checkpoint->impl_->nextEventId = source.nextEventId();
    }
    return checkpoint;
}

TeskNoteEntryStorage::BogusEntries TeskNoteEntryStorage::eliminateBogusEntries() {
    BogusEntries removed;
    removed.regions = eliminateBogusRegionEntries();
    // The order of the pair matters: first the beats found at negative locations, then the full
    // number of beats that left the list.
    std::tie(removed.negativeBeats, removed.beats) = eliminateBogusBeatEntries();
    return removed;
}

std::size_t TeskNoteEntryStorage::eliminateBogusRegionEntries() {
    EntryArray<TeskRegionEntry> bogus;
    for (const auto& region : regionEntries())
        if (!region->isValid()) bogus.push_back(region);
    // Collected first and removed in one call, so the loop does not run over a list being changed,
    // and nothing is removed when every region is valid.
    if (!bogus.empty()) removeRegionEntriesInArray(bogus);
    return bogus.size();
}

std::pair<std::size_t, std::size_t> TeskNoteEntryStorage::eliminateBogusBeatEntries() {
    EntryArray<TeskBeatEntry> bogus;
    const auto beats = beatEntries();
    for (const auto& beat : beats)
        if (beat->location() < 0) bogus.push_back(beat);
    if (bogus.empty()) return {0, 0};
    removeBeatEntriesInArray(bogus);
    // The second number can exceed the first, because removing beats may make the consistency step
    // drop more. With 8 beats, no downbeats and one negative location, 7 remain, the odd last one
    // goes too, and the result is 1 and 2.
    return {bogus.size(), beats.size() - beatEntries().size()};
}

bool TeskNoteEntryStorage::containsBaselineContent() const {
    std::lock_guard lock(impl_->lock);
    // One time signature and one tempo are enough; beats, notes and the other kinds do not count.
    return !impl_->timeSignatures.empty() && !impl_->tempos.empty();
}

std::shared_ptr<TeskRegionEntry> TeskNoteEntryStorage::regionEntryForLocation(std::int64_t frame) const {
    std::lock_guard lock(impl_->lock);
    const auto f = static_cast<std::uint64_t>(frame);
    // Regions are tried in stored order and the end frame is included: with start 100 and length
    // 50, frame 150 still matches, so where two regions touch, the one stored first wins.
    for (const auto& region : impl_->regions) {
        const auto start = static_cast<std::uint64_t>(region->location());
        std::uint64_t end = 0;
        // If start plus length does not fit in 64 bits, the end is held at the largest value. The
        // region then reaches to the very end, where a wrapped sum would give a small end that
        // matches nothing.
        if (__builtin_add_overflow(start, static_cast<std::uint64_t>(region->length()), &end))
            end = std::numeric_limits<std::uint64_t>::max();
        if (start <= f && f <= end) return region;
    }
    return nullptr;
}

// ---- settings ----

std::shared_ptr<TeskNoteEntryStorageDelegate> TeskNoteEntryStorage::delegate() const {
    std::lock_guard lock(impl_->lock);
    // The delegate is held weakly, so this gives null when none was set or when it no longer
    // exists; callers test the result before using it. The display works the same way.
    return impl_->delegate.lock();
}
void TeskNoteEntryStorage::setDelegate(std::weak_ptr<TeskNoteEntryStorageDelegate> delegate) {
    std::lock_guard lock(impl_->lock);
    impl_->delegate = std::move(delegate);
}
std::shared_ptr<TeskNoteEntryStorageDisplay> TeskNoteEntryStorage::display() const {
    std::lock_guard lock(impl_->lock);
    return impl_->display.lock();
}
void TeskNoteEntryStorage::setDisplay(std::weak_ptr<TeskNoteEntryStorageDisplay> display) {
    std::lock_guard lock(impl_->lock);
    impl_->display = std::move(display);
}
std::shared_ptr<Platform::UndoManager> TeskNoteEntryStorage::undoManager() const {
    std::lock_guard lock(impl_->lock);
    return impl_->undoManager;
}
void TeskNoteEntryStorage::setUndoManager(std::shared_ptr<Platform::UndoManager> undoManager) {
    std::lock_guard lock(impl_->lock);
    // Unlike the delegate and the display, the undo manager is held by a shared pointer, so the
    // storage keeps it alive.
    impl_->undoManager = std::move(undoManager);
}

// ---- signals and descriptors ----

Platform::Signal<Platform::Notification> TeskNoteEntryStorage::changeSignalForNotification(const std::string& name) const {
    // Passing this as the sender limits the signal to this storage, so changes in other storages
    // do not reach its observers.
    return Platform::NotificationCenter::defaultCenter().signal(name, this);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeNoteEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeNoteEntriesNotification);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeBeatEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeBeatEntriesNotification);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeTempoEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeTempoEntriesNotification);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeTimeSignatureEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeRegionEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeRegionEntriesNotification);
}
Platform::Signal<Platform::Notification> TeskNoteEntryStorage::didChangeKeyEntriesSignal() const {
    return changeSignalForNotification(TeskNoteEntryStorageDidChangeKeyEntriesNotification);
}

namespace {
template <typename E>
Platform::NotificationDescriptor<ChangesetPayload<E>> changesetDescriptor(const char* name) {
    // Pairs the name with the function that turns the raw payload into a typed one, so observers
    // need not unpack std::any themselves.
    return {name, [](const std::any& userInfo) { return ChangesetPayload<E>::fromUserInfo(userInfo); }};
}
}  // namespace

const Platform::NotificationDescriptor<ChangesetPayload<TeskBeatEntry>>& TeskNoteEntryStorage::beatsDidChangeNotification() {
    // Made once on the first call and kept for the rest of the program, so the returned reference
    // stays valid. It belongs to no single storage; the same holds for markers and regions.
    static const auto descriptor = changesetDescriptor<TeskBeatEntry>(TeskNoteEntryStorageDidChangeBeatEntriesNotification);
    return descriptor;
}
const Platform::NotificationDescriptor<ChangesetPayload<TeskMarkerEntry>>& TeskNoteEntryStorage::markersDidChangeNotification() {
    static const auto descriptor =
        changesetDescriptor<TeskMarkerEntry>(TeskNoteEntryStorageDidChangeMarkerEntriesNotification);
    return descriptor;
}
const Platform::NotificationDescriptor<ChangesetPayload<TeskRegionEntry>>& TeskNoteEntryStorage::regionsDidChangeNotification() {
    static const auto descriptor =
        changesetDescriptor<TeskRegionEntry>(TeskNoteEntryStorageDidChangeRegionEntriesNotification);
    return descriptor;
}
