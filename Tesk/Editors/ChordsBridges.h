#pragma once

// The application's two sides of the chord sheet.
//
// TeskChordsEnvironmentBridge answers the sheet's requests: seeking the song to
// a chord or a bar line, sounding a chord's shape, and opening the chord editor
// for a chord (one at a time; a second request while one is open answers
// kNotFound).
//
// TeskChordsBridge pushes the song into the sheet: the whole sheet (bars,
// chords, sections) after every change of the chords, beats, time signature,
// instrument, transposition, chord shapes, sections or chord display; the chord
// size; whether the song plays; the playing bar and chord (read at every move of
// the playhead, announced or sought); and the return to the
// start. Pushes come from the main queue, never from inside a storage's
// notification.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Subscription.h"
#include "Tesk/Document/TeskDocumentViewSettings.h"
#include "Tesk/Editors/Core/ChordPlacement.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSongStructureStorage.h"
#include "TeskSongStructure/ChordsController.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"

class QWidget;

namespace TeskEditors {

class TeskEditSelectedChordController;

// Told by the chord editor when it completes, is given up or closes.
class TeskEditSelectedChordControllerDelegate {
public:
    virtual ~TeskEditSelectedChordControllerDelegate() = default;
    virtual void editSelectedChordControllerDidFinishEditing(TeskEditSelectedChordController& editor) = 0;
    virtual void editSelectedChordControllerDidAbortEditing(TeskEditSelectedChordController& editor) = 0;
    virtual void editSelectedChordControllerDidDismiss(TeskEditSelectedChordController& editor) = 0;
};

// The chord chooser of one chord entry, shown in a popover.
class TeskEditSelectedChordController {
public:
    virtual ~TeskEditSelectedChordController() = default;
    virtual void present(QWidget* relativeToView) = 0;
    virtual void dismiss() = 0;
    std::shared_ptr<TeskEditSelectedChordControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TeskEditSelectedChordControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

private:
    std::weak_ptr<TeskEditSelectedChordControllerDelegate> delegate_;
};

// Makes the chord editor for an entry (not yet shown).
using ChordEditorFactory = std::function<std::shared_ptr<TeskEditSelectedChordController>(
    const std::shared_ptr<TeskChordManager>& chordManager, const std::shared_ptr<TeskChordEntry>& entry,
    const std::shared_ptr<TeskNoteDisplaySettingsControl>& noteDisplaySettings)>;

// Sounds a chord shape on the document's note output.
using ShapePlayer = std::function<void(const ZOLTChordShape& shape)>;

class TeskChordsEnvironmentBridge final : public TeskSongStructure::TeskChordsControllerEnvironment,
                                          public TeskEditSelectedChordControllerDelegate,
                                          public std::enable_shared_from_this<TeskChordsEnvironmentBridge> {
public:
    static std::shared_ptr<TeskChordsEnvironmentBridge> make(
        std::shared_ptr<TeskAudio::PlaybackControl> playbackControl, std::shared_ptr<TeskChordManager> chordManager,
        ShapePlayer playShape, std::shared_ptr<TeskNoteEntryStorage> storage,
        std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings, ChordEditorFactory makeChordEditor);

    void seekToChordWithIdentifier(std::uint64_t chordID) override;
    void seekToBarWithIdentifier(std::uint64_t barID) override;
    void auditionChordWithIdentifier(std::uint64_t chordID) override;
    std::uint64_t presentChordEditorFor(std::uint64_t chordID,
                                        const TeskSongStructure::ChordEditorPresentationContext& context) override;

    void editSelectedChordControllerDidFinishEditing(TeskEditSelectedChordController& editor) override;
    void editSelectedChordControllerDidAbortEditing(TeskEditSelectedChordController& editor) override;
    void editSelectedChordControllerDidDismiss(TeskEditSelectedChordController& editor) override;

    const std::shared_ptr<TeskEditSelectedChordController>& editChordController() const { return editChordController_; }

private:
    TeskChordsEnvironmentBridge() = default;
    std::shared_ptr<TeskChordEntry> chordEntry(std::uint64_t chordID) const;

    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    std::shared_ptr<TeskNoteEntryStorage> storage_;
    std::shared_ptr<TeskChordManager> chordManager_;
    ShapePlayer playShape_;
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings_;
    ChordEditorFactory makeChordEditor_;
    std::shared_ptr<TeskEditSelectedChordController> editChordController_;
};

class TeskChordsBridge {
public:
    struct Options {
        Platform::NotificationCenter* notificationCenter = nullptr;  // null: the default centre
        PlacementReport report = reportInDebugLog;
        // The colour of a section's palette fill; the structure editor's colours by default.
        std::function<TeskSongStructure::ChordSection::Color(const std::string& name)> colorNamed;
    };

    // `displaySettingsSender` is the object the display settings post their
    // changes with (the document); `chordManagerSender` likewise for shapes.
    TeskChordsBridge(std::shared_ptr<TeskSongStructure::TeskChordsControllerActions> controller,
                     std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                     std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings,
                     const void* displaySettingsSender, std::shared_ptr<TeskChordManager> chordManager,
                     std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                     std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage, Options options);
    TeskChordsBridge(std::shared_ptr<TeskSongStructure::TeskChordsControllerActions> controller,
                     std::shared_ptr<TeskAudio::PlaybackControl> playbackControl,
                     std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings,
                     const void* displaySettingsSender, std::shared_ptr<TeskChordManager> chordManager,
                     std::shared_ptr<TeskSongStructureStorage> songStructureStorage,
                     std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage)
        : TeskChordsBridge(std::move(controller), std::move(playbackControl), std::move(noteDisplaySettings),
                           displaySettingsSender, std::move(chordManager), std::move(songStructureStorage),
                           std::move(noteEntryStorage), Options{}) {}
    ~TeskChordsBridge();
    TeskChordsBridge(const TeskChordsBridge&) = delete;
    TeskChordsBridge& operator=(const TeskChordsBridge&) = delete;

private:
    struct Position {
        std::uint64_t bar = 0, chord = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    void contentChanged();
    void pushSize();

    std::shared_ptr<TeskSongStructure::TeskChordsControllerActions> controller_;
    std::shared_ptr<TeskSongStructureStorage> songStructureStorage_;
    std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage_;
    std::shared_ptr<TeskAudio::PlaybackControl> playbackControl_;
    std::shared_ptr<TeskNoteDisplaySettingsControl> noteDisplaySettings_;
    std::shared_ptr<TeskChordManager> chordManager_;
    Options options_;
    Platform::NotificationCenter* center_;
    std::shared_ptr<bool> alive_;
    std::vector<Platform::Subscription> positionStreams_;
    std::vector<Platform::Subscription> cancellables_;
};

}  // namespace TeskEditors
