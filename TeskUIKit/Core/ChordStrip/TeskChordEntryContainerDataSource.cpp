/*
 * Keeps a list of a document's chord entries and turns outside changes into calls on a weakly held
 * delegate. make() builds the object and then subscribes it; each subscription reaches the object
 * through a weak pointer and the delegate through tell(). The lookups by index, frame and entry
 * read the kept list, not the storage. Selecting goes to the chord manager and deleting to the
 * storage, and neither touches the list, which stays as it was until reloadChords() or
 * setChords().
 */
#include "TeskUIKit/Core/ChordStrip/TeskChordEntryContainerDataSource.h"

#include <algorithm>

#include "TeskUIKit/Core/Timeline/TimelineDisplay.h"

std::shared_ptr<TeskChordEntryContainerDataSource> TeskChordEntryContainerDataSource::make(
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, std::shared_ptr<TeskChordManager> chordManager,
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings,
    std::shared_ptr<TeskAudio::TranspositionInfo> transpositionInfo, Platform::NotificationCenter& center) {
    // transpositionInfo is left out of the check because it may be null; the strip then just
    // doesn't follow transposition.
    PLATFORM_ASSERT(noteEntryStorage && chordManager && noteDisplaySettings);
    std::shared_ptr<TeskChordEntryContainerDataSource> source(new TeskChordEntryContainerDataSource(
        std::move(noteEntryStorage), std::move(chordManager), std::move(noteDisplaySettings)));
    // Has to come after construction: weak_from_this() gives an empty pointer until a shared_ptr
    // owns the object, and every handler would then do nothing.
    source->startObserving(transpositionInfo, center);
    return source;
}

// The chords are read through the member, since the parameter of the same purpose has already been
// moved from. This relies on noteEntryStorage_ being declared before chords_ in the class.
TeskChordEntryContainerDataSource::TeskChordEntryContainerDataSource(
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, std::shared_ptr<TeskChordManager> chordManager,
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings)
    : noteEntryStorage_(std::move(noteEntryStorage)),
      chordManager_(std::move(chordManager)),
      noteDisplaySettings_(std::move(noteDisplaySettings)),
      chords_(noteEntryStorage_->chordEntries()) {}

// The locked pointer keeps the delegate alive until the request returns, even if its last other
// owner lets go during the call.
template <typename F>
void TeskChordEntryContainerDataSource::tell(F request) {
    if (auto delegate = delegate_.lock()) request(*delegate);
}

void TeskChordEntryContainerDataSource::startObserving(
    const std::shared_ptr<TeskAudio::TranspositionInfo>& transpositionInfo, Platform::NotificationCenter& center) {
    std::weak_ptr<TeskChordEntryContainerDataSource> weak = weak_from_this();
    // Wraps a handler so that it holds the source weakly: a strong capture would let the source's
    // own observations keep it alive. The source is locked only for the length of one call. The
    // open argument list lets the same wrapper serve notifications and observed values.
    const auto withSelf = [weak](auto body) {
        return [weak, body](const auto&... values) {
            if (auto self = weak.lock()) body(*self, values...);
        };
    };

    // 1. The storage's chord entries.
    observations_.push_back(center.addObserver(
        TeskNoteEntryStorageDidChangeChordEntriesNotification, noteEntryStorage_.get(),
        withSelf([](TeskChordEntryContainerDataSource& self, const Platform::Notification& notification) {
            const auto* info = notification.userInfoAs<TeskEntryStorageUserInfo<TeskChordEntry>>();
            if (!info || !info->changeset) return;
            // The list still holds the entries from before the change here; the delegate gets the
            // change set first and reloads the list itself.
            self.tell([&](auto& d) { d.didChangeChords(*info->changeset, self); });
        })));
    // 2. The instrument.
    observations_.push_back(
        center.addObserver(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification, noteEntryStorage_.get(),
                           withSelf([](TeskChordEntryContainerDataSource& self, const Platform::Notification&) {
                               self.tell([&](auto& d) { d.needsReloadData(self); });
                           })));
    // 3. A chord shape of one entry.
    observations_.push_back(center.addObserver(
        TeskChordStripShapeChangedForEntryNotification, chordManager_->notificationSender(),
        withSelf([](TeskChordEntryContainerDataSource& self, const Platform::Notification& notification) {
            const auto* info = notification.userInfoAs<TeskChordManagerShapeChange>();
            if (!info || !info->entry) return;
            // The item is looked up in the kept list, so a shape change of an entry that isn't in
            // it goes unreported.
            if (auto index = self.index(*info->entry)) self.tell([&](auto& d) { d.needsReload(*index, self); });
        })));
    // 4-6. Transposition, left-handedness and chord size: everything is drawn anew.
    const auto reloadAll = withSelf([](TeskChordEntryContainerDataSource& self, const auto&) {
        self.tell([&](auto& d) { d.needsReloadData(self); });
    });
    if (transpositionInfo)
        observations_.push_back(
            TeskAudio::observeValue(
                transpositionInfo, TeskAudio::TeskPlaybackKey::transpositionInterval,
                [](const TeskAudio::TranspositionInfo& info) { return info.transpositionInterval(); })
                .observe(reloadAll));
    // The new value is ignored, hence std::any: the handler only asks for a reload, and the
    // setting is read again when the items are made.
    observations_.push_back(
        optionalValueProducer<std::any>(noteDisplaySettings_, "leftHandedChords").observe(reloadAll));
    observations_.push_back(optionalValueProducer<std::any>(noteDisplaySettings_, "chordsSize").observe(reloadAll));
    // 7. The document's selected chord.
    observations_.push_back(chordManager_->selectedChordEntryProducer().observe(
        withSelf([](TeskChordEntryContainerDataSource& self, const std::shared_ptr<TeskChordEntry>& entry) {
            // No selected entry and an entry that isn't in the kept list end the same way, with
            // the selection cleared.
            const auto index = entry ? self.index(*entry) : std::nullopt;
            if (index)
                self.tell([&](auto& d) { d.reflectSelection(*index, self); });
            else
                self.tell([&](auto& d) { d.clearSelection(self); });
        })));
}

std::vector<std::size_t> TeskChordEntryContainerDataSource::itemIndexes(std::int64_t fromFrame,
                                                                        std::int64_t toFrame) const {
    // Both searches need the list sorted by location. With chords at 0, 100, 100 and 250, asking
    // for 100 to 200 puts lower at index 1 and upper at index 3, which gives items 1 and 2.
    const auto lower =
        std::lower_bound(chords_.begin(), chords_.end(), fromFrame,
                         [](const auto& entry, std::int64_t frame) { return entry->location() < frame; });
    const auto upper =
        std::upper_bound(chords_.begin(), chords_.end(), toFrame,
                         [](std::int64_t frame, const auto& entry) { return frame < entry->location(); });
    std::vector<std::size_t> result;
    // The test is < rather than != because a reversed range puts lower after upper: 200 to 50 in
    // the same list gives 3 and 1, and the loop then ends at once with no items.
    for (auto it = lower; it < upper; ++it) result.push_back(std::size_t(it - chords_.begin()));
    return result;
}

// Compares with isEqual() rather than by pointer and walks the list from the start, so the first
// match wins and the cost grows with the number of chords.
std::optional<std::size_t> TeskChordEntryContainerDataSource::index(const TeskUserEntry& entry) const {
    for (std::size_t i = 0; i < chords_.size(); ++i)
        if (chords_[i]->isEqual(entry)) return i;
    return std::nullopt;
}

// Only the item part of a path counts; the section is ignored. The result follows the order of the
// paths, and an item outside the list throws std::out_of_range.
std::vector<std::shared_ptr<TeskChordEntry>> TeskChordEntryContainerDataSource::chordEntries(
    const std::vector<Tavrin::IndexPath>& paths) const {
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    for (const auto& path : paths) entries.push_back(chordEntry(std::size_t(path.item)));
    return entries;
}

// The delegate isn't called from here. It learns of a selection through the observation of the
// manager's selected chord.
void TeskChordEntryContainerDataSource::selectChordEntry(const std::shared_ptr<TeskChordEntry>& entry) {
    chordManager_->setSelectedChordEntry(entry);
}

void TeskChordEntryContainerDataSource::clearSelectedChordEntry() {
    chordManager_->setSelectedChordEntry(nullptr);
}

// Replaces the list without telling the delegate, so the delegate can call it while handling a
// request. Indexes obtained earlier may name other chords afterwards.
void TeskChordEntryContainerDataSource::reloadChords() {
    chords_ = noteEntryStorage_->chordEntries();
}

void TeskChordEntryContainerDataSource::deleteChordEntries(const std::vector<std::size_t>& items) {
    std::vector<std::shared_ptr<TeskChordEntry>> doomed;
    // All indexes are turned into entries before the storage is touched, so a removal can't shift
    // the ones still to be read, and an index out of range throws before anything is deleted.
    for (std::size_t item : items) doomed.push_back(chordEntry(item));
    if (!doomed.empty()) noteEntryStorage_->removeChordEntriesInArray(doomed);
}
