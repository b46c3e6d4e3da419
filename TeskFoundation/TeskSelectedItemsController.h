#pragma once

// What is selected in one document: at most one chord, one marker and one region,
// and a set of notes ("no note selection" and "an empty note selection" are
// different states). Views follow the selection through its properties and change
// it through the select operations. It follows the document's storage: a selected
// entry that leaves the storage is deselected (entries are matched by identifier,
// so an edit stored as a copy with a new identifier deselects, one that keeps the
// identifier does not).
//
// The first selection of a kind clears the chord, marker and note selections (not
// the region); selecting again within a kind keeps the rest.
//
// Main thread only: it changes on the storage's notifications, which the document
// posts there.

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Platform/Property.h"
#include "Platform/Subscription.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

class TeskSelectedItemsController {
public:
    using NoteSet = std::unordered_set<std::shared_ptr<TeskNoteEntry>, TeskUserEntryHash, TeskUserEntryEqual>;

    explicit TeskSelectedItemsController(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage);
    TeskSelectedItemsController(const TeskSelectedItemsController&) = delete;
    TeskSelectedItemsController& operator=(const TeskSelectedItemsController&) = delete;

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return storage_; }

    std::shared_ptr<TeskChordEntry> selectedChordEntry() const { return chord_.get(); }
    std::shared_ptr<TeskMarkerEntry> selectedMarkerEntry() const { return marker_.get(); }
    std::shared_ptr<TeskRegionEntry> selectedRegionEntry() const { return region_.get(); }
    // A copy; none when there is no note selection.
    std::optional<NoteSet> selectedNoteEntries() const { return notes_.get(); }

    // Observable forms ("selectedChordEntry", "selectedMarkerEntry",
    // "selectedRegionEntry", "selectedNoteEntries"): each change of a selection is
    // one set, observed with the old and the new value.
    const Platform::Property<std::shared_ptr<TeskChordEntry>>& selectedChordEntryProperty() const { return chord_; }
    const Platform::Property<std::shared_ptr<TeskMarkerEntry>>& selectedMarkerEntryProperty() const { return marker_; }
    const Platform::Property<std::shared_ptr<TeskRegionEntry>>& selectedRegionEntryProperty() const { return region_; }
    const Platform::Property<std::optional<NoteSet>>& selectedNoteEntriesProperty() const { return notes_; }

    void selectChordEntry(std::shared_ptr<TeskChordEntry> entry);
    void selectMarkerEntry(std::shared_ptr<TeskMarkerEntry> entry);
    void selectRegionEntry(std::shared_ptr<TeskRegionEntry> entry);
    void selectNoteEntriesFromArray(const std::vector<std::shared_ptr<TeskNoteEntry>>& entries);

private:
    void clearSelection();
    template <typename E>
    void follow(Platform::Property<std::shared_ptr<E>>& selection, const Platform::Notification& notification,
                void (TeskSelectedItemsController::*select)(std::shared_ptr<E>));
    void followNotes(const Platform::Notification& notification);

    std::shared_ptr<TeskNoteEntryStorage> storage_;
    Platform::Property<std::shared_ptr<TeskChordEntry>> chord_;
    Platform::Property<std::shared_ptr<TeskMarkerEntry>> marker_;
    Platform::Property<std::shared_ptr<TeskRegionEntry>> region_;
    Platform::Property<std::optional<NoteSet>> notes_;
    std::vector<Platform::Subscription> subscriptions_;
};
