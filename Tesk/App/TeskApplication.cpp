/*
 * Joins a song editor's documents, windows, dialogs and menus into one application. The
 * constructor hands callbacks to the document controller and the document environment, then binds
 * the menu commands; launch() comes after it and sets up the remote control, reopens the last
 * run's songs and opens the given files. Commands hold no song of their own: they look up the
 * front one when used, through a document pointer kept in the window's "teskDocument" property.
 * Quitting goes from terminate() through autosaveForQuitting() to the document controller's
 * closing of the songs, and may pause at a sheet on the way, with terminating_ blocking a second
 * quit meanwhile.
 */
#include "TeskApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>

#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScreenshotMode.h"
#include "Tavrin/Resources.h"
#include "Tavrin/SharedViews.h"
#include "Tavrin/Views.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "TeskAppController.h"
#include "TeskDocumentController.h"
#include "TeskDragSongHereWindowController.h"
#include "TeskIntroWindowController.h"
#include "TeskMetadataImporter.h"
#include "TeskRemoteControlGlue.h"
#include "TeskSampleDocumentController.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlQt/BindingViews.h"
#include "TeskSupportedFiles.h"
#include "UnsavedSongQuestions.h"

namespace {

// The logger is a local static, so it is built on first use and does not depend on the order in
// which globals are set up.
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "AppController");
    return logger;
}

QString localized(const char* key) { return Tavrin::localizedQString("TeskApp", key); }

// The song-drop window as the document sees it.
class SongDropWindow : public TeskWindowController {
public:
    // Takes over the deletion of the widget, which must therefore be heap-allocated and must not
    // delete itself on close.
    explicit SongDropWindow(TeskDragSongHereWindowController* window) : window_(window) {}
    ~SongDropWindow() override {
        // Deletion waits for the event loop because the last owner can let go while one of the
        // window's own drop callbacks, which close the song, is still running.
        if (window_) window_->deleteLater();
    }
    Kind kind() const override { return Kind::songDrop; }
    void showWindow() override {
        if (!window_) return;
        // show() alone does not bring a window that is already visible to the front, so raising
        // and activating follow it.
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    void close() override {
        if (window_) window_->close();
    }

private:
    // Turns null when Qt destroys the widget first, so the methods that touch the window test it
    // before use.
    QPointer<TeskDragSongHereWindowController> window_;
};

}  // namespace

// The app controller is built from defaults_, not from the parameter, which has been moved from by
// then; defaults_ therefore has to be declared before appController_ in the class.
TeskApplication::TeskApplication(std::shared_ptr<Platform::UserDefaults> defaults,
                                 TeskWindowControllerFactory makeDocumentWindow)
    : defaults_(std::move(defaults)),
      appController_(std::make_unique<TeskAppController>(defaults_, TeskAppController::Environment::live(defaults_))) {
    Platform::DocumentController::Configuration configuration;
    configuration.documentTypes = TeskDocument::documentTypes();
    configuration.userDefaults = defaults_;
    configuration.autosaveDirectory = Platform::applicationSupportDirectory() / "Autosave Information";
    // These callbacks capture this and run later, so the document controller must not call them
    // once the application object is gone.
    documentController_ = TeskDocumentController::make(
        std::move(configuration),
        {[this] { closeAnyVisibleIntroWindows(); },
         [this] { return appController_->didFinishLaunchInitialization(); },
         [this] {
             // Turns the extensions into a Qt name filter: mp3 and wav would give "Songs and song
             // documents (*.mp3 *.wav)".
             QStringList patterns;
             for (const auto& extension : TeskSupportedFiles::supportedAudioFileExtensions())
                 patterns << "*." + QString::fromStdString(extension);
             const QStringList files = QFileDialog::getOpenFileNames(
                 nullptr, localized("Open"), QString(),
                 localized("Songs and song documents") + " (" + patterns.join(' ') + ")");
             // A cancelled dialog gives an empty list and opens nothing. Each file goes through
             // openFile() by itself, so one that fails shows its error and the rest still open.
             for (const QString& file : files) openFile(file.toStdString());
         },
         [this](const std::shared_ptr<Platform::Document>& document) { installSavePrompt(*document); }});

    // The changes below are made to a local object; they take hold when it is set as the default
    // again at the end of the constructor.
    TeskDocumentEnvironment environment = TeskDocument::defaultEnvironment();
    environment.userDefaults = defaults_;
    environment.makeMetadataImporter = TeskMetadataImporter::factory();
    environment.makeDocumentWindowController = std::move(makeDocumentWindow);
    environment.canOpenFile = [](const std::filesystem::path& url) { return TeskSupportedFiles::canOpenFile(url); };
    environment.beep = [] { QApplication::beep(); };
    // A chord played with the notes' volume at nothing: the sheet offers to raise it.
    environment.presentSilentChordsWarning = [this](const TeskSilentChordsWarning& warning,
                                                    std::function<void(TeskSilentChordsWarning::Response, bool)> done) {
        // Lives on the heap because open() returns at once, long before the user answers;
        // WA_DeleteOnClose frees it afterwards.
        auto* box = new QMessageBox(QMessageBox::Warning, "Tesk", QString::fromStdString(warning.messageText),
                                    QMessageBox::NoButton, frontWindow());
        box->setObjectName("silentChordsAlert");
        box->setInformativeText(QString::fromStdString(warning.informativeText));
        QPushButton* increase = box->addButton(QString::fromStdString(warning.increaseVolumeButtonTitle), QMessageBox::AcceptRole);
        increase->setObjectName("increaseVolumeButton");
        box->addButton(QString::fromStdString(warning.leaveSilentButtonTitle), QMessageBox::RejectRole)
            ->setObjectName("leaveSilentButton");
        box->setDefaultButton(increase);
        auto* suppress = new QCheckBox(QString::fromStdString(warning.suppressionButtonTitle), box);
        box->setCheckBox(suppress);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // finished also arrives when the box is dismissed with Escape, so whatever is not the
        // increase button counts as leaving the chords silent. The clicked button and the check
        // box are read here, while the box still exists.
        connect(box, &QMessageBox::finished, box, [box, increase, suppress, done = std::move(done)](int) {
            done(box->clickedButton() == increase ? TeskSilentChordsWarning::Response::increaseVolume
                                                  : TeskSilentChordsWarning::Response::leaveSilent,
                 suppress->isChecked());
        });
        box->open();
    };
    environment.locateModifierKeysHeld = [] {
        // Asks the platform for the keys held at this moment rather than those of the last event
        // handled. Both Alt and Control must be down; on macOS Qt reports the Command key as
        // Control.
        const auto held = QGuiApplication::queryKeyboardModifiers();
        return bool(held & Qt::AltModifier) && bool(held & Qt::ControlModifier);
    };
    environment.locateAudioFile = [](const TeskLocateAudioFileRequest& request) -> std::optional<std::filesystem::path> {
        const QString start = request.startPath ? QString::fromStdString(request.startPath->string()) : QString();
        const QString file = QFileDialog::getOpenFileName(nullptr, localized("Locate the Song's Audio File"), start);
        // Cancelling gives an empty name, passed on as no path at all rather than as an empty
        // path.
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdString());
    };
    environment.makeSongDropWindowController = [this](TeskDocument& document) -> std::shared_ptr<TeskWindowController> {
        // The window's callbacks keep only a weak reference, so an open drop window does not keep
        // its song alive; each callback locks it and copes with a song that is gone.
        std::weak_ptr<Platform::Document> weak = document.shared_from_this();
        auto* window = new TeskDragSongHereWindowController({
            [weak] {
                auto song = std::dynamic_pointer_cast<TeskDocument>(weak.lock());
                return song && song->audioFileURL().has_value();
            },
            [this, weak](const std::filesystem::path& url) {
                openFile(url);
                if (auto document = weak.lock(); document && !document->isClosed()) document->close();
            },
            [this, weak](const std::filesystem::path& url) -> Platform::Status {
                auto song = std::dynamic_pointer_cast<TeskDocument>(weak.lock());
                if (!song) return Platform::Status();
                // A recording already open as a song comes forward instead of loading twice.
                if (documentController_->documentForURL(url)) {
                    // openFile() runs before the empty song closes, so the existing song is in
                    // front by the time the drop window goes away.
                    openFile(url);
                    if (!song->isClosed()) song->close();
                    return Platform::Status();
                }
                // The address is set first because processing works on the song's own audio file,
                // not on an argument.
                song->setAudioFileURL(url);
                Platform::Status status = song->beginProcessingNewAudioFile();
                // A refused file is taken out again, so the song counts as having no audio and the
                // first callback answers false once more. On success the source is kept as an
                // absolute, normalised path: "/music/./a/../b.wav" becomes "/music/b.wav", worked
                // out from the text without resolving links on disk.
                if (!status.ok()) song->setAudioFileURL(std::nullopt);
                else song->setSourceFileURL(std::filesystem::absolute(url).lexically_normal());
                return status;
            },
            [this](const Platform::Error& error) { presentError(error); },
        });
        // Closing merely hides the window. Its lifetime belongs to the SongDropWindow returned
        // below, whose destructor deletes it.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Automatic placement centres it on its screen.
        if (defaults_->boolForKey(std::string(TeskUserDefaultsKeyAutomaticallyPlaceWindows.rawValue)))
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                // The frame includes the title bar, and move() places the frame's corner, so the
                // two agree. A 600 by 400 frame in an available area of 1920 by 1040 at the origin
                // lands at (660, 320).
                QRect frame = window->frameGeometry();
                frame.moveCenter(screen->availableGeometry().center());
                window->move(frame.topLeft());
            }
        // The menus act on the window's song, which has no audio yet.
        window->setProperty("teskDocument", QVariant::fromValue<void*>(&document));
        appController_->populateMenuBar(window->menuBar());
        return std::make_shared<SongDropWindow>(window);
    };
    TeskDocument::setDefaultEnvironment(environment);
    installDocumentCommands();
}

TeskApplication::~TeskApplication() {
    // Binding edits still waiting for their save, or kept after one that
    // failed, get their last chance, however the application ends.
    if (remoteControl_) {
        // An error here can only be logged, since the application is already going away and
        // nothing is left to ask the user with.
        if (auto saved = remoteControl_->remoteController()->dispatcher()->saveUnsavedChanges(); !saved.ok())
            log().error("The remote-control bindings were not saved at the end. {}", saved.error().debugDescription());
    }
    // The songs are closed in the destructor's body, while the controllers their callbacks reach
    // through this still exist; members are destroyed after the body ends.
    for (const auto& document : documentController_->documents()) document->close();
}

// The result can be a dialog or sheet rather than a song's window, and is null when no window is
// active and the current song has no visible one. Callers use it as a dialog parent, where null is
// allowed, or test it first.
QWidget* TeskApplication::frontWindow() const {
    if (QWidget* active = QApplication::activeWindow()) return active;
    // No window has the focus (the desktop gave it elsewhere): the front song's window.
    auto current = documentController_->currentDocument();
    // The pointer in the property is compared with the current song's address and not followed, so
    // windows without the property, which read as null, do not match.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (current && top->isVisible() && top->property("teskDocument").value<void*>() == current.get()) return top;
    return nullptr;
}

// Goes from the front window to its parent, and so on, until one carries the song property. A
// sheet without the property thus leads to the song of the window it was opened over.
std::shared_ptr<TeskDocument> TeskApplication::frontDocument() const {
    // The song of the front window, or of the window a sheet or panel belongs to.
    for (QWidget* w = frontWindow(); w; w = w->parentWidget()) {
        const QVariant song = w->window()->property("teskDocument");
        if (!song.isValid()) continue;
        // The raw pointer is looked up among the open documents instead of being cast, which gives
        // back shared ownership. When no open document has that address the answer is null, and
        // the search does not go on to a parent window.
        for (const auto& document : documentController_->documents())
            if (document.get() == song.value<void*>()) return std::dynamic_pointer_cast<TeskDocument>(document);
        return nullptr;
    }
    return nullptr;
}

// Finds the visible window to hang a sheet on, or null when the song has none; the sheets' callers
// pass that null along.
QWidget* TeskApplication::windowOf(const Platform::Document& document) const {
    QWidget* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->property("teskDocument").value<void*>() != &document) continue;
        // A drop window and a document window can both carry the same song. The first match is
        // kept until a document window turns up, so the document window wins whichever order Qt
        // lists them in.
        if (!found || top->objectName() == "TeskDocumentWindow") found = top;
    }
    return found;
}

namespace {
// The two empty optionals are the title and the check mark.
Tavrin::ActionValidation disabled() { return {false, std::nullopt, std::nullopt}; }
Tavrin::ActionValidation enabledIf(bool enabled) { return {enabled, std::nullopt, std::nullopt}; }

// The actions the document's own rule leaves open act on the song's playback,
// which a song without audio does not have.
Tavrin::ActionValidation validateSongAction(const TeskDocument& document, std::string_view name) {
    // The document's rule knows its actions by names with a colon, so "loop" is asked about as
    // "loop:".
    const TeskMenuItemValidation decided = document.validateMenuItem(std::string(name) + ":");
    Tavrin::ActionValidation v;
    auto playback = document.playbackController();
    // The document's decision wins when it has made one. Otherwise the action needs a valid song
    // with a playback controller, which also makes the playback calls in the block below valid,
    // since that block is entered only when this came out true.
    v.enabled = decided.decided ? decided.enabled : document.isSongValid() && playback != nullptr;
    if (!decided.decided && v.enabled) {
        // Each of these has nothing to act on otherwise: the item says so rather than beep.
        const bool hasRegions = !document.noteEntryStorage()->regionEntries().empty();
        // These names narrow the general answer; a name not listed keeps it. With an active region
        // ahead, "loopFromBeginning" is open while stopped and closed while playing, whereas
        // "loop" is open in both cases.
        if (name == "loop") v.enabled = playback->nextActiveRegion() != nullptr;
        else if (name == "loopFromBeginning") v.enabled = playback->nextActiveRegion() != nullptr && !playback->isPlaying();
        else if (name == "stop") v.enabled = playback->isPlaying();
        else if (name == "jumpToPreviousRegion" || name == "jumpToNextRegion") v.enabled = hasRegions;
        else if (name == "createChordNoteEntries") v.enabled = document.hasChords();
    }
    if (decided.title) v.title = QString::fromStdString(*decided.title);
    // Set even when the item is disabled, and false without a playback controller, so that a song
    // without audio shows no check mark. Other names leave the mark unset.
    if (name == "loop") v.checked = document.playbackController() && document.playbackController()->isLooping();
    return v;
}

// "Undo" with the name "Move Note" gives "Undo Move Note"; an empty name gives the bare verb,
// without a trailing space.
QString withActionName(const QString& verb, const std::string& name) {
    return name.empty() ? verb : verb + " " + QString::fromStdString(name);
}
}  // namespace

// Blocks until the panel is answered and writes nothing itself: the callers do the saving, and no
// path means the user cancelled.
std::optional<std::filesystem::path> TeskApplication::askForDocumentPath(const QString& title, const TeskDocument& document) {
    QFileDialog panel(QApplication::activeWindow(), title);
    panel.setObjectName("savePanel");
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(localized("Song documents") + " (*.teskbundle)");
    panel.setDefaultSuffix("teskbundle");
    Tavrin::fitFileDialogColumns(panel);
    // The panel opens beside the saved package, or else beside the audio file. A song with neither
    // leaves the folder to the dialog.
    if (document.fileURL()) panel.setDirectory(QString::fromStdString(document.fileURL()->parent_path().string()));
    else if (document.audioFileURL()) panel.setDirectory(QString::fromStdString(document.audioFileURL()->parent_path().string()));
    panel.selectFile(QString::fromStdString(document.displayName()));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    QString path = panel.selectedFiles().front();
    // The default suffix is added only to names that have none, and Qt takes "2" as the suffix of
    // "Song 1.2". This turns such a name into "Song 1.2.teskbundle".
    if (!path.endsWith(".teskbundle")) path += ".teskbundle";
    return std::filesystem::path(path.toStdString());
}

// Serves Save, Save As and Duplicate. Without a front song, or when the panel is cancelled, it
// returns without an error.
void TeskApplication::saveDocument(Platform::SaveOperation operation) {
    auto document = frontDocument();
    if (!document) return;
    Platform::Status status;
    // Only a plain Save of a song that already has a file skips the panel.
    if (operation == Platform::SaveOperation::save && document->fileURL()) {
        status = document->save();
    } else {
        const QString title = operation == Platform::SaveOperation::saveTo ? localized("Save a Copy") : localized("Save");
        auto path = askForDocumentPath(title, *document);
        if (!path) return;
        // The first save of an untitled song has no file to write over, so it becomes a Save As
        // with the chosen path. Duplicate's saveTo passes through unchanged, and its copy is not
        // added to the recent documents below.
        if (operation == Platform::SaveOperation::save) operation = Platform::SaveOperation::saveAs;
        status = document->saveToURL(*path, TeskDocumentPackageType, operation);
        if (status.ok() && operation == Platform::SaveOperation::saveAs) documentController_->noteNewRecentDocumentURL(*path);
    }
    if (status.ok()) return;
    // A sheet of the song's window, which also asks when the file changed on disk.
    if (auto window = document->documentWindowController()) window->presentError(status.error());
    else presentError(status.error());
}

void TeskApplication::revertDocumentToSaved() {
    // The shared pointer keeps the song alive while the box below runs its own event loop, in
    // which the song could be closed.
    auto document = frontDocument();
    if (!document || !document->fileURL()) return;
    QMessageBox box(QMessageBox::Warning, "Tesk",
                    localized("Do you want to revert to the most recently saved version of “%1”?")
                        .arg(QString::fromStdString(document->displayName())),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName("revertAlert");
    box.setInformativeText(localized("Your current changes will be lost."));
    QPushButton* revert = box.addButton(localized("Revert"), QMessageBox::DestructiveRole);
    revert->setObjectName("revertButton");
    box.addButton(localized("Cancel"), QMessageBox::RejectRole)->setObjectName("cancelButton");
    box.exec();
    // Escape counts as the Cancel button, so only a click on Revert goes on.
    if (box.clickedButton() != revert) return;
    if (auto status = document->revertDocumentToSaved(); !status.ok()) presentError(status.error());
}

// Each command looks up its target again when it runs and when its menu item is validated, so the
// commands follow the front window and need no rebinding when songs open or close.
void TeskApplication::installDocumentCommands() {
    appController_->setFrontWindowProvider([this] { return frontWindow(); });
    auto songValid = [this] {
        auto document = frontDocument();
        return enabledIf(document && document->isSongValid());
    };
    appController_->setCommand("newDocument", [this] { newDocument(); });
    appController_->setCommand("terminate", [this] { terminate(); });
    appController_->setCommand("openDocument", [this] { documentController_->openDocument(); });
    appController_->setCommand("closeWindow", [this] {
        // Goes through the widget's own close, so the window's close handling has its say before
        // anything disappears.
        if (QWidget* window = frontWindow()) window->close();
    }, [this] { return enabledIf(frontWindow() != nullptr); });
    // Undo and Redo act on the front song's history and name what they take back.
    appController_->setCommand("undo", [this] {
        auto document = frontDocument();
        // The check is repeated here because the history may have changed since the menu item was
        // last validated.
        if (document && document->undoManager() && document->undoManager()->canUndo()) document->undoManager()->undo();
    }, [this] {
        auto document = frontDocument();
        auto undo = document ? document->undoManager() : nullptr;
        // The plain title is given explicitly, so an item that read "Undo Move Note" goes back to
        // "Undo" once the history is empty.
        if (!undo || !undo->canUndo()) return Tavrin::ActionValidation{false, localized("Undo"), std::nullopt};
        return Tavrin::ActionValidation{true, withActionName(localized("Undo"), undo->undoActionName()), std::nullopt};
    });
    appController_->setCommand("redo", [this] {
        auto document = frontDocument();
        if (document && document->undoManager() && document->undoManager()->canRedo()) document->undoManager()->redo();
    }, [this] {
        auto document = frontDocument();
        auto undo = document ? document->undoManager() : nullptr;
        if (!undo || !undo->canRedo()) return Tavrin::ActionValidation{false, localized("Redo"), std::nullopt};
        return Tavrin::ActionValidation{true, withActionName(localized("Redo"), undo->redoActionName()), std::nullopt};
    });
    appController_->setCommand("saveDocument", [this] { saveDocument(Platform::SaveOperation::save); }, songValid);
    appController_->setCommand("saveDocumentAs", [this] { saveDocument(Platform::SaveOperation::saveAs); }, songValid);
    appController_->setCommand("duplicateDocument", [this] { saveDocument(Platform::SaveOperation::saveTo); }, songValid);
    // Reverting needs a saved version to go back to.
    appController_->setCommand("revertDocumentToSaved", [this] { revertDocumentToSaved(); }, [this] {
        auto document = frontDocument();
        // All four conditions are needed: an untitled song has no file to read back, and an
        // unedited one has nothing to lose.
        return enabledIf(document && document->isSongValid() && document->fileURL() && document->isDocumentEdited());
    });
    for (const TeskDocument::MenuAction& action : TeskDocument::menuActions()) {
        // The name's length is passed along, so the text need not end in a null character.
        const QString name = QString::fromUtf8(action.name.data(), qsizetype(action.name.size()));
        // The member function pointer is copied into the command and applied to whichever song is
        // in front at that moment; without one, nothing happens.
        appController_->setCommand(name, [this, perform = action.perform] {
            if (auto document = frontDocument()) (document.get()->*perform)();
        }, [this, name = action.name] {
            auto document = frontDocument();
            return document ? validateSongAction(*document, name) : disabled();
        });
    }
    appController_->setStringPositionMenuUpdater([this](QMenu* menu) {
        // The fixed items stay; the selected note's places follow the first separator.
        const auto items = menu->actions();
        // Works on a copy of the menu's action list, so removing actions from the menu in the loop
        // below does not disturb the iteration.
        const auto separator = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->isSeparator(); });
        // Without a separator there is no telling fixed items from earlier places, so the menu is
        // left as it is.
        if (separator == items.end()) return;
        for (auto it = std::next(separator); it != items.end(); ++it) {
            // The action leaves the menu at once but is deleted from the event loop, as its own
            // triggered signal may still be in progress.
            menu->removeAction(*it);
            (*it)->deleteLater();
        }
        auto document = frontDocument();
        if (!document) return;
        std::weak_ptr<TeskDocument> weak = document;
        for (const TeskStringPositionMenuItem& place : document->stringPositionMenuItems()) {
            QAction* item = menu->addAction(QString::fromStdString(place.title));
            item->setEnabled(place.hasAction);
            // A check mark shows only on a checkable item, so a place without an action shows none
            // even when it is marked as on.
            item->setCheckable(place.hasAction);
            item->setChecked(place.on);
            if (!place.hasAction) continue;
            // The item keeps a copy of the place and a weak reference to the song, so choosing it
            // after the song has gone does nothing.
            connect(item, &QAction::triggered, this, [weak, place] {
                if (auto song = weak.lock()) song->setNoteEntryFretSelection(place);
            });
        }
    });
    appController_->setWindowListProvider([this] {
        std::vector<TeskAppController::WindowEntry> entries;
        auto front = frontDocument();
        for (const auto& document : documentController_->documents()) {
            // The entries may outlast the song they name, so they hold it weakly: a listed song
            // can still be freed, and its entry then does nothing.
            std::weak_ptr<Platform::Document> weak = document;
            const QString title = QString::fromStdString(document->displayName());
            entries.push_back({title.isEmpty() ? localized("Untitled") : title, document == front, [weak] {
                                   if (auto d = weak.lock()) d->showWindows();
                               }});
        }
        return entries;
    });
}

// Creates the window on first request and keeps it; the pointer returned stays owned by intro_.
TeskIntroWindowController* TeskApplication::introWindowController() {
    if (!intro_) {
        intro_ = std::make_unique<TeskIntroWindowController>(
            defaults_, TeskIntroWindowController::Actions{
                           [this] { documentController_->openDocument(); },
                           [this](const std::filesystem::path& url) { openFile(url); },
                           [this](const QString& url) { QDesktopServices::openUrl(QUrl(url)); },
                       });
        // The first window a user sees: New, Open and Quit work from it too.
        appController_->populateMenuBar(intro_->menuBar());
    }
    return intro_.get();
}

// Asking creates the window, hidden, if it does not exist yet.
bool TeskApplication::introWindowIsVisible() { return introWindowController()->isVisible(); }

void TeskApplication::closeAnyVisibleIntroWindows() {
    // Tests intro_ directly instead of going through introWindowController(), which would build a
    // window just to find it hidden.
    if (intro_ && intro_->isVisible()) intro_->close();
}

// The window appears by itself once per run at most, and not while gathering screenshots. A
// setting that was never stored counts as yes, which is why its presence is tested before its
// value: absent shows the window, stored false does not.
bool TeskApplication::shouldShowIntroWindow() const {
    if (didShowIntroWindow_) return false;
    if (AutomatedScreenshotInfo(defaults_).isGatheringScreenshots()) return false;
    return !defaults_->objectForKey("TeskShowIntroWindow") || defaults_->boolForKey("TeskShowIntroWindow");
}

// Returns true when the intro window takes the place of an untitled song, whether shown now or
// visible already. On false, launch() opens a new untitled song instead.
bool TeskApplication::applicationOpenUntitledFile() {
    if (shouldShowIntroWindow()) {
        introWindowController()->showWindow();
        // Set here and not in introWindowController(), so opening the window from its menu command
        // does not use up the automatic showing.
        didShowIntroWindow_ = true;
        return true;
    }
    return introWindowIsVisible();
}

void TeskApplication::newDocument() {
    auto document = documentController_->openUntitledDocumentAndDisplay(true);
    if (!document) presentError(document.error());
}

void TeskApplication::openFile(const std::filesystem::path& path) {
    auto opened = documentController_->openDocumentWithContentsOfURL(path, true);
    if (!opened) {
        presentError(opened.error());
        return;
    }
    // Reached only after a successful open, so files that failed do not enter the recent
    // documents.
    documentController_->noteNewRecentDocumentURL(path);
}

void TeskApplication::presentError(const Platform::Error& error) {
    log().warning("{}", error.debugDescription());
    QMessageBox box(QMessageBox::Warning, "Tesk", QString::fromStdString(error.localizedDescription), QMessageBox::NoButton);
    box.setObjectName("errorAlert");
    // A general message ("Bad Audio File") says why through its cause: the file's
    // format, the decoder's refusal.
    std::string informative = error.recoverySuggestion;
    // The cause is added only when it says something new: not empty, not the message itself, and
    // not already within the suggestion. "Bad Audio File" caused by "Unknown format" shows
    // "Unknown format" below it; with the suggestion "Try another file." both appear, a blank line
    // between them.
    if (const auto& cause = error.underlyingError; cause && !cause->localizedDescription.empty() &&
                                                   cause->localizedDescription != error.localizedDescription &&
                                                   informative.find(cause->localizedDescription) == std::string::npos) {
        informative += (informative.empty() ? "" : "\n\n") + cause->localizedDescription;
    }
    box.setInformativeText(QString::fromStdString(informative));
    box.addButton(QMessageBox::Ok)->setObjectName("okButton");
    // Blocks until dismissed, so several errors reported in a row appear one after another.
    box.exec();
}

// Gives the song a prompt that may be answered much later. The application is held through a
// QPointer and the song weakly, since either can be gone by then.
void TeskApplication::installSavePrompt(Platform::Document& document) {
    // Closing a window asks about the changes; quitting autosaves them instead.
    QPointer<TeskApplication> self(this);
    document.setSavePrompt([self](Platform::Document& closing, std::function<void(Platform::SavePromptAnswer)> answer) {
        // The answer is given even without an application, because the closing song is waiting for
        // it.
        if (!self) return answer({});
        std::weak_ptr<Platform::Document> weak = closing.shared_from_this();
        askBeforeClosingSong(self->windowOf(closing), QString::fromStdString(closing.displayName()),
                             [self, weak, answer](UnsavedSongChoice choice) {
                                 // Stays as constructed when the user cancels, dismisses the file
                                 // panel after choosing Save, or the song or application has gone.
                                 // One answer thus covers each case in which nothing was chosen.
                                 Platform::SavePromptAnswer reply;
                                 auto song = std::dynamic_pointer_cast<TeskDocument>(weak.lock());
                                 if (self && song && choice == UnsavedSongChoice::discard) {
                                     reply.choice = Platform::SavePromptAnswer::Choice::discard;
                                 } else if (self && song && choice == UnsavedSongChoice::save) {
                                     if (auto path = askForDocumentPath(localized("Save"), *song)) {
                                         reply.choice = Platform::SavePromptAnswer::Choice::save;
                                         // Only the place and type are filled in here; the writing
                                         // is left to the document that receives the answer.
                                         reply.url = *path;
                                         reply.typeName = TeskDocumentPackageType;
                                     }
                                 }
                                 answer(reply);
                             });
    });
}

void TeskApplication::presentBindingsFileProblem(const Platform::Error& error) {
    log().warning("{}", error.debugDescription());
    // Not modal: the songs play on meanwhile, with the default keys.
    auto* box = new QMessageBox(QMessageBox::Warning, "Tesk", QString::fromStdString(error.localizedDescription),
                                QMessageBox::NoButton, frontWindow());
    // Separates the problem in which the bindings file was kept aside from other ones, so that
    // each box can be found by its own object name.
    const bool keptAside = error.domain == TeskRemoteControl::TeskRemoteControlErrorDomain &&
                           error.code == TeskRemoteControl::bindingsFileKeptAsideCode;
    box->setObjectName(keptAside ? "bindingsKeptAsideAlert" : "bindingsFileProblemAlert");
    box->setInformativeText(QString::fromStdString(error.recoverySuggestion));
    box->addButton(QMessageBox::Ok)->setObjectName("okButton");
    box->setWindowModality(Qt::NonModal);
    // show() returns at once, so the box has to free itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void TeskApplication::terminate() {
    // A second Quit while a sheet is still waiting is ignored. The flag is cleared when the user
    // cancels or when the closing of the songs reports its result.
    if (terminating_) return;
    terminating_ = true;
    autosaveForQuitting(documentController_->documents(), 0, {});
}

// Takes its state by value because it can stop at a sheet and be called again from the answer.
// With songs 0, 1 and 2, a failure at 1 resumes at 2 when that song is given up and at 1 again
// after Save, so song 0 is not gone through twice.
void TeskApplication::autosaveForQuitting(std::vector<std::shared_ptr<Platform::Document>> documents, std::size_t next,
                                          std::vector<std::shared_ptr<Platform::Document>> givenUp) {
    // Every unsaved change is autosaved and the open songs recorded for the
    // next start. A song whose autosave cannot be written (a full disk, an
    // unwritable folder) asks: saved elsewhere, given up, or the quit cancelled.
    for (; next < documents.size(); ++next) {
        const auto& document = documents[next];
        // Checked on each pass, since a song may have been closed or saved while a sheet for
        // another was open.
        if (document->isClosed() || !document->hasUnautosavedChanges()) continue;
        const Platform::Status status = document->autosave();
        if (status.ok()) continue;
        log().warning("Quitting: {}", status.error().debugDescription());
        QPointer<TeskApplication> self(this);
        // Where its copy goes: beside its package, or with the untitled songs' copies.
        const std::filesystem::path place = document->fileURL() ? document->fileURL()->parent_path()
                                                                : documentController_->configuration().autosaveDirectory;
        askWhenSongCannotBeAutosaved(
            windowOf(*document), QString::fromStdString(document->displayName()),
            QString::fromStdString(place.string()), status.error(),
            [self, documents, next, givenUp](UnsavedSongChoice choice) mutable {
                if (!self) return;
                const auto& document = documents[next];
                switch (choice) {
                    case UnsavedSongChoice::cancel:
                        // Cancelling ends the quit with the songs still open; autosaves already
                        // written stay, and a later Quit starts again from the first song.
                        self->terminating_ = false;
                        return;
                    case UnsavedSongChoice::discard:
                        // Only noted for now. Its changes are marked as dealt with after the loop
                        // has got through the whole list, so cancelling at a later song leaves
                        // this one still counted as unsaved.
                        givenUp.push_back(document);
                        return self->autosaveForQuitting(std::move(documents), next + 1, std::move(givenUp));
                    case UnsavedSongChoice::save:
                        if (auto song = std::dynamic_pointer_cast<TeskDocument>(document)) {
                            if (auto path = askForDocumentPath(localized("Save As"), *song)) {
                                const Platform::Status saved =
                                    song->saveToURL(*path, TeskDocumentPackageType, Platform::SaveOperation::saveAs);
                                // After this message, as after a dismissed panel, the same song is
                                // tried again, so the user returns to the same question.
                                if (!saved.ok()) self->presentError(saved.error());
                            }
                        }
                        // Saved, it has nothing left to autosave; otherwise it asks again.
                        return self->autosaveForQuitting(std::move(documents), next, std::move(givenUp));
                }
            });
        // The loop ends here while the sheet is up, and the answer's callback carries it on; going
        // further now would ask about several songs at once.
        return;
    }
    // Only what could not be written goes: the song's file, or the copy
    // autosaved before, stays and comes back at the next start.
    for (const auto& document : givenUp)
        if (!document->isClosed()) document->updateChangeCount(Platform::DocumentChangeType::autosaved);
    // The result has three outcomes: an error is shown, false leaves the application running
    // without a message, and true goes on to quit. The flag is cleared first, so that after either
    // of the first two Quit works again.
    documentController_->closeAllDocumentsForTermination([this](Platform::Result<bool> closed) {
        terminating_ = false;
        if (!closed.ok()) {
            presentError(closed.error());
            return;
        }
        if (!*closed) return;
        // Comes before the windows close and the event loop is told to stop, so the controller's
        // last work still finds them in place.
        appController_->applicationWillTerminate();
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

void TeskApplication::reopenDocumentsFromLastRun() {
    // The songs open at the last quit, and the untitled ones it autosaved.
    for (const Platform::Error& error : documentController_->reopenDocumentsFromLastRun(true)) presentError(error);
}

// Returns false, with nothing opened or set up here, when the app controller refuses to go on. The
// remote control is made before any song opens, so it is there for reopened songs too.
bool TeskApplication::launch(const QStringList& files) {
    if (!appController_->applicationWillFinishLaunching()) return false;
    remoteControl_ = TeskRemoteControlGlue::initializeRemoteControl({
        [this] { return documentController_->documents(); },
        [this]() -> QWidget* {
            // The front song's document window, when it is the active window.
            QWidget* active = QApplication::activeWindow();
            // A dialog, the intro window or a drop window has another object name, so the remote
            // control gets no window while one of those is active.
            if (!active || active->objectName() != "TeskDocumentWindow") return nullptr;
            auto front = documentController_->currentDocument();
            return front && active->property("teskDocument").value<void*>() == front.get() ? active : nullptr;
        },
        [](TeskDocument& document, const TeskRemoteControl::TeskRemoteCommand& command) {
            document.executeRemoteCommand(command);
        },
        {},
        [this](const Platform::Error& error) { presentBindingsFileProblem(error); },
    });
    appController_->setApplicationCommand("showPlaybackCommandEditorWindow", [this] {
        if (!remoteControl_) return;
        if (!remoteConfiguration_) {
            // Noted before the new window is made, so that centring refers to the window the user
            // was in.
            QWidget* openedFrom = QApplication::activeWindow();
            remoteConfiguration_ = TeskRemoteControlQt::makeRemoteControlConfigurationWindow(*remoteControl_->remoteController());
            // The first time, over the window it was asked for from; later where the user left it.
            if (!Tavrin::setFrameAutosaveName(remoteConfiguration_, "com.quorvane.tesk.RemoteControlConfigurationWindow",
                                              defaults_))
                Tavrin::centerWindow(remoteConfiguration_, openedFrom);
        }
        remoteConfiguration_->show();
        remoteConfiguration_->raise();
        remoteConfiguration_->activateWindow();
    });
    appController_->setApplicationCommand("showIntroWindow", [this] { introWindowController()->showWindow(); });
    // Screenshot mode fetches its sample song (https only) and opens it.
    if (auto sample = AutomatedScreenshotInfo(defaults_).sampleDocumentURL()) {
        // Kept in a member because the result arrives through a callback, and the fetching object
        // has to live until then.
        sampleDocuments_ = std::make_unique<TeskSampleDocumentController>();
        sampleDocuments_->fetchSampleDocumentWithUrl(*sample, [this](const Platform::Result<std::filesystem::path>& package) {
            if (package) openFile(*package);
            else presentError(package.error());
        });
    }
    appController_->applicationDidFinishLaunching();
    reopenDocumentsFromLastRun();
    // Names are made absolute against the working directory, so that "song.mp3" given in "/music"
    // is opened and remembered as "/music/song.mp3". These files open after the last run's songs.
    for (const QString& file : files) openFile(std::filesystem::absolute(file.toStdString()));
    // The untitled-file request: only when nothing opened and no welcome window shows.
    if (documentController_->documentCount() == 0 && !introWindowIsVisible() && !applicationOpenUntitledFile())
        newDocument();
    return true;
}
