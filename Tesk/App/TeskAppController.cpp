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
#include "Tavrin/SharedViews.h"
#include "Tavrin/Shortcuts.h"
#include "TeskFoundation/TeskURLFactory.h"
#include "TeskFoundation/TeskUserDefaults.h"

#ifndef TESK_BUILD_VERSION
#error "TESK_BUILD_VERSION must name the build version"
#endif

namespace {
const std::string kBundle = "TeskApp";
QString localized(const char* key) { return Tavrin::localizedQString(kBundle, key); }

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "AppController");
    return logger;
}

// The system's name and version, read once per run.
const std::string& systemVersion() {
    static const std::string version = [] {
        QFile file("/etc/os-release");
        if (!file.open(QIODevice::ReadOnly)) return std::string("Linux");
        return systemVersionFromOSRelease(file.readAll().toStdString());
    }();
    return version;
}
}  // namespace

TeskAppController::Environment TeskAppController::Environment::live(std::shared_ptr<Platform::UserDefaults> defaults) {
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
}

TeskAppController::~TeskAppController() {
    for (QMenu* menu : menus_) delete menu;
}

bool TeskAppController::applicationWillFinishLaunching() {
    if (!environment_.termsAccepted() && !environment_.presentTerms()) return false;
    // A removed item leaves every menu bar that carries it; its menu stays ours to delete.
    if (!defaults_->boolForKey(TeskShowDebugMenuKey) && debugMenuItem_) {
        Tavrin::removeFromMenus(debugMenuItem_);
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

void TeskAppController::setDocumentCommand(const QString& name, std::function<void()> command) {
    documentCommands_[name] = std::move(command);
    if (QAction* item = action(name)) item->setEnabled(bool(documentCommands_[name]));
}

void TeskAppController::buildMenus() {
    auto documentAction = [this](const QString& name, const QString& title, const char* shortcutName) {
        QAction* item = makeAction(name, title, shortcutName, [this, name] {
            if (auto it = documentCommands_.find(name); it != documentCommands_.end() && it->second) it->second();
        });
        item->setEnabled(false);
        return item;
    };

    auto* file = new QMenu(localized("&File"));
    file->addAction(documentAction("newDocument", localized("New"), "newDocument"));
    file->addAction(documentAction("openDocument", localized("Open…"), "openDocument"));
    file->addSeparator();
    file->addAction(documentAction("closeWindow", localized("Close"), "closeWindow"));
    file->addAction(documentAction("saveDocument", localized("Save"), "saveDocument"));
    file->addAction(documentAction("saveDocumentAs", localized("Save As…"), "saveDocumentAs"));
    file->addAction(documentAction("revertDocumentToSaved", localized("Revert to Saved"), nullptr));
    file->addSeparator();
    file->addAction(documentAction("printDocument", localized("Print…"), "printDocument"));
    file->addSeparator();
    QAction* quit = makeAction("terminate", localized("Quit Tesk"), "quit", [] { QApplication::closeAllWindows(); QApplication::quit(); });
    quit->setMenuRole(QAction::QuitRole);
    file->addAction(quit);

    auto* edit = new QMenu(localized("&Edit"));
    edit->addAction(documentAction("undo", localized("Undo"), "undo"));
    edit->addAction(documentAction("redo", localized("Redo"), "redo"));
    edit->addSeparator();
    edit->addAction(documentAction("showPlaybackCommandEditorWindow", localized("Remote Control…"), nullptr));

    auto* view = new QMenu(localized("&View"));
    auto* controlStrips = new QMenu(localized("Control Strip"), view);
    controlStrips->setObjectName("controlStripMenu");  // the heads-up display fills it
    controlStripMenuItem_ = view->addMenu(controlStrips);

    controlMenu_ = new QMenu(localized("&Control"));

    debugMenu_ = new QMenu(localized("&Debug"));
    debugMenu_->addAction(makeAction("revealCachesFolder", localized("Open Caches Folder"), nullptr, [this] {
        environment_.openURL(QUrl::fromLocalFile(QString::fromStdString(Platform::cachesDirectory().string())).toString());
    }));

    auto* window = new QMenu(localized("&Window"));
    window->addAction(documentAction("showIntroWindow", localized("Welcome to Tesk"), nullptr));
    auto* help = new QMenu(localized("&Help"));
    help->addAction(makeAction("showHelp", localized("Tesk Help"), "showHelp", [this] { showHelp(); }));
    help->addAction(makeAction("openKnowledgeBase", localized("Knowledge Base"), nullptr, [this] { openKnowledgeBase(); }));
    help->addAction(makeAction("openZOLTNewsletter", localized("Newsletter"), nullptr, [this] { openZOLTNewsletter(); }));
    help->addSeparator();
    help->addAction(makeAction("sendFeedback", localized("Send Feedback…"), nullptr, [this] { sendFeedback(); }));
    help->addAction(makeAction("checkForUpdates", localized("Check for Updates…"), nullptr, [this] { checkForUpdates(); }));
    help->addSeparator();
    help->addAction(makeAction("showAcknowledgments", localized("Acknowledgments"), nullptr, [this] { showAcknowledgments(); }));

    menus_ = {file, edit, view, controlMenu_, debugMenu_, window, help};
    // The Debug menu hangs from an item of its own so that removing the item
    // takes it out of every menu bar.
    debugMenuItem_ = debugMenu_->menuAction();
}

void TeskAppController::populateMenuBar(QMenuBar* menuBar) {
    for (QMenu* menu : menus_) {
        if (menu == debugMenu_ && !debugMenuItem_) continue;
        menuBar->addMenu(menu);
    }
}

void TeskAppController::showAcknowledgments() {
    auto page = Platform::Bundle(kBundle).pathForResource("tesk.acknowledgments", "html");
    acknowledgments_ = std::make_unique<ZOLTAcknowledgmentsWindowController>(
        QString::fromStdString(page ? page->string() : std::string()));
    acknowledgments_->present();
}

QString TeskAppController::applicationVersionText() {
    return QString("%1 (%2)").arg(QString::fromUtf8(TESK_VERSION_STRING), QString::fromUtf8(TESK_BUILD_VERSION));
}

void TeskAppController::sendFeedback() {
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

void TeskAppController::checkForUpdates() {
    log().info("No software update is available here; updates come from the system's packages");
    environment_.showNoUpdateAvailable();
}

std::string TeskAppController::updateFeedURL() const {
    const char* override = std::getenv(TeskUpdateFeedURLEnvironmentVariable);
    if (override && *override) return override;
    return TeskURLFactory::sharedInstance().updateFeedURL();
}
