/*
 * Opens the chord chooser for one chord entry and tells whoever asked for it how it ended.
 * chordChooserFactory hands out a function that looks up the document and calls
 * ChordChooserHost::make, which stacks a chord manager, a wrapper that groups undo steps and the
 * chooser's controller. Choices go down that stack to the song. The finish, abort and dismiss
 * reports come back through the host, which is the controller's delegate and has a delegate of its
 * own.
 */
#include "Tesk/WindowViews/ChordChooserHost.h"

#include <algorithm>

#include "Platform/Assert.h"
#include "Tavrin/Popover.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"

namespace TeskWindowViews {
namespace {

// The document's display settings as the chooser reads them.
class DisplaySettings final : public TeskNoteDisplaySettingsInfo {
public:
    // Each getter asks the control again, so a setting changed while the chooser is open is seen
    // at the next read.
    explicit DisplaySettings(std::shared_ptr<TeskNoteDisplaySettingsControl> control) : control_(std::move(control)) {}
    std::int64_t chordsSize() const override { return control_->chordsSize(); }
    std::int64_t chordsDisplay() const override { return control_->chordsDisplay(); }
    bool leftHandedChords() const override { return control_->leftHandedChords(); }
    std::int64_t notationDisplay() const override { return control_->notationDisplay(); }

private:
    std::shared_ptr<TeskNoteDisplaySettingsControl> control_;
};

// The chooser's answers, with the commit held together: a new chord and its
// shape (or every replaced chord) make one step on the song's undo menu, not
// one per storage change.
class UndoableSelection final : public ChordSelectionManager, public ChordFeedbackManager {
public:
    UndoableSelection(std::shared_ptr<TeskChordChooserManager> manager, std::shared_ptr<Platform::UndoManager> undo)
        : manager_(std::move(manager)), undo_(std::move(undo)) {}

    void loadChordResults(const std::function<void(std::vector<ScoredChordResult>, std::optional<ZChord>,
                                                   std::int64_t)>& completion) override {
        manager_->loadChordResults(completion);
    }
    void loadChordToReplace(const std::function<void(ZChord, std::int64_t)>& completion) override {
        manager_->loadChordToReplace(completion);
    }
    void loadChordDisplay(const std::function<void(ChordShapeChooserDisplay)>& completion) override {
        manager_->loadChordDisplay(completion);
    }
    void loadLeftHandedness(const std::function<void(bool)>& completion) override {
        manager_->loadLeftHandedness(completion);
    }
    void loadShapesForChord(const ZChord& chord,
                            const std::function<void(std::vector<ZOLTChordShape>, std::int64_t)>& completion) override {
        manager_->loadShapesForChord(chord, completion);
    }
    void loadPianoKeyMaskForChord(const ZChord& chord,
                                  const std::function<void(ZOLTChordDrawing::PianoKeyMask)>& completion) override {
        manager_->loadPianoKeyMaskForChord(chord, completion);
    }
    // The one call that is wrapped; loading and playing go straight to the manager. Begin and end
    // must stay paired, so no return may come between them, or later edits would join the open
    // group. Without an undo manager the commit still happens, only ungrouped.
    void commitSelectionOfChord(const ZChord& chord, const std::optional<ZOLTChordShape>& shape,
                                bool replacingMatchingChords) override {
        if (undo_) undo_->beginUndoGrouping();
        manager_->commitSelectionOfChord(chord, shape, replacingMatchingChords);
        if (undo_) undo_->endUndoGrouping();
    }
    void playChord(const ZChord& chord, const ChordShapeChooserShape& shape) override {
        manager_->playChord(chord, shape);
    }

private:
    std::shared_ptr<TeskChordChooserManager> manager_;
    std::shared_ptr<Platform::UndoManager> undo_;
};

}  // namespace

// ---- chord chooser ----

std::shared_ptr<ChordChooserHost> ChordChooserHost::make(std::shared_ptr<TeskChordManager> chordManager,
                                                         std::shared_ptr<TeskChordEntry> entry,
                                                         std::shared_ptr<TeskNoteDisplaySettingsControl> settings,
                                                         std::shared_ptr<Platform::UndoManager> undoManager) {
    // A missing manager or missing settings is a caller's mistake; a missing chord is an ordinary
    // case, answered with null.
    PLATFORM_ASSERT(chordManager && settings);
    // The chooser stops the program on an entry without a chord.
    if (!entry || !entry->chord()) return nullptr;
    // entry is copied here, not moved, because the editor below still needs it.
    auto manager = std::make_shared<TeskChordChooserManager>(std::move(chordManager), entry,
                                                             std::make_shared<DisplaySettings>(std::move(settings)));
    auto selection = std::make_shared<UndoableSelection>(std::move(manager), std::move(undoManager));
    // The constructor is private, out of reach of make_shared. A shared_ptr has to own the host
    // before any report arrives, since the reports call shared_from_this().
    std::shared_ptr<ChordChooserHost> host(new ChordChooserHost());
    host->editor_ = ::TeskEditSelectedChordController::make(std::move(entry), selection, selection);
    host->editor_->setDelegate(host);
    return host;
}

void ChordChooserHost::present(QWidget* relativeToView) {
    // Without a widget to open from, the editor is not asked to show anything.
    if (!relativeToView) return;
    editor_->presentRelativeToView(relativeToView);
}

void ChordChooserHost::dismiss() { editor_->dismiss(); }

// The delegate may drop the host while it hears of the end: each report keeps it until it returns.

void ChordChooserHost::editSelectedChordControllerDidFinishEditing(::TeskEditSelectedChordController&) {
    auto self = shared_from_this();
    // The host passes itself on, not the inner controller: its delegate is told about the
    // TeskEditors interface that it was given.
    if (auto d = delegate()) d->editSelectedChordControllerDidFinishEditing(*this);
}

void ChordChooserHost::editSelectedChordControllerDidAbortEditing(::TeskEditSelectedChordController&) {
    auto self = shared_from_this();
    if (auto d = delegate()) d->editSelectedChordControllerDidAbortEditing(*this);
}

void ChordChooserHost::editSelectedChordControllerDidDismiss(::TeskEditSelectedChordController&) {
    auto self = shared_from_this();
    if (auto d = delegate()) d->editSelectedChordControllerDidDismiss(*this);
}

TeskEditors::ChordEditorFactory chordChooserFactory(const std::shared_ptr<TeskDocument>& document) {
    // Weak, so that holding the factory does not keep the document alive.
    std::weak_ptr<TeskDocument> weak = document;
    return [weak](const std::shared_ptr<TeskChordManager>& chordManager, const std::shared_ptr<TeskChordEntry>& entry,
                  const std::shared_ptr<TeskNoteDisplaySettingsControl>& settings)
               -> std::shared_ptr<TeskEditors::TeskEditSelectedChordController> {
        // Null arguments are turned away here because make() asserts on them; an entry without a
        // chord is left for make() to refuse.
        auto owner = weak.lock();
        if (!owner || !chordManager || !settings) return nullptr;
        return ChordChooserHost::make(chordManager, entry, settings, owner->undoManager());
    };
}

}  // namespace TeskWindowViews
