#pragma once

// The chord strip's model: the chord entries of one document in location order,
// read by item index, with selection and deletion written back to the document.
// It turns the storage's and the chord manager's notifications and the display
// settings' changes into five requests to its delegate (the strip): apply a
// change set, reload one item, reload everything, show a selection, clear it.
//
// The list is a snapshot: it changes only through reloadChords(), which the
// delegate calls before it asks for items after a change set or a full reload,
// so the indexes handed out between two reloads stay consistent.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Subscription.h"
#include "Tavrin/Collection/IndexPath.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"

// The chord display settings of a document. Adopting KeyValueObservable
// ("leftHandedChords", "chordsSize") lets the strip follow their changes.
class TeskNoteDisplaySettingsInfo {
public:
    virtual ~TeskNoteDisplaySettingsInfo() = default;
    virtual std::int64_t chordsSize() const = 0;     // a TeskChordsSize raw value
    virtual std::int64_t chordsDisplay() const = 0;  // a TeskChordsDisplay raw value
    virtual bool leftHandedChords() const = 0;
    virtual std::int64_t notationDisplay() const = 0;
};

class TeskChordEntryContainerDataSource;

class TeskChordEntryContainerDataSourceDelegate {
public:
    virtual ~TeskChordEntryContainerDataSourceDelegate() = default;
    // The storage's chord entries changed as the change set says.
    virtual void didChangeChords(const TeskEntryChangeset<TeskChordEntry>& changeset,
                                 TeskChordEntryContainerDataSource& source) = 0;
    // The chord shape of the item changed.
    virtual void needsReload(std::size_t item, TeskChordEntryContainerDataSource& source) = 0;
    virtual void needsReloadData(TeskChordEntryContainerDataSource& source) = 0;
    virtual void reflectSelection(std::size_t item, TeskChordEntryContainerDataSource& source) = 0;
    virtual void clearSelection(TeskChordEntryContainerDataSource& source) = 0;
};

class TeskChordEntryContainerDataSource : public std::enable_shared_from_this<TeskChordEntryContainerDataSource> {
public:
    // The observations start at once; reports made before a delegate is set are dropped.
    static std::shared_ptr<TeskChordEntryContainerDataSource> make(
        std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, std::shared_ptr<TeskChordManager> chordManager,
        std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings,
        std::shared_ptr<TeskAudio::TranspositionInfo> transpositionInfo,
        Platform::NotificationCenter& center = Platform::NotificationCenter::defaultCenter());

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return noteEntryStorage_; }
    const std::shared_ptr<TeskChordManager>& chordManager() const { return chordManager_; }
    const std::shared_ptr<TeskNoteDisplaySettingsInfo>& noteDisplaySettings() const { return noteDisplaySettings_; }
    const std::vector<std::shared_ptr<TeskChordEntry>>& chords() const { return chords_; }
    void setChords(std::vector<std::shared_ptr<TeskChordEntry>> chords) { chords_ = std::move(chords); }

    std::weak_ptr<TeskChordEntryContainerDataSourceDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TeskChordEntryContainerDataSourceDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    std::size_t numberOfChords() const { return chords_.size(); }
    const std::shared_ptr<TeskChordEntry>& chordEntry(std::size_t index) const { return chords_.at(index); }
    std::int64_t location(std::size_t index) const { return chords_.at(index)->location(); }
    // Every index whose chord lies in fromFrame … toFrame (both included), ascending.
    std::vector<std::size_t> itemIndexes(std::int64_t fromFrame, std::int64_t toFrame) const;
    std::optional<std::size_t> index(const TeskUserEntry& entry) const;
    std::vector<std::shared_ptr<TeskChordEntry>> chordEntries(const std::vector<Tavrin::IndexPath>& paths) const;

    void selectChordEntry(const std::shared_ptr<TeskChordEntry>& entry);
    void clearSelectedChordEntry();
    void reloadChords();
    // Removes the chords at the indexes in one storage change; nothing for none.
    void deleteChordEntries(const std::vector<std::size_t>& items);

    bool leftHandedChords() const { return noteDisplaySettings_->leftHandedChords(); }
    std::int64_t chordsSize() const { return noteDisplaySettings_->chordsSize(); }

private:
    TeskChordEntryContainerDataSource(std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                      std::shared_ptr<TeskChordManager> chordManager,
                                      std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings);
    void startObserving(const std::shared_ptr<TeskAudio::TranspositionInfo>& transpositionInfo,
                        Platform::NotificationCenter& center);
    template <typename F>
    void tell(F request);

    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskChordManager> chordManager_;
    std::shared_ptr<TeskNoteDisplaySettingsInfo> noteDisplaySettings_;
    std::vector<std::shared_ptr<TeskChordEntry>> chords_;
    std::weak_ptr<TeskChordEntryContainerDataSourceDelegate> delegate_;
    std::vector<Platform::Subscription> observations_;
};
