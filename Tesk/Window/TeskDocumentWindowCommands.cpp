// The document window's commands: song views, volumes and mutes, metronome,
// transcription cursor and audio freezer, the timeline's position display,
// left-handed chords, the exports, the go-to sheets, zooming to the loop and
// automatic window placement; with their validation.

#include <QAction>
#include <QDir>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QCheckBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTimer>

#include <cmath>

#include "GoToWindowController.h"
#include "Platform/Dispatch.h"
#include "Platform/Log.h"
#include "Tavrin/Resources.h"
#include "TeskAudio/Export/TeskAudioExporter.h"
#include "TeskFoundation/TeskMIDIExport.h"
#include "Tesk/Window/Core/AnalysisProgress.h"
#include "Tesk/Window/ExportAccessories.h"
#include "Tesk/Window/MetadataViewController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"

namespace TeskWindow {

namespace {
// The logger is made on the first call and shared by later ones, so it does not depend on the
// order in which static objects start.
const Platform::Logger& commandLog() {
    static const Platform::Logger logger("com.quorvane.tesk", "DocumentWindowCommands");
    return logger;
}

// The rules' titles as the menus show them (the strings table gives the
// export item its ellipsis character, as every other item has).
QString menuTitle(const std::string& title) { return Tavrin::localizedQString("TeskWindow", title); }

// The controller answers several roles with members of one name; each role's view of it.
TeskAudio::MixerControl& mixer(TeskAudio::TeskPlaybackController& p) { return p; }
TeskAudio::PlaybackInfoManager& info(TeskAudio::TeskPlaybackController& p) { return p; }
TeskAudio::PlaybackControl& control(TeskAudio::TeskPlaybackController& p) { return p; }
}  // namespace

// Command entries go through the add lambda, which files their actions in actions_ under the
// command, where validateCommands() and commandAction() find them. The regions' items are outside
// that map, because their menu is filled anew whenever it opens. modeSelection_ has to be set
// before this runs, since it decides who holds the song views' shortcuts.
void TeskDocumentWindowController::buildMenus() {
    using C = DocumentCommand;
    songMenu_ = new QMenu(tr("&Song"), this);
    songMenu_->setObjectName("songMenu");
    // The song's own menu stands before the Window and Help menus.
    QAction* before = nullptr;
    // The Window menu is found by its object name because its title may be translated. If there is
    // none, before stays null and Qt adds the song menu at the end.
    for (QAction* item : menuBar()->actions())
        if (item->menu() && item->menu()->objectName() == "windowMenu") before = item;
    menuBar()->insertMenu(before, songMenu_);
    auto add = [this](QMenu* menu, C command, const QString& title, std::function<void()> run,
                      const QKeySequence& shortcut = {}, bool checkable = false) {
        QAction* action = menu->addAction(title);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(checkable);
        // Keeps the first title with the action, since validation may put another text in its
        // place.
        action->setProperty("baseTitle", title);
        // The checked argument of triggered is dropped: the commands work from the document's
        // state. Qt has already flipped a checkable item's mark at this point, and the next
        // validation sets it again where the rule gives a check state.
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
        actions_[command] = action;
        // Adding the action to the window as well makes its shortcut belong to the window and not
        // just to the menu.
        addAction(action);
        return action;
    };
    // The song views' shortcuts belong to the pop-up when there is one.
    const bool popUpShortcuts = modeSelection_ != nullptr;
    // Qt treats one sequence on two actions of a window as ambiguous and triggers neither, so
    // these four entries get an empty sequence when the pop-up has the shortcuts.
    add(songMenu_, C::switchToPracticeSongView, tr("Practice"), [this] { switchToSongView(0); },
        popUpShortcuts ? QKeySequence() : QKeySequence("Ctrl+1"));
    add(songMenu_, C::switchToTabbingSongView, tr("Tabbing"), [this] { switchToSongView(1); },
        popUpShortcuts ? QKeySequence() : QKeySequence("Ctrl+2"));
    add(songMenu_, C::switchToStructureSongView, tr("Structure"), [this] { switchToSongView(2); },
        popUpShortcuts ? QKeySequence() : QKeySequence("Ctrl+3"));
    add(songMenu_, C::switchToChordsSongView, tr("Chords"), [this] { switchToSongView(3); },
        popUpShortcuts ? QKeySequence() : QKeySequence("Ctrl+4"));
    songMenu_->addSeparator();
    add(songMenu_, C::gotoTime, tr("Go to Time…"), [this] { gotoTime(); }, QKeySequence("Ctrl+G"));
    add(songMenu_, C::gotoBeat, tr("Go to Bar and Beat…"), [this] { gotoBeat(); }, QKeySequence("Ctrl+Shift+G"));
    add(songMenu_, C::zoomToFitLoop, tr("Zoom to Fit Loop"), [this] { zoomToFitLoop(); });
    songMenu_->addSeparator();
    add(songMenu_, C::timelineShowTimePosition, tr("Show Time"), [this] { timelineShowTimePosition(); }, {}, true);
    add(songMenu_, C::timelineShowBarBeatPosition, tr("Show Bars and Beats"), [this] { timelineShowBarBeatPosition(); },
        {}, true);
    add(songMenu_, C::toggleLeftHandedChordDisplay, tr("Left-Handed Chords"), [this] { toggleLeftHandedChordDisplay(); },
        {}, true);
    songMenu_->addSeparator();
    add(songMenu_, C::performChordDetection, tr("Detect Chords Again…"), [this] { performChordDetection(); });
    add(songMenu_, C::changeSongKey, tr("Change Key…"), [this] { changeSongKey(); });
    songMenu_->addSeparator();
    add(songMenu_, C::toggleMetronome, tr("Enable Metronome"), [this] { toggleMetronome(); }, QKeySequence("Ctrl+K"));
    add(songMenu_, C::toggleTranscriptionCursor, tr("Transcription Playhead"), [this] { toggleTranscriptionCursor(); },
        {}, true);
    add(songMenu_, C::setTranscriptionCursorToCurrentFrame, tr("Move Transcription Playhead Here"),
        [this] { setTranscriptionCursorToCurrentFrame(); });
    add(songMenu_, C::toggleAudioFreezer, tr("Audio Freezer"), [this] { toggleAudioFreezer(); }, {}, true);
    auto* volumes = songMenu_->addMenu(tr("Volume"));
    add(volumes, C::increaseMusicVolume, tr("Increase Music Volume"), [this] { increaseMusicVolume(); });
    add(volumes, C::decreaseMusicVolume, tr("Decrease Music Volume"), [this] { decreaseMusicVolume(); });
    add(volumes, C::toggleMuteMusic, tr("Mute Music"), [this] { toggleMuteMusic(); });
    volumes->addSeparator();
    add(volumes, C::increaseNoteVolume, tr("Increase Note Volume"), [this] { increaseNoteVolume(); });
    add(volumes, C::decreaseNoteVolume, tr("Decrease Note Volume"), [this] { decreaseNoteVolume(); });
    add(volumes, C::toggleMuteNotes, tr("Mute Notes"), [this] { toggleMuteNotes(); });
    songMenu_->addSeparator();
    auto* exports = songMenu_->addMenu(tr("Export"));
    add(exports, C::exportSong, tr("Export Song…"), [this] { exportSong(); }, QKeySequence("Ctrl+E"));
    exportRegionMenu_ = exports->addMenu(tr("Export Region"));
    add(exports, C::exportNoteEntries, menuTitle("Export MIDI..."), [this] { exportNoteEntries(); });
    songMenu_->addSeparator();
    add(songMenu_, C::toggleAutomaticWindowFrame, tr("Place Windows Automatically"),
        [this] { toggleAutomaticWindowFrame(); }, {}, true);

    // States are brought up to date when a menu is about to open, so not every change in the
    // document has to be reported here. A shortcut can run an action without opening a menu, which
    // is why handlers such as performChordDetection() test their conditions again.
    connect(songMenu_, &QMenu::aboutToShow, this, [this] { validateCommands(); });
    connect(exports, &QMenu::aboutToShow, this, [this] { validateCommands(); });
    connect(volumes, &QMenu::aboutToShow, this, [this] { validateCommands(); });
    connect(exportRegionMenu_, &QMenu::aboutToShow, this, [this] {
        // The old items go first, or each opening would add the regions once more. Clearing also
        // deletes the actions the menu owns, and with them the region pointers their handlers
        // hold.
        exportRegionMenu_->clear();
        auto document = document_.lock();
        if (!document || !document->noteEntryStorage()) return;
        for (const auto& region : document->noteEntryStorage()->regionEntries()) {
            QAction* item = exportRegionMenu_->addAction(QString::fromStdString(region->name().value_or("Region")));
            // The handler holds the region by shared pointer, so it stays alive for the item even
            // if the song drops it while the menu is open.
            connect(item, &QAction::triggered, this, [this, region] { exportRegion(region); });
        }
        // A disabled entry tells the user that the song has no regions, where an empty menu would
        // show nothing.
        if (exportRegionMenu_->isEmpty()) exportRegionMenu_->addAction(tr("No Regions"))->setEnabled(false);
    });
    // Sets the first states now, since shortcuts work before a menu has been opened.
    validateCommands();
}

QAction* TeskDocumentWindowController::commandAction(DocumentCommand command) const {
    auto it = actions_.find(command);
    // A command that got no menu entry gives null, so callers have to test the result.
    return it == actions_.end() ? nullptr : it->second;
}

// Takes one snapshot of what the validation rules need, so that they can be decided without access
// to the document. Parts that are missing, such as the document, a selection or the playback
// controller, leave their fields at the initial values.
DocumentCommandState TeskDocumentWindowController::commandState() const {
    DocumentCommandState s;
    auto document = document_.lock();
    if (!document) return s;
    s.songValid = document->isSongValid();
    s.hasFileURL = document->fileURL().has_value();
    if (auto selection = document->selectionController(); selection && selection->selectedNoteEntries())
        s.selectedNoteCount = std::int64_t(selection->selectedNoteEntries()->size());
    s.hasChords = document->hasChords();
    s.hasNotes = document->hasNotes();
    s.timelineDisplay = document->timelineDisplay();
    s.chordDetectorInitialized = document->isChordDetectorInitialized();
    s.leftHandedChords = document->leftHandedChords();
    s.hasKeyEntry = document->noteEntryStorage() && document->noteEntryStorage()->globalKey().has_value();
    s.automaticallyPlaceWindows = defaults().boolForKey(std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue));
    // These fields mean something when hasPlaybackController is true; without a controller they
    // say nothing about the song.
    if (auto playback = document->playbackController()) {
        s.hasPlaybackController = true;
        s.hasActiveRegion = playback->hasActiveRegion();
        s.metronomeEnabled = info(*playback).isMetronomeEnabled();
        s.notesMuted = playback->isNoteEntryPlaybackMuted();
        s.musicMuted = playback->isPlaybackMuted();
        s.noteVolume = info(*playback).noteEntryPlaybackVolume();
        s.musicVolume = info(*playback).playbackVolume();
        s.audioFreezerEnabled = playback->isAudioFreezerEnabled();
    }
    if (auto cursor = document->transcriptionCursorControl()) s.transcriptionCursorEnabled = cursor->isTranscriptionCursorEnabled();
    return s;
}

void TeskDocumentWindowController::validateCommands() {
    // The state is read once, so the commands are judged on the same moment and the document is
    // not asked again for each one.
    const DocumentCommandState state = commandState();
    for (auto& [command, action] : actions_) {
        const CommandValidation v = validateCommand(command, state);
        action->setEnabled(v.enabled);
        // Title and check state are optional in the rule's answer. Where one is absent the action
        // keeps what it has, so entries without a changing title stay as buildMenus() named them.
        if (v.title) action->setText(menuTitle(*v.title));
        // setChecked() does not emit triggered, so updating the mark cannot run the command.
        if (v.checked) action->setChecked(*v.checked);
    }
    // One detection at a time: a second would drop the first one's result.
    if (QAction* detect = commandAction(DocumentCommand::performChordDetection); detect && detectingChords_)
        detect->setEnabled(false);
    // The region submenu is not in actions_ and the loop passes it by, so it is enabled here.
    if (exportRegionMenu_) exportRegionMenu_->setEnabled(state.songValid);
}

// ---- view steps: the document's rule, shown by the music view ----

namespace {
bool isViewStep(std::string_view action) {
    return action == "zoomIn" || action == "zoomOut" || action == "increaseSpectrogramIntensity" ||
           action == "decreaseSpectrogramIntensity";
}
}  // namespace

bool TeskDocumentWindowController::respondsToAction(std::string_view action) const {
    if (action == "exportRegion") return true;
    // The view steps need both a music view and a living document. Region export is claimed above
    // without either, and validateAction() decides whether it is possible at the moment.
    return isViewStep(action) && musicView_ && !document_.expired();
}

Tavrin::ActionValidation TeskDocumentWindowController::validateAction(std::string_view action) const {
    auto d = document_.lock();
    // Without a document every action is disabled; title and check state are left open, as in the
    // answers below.
    if (!d) return {false, std::nullopt, std::nullopt};
    if (action == "exportRegion") return {d->isSongValid(), std::nullopt, std::nullopt};
    // The view may have been zoomed by the wheel since the document last heard of it.
    if (auto zoom = musicView_ ? musicView_->zoomLevel() : std::nullopt) d->setZoomLevel(*zoom);
    // The document knows its menu items by names with a colon, so "zoomIn" is asked for as
    // "zoomIn:". The zoom level has to be copied from the view first, or the answer would rest on
    // an outdated level.
    return {d->validateMenuItem(std::string(action) + ":").enabled, std::nullopt, std::nullopt};
}

void TeskDocumentWindowController::performAction(std::string_view action, const Tavrin::ActionSender& sender) {
    // Region export comes first because it needs no music view, which the steps below insist on.
    if (action == "exportRegion") {
        // A menu of a region with no entry carries none: nothing to export.
        const auto* region = std::any_cast<std::shared_ptr<TeskRegionEntry>>(&sender.representedObject);
        // The pointer form of any_cast gives null when the sender carries something else, where
        // the reference form would throw. The second test catches an empty shared pointer.
        if (region && *region) exportRegion(*region);
        return;
    }
    auto d = document_.lock();
    // Validating does more than allow the step: it also copies the view's zoom into the document,
    // so zoomIn() and zoomOut() start from what the user sees.
    if (!d || !musicView_ || !validateAction(action).enabled) return;
    if (action == "zoomIn") d->zoomIn();
    else if (action == "zoomOut") d->zoomOut();
    else if (action == "increaseSpectrogramIntensity") d->increaseSpectrogramIntensity();
    else if (action == "decreaseSpectrogramIntensity") d->decreaseSpectrogramIntensity();
    // The document works out the new level and the view is then told the result, not the step. The
    // prefix matches zoomIn and zoomOut; the other two steps change the intensity.
    if (action.starts_with("zoom")) musicView_->setZoomLevel(d->zoomLevel());
    else musicView_->setIntensity(d->intensity());
}

// ---- playback settings ----

namespace {
// Moves the notes' or the music's level one sixteenth along `step`.
void stepVolume(const std::shared_ptr<TeskDocument>& d, bool notes, double (*step)(double)) {
    // Accepts a null document, so the callers can pass the result of lock() straight in. The level
    // is read through the info role and written back through the mixer role, and the function
    // given as step alone decides the new value.
    auto p = d ? d->playbackController() : nullptr;
    if (!p) return;
    if (notes)
        mixer(*p).setNoteEntryPlaybackVolume(step(info(*p).noteEntryPlaybackVolume()));
    else
        mixer(*p).setPlaybackVolume(step(info(*p).playbackVolume()));
}
}  // namespace

// The flag chooses the notes (true) or the music (false), and the function passed gives the
// direction.
void TeskDocumentWindowController::increaseNoteVolume() { stepVolume(document_.lock(), true, nextVolumeLevel); }
void TeskDocumentWindowController::decreaseNoteVolume() { stepVolume(document_.lock(), true, previousVolumeLevel); }
void TeskDocumentWindowController::increaseMusicVolume() { stepVolume(document_.lock(), false, nextVolumeLevel); }
void TeskDocumentWindowController::decreaseMusicVolume() { stepVolume(document_.lock(), false, previousVolumeLevel); }
void TeskDocumentWindowController::toggleMuteNotes() {
    if (auto d = document_.lock(); d && d->playbackController()) d->playbackController()->toggleMuteNoteEntryPlayback();
}
void TeskDocumentWindowController::toggleMuteMusic() {
    if (auto d = document_.lock(); d && d->playbackController()) d->playbackController()->toggleMutePlayback();
}
void TeskDocumentWindowController::toggleMetronome() {
    if (auto d = document_.lock(); d && d->playbackController()) {
        auto p = d->playbackController();
        // The new setting is the opposite of the one the controller reports now, not of the menu
        // entry, which may be out of date.
        control(*p).setMetronomeEnabled(!info(*p).isMetronomeEnabled());
    }
}
void TeskDocumentWindowController::toggleAudioFreezer() {
    if (auto d = document_.lock(); d && d->playbackController()) {
        auto p = d->playbackController();
        p->setAudioFreezerEnabled(!p->isAudioFreezerEnabled());
    }
}
void TeskDocumentWindowController::toggleTranscriptionCursor() {
    if (auto d = document_.lock(); d && d->transcriptionCursorControl()) {
        auto c = d->transcriptionCursorControl();
        c->setTranscriptionCursorEnabled(!c->isTranscriptionCursorEnabled());
    }
}
void TeskDocumentWindowController::setTranscriptionCursorToCurrentFrame() {
    // The position is read at the moment of the command. Without a cursor control or a source for
    // the current frame, nothing is moved.
    if (auto d = document_.lock(); d && d->transcriptionCursorControl() && d->playbackInfoManager())
        d->transcriptionCursorControl()->setTranscriptionCursorFrame(d->playbackInfoManager()->currentFrame());
}
void TeskDocumentWindowController::timelineShowTimePosition() {
    // The display is chosen by number: 0 here for the time, 1 in the next command for bars and
    // beats.
    if (auto d = document_.lock()) d->timelineDisplayControl().userDidChangeTimelineDisplay(0);
}
void TeskDocumentWindowController::timelineShowBarBeatPosition() {
    if (auto d = document_.lock()) d->timelineDisplayControl().userDidChangeTimelineDisplay(1);
}
void TeskDocumentWindowController::toggleLeftHandedChordDisplay() {
    auto d = document_.lock();
    if (!d) return;
    // The chord diagrams follow through the document's announcement.
    d->noteDisplaySettingsControl().userDidChangeLeftHandedChords(!d->leftHandedChords());
}
// Flips the stored setting. commandState() reads the same key, so the check mark follows at the
// next validation.
void TeskDocumentWindowController::toggleAutomaticWindowFrame() {
    (void)defaults().setBool(!defaults().boolForKey(std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue)),
                       std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue));
}

void TeskDocumentWindowController::zoomToFitLoop() {
    auto d = document_.lock();
    auto regions = d ? d->regionInfo() : nullptr;
    // The null test of regions has to come first, since there may be no document. Without an
    // active loop there is no range to show.
    if (!regions || !regions->hasActiveRegion() || !musicView_) return;
    const auto range = regions->activeRegionLoopRange();
    // The view takes a start and a length, not a start and an end: a loop from frame 1000 to 5000
    // is passed as 1000 and 4000.
    musicView_->zoomToFitRange(range.location, range.length);
}

// ---- chords and key ----

void TeskDocumentWindowController::performChordDetection() {
    auto d = document_.lock();
    // The last two tests keep a second request out while a detection runs or its question is still
    // open; both return to the event loop and would let one in.
    if (!d || !d->isSongValid() || detectingChords_ || chordDetectionWarning_) return;
    // The question is asked just where there is something to lose: a song without chords goes
    // straight to detection.
    const bool hasChords = d->noteEntryStorage() && !d->noteEntryStorage()->chordEntries().empty();
    if (hasChords && !defaults().boolForKey(TeskChordDetectionWarningSuppressionDefaultsKey))
        runChordDetectionWarningAlert();
    else
        runChordDetectionOperation();
}

// Asks without blocking: open() returns at once and the answer comes through finished. Until then
// chordDetectionWarning_ marks the question as open.
void TeskDocumentWindowController::runChordDetectionWarningAlert() {
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Replace existing chords?"),
                                  tr("Replace existing chords?"), QMessageBox::NoButton, this);
    alert->setObjectName("chordDetectionWarning");
    alert->setInformativeText(tr("This operation will replace the current chord entries including any modifications "
                                 "you have made to them. You can undo this action."));
    QPushButton* replace = alert->addButton(tr("Replace"), QMessageBox::AcceptRole);
    replace->setObjectName("replaceButton");
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole)->setObjectName("cancelButton");
    // Return therefore replaces the chords, while Escape counts as Cancel because of that button's
    // reject role.
    alert->setDefaultButton(replace);
    // The tick is stored whichever button closes the alert. Ticked together with Cancel it still
    // holds, and the next detection goes ahead without asking.
    auto* suppress = new QCheckBox(tr("Do not show this message again"), alert);
    alert->setCheckBox(suppress);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    chordDetectionWarning_ = alert;
    QPointer<TeskDocumentWindowController> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, replace, suppress](int) {
        if (!self) return;
        // The clicked button is compared because the number finished passes is not a plain accept
        // or reject for buttons added by hand.
        const bool replacing = alert->clickedButton() == replace;
        // Cleared before the detection starts, so that a later request is not turned away by an
        // alert that has been answered.
        self->chordDetectionWarning_ = nullptr;
        if (replacing) self->runChordDetectionOperation();
        (void)self->defaults().setBool(suppress->isChecked(), TeskChordDetectionWarningSuppressionDefaultsKey);
    });
    alert->open();
}

void TeskDocumentWindowController::runChordDetectionOperation() {
    auto d = document_.lock();
    // Tested again because the alert lets time pass: the document may have gone since
    // performChordDetection() looked.
    if (!d || detectingChords_) return;
    // Set before validateCommands() below, which reads it to disable the menu entry.
    detectingChords_ = true;
    if (metadata_) {
        // The order matters: setComplete(false) puts the bar back to 0, so a progress set before
        // it would be lost. The detection reports its end and no steps between, so the bar stands
        // at a quarter until then.
        metadata_->setComplete(false);
        metadata_->setProgress(0.25);
        metadata_->setMessage(tr("Detecting Chords…").toStdString());
    }
    validateCommands();
    QPointer<TeskDocumentWindowController> self(this);
    // The replacement registers its undo: the user can take it back.
    d->detectAndReplaceChordsWithUndoDisabled(false, [self](Platform::Status status) {
        // The result may arrive after the window has closed; the guarded pointer is null by then
        // and nothing is touched.
        if (!self) return;
        // Has to be cleared before validateCommands(), or the menu entry would stay disabled.
        self->detectingChords_ = false;
        // The header goes back to tempo and key after a failure too, and the error is shown once
        // the window is in order again.
        if (self->metadata_) self->metadata_->setComplete(true);
        self->validateCommands();
        if (!status.ok()) self->presentError(status.error());
    });
}

void TeskDocumentWindowController::changeSongKey() {
    auto d = document_.lock();
    auto storage = d ? d->noteEntryStorage() : nullptr;
    const auto key = storage ? storage->globalKey() : std::nullopt;
    // Without a stored key there is nothing to show in the panel or to override.
    if (!key) {
        commandLog().error("Could not find valid key entry in note storage. Bailing.");
        return;
    }
    // A second sheet is refused while one is open, and without a factory there is no panel to put
    // into it.
    if (keyOverrideSheet_ || !environment_.songViews.keyOverridePanel) return;
    // The panel of the last session is let go here, when its own callback has long returned;
    // endKeyOverrideSheet() explains why it could not go earlier.
    retiredKeyOverridePanel_.reset();
    auto playback = d->playbackController();
    // Without a playback controller the keys are shown untransposed, with an interval of 0.
    const auto interval = std::int8_t(playback ? playback->transpositionInterval() : 0);

    QPointer<TeskDocumentWindowController> self(this);
    KeyOverridePanelOutput output;
    // The choice is undone by the interval the keys were shown with, even if
    // the transposition changes while the sheet is open.
    output.userDidChooseKey = [self, interval](const ZKey& chosen) {
        if (!self) return;
        // Takes off what was added for display: with an interval of 3 the chosen key is moved by
        // -3 before the document gets it.
        if (auto doc = self->document_.lock(); doc && doc->noteEntryStorage())
            doc->overrideSongKey(chosen.transposedKeyWithOffset(std::int8_t(-interval)));
    };
    output.sessionDidComplete = [self] {
        if (self) self->endKeyOverrideSheet();
    };
    keyOverridePanel_ = environment_.songViews.keyOverridePanel(key->transposedKeyWithOffset(interval), output);
    // A factory may give no panel, or one without a view. keyOverrideSheet_ is still null then, so
    // a later attempt is not blocked.
    if (!keyOverridePanel_ || !keyOverridePanel_->view()) {
        keyOverridePanel_.reset();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName("keyOverrideSheet");
    sheet->setWindowTitle(tr("Change Key"));
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the sheet the view's parent, and Qt would delete the view with it.
    // endKeyOverrideSheet() has to take it out again first.
    layout->addWidget(keyOverridePanel_->view());
    // Closing the sheet by the window manager ends the session as a cancel does.
    connect(sheet, &QDialog::finished, this, [self] {
        if (self) self->endKeyOverrideSheet();
    });
    keyOverrideSheet_ = sheet;
    sheet->open();
}

void TeskDocumentWindowController::endKeyOverrideSheet() {
    // The member is cleared before anything else because the end can be reported twice, by the
    // panel and by the dialog. The second call finds neither a sheet nor a panel and does nothing.
    QPointer<QDialog> sheet = keyOverrideSheet_;
    keyOverrideSheet_ = nullptr;
    if (sheet) {
        // The panel's view goes with the panel, not with the sheet: it waits,
        // hidden, in the window.
        if (keyOverridePanel_ && keyOverridePanel_->view()) {
            keyOverridePanel_->view()->hide();
            // A new parent takes the view out of the sheet ahead of the sheet's deletion.
            keyOverridePanel_->view()->setParent(this);
        }
        sheet->hide();
        // Deleted later and not at once, as this may be running inside the sheet's own finished
        // signal.
        sheet->deleteLater();
    }
    // The panel may be the caller: it goes with the next sheet or the window,
    // never from a queued call that the application's teardown would run.
    if (keyOverridePanel_) retiredKeyOverridePanel_ = std::move(keyOverridePanel_);
}

// ---- go to ----

void TeskDocumentWindowController::gotoTime() {
    auto d = document_.lock();
    auto playback = d ? d->playbackController() : nullptr;
    if (!playback) return;
    // A new sheet controller replaces the one from the last visit, which is destroyed here.
    goTo_ = std::make_unique<GoToWindowController>();
    QPointer<TeskDocumentWindowController> self(this);
    // The sheet counts its seconds differently from playback, so the time is converted on the way
    // in and converted back in the handler before it is set.
    goTo_->beginSheetWithTime(goToSheetSecondsFromPlaybackTime(playback->currentTime()), this,
                              [self](GoToWindowController&, std::optional<double> seconds) {
                                  // No value means that the sheet ended without a choice, and the
                                  // position stays as it is.
                                  if (!self || !seconds) return;
                                  // Document and controller are looked up again because either may
                                  // have gone while the sheet was open.
                                  auto doc = self->document_.lock();
                                  auto p = doc ? doc->playbackController() : nullptr;
                                  if (!p) return;
                                  // The position is set first, so that the frame read for the
                                  // music view on the next line is already the new one. The
                                  // readouts follow last.
                                  p->setCurrentTime(playbackTimeFromGoToSheetSeconds(*seconds));
                                  if (self->musicView_) self->musicView_->reflectCurrentFrame(p->currentFrame());
                                  self->refreshPlaybackReadouts();
                              });
}

void TeskDocumentWindowController::gotoBeat() {
    auto d = document_.lock();
    auto playback = d ? d->playbackController() : nullptr;
    if (!playback) return;
    goTo_ = std::make_unique<GoToWindowController>();
    const auto index = control(*playback).barBeatIndex();
    QPointer<TeskDocumentWindowController> self(this);
    goTo_->beginSheetWithBarBeat({std::int64_t(index.bar), std::int64_t(index.beat)}, this,
                                 [self](GoToWindowController&, std::optional<BarBeatLocation> location) {
                                     if (!self || !location) return;
                                     auto doc = self->document_.lock();
                                     auto p = doc ? doc->playbackController() : nullptr;
                                     // The location holds the bar first and the beat second, both
                                     // signed. Negative values are refused before the cast, since
                                     // -1 would turn into 18446744073709551615.
                                     if (!p || (*location)[0] < 0 || (*location)[1] < 0) return;
                                     p->setBarBeatIndex({std::uint64_t((*location)[0]), std::uint64_t((*location)[1])});
                                     if (self->musicView_) self->musicView_->reflectCurrentFrame(p->currentFrame());
                                     self->refreshPlaybackReadouts();
                                 });
}

// ---- audio export ----

std::string TeskDocumentWindowController::songTitleForFileName() const {
    auto d = document_.lock();
    // A missing and an empty title are treated alike: both fall through to "Untitled", so the
    // suggested file name is not blank.
    if (d && d->songTitle() && !d->songTitle()->empty()) return *d->songTitle();
    if (d) {
        commandLog().error("Document has a nil name: {}", d->displayName());
    }
    return "Untitled";
}

QString TeskDocumentWindowController::exportFolder() const {
    // Beside the song document, else beside the recording.
    auto d = document_.lock();
    if (d && d->fileURL()) return QString::fromStdString(d->fileURL()->parent_path().string());
    if (d && d->audioFileURL()) return QString::fromStdString(d->audioFileURL()->parent_path().string());
    return QDir::homePath();
}

// A null region stands for the whole song.
void TeskDocumentWindowController::exportSong() { doExportSongUsingRegion(nullptr); }
void TeskDocumentWindowController::exportRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    doExportSongUsingRegion(region);
}

void TeskDocumentWindowController::doExportSongUsingRegion(const std::shared_ptr<TeskRegionEntry>& region) {
    auto d = document_.lock();
    if (!d || !d->isSongValid()) return;
    if (auto control = d->playbackControl()) control->stopFilePlaying();
    // The region is kept in a member because the save panel answers later: it is read for the
    // suggested name and again when the export starts. Passing null for a whole song clears the
    // region of an earlier export.
    selectedRegion_ = region;
    finishExportSong();
}

void TeskDocumentWindowController::finishExportSong() {
    auto d = document_.lock();
    if (!d) return;
    auto* panel = makeSavePanel(this, tr("Export Song"));
    // The panel is the accessory's parent, so the accessory lives exactly as long as the panel.
    auto* accessory = new TeskAudioExportFormatViewController(defaults_, panel);
    savePanel_ = panel;
    audioExportFormatViewController_ = accessory;
    auto playback = d->playbackController();
    // Without a playback controller the name is built for an unaltered song, at speed 1 and pitch
    // 0.
    const double speed = playback ? playback->playbackSpeed() : 1.0;
    const double pitch = playback ? playback->combinedPitchAdjustment() : 0.0;
    std::optional<std::string> regionName;
    if (selectedRegion_) regionName = selectedRegion_->name().value_or("Region");
    const std::string name = suggestedAudioExportName(songTitleForFileName(), speed, pitch, regionName);
    panel->setDirectory(exportFolder());
    // The extension comes from the accessory, so the suggested name matches the format chosen
    // there.
    panel->selectFile(QString::fromStdString(name) + "." + accessory->exportExtension());
    accessory->setSavePanel(panel);
    QPointer<TeskDocumentWindowController> self(this);
    connect(panel, &QFileDialog::finished, this, [self, panel, accessory](int result) {
        // Scheduled first so that every way out below frees the panel. Deletion waits for the
        // event loop, so the panel and its accessory can still be read in this handler.
        panel->deleteLater();
        if (!self || result != QDialog::Accepted) return;
        const QStringList files = panel->selectedFiles();
        if (files.isEmpty()) return;
        QString path = files.front();
        const QString extension = accessory->exportExtension();
        // The extension is added unless the name already ends in it, whatever the case. If it is
        // wav, "Song.WAV" stays, while "Song.mp3" becomes "Song.mp3.wav" and does not carry a
        // false ending.
        if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0) path += "." + extension;
        // Read here and passed on by value, because the accessory is gone by the time the export
        // starts.
        const bool tags = accessory->includeTagsInExport();
        self->audioExportFormatViewController_ = nullptr;
        self->savePanel_ = nullptr;
        // The export opens a modal dialog of its own, so it waits until the panel has finished
        // closing.
        QTimer::singleShot(0, self, [self, path, tags] {
            if (self) self->startExportWithURL(path.toStdString(), tags);
        });
    });
    panel->open();
}

void TeskDocumentWindowController::startExportWithURL(const std::filesystem::path& url, bool includeTags) {
    auto d = document_.lock();
    if (!d || !d->audioFileURL()) return;
    auto playback = d->playbackController();
    // Stopped once more, as playback may have been started since the export was asked for.
    if (playback && playback->isPlaying()) playback->stopFilePlaying();

    TeskAudio::TeskAudioExportConfiguration configuration;
    configuration.destinationURL = url;
    // Title, artist and album come from the file's metadata where it has them, and otherwise from
    // the document, field by field. Artwork goes the other way round: the document's picture comes
    // first.
    if (includeTags) {
        auto metadata = d->metadata();
        TeskAudio::TeskAudioExportMetadata tags;
        // The song's own title, not the export's file name.
        tags.title = metadata && metadata->title ? *metadata->title : d->songTitle().value_or("");
        tags.artist = metadata && metadata->artist ? *metadata->artist : d->songArtist().value_or("");
        tags.album = metadata && metadata->album ? *metadata->album : d->songAlbum().value_or("");
        // Where there is metadata its year counts even when it is 0, and a year of 0 leaves the
        // release date out.
        const std::uint64_t year = metadata ? metadata->albumYear : d->songAlbumYear();
        if (year > 0) tags.releaseDate = std::to_string(year);
        if (auto artwork = d->albumArtworkData())
            tags.albumArtworkData = *artwork;
        else if (metadata && metadata->albumArtworkData)
            tags.albumArtworkData = *metadata->albumArtworkData;
        configuration.metadata = tags;
    }
    // Carries the current sound settings into the export. Pitch and transposition travel as
    // separate values here, while the suggested file name used the combined one.
    if (playback) {
        configuration.mirethData = playback->mirethSettingsJSONData().value_or("");
        configuration.playbackSpeed = playback->playbackSpeed();
        configuration.pitchAdjustment = playback->pitchAdjustment();
        configuration.transpositionInterval = playback->transpositionInterval();
    }
    // The range is a start and a length. Without a region it keeps the configuration's own
    // default.
    if (selectedRegion_) configuration.exportRange = {selectedRegion_->location(), selectedRegion_->length()};

    auto exporter = TeskAudio::TeskAudioExporter::create(*d->audioFileURL(), configuration);
    if (!exporter.ok()) {
        // No sheet was shown; the user learns why nothing was written.
        presentError(exporter.error());
        return;
    }
    // Held in a member so that the exporter outlives this function and cancelExport() can reach
    // it.
    activeAudioExporter_ = exporter.value();

    exportProgress_ = new QProgressDialog(tr("Exporting…"), tr("Cancel"), 0, 1000, this);
    exportProgress_->setObjectName("exportLoopProgressPanel");
    exportProgress_->setWindowModality(Qt::WindowModal);
    // QProgressDialog otherwise waits about four seconds before it appears.
    exportProgress_->setMinimumDuration(0);
    // Reaching the maximum would by default reset and hide the dialog. Both are turned off, so
    // that dismissExportLoopSheet() alone closes it at the end.
    exportProgress_->setAutoClose(false);
    exportProgress_->setAutoReset(false);
    exportProgress_->setValue(0);
    connect(exportProgress_, &QProgressDialog::canceled, this, [this] { cancelExport(); });
    exportProgress_->show();

    QPointer<TeskDocumentWindowController> self(this);
    // The completion handler gets a weak pointer, so that a handler kept by the exporter does not
    // keep the exporter alive in turn.
    std::weak_ptr<TeskAudio::TeskAudioExporter> weakExporter = activeAudioExporter_;
    exportObserverToken_ = activeAudioExporter_->progress()->addObserver([self](const Platform::Progress& progress) {
        const double fraction = progress.fractionCompleted();
        // Progress may be reported from a working thread, and widgets may be touched on the main
        // thread only, so just the number crosses over.
        Platform::mainQueue().async([self, fraction] {
            // An update can still be queued when the dialog has gone, hence the second test. The
            // dialog counts in thousandths: 0.375 becomes 375.
            if (self && self->exportProgress_) self->exportProgress_->setValue(int(std::lround(fraction * 1000)));
        });
    });
    activeAudioExporter_->performExport([self, weakExporter](const Platform::Status& status) {
        if (!self) return;
        if (self->exportProgress_) self->exportProgress_->setValue(1000);
        self->dismissExportLoopSheet();
        // The observer is removed while the exporter is still held, before the reset below may
        // free it. A token of 0 means that none is registered.
        if (auto exporter = weakExporter.lock(); exporter && self->exportObserverToken_)
            exporter->progress()->removeObserver(self->exportObserverToken_);
        self->exportObserverToken_ = 0;
        self->activeAudioExporter_.reset();
        // A cancelled export ends with an error code too, but the user asked for it, so no message
        // is shown.
        if (!status.ok() && status.error().code != std::int64_t(TeskAudio::AudioExportErrorCode::cancelled))
            self->presentError(status.error());
    });
}

void TeskDocumentWindowController::cancelExport() {
    // This asks for the stop and nothing more. The observer and the exporter are cleared in the
    // completion handler, as after any other end.
    if (activeAudioExporter_) activeAudioExporter_->progress()->cancel();
}

void TeskDocumentWindowController::dismissExportLoopSheet() {
    if (!exportProgress_) return;
    exportProgress_->hide();
    exportProgress_->deleteLater();
    // With the pointer cleared, queued progress updates pass the dialog by and a second dismissal
    // returns at once.
    exportProgress_ = nullptr;
}

// ---- MIDI export ----

void TeskDocumentWindowController::exportNoteEntries() {
    auto d = document_.lock();
    if (!d || !d->canExportNoteEntries()) return;
    auto* panel = makeSavePanel(this, tr("Export MIDI"));
    // One beat alone spans no interval, so beats count as present from two on.
    const bool hasBeats = d->noteEntryStorage() && d->noteEntryStorage()->beatEntries().size() > 1;
    // The accessory is told what the song contains, so that its options can follow from that.
    auto* accessory = new TeskMIDIExportOptionViewController(defaults_, panel, d->hasChords(), d->hasNotes(), hasBeats);
    panel->setDirectory(exportFolder());
    panel->selectFile(QString::fromStdString(exportFileName(songTitleForFileName())) + ".mid");
    savePanel_ = panel;
    QPointer<TeskDocumentWindowController> self(this);
    connect(panel, &QFileDialog::finished, this, [self, panel, accessory](int result) {
        panel->deleteLater();
        if (!self) return;
        // Cleared before the result is looked at, so that a cancelled panel is forgotten as well.
        self->savePanel_ = nullptr;
        if (result != QDialog::Accepted || panel->selectedFiles().isEmpty()) return;
        QString path = panel->selectedFiles().front();
        // Unlike the audio export, a name with a suffix is left as typed: "Song" becomes
        // "Song.mid" and "Song.midi" stays.
        if (QFileInfo(path).suffix().isEmpty()) path += ".mid";
        // The options are read while the accessory still exists, and the file is written within
        // this handler, without a progress dialog.
        auto status = self->exportNoteEntriesToURL(path.toStdString(), accessory->saveOptions());
        if (!status.ok()) self->presentError(status.error());
    });
    panel->open();
}

Platform::Status TeskDocumentWindowController::exportNoteEntriesToURL(const std::filesystem::path& url,
                                                                      nlohmann::json options) {
    auto d = document_.lock();
    if (!d || !d->noteEntryStorage()) return {};
    auto playback = d->playbackController();
    // The transposition heard in playback goes into the file as well. The options were passed by
    // value, so the caller's copy does not change.
    options[TeskNoteEntryStorageMIDITransposeAmountOptionKey] = playback ? playback->transpositionInterval() : 0;
    // Without a playback controller there is no rate to ask for, and 44100 is used instead.
    const double sampleRate = playback ? double(playback->sampleRate()) : 44100.0;
    return d->noteEntryStorage()->exportToMIDIFile(url, sampleRate, options);
}

}  // namespace TeskWindow
