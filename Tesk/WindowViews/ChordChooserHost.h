#pragma once

// The chord chooser over a song document.
//
// ChordChooserHost is the chord editor the chord sheet (and any other window
// view) asks for: the chooser of one chord entry in a popover below a widget.
// The chooser reads and writes the song through the chord manager it is given;
// Apply writes the entry (or every equal chord) and its shape as one undo
// step, Cancel and closing write nothing. The host lives until its popover
// closes as long as someone keeps it (the chord sheet's bridge does).
//
// Main thread.

#include <QPointer>

#include <memory>

#include "Tesk/Editors/ChordsBridges.h"
#include "TeskUIKit/ChordChooser/TeskChordChooserController.h"

class TeskDocument;
class QWidget;

namespace Platform {
class UndoManager;
}

namespace TeskWindowViews {

class ChordChooserHost final : public TeskEditors::TeskEditSelectedChordController,
                               public ::TeskEditSelectedChordControllerDelegate,
                               public std::enable_shared_from_this<ChordChooserHost> {
public:
    // None for an entry without a chord: there is nothing to choose from.
    static std::shared_ptr<ChordChooserHost> make(std::shared_ptr<TeskChordManager> chordManager,
                                                  std::shared_ptr<TeskChordEntry> entry,
                                                  std::shared_ptr<TeskNoteDisplaySettingsControl> settings,
                                                  std::shared_ptr<Platform::UndoManager> undoManager);

    void present(QWidget* relativeToView) override;
    void dismiss() override;

    const std::shared_ptr<::TeskEditSelectedChordController>& editor() const { return editor_; }
    const std::shared_ptr<TeskChordEntry>& entry() const { return editor_->selectedChordEntry(); }

    void editSelectedChordControllerDidFinishEditing(::TeskEditSelectedChordController& controller) override;
    void editSelectedChordControllerDidAbortEditing(::TeskEditSelectedChordController& controller) override;
    void editSelectedChordControllerDidDismiss(::TeskEditSelectedChordController& controller) override;

private:
    ChordChooserHost() = default;
    std::shared_ptr<::TeskEditSelectedChordController> editor_;
};

// The chord sheet's chord editor over the song: a ChordChooserHost whose
// commits are undo steps of the document.
TeskEditors::ChordEditorFactory chordChooserFactory(const std::shared_ptr<TeskDocument>& document);


}  // namespace TeskWindowViews
