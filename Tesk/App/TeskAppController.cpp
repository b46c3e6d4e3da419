/*
 * Builds the application's shared menus and routes their items to whatever can perform them. An
 * item made by chainAction sends its name along the responder chain, starting at the focused
 * widget; this controller, registered as the application responder, answers from commands_.
 * validateMenuItems asks the same chain for each item's state when a chain menu opens, before a
 * shortcut is matched and after setCommand. Help and Debug items bypass the chain and run their
 * handlers directly. The launch methods gate on the terms and take out optional menus, and
 * whatever touches the desktop goes through environment_.
 */
#include "TeskAppController.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

#include <cstdlib>

#include "EULAWindowController.h"
#include "FeedbackMail.h"
#include "ZOLTAcknowledgmentsWindowController.h"
#include "Platform/Bundle.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Responder.h"
#include "Tavrin/SharedViews.h"
#include "Tavrin/Shortcuts.h"
#include "TeskFoundation/TeskURLFactory.h"
#include "TeskFoundation/TeskUserDefaults.h"

#ifndef TESK_BUILD_VERSION
#error "TESK_BUILD_VERSION must name the build version"
#endif

namespace {
// Names both the string table for localized() and the bundle that holds the acknowledgments page.
const std::string kBundle = "TeskApp";
QString localized(const char* key) { return Tavrin::localizedQString(kBundle, key); }

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "AppController");
    return logger;
}

// The system's name and version, read once per run.
const std::string& systemVersion() {
    // The lambda runs on the first call only, so a later change to the file goes unseen until the
    // next start. A file that cannot be opened gives plain "Linux".
    static const std::string version = [] {
        QFile file("/etc/os-release");
        if (!file.open(QIODevice::ReadOnly)) return std::string("Linux");
        return systemVersionFromOSRelease(file.readAll().toStdString());
    }();
    return version;
}
}  // namespace

TeskAppController::Environment TeskAppController::Environment::live(std::shared_ptr<Platform::UserDefaults> defaults) {
    // The lambdas hold the shared pointer by value, which keeps the defaults alive as long as the
    // environment is. The order of the initializers must match the order of the struct's members.
    return Environment{
        [defaults] { return EULAWindowController::isAccepted(*defaults); },
        [defaults] { return EULAWindowController::presentModal(defaults); },
        [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); },
        [] {
            QMessageBox box;
            box.setIcon(QMessageBox::Information);
            box.setText(localized("You're up to date!"));
            box.setInformativeText(localized("Tesk is updated through your system's package manager."));
            box.exec();
        },
    };
}

TeskAppController::TeskAppController(std::shared_ptr<Platform::UserDefaults> defaults, Environment environment)
    : defaults_(std::move(defaults)), environment_(std::move(environment)) {
    (void)defaults_->setInteger(defaults_->integerForKey(TeskRunCountKey) + 1, TeskRunCountKey);
    defaults_->registerDefaults({{TeskShowIntroWindowKey, true}, {NSShowAppCentricOpenPanelInsteadOfUntitledFileKey, false}});
    buildMenus();
    // Registered last, when the menus and the built-in full-screen command exist, so an action
    // that arrives here finds them in place.
    Tavrin::addApplicationResponder(this);
}

TeskAppController::~TeskAppController() {
    // Leaving the chain comes first, so no action can be sent to a controller whose menus are
    // already gone.
    Tavrin::removeApplicationResponder(this);
    // The top-level menus have no parent and must be deleted by hand. Submenus and window entries
    // go with the menu that is their parent, and the actions from makeAction go with this object.
    for (QMenu* menu : menus_) delete menu;
}

bool TeskAppController::applicationWillFinishLaunching() {
    // The short circuit shows the terms window only when the terms were not accepted before; false
    // from it ends the launch before any menu is changed.
    if (!environment_.termsAccepted() && !environment_.presentTerms()) return false;
    // A removed item leaves every menu bar that carries it; its menu stays ours to delete.
    if (!defaults_->boolForKey(TeskShowDebugMenuKey) && debugMenuItem_) {
        Tavrin::removeFromMenus(debugMenuItem_);
        // The null pointer is also the mark that populateMenuBar reads to leave the Debug menu out
        // of menu bars filled later.
        debugMenuItem_ = nullptr;
    }
    if (!boolForKey(*defaults_, TeskUserDefaultsKeyAlwaysUseHeadsUpDisplay) && controlStripMenuItem_) {
        Tavrin::removeFromMenus(controlStripMenuItem_);
        controlStripMenuItem_ = nullptr;
    }
    return true;
}

void TeskAppController::applicationDidFinishLaunching() { didFinishLaunchInitialization_ = true; }

void TeskAppController::applicationWillTerminate() {}

// The name does double duty: it is the key for action() and the object name that validateMenuItems
// sends along the chain. It has to be unique, since a second action of the same name would replace
// the first in actions_.
QAction* TeskAppController::makeAction(const QString& name, const QString& title, const char* shortcutName,
                                       std::function<void()> handler) {
    auto* action = new QAction(title, this);
    action->setObjectName(name);
    if (shortcutName) action->setShortcut(Tavrin::shortcut(shortcutName));
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    actions_[name] = action;
    return action;
}

QAction* TeskAppController::action(const QString& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Where an item's action starts along the responder chain: the focused widget
// of the active window, else that window (or the front one).
QWidget* TeskAppController::chainStart() const {
    QWidget* window = QApplication::activeWindow();
    if (!window && frontWindow_) window = frontWindow_();
    // focusWidget() is the window's own record of its focused child, so it gives a start even for
    // a front window that is not active.
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return focus ? focus : window;
}

// The returned item is not tied to one receiver. Its name is looked up from chainStart() at the
// moment it fires, so the same item acts on whichever window is in front then.
QAction* TeskAppController::chainAction(QMenu* menu, const QString& name, const QString& title,
                                        const char* shortcutName, bool checkable) {
    QAction* item = makeAction(name, title, shortcutName, [this, name] {
        const std::string action = name.toStdString();
        // A shortcut may meet an item validated for another window: ask again.
        if (Tavrin::validateActionFrom(action, chainStart()).enabled) Tavrin::sendAction(action, chainStart());
    });
    // Keeps the original title, because a responder may replace the text and validateMenuItems
    // must be able to put it back.
    item->setProperty("baseTitle", title);
    item->setCheckable(checkable);
    // Disabled until the first validation finds a responder that accepts the action.
    item->setEnabled(false);
    chainActions_.push_back(item);
    menu->addAction(item);
    return item;
}

void TeskAppController::validateMenuItems() {
    // Looked up once, so all items are judged against the same starting widget in this pass.
    QWidget* from = chainStart();
    for (QAction* item : chainActions_) {
        const Tavrin::ActionValidation v = Tavrin::validateActionFrom(item->objectName().toStdString(), from);
        item->setEnabled(v.enabled);
        // A responder that gives no title resets the item to its own one. For example,
        // "toggleFullScreen" reads "Exit Full Screen" over a full-screen window; if another
        // responder answers later without a title, "Enter Full Screen" returns.
        item->setText(v.title ? *v.title : item->property("baseTitle").toString());
        // Qt flips a checkable item by itself on a click; this puts the tick back to what the
        // responder reports, and no report means unticked.
        if (item->isCheckable()) item->setChecked(v.checked.value_or(false));
    }
}

bool TeskAppController::eventFilter(QObject*, QEvent* event) {
    // Before Qt matches a key against the shortcuts, the items learn whether
    // they may fire for the window the key goes to.
    if (event->type() == QEvent::ShortcutOverride) validateMenuItems();
    // The filter only observes: true here would swallow the event for the whole application.
    return false;
}

// Replaces any earlier command and validation of that name. An empty command keeps its entry but
// counts as unset in the three responder methods below, so it is one way to withdraw a command.
// The validation afterwards brings the items up to date at once instead of at the next menu
// opening.
void TeskAppController::setCommand(const QString& name, std::function<void()> command, Validation validation) {
    commands_[name.toStdString()] = {std::move(command), std::move(validation)};
    validateMenuItems();
}

bool TeskAppController::respondsToAction(std::string_view action) const {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = commands_.find(action);
    return it != commands_.end() && it->second.perform;
}

void TeskAppController::performAction(std::string_view action, const Tavrin::ActionSender&) {
    auto it = commands_.find(action);
    if (it == commands_.end() || !it->second.perform) return;
    auto perform = it->second.perform;  // the command may replace itself
    perform();
}

Tavrin::ActionValidation TeskAppController::validateAction(std::string_view action) const {
    auto it = commands_.find(action);
    if (it == commands_.end() || !it->second.perform) return {false, std::nullopt, std::nullopt};
    // A command set without a validation reports a default ActionValidation, which carries neither
    // a title of its own nor a tick.
    return it->second.validate ? it->second.validate() : Tavrin::ActionValidation{};
}

// Creates every menu and item once, in display order. The names passed to chainAction are the
// contract with the responders, so renaming one here cuts the item off from the code that handles
// it; the localized titles can change freely.
void TeskAppController::buildMenus() {
    auto* file = new QMenu(localized("&File"));
    file->setObjectName("fileMenu");
    chainAction(file, "newDocument", localized("New"), "newDocument");
    chainAction(file, "openDocument", localized("Open…"), "openDocument");
    file->addSeparator();
    chainAction(file, "closeWindow", localized("Close"), "closeWindow");
    chainAction(file, "saveDocument", localized("Save"), "saveDocument");
    chainAction(file, "saveDocumentAs", localized("Save As…"), "saveDocumentAs");
    chainAction(file, "duplicateDocument", localized("Save a Copy…"), nullptr);
    chainAction(file, "revertDocumentToSaved", localized("Revert to Saved"), nullptr);
    file->addSeparator();
    chainAction(file, "printDocument", localized("Print…"), "printDocument");
    file->addSeparator();
    chainAction(file, "terminate", localized("Quit Tesk"), "quit")->setMenuRole(QAction::QuitRole);

    auto* edit = new QMenu(localized("&Edit"));
    edit->setObjectName("editMenu");
    chainAction(edit, "undo", localized("Undo"), "undo");
    QAction* redo = chainAction(edit, "redo", localized("Redo"), "redo");
    // Ctrl+Y redoes too, as on most Linux desktops.
    redo->setShortcuts({Tavrin::shortcut("redo"), Tavrin::shortcut("redoAlternate")});
    edit->addSeparator();
    chainAction(edit, "selectAll", localized("Select All"), "selectAll");
    edit->addSeparator();
    chainAction(edit, "shiftDownbeatLeft", localized("Shift Downbeat Left"), nullptr);
    chainAction(edit, "shiftDownbeatRight", localized("Shift Downbeat Right"), nullptr);
    edit->addSeparator();
    chainAction(edit, "showPlaybackCommandEditorWindow", localized("Remote Control…"), nullptr);

    auto* view = new QMenu(localized("&View"));
    view->setObjectName("viewMenu");
    // setShortcuts replaces the whole list, so the main shortcut given to chainAction has to be
    // repeated beside the alternate.
    chainAction(view, "zoomIn", localized("Zoom In"), "zoomIn")
        ->setShortcuts({Tavrin::shortcut("zoomIn"), Tavrin::shortcut("zoomInAlternate")});
    chainAction(view, "zoomOut", localized("Zoom Out"), "zoomOut");
    view->addSeparator();
    chainAction(view, "increaseSpectrogramIntensity", localized("Increase Spectrogram Intensity"),
                nullptr);
    chainAction(view, "decreaseSpectrogramIntensity", localized("Decrease Spectrogram Intensity"),
                nullptr);
    view->addSeparator();
    auto* controlStrips = new QMenu(localized("Control Strip"), view);
    controlStrips->setObjectName("controlStripMenu");  // the heads-up display fills it
    controlStripMenuItem_ = view->addMenu(controlStrips);
    // Last, so that the menu ends in an item when the control strips are taken out.
    chainAction(view, "toggleFullScreen", localized("Enter Full Screen"), "toggleFullScreen");
    // Stored directly, as setCommand would also validate the items while the menus are still half
    // built. The validation picks the title from the window's present state, so the item follows a
    // window that left full screen by other means.
    commands_["toggleFullScreen"] = {[this] { toggleFullScreen(); }, [this] {
                                         QWidget* window = fullScreenCandidate();
                                         return Tavrin::ActionValidation{
                                             window != nullptr,
                                             localized(window && window->isFullScreen() ? "Exit Full Screen"
                                                                                        : "Enter Full Screen"),
                                             std::nullopt};
                                     }};

    controlMenu_ = new QMenu(localized("&Control"));
    controlMenu_->setObjectName("controlMenu");
    QMenu* c = controlMenu_;
    chainAction(c, "playPause", localized("Play"), "playPause");
    chainAction(c, "stop", localized("Stop"), "stop");
    c->addSeparator();
    // The only checkable chain item: its tick comes from the responder's checked value.
    chainAction(c, "loop", localized("Loop"), "loop", true);
    chainAction(c, "loopSong", localized("Loop Song"), nullptr);
    chainAction(c, "loopFromBeginning", localized("Loop from Beginning"), nullptr);
    c->addSeparator();
    chainAction(c, "jumpToBeginning", localized("Go to Beginning"), "jumpToBeginning");
    chainAction(c, "jumpToEnd", localized("Go to End"), "jumpToEnd");
    chainAction(c, "rewind", localized("Previous Bar"), "rewind");
    chainAction(c, "fastForward", localized("Next Bar"), "fastForward");
    chainAction(c, "moveBackwardFinely", localized("Previous Beat"), "moveBackwardFinely");
    chainAction(c, "moveForwardFinely", localized("Next Beat"), "moveForwardFinely");
    chainAction(c, "jumpToPreviousMarker", localized("Previous Marker"), "jumpToPreviousMarker");
    chainAction(c, "jumpToNextMarker", localized("Next Marker"), "jumpToNextMarker");
    chainAction(c, "playFromPreviousMarker", localized("Play from Previous Marker"), nullptr);
    chainAction(c, "jumpToPreviousRegion", localized("Previous Region"), nullptr);
    chainAction(c, "jumpToNextRegion", localized("Next Region"), nullptr);
    c->addSeparator();
    chainAction(c, "increaseSpeed", localized("Faster"), "increaseSpeed");
    chainAction(c, "decreaseSpeed", localized("Slower"), "decreaseSpeed");
    chainAction(c, "increaseSpeedFinely", localized("Slightly Faster"), "increaseSpeedFinely");
    chainAction(c, "decreaseSpeedFinely", localized("Slightly Slower"), "decreaseSpeedFinely");
    c->addSeparator();
    chainAction(c, "increasePitch", localized("Transpose Up"), "increasePitch");
    chainAction(c, "decreasePitch", localized("Transpose Down"), "decreasePitch");
    chainAction(c, "increasePitchByOneOctave", localized("Transpose Up an Octave"), nullptr);
    chainAction(c, "decreasePitchByOneOctave", localized("Transpose Down an Octave"), nullptr);
    chainAction(c, "resetPitch", localized("Reset Transposition"), nullptr);
    chainAction(c, "increasePitchFinely", localized("Tune Up a Cent"), nullptr);
    chainAction(c, "decreasePitchFinely", localized("Tune Down a Cent"), nullptr);
    chainAction(c, "resetPitchAdjustment", localized("Reset Fine Tuning"), nullptr);
    c->addSeparator();
    chainAction(c, "dropMarker", localized("Drop Marker"), "dropMarker");
    // The older model's marks, as regions of their kind: a second drop takes one out.
    chainAction(c, "dropGenericMarker", localized("Mark Region"), nullptr);
    chainAction(c, "dropChorusMarker", localized("Mark Chorus"), nullptr);
    chainAction(c, "dropVerseMarker", localized("Mark Verse"), nullptr);
    chainAction(c, "dropBridgeMarker", localized("Mark Bridge"), nullptr);
    chainAction(c, "dropChordMarker", localized("Add Chord Here"), nullptr);

    notesMenu_ = new QMenu(localized("&Notes"));
    notesMenu_->setObjectName("notesMenu");
    chainAction(notesMenu_, "deleteSelectedNoteEntries", localized("Delete Selected Notes"), nullptr);
    chainAction(notesMenu_, "selectAllNoteEntries", localized("Select All Notes"), nullptr);
    chainAction(notesMenu_, "clearNoteEntrySelection", localized("Deselect Notes"), nullptr);
    notesMenu_->addSeparator();
    auto* positions = new QMenu(localized("String Position"), notesMenu_);
    positions->setObjectName("stringPositionMenu");
    chainAction(positions, "decreaseSelectedNotesFretSelection", localized("Previous Position"), nullptr);
    chainAction(positions, "increaseSelectedNotesFretSelection", localized("Next Position"), nullptr);
    positions->addSeparator();  // the selected note's places follow it
    stringPositionMenuItem_ = notesMenu_->addMenu(positions);
    // Connected before the validation hooked up at the end of this method. Qt calls slots in the
    // order of connection, so the submenu is refilled first and its chain items are validated
    // after that.
    connect(positions, &QMenu::aboutToShow, this, [this, positions] {
        if (stringPositionUpdater_) stringPositionUpdater_(positions);
    });
    notesMenu_->addSeparator();
    chainAction(notesMenu_, "createChordNoteEntries", localized("Create Chord Notes"), nullptr);

    debugMenu_ = new QMenu(localized("&Debug"));
    debugMenu_->setObjectName("debugMenu");
    // Built with makeAction, so it has no responder to ask and stays enabled whichever window is
    // active. The path becomes a file URL first, because openURL takes an address as text.
    debugMenu_->addAction(makeAction("revealCachesFolder", localized("Open Caches Folder"), nullptr, [this] {
        environment_.openURL(QUrl::fromLocalFile(QString::fromStdString(Platform::cachesDirectory().string())).toString());
    }));

    windowMenu_ = new QMenu(localized("&Window"));
    windowMenu_->setObjectName("windowMenu");
    chainAction(windowMenu_, "showIntroWindow", localized("Welcome to Tesk"), nullptr);
    windowMenu_->addSeparator();
    // Runs at each opening, so titles and the tick for the front window are those of that moment.
    connect(windowMenu_, &QMenu::aboutToShow, this, [this] { fillWindowMenu(); });

    auto* help = new QMenu(localized("&Help"));
    help->setObjectName("helpMenu");
    help->addAction(makeAction("showHelp", localized("Tesk Help"), "showHelp", [this] { showHelp(); }));
    help->addAction(makeAction("openKnowledgeBase", localized("Knowledge Base"), nullptr, [this] { openKnowledgeBase(); }));
    help->addAction(makeAction("openZOLTNewsletter", localized("Newsletter"), nullptr, [this] { openZOLTNewsletter(); }));
    help->addSeparator();
    help->addAction(makeAction("sendFeedback", localized("Send Feedback…"), nullptr, [this] { sendFeedback(); }));
    help->addAction(makeAction("checkForUpdates", localized("Check for Updates…"), nullptr, [this] { checkForUpdates(); }));
    help->addSeparator();
    help->addAction(makeAction("showAcknowledgments", localized("Acknowledgments"), nullptr, [this] { showAcknowledgments(); }));

    // This order is the order in the menu bar, and the list is also what the destructor deletes. A
    // new top-level menu has to be added here to be shown and freed.
    menus_ = {file, edit, view, controlMenu_, notesMenu_, debugMenu_, windowMenu_, help};
    // Debug and Help are absent because they have no chain items to validate. The string-position
    // submenu is listed although its parent owns it, since it opens with a signal of its own.
    for (QMenu* menu : {file, edit, view, controlMenu_, notesMenu_, positions, windowMenu_})
        connect(menu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
    // The Debug menu hangs from an item of its own so that removing the item
    // takes it out of every menu bar.
    debugMenuItem_ = debugMenu_->menuAction();
    // Installed last, because the filter may validate the items on the next key press. On the
    // application object it sees the events of every window.
    qApp->installEventFilter(this);
}

// The window the item would show full screen: the one the menus act on, when
// it can be resized (a sheet or a fixed-size window cannot).
QWidget* TeskAppController::fullScreenCandidate() const {
    QWidget* from = chainStart();
    QWidget* window = from ? from->window() : nullptr;
    // Equal minimum and maximum sizes mark a fixed-size window, for example 400 by 300 for both.
    // The type test compares the whole window type, so dialogs and tool windows fail it.
    if (!window || window->windowType() != Qt::Window || window->minimumSize() == window->maximumSize()) return nullptr;
    return window;
}

void TeskAppController::toggleFullScreen() {
    // Only the full-screen flag changes: a maximized window comes back maximized.
    if (QWidget* window = fullScreenCandidate()) window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

void TeskAppController::fillWindowMenu() {
    // Only the entries made by the previous call are dropped; the menu's fixed items are not in
    // windowEntries_ and stay. Without a provider the list simply ends up empty.
    for (QAction* entry : windowEntries_) entry->deleteLater();
    windowEntries_.clear();
    if (!windowList_) return;
    for (const WindowEntry& entry : windowList_()) {
        auto* item = new QAction(entry.title, windowMenu_);
        item->setCheckable(true);
        item->setChecked(entry.front);
        // Copies the callback out of the entry: the vector from windowList_() is gone after the
        // loop, while the action may be triggered much later.
        connect(item, &QAction::triggered, this, [show = entry.show] {
            if (show) show();
        });
        windowMenu_->addAction(item);
        windowEntries_.push_back(item);
    }
}

void TeskAppController::populateMenuBar(QMenuBar* menuBar) {
    for (QMenu* menu : menus_) {
        if (menu == debugMenu_ && !debugMenuItem_) continue;
        // A menu bar does not take ownership of the menu, which is what allows the same one to
        // hang in several windows.
        menuBar->addMenu(menu);
    }
}

void TeskAppController::showAcknowledgments() {
    // A page that is not found is passed on as an empty path.
    auto page = Platform::Bundle(kBundle).pathForResource("tesk.acknowledgments", "html");
    // The member keeps the controller alive after this call returns. Each call builds a new one,
    // and the assignment then destroys the one from the call before.
    acknowledgments_ = std::make_unique<ZOLTAcknowledgmentsWindowController>(
        QString::fromStdString(page ? page->string() : std::string()));
    acknowledgments_->present();
}

QString TeskAppController::applicationVersionText() {
    // Both values are filled in by a single arg() call, so a percent sign in the first could not
    // be mistaken for a place marker.
    return QString("%1 (%2)").arg(QString::fromUtf8(TESK_VERSION_STRING), QString::fromUtf8(TESK_BUILD_VERSION));
}

void TeskAppController::sendFeedback() {
    // The message address is assembled from the support address, the version text and the system
    // version, then opened like a web address, which leaves the choice of mail program to the
    // desktop.
    environment_.openURL(QString::fromStdString(
        feedbackMailURL(TeskSupportEmailAddress, applicationVersionText().toStdString(), systemVersion())));
}

void TeskAppController::showHelp() {
    environment_.openURL(QString::fromStdString(TeskURLFactory::sharedInstance().helpURL()));
}

void TeskAppController::openKnowledgeBase() {
    environment_.openURL(QString::fromStdString(TeskURLFactory::sharedInstance().supportURL()));
}

void TeskAppController::openZOLTNewsletter() {
    environment_.openURL(QString::fromStdString(TeskURLFactory::sharedInstance().newsletterURL()));
}

// Contacts no server: it writes a log line and shows the notice from environment_.
void TeskAppController::checkForUpdates() {
    log().info("No software update is available here; updates come from the system's packages");
    environment_.showNoUpdateAvailable();
}

std::string TeskAppController::updateFeedURL() const {
    const char* override = std::getenv(TeskUpdateFeedURLEnvironmentVariable);
    // A variable that is set but empty counts as unset. The environment is read at each call, so
    // nothing is cached between calls.
    if (override && *override) return override;
    return TeskURLFactory::sharedInstance().updateFeedURL();
}
