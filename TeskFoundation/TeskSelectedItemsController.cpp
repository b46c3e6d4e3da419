/*
 * Holds the selection in four properties and prunes it when the storage announces a change. Each
 * select function calls clearSelection if its own property was unset, then sets that property.
 * Notifications arrive at follow for the single entries and at followNotes for the set; both
 * compare the selection with the changeset's items and drop what is no longer among them.
 */
#include "TeskFoundation/TeskSelectedItemsController.h"

#include "Platform/NotificationCenter.h"

TeskSelectedItemsController::TeskSelectedItemsController(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage)
    : storage_(std::move(noteEntryStorage)) {
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Taken from the member because the parameter has already been moved from.
    const void* sender = storage_.get();
    // The handlers capture `this`; subscriptions_ is the last member, so it is destroyed before
    // the properties they use.
    subscriptions_.push_back(center.addObserver(
        TeskNoteEntryStorageDidChangeChordEntriesNotification, sender,
        [this](const Platform::Notification& n) { follow(chord_, n, &TeskSelectedItemsController::selectChordEntry); }));
    subscriptions_.push_back(center.addObserver(
        TeskNoteEntryStorageDidChangeMarkerEntriesNotification, sender,
        [this](const Platform::Notification& n) { follow(marker_, n, &TeskSelectedItemsController::selectMarkerEntry); }));
    subscriptions_.push_back(center.addObserver(
        TeskNoteEntryStorageDidChangeRegionEntriesNotification, sender,
        [this](const Platform::Notification& n) { follow(region_, n, &TeskSelectedItemsController::selectRegionEntry); }));
    subscriptions_.push_back(center.addObserver(TeskNoteEntryStorageDidChangeNoteEntriesNotification, sender,
                                                [this](const Platform::Notification& n) { followNotes(n); }));
}

void TeskSelectedItemsController::clearSelection() {
    if (chord_.get()) chord_.set(nullptr);
    if (marker_.get()) marker_.set(nullptr);
    if (notes_.get()) notes_.set(std::nullopt);
}

void TeskSelectedItemsController::selectChordEntry(std::shared_ptr<TeskChordEntry> entry) {
    // Clearing has to come first, since after the set it would wipe the new chord as well. With no
    // chord selected, a null entry also clears the marker and the notes.
    if (!chord_.get()) clearSelection();
    chord_.set(std::move(entry));
}

void TeskSelectedItemsController::selectMarkerEntry(std::shared_ptr<TeskMarkerEntry> entry) {
    if (!marker_.get()) clearSelection();
    marker_.set(std::move(entry));
}

void TeskSelectedItemsController::selectRegionEntry(std::shared_ptr<TeskRegionEntry> entry) {
    if (!region_.get()) clearSelection();
    region_.set(std::move(entry));
}

void TeskSelectedItemsController::selectNoteEntriesFromArray(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries) {
    if (!notes_.get()) clearSelection();
    NoteSet notes;
    for (const auto& entry : entries)
        if (entry) notes.insert(entry);
    // An empty array, or one of nulls alone, gives an empty note selection, not none.
    notes_.set(std::move(notes));
}

template <typename E>
void TeskSelectedItemsController::follow(Platform::Property<std::shared_ptr<E>>& selection,
                                         const Platform::Notification& notification,
                                         void (TeskSelectedItemsController::*select)(std::shared_ptr<E>)) {
    const auto selected = selection.get();
    if (!selected) return;
    const auto* info = notification.userInfoAs<TeskEntryStorageUserInfo<E>>();
    if (!info || !info->changeset) return;
    // A match keeps the selected pointer as it is, even if the storage now holds another object
    // with that identifier.
    for (const auto& item : info->changeset->items())
        if (item->eventId() == selected->eventId()) return;
    (this->*select)(nullptr);
}

void TeskSelectedItemsController::followNotes(const Platform::Notification& notification) {
    const auto selected = notes_.get();
    if (!selected) return;
    const auto* info = notification.userInfoAs<TeskEntryStorageUserInfo<TeskNoteEntry>>();
    if (!info || !info->changeset) return;
    NoteSet kept;
    for (const auto& item : info->changeset->items())
        if (selected->contains(item)) kept.insert(item);  // the storage's current objects
    // With no note left the selection becomes none rather than an empty set, and the chord and
    // marker selections are cleared with it.
    if (kept.empty()) {
        clearSelection();
    } else {
        notes_.set(std::move(kept));
    }
}
