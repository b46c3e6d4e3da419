#include "TeskApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScreenshotMode.h"
#include "Tavrin/Resources.h"
#include "TeskAppController.h"
#include "TeskDocumentController.h"
#include "TeskDragSongHereWindowController.h"
#include "TeskIntroWindowController.h"
#include "TeskMetadataImporter.h"
#include "TeskRemoteControlGlue.h"
#include "TeskRemoteControlQt/BindingViews.h"
#include "TeskSupportedFiles.h"

namespace {

const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "AppController");
    return logger;
}

QString localized(const char* key) { return Tavrin::localizedQString("TeskApp", key); }

// The song-drop window as the document sees it.
class SongDropWindow : public TeskWindowController {
public:
    explicit SongDropWindow(TeskDragSongHereWindowController* window) : window_(window) {}
    ~SongDropWindow() override {
        if (window_) window_->deleteLater();
    }
    Kind kind() const override { return Kind::songDrop; }
    void showWindow() override {
        if (!window_) return;
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    void close() override {
        if (window_) window_->close();
    }

private:
    QPointer<TeskDragSongHereWindowController> window_;
};

}  // namespace

TeskApplication::TeskApplication(std::shared_ptr<Platform::UserDefaults> defaults,
                                 TeskWindowControllerFactory makeDocumentWindow)
    : defaults_(std::move(defaults)),
      appController_(std::make_unique<TeskAppController>(defaults_, TeskAppController::Environment::live(defaults_))) {
    Platform::DocumentController::Configuration configuration;
    configuration.documentTypes = TeskDocument::documentTypes();
    configuration.userDefaults = defaults_;
    configuration.autosaveDirectory = Platform::applicationSupportDirectory() / "Autosave Information";
    documentController_ = TeskDocumentController::make(
        std::move(configuration),
        {[this] { closeAnyVisibleIntroWindows(); },
         [this] { return appController_->didFinishLaunchInitialization(); },
         [this] {
             QStringList patterns;
             for (const auto& extension : TeskSupportedFiles::supportedAudioFileExtensions())
                 patterns << "*." + QString::fromStdString(extension);
             const QStringList files = QFileDialog::getOpenFileNames(
                 nullptr, localized("Open"), QString(),
                 localized("Songs and song documents") + " (" + patterns.join(' ') + ")");
             for (const QString& file : files) openFile(file.toStdString());
         }});

    TeskDocumentEnvironment environment = TeskDocument::defaultEnvironment();
    environment.userDefaults = defaults_;
    environment.makeMetadataImporter = TeskMetadataImporter::factory();
    environment.makeDocumentWindowController = std::move(makeDocumentWindow);
    environment.canOpenFile = [](const std::filesystem::path& url) { return TeskSupportedFiles::canOpenFile(url); };
    environment.beep = [] { QApplication::beep(); };
    environment.locateModifierKeysHeld = [] {
        const auto held = QGuiApplication::queryKeyboardModifiers();
        return bool(held & Qt::AltModifier) && bool(held & Qt::ControlModifier);
    };
    environment.locateAudioFile = [](const TeskLocateAudioFileRequest& request) -> std::optional<std::filesystem::path> {
        const QString start = request.startPath ? QString::fromStdString(request.startPath->string()) : QString();
        const QString file = QFileDialog::getOpenFileName(nullptr, localized("Locate the Song's Audio File"), start);
        if (file.isEmpty()) return std::nullopt;
        return std::filesystem::path(file.toStdString());
    };
    environment.makeSongDropWindowController = [this](TeskDocument& document) -> std::shared_ptr<TeskWindowController> {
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
            [weak](const std::filesystem::path& url) -> Platform::Status {
                auto song = std::dynamic_pointer_cast<TeskDocument>(weak.lock());
                if (!song) return Platform::Status();
                song->setAudioFileURL(url);
                Platform::Status status = song->beginProcessingNewAudioFile();
                if (!status.ok()) song->setAudioFileURL(std::nullopt);
                return status;
            },
            [this](const Platform::Error& error) { presentError(error); },
        });
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        appController_->populateMenuBar(window->menuBar());
        return std::make_shared<SongDropWindow>(window);
    };
    TeskDocument::setDefaultEnvironment(environment);
    installDocumentCommands();
}

TeskApplication::~TeskApplication() {
    for (const auto& document : documentController_->documents()) document->close();
}

void TeskApplication::installDocumentCommands() {
    appController_->setDocumentCommand("newDocument", [this] { newDocument(); });
    appController_->setDocumentCommand("openDocument", [this] { documentController_->openDocument(); });
    appController_->setDocumentCommand("closeWindow", [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });
    // Undo and Redo act on the front song's history.
    appController_->setDocumentCommand("undo", [this] {
        auto document = documentController_->currentDocument();
        if (document && document->undoManager() && document->undoManager()->canUndo()) document->undoManager()->undo();
    });
    appController_->setDocumentCommand("redo", [this] {
        auto document = documentController_->currentDocument();
        if (document && document->undoManager() && document->undoManager()->canRedo()) document->undoManager()->redo();
    });
    appController_->setDocumentCommand("saveDocument", [this] {
        auto document = documentController_->currentDocument();
        if (!document) return;
        Platform::Status status = document->fileURL() ? document->save() : Platform::Status();
        if (!document->fileURL()) {
            QString path = QFileDialog::getSaveFileName(nullptr, localized("Save"), QString::fromStdString(document->displayName()),
                                                        localized("Song documents") + " (*.teskbundle)");
            if (path.isEmpty()) return;
            if (!path.endsWith(".teskbundle")) path += ".teskbundle";
            status = document->saveToURL(path.toStdString(), TeskDocumentPackageType, Platform::SaveOperation::saveAs);
        }
        if (status.ok()) return;
        // A sheet of the song's window, which also asks when the file changed on disk.
        auto song = std::dynamic_pointer_cast<TeskDocument>(document);
        if (auto window = song ? song->documentWindowController() : nullptr) window->presentError(status.error());
        else presentError(status.error());
    });
}

TeskIntroWindowController* TeskApplication::introWindowController() {
    if (!intro_) {
        intro_ = std::make_unique<TeskIntroWindowController>(
            defaults_, TeskIntroWindowController::Actions{
                           [this] { documentController_->openDocument(); },
                           [this](const std::filesystem::path& url) { openFile(url); },
                           [this](const QString& url) { QDesktopServices::openUrl(QUrl(url)); },
                       });
    }
    return intro_.get();
}

bool TeskApplication::introWindowIsVisible() { return introWindowController()->isVisible(); }

void TeskApplication::closeAnyVisibleIntroWindows() {
    if (intro_ && intro_->isVisible()) intro_->close();
}

bool TeskApplication::shouldShowIntroWindow() const {
    if (didShowIntroWindow_) return false;
    if (AutomatedScreenshotInfo(defaults_).isGatheringScreenshots()) return false;
    return !defaults_->objectForKey("TeskShowIntroWindow") || defaults_->boolForKey("TeskShowIntroWindow");
}

bool TeskApplication::applicationOpenUntitledFile() {
    if (shouldShowIntroWindow()) {
        introWindowController()->showWindow();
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
    documentController_->noteNewRecentDocumentURL(path);
}

void TeskApplication::presentError(const Platform::Error& error) {
    log().warning("{}", error.debugDescription());
    QMessageBox box(QMessageBox::Warning, "Tesk", QString::fromStdString(error.localizedDescription), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(error.recoverySuggestion));
    box.exec();
}

bool TeskApplication::launch(const QStringList& files) {
    if (!appController_->applicationWillFinishLaunching()) return false;
    remoteControl_ = TeskRemoteControlGlue::initializeRemoteControl({
        [this] { return documentController_->documents(); },
        [this]() -> QWidget* {
            // The front song's document window, when it is the active window.
            QWidget* active = QApplication::activeWindow();
            if (!active || active->objectName() != "TeskDocumentWindow") return nullptr;
            auto front = documentController_->currentDocument();
            return front && active->property("teskDocument").value<void*>() == front.get() ? active : nullptr;
        },
        [](TeskDocument& document, const TeskRemoteControl::TeskRemoteCommand& command) {
            document.executeRemoteCommand(command);
        },
        {},
    });
    appController_->setApplicationCommand("showPlaybackCommandEditorWindow", [this] {
        if (!remoteConfiguration_)
            remoteConfiguration_ = TeskRemoteControlQt::makeRemoteControlConfigurationWindow(*remoteControl_->remoteController());
        remoteConfiguration_->show();
        remoteConfiguration_->raise();
        remoteConfiguration_->activateWindow();
    });
    appController_->setApplicationCommand("showIntroWindow", [this] { introWindowController()->showWindow(); });
    appController_->applicationDidFinishLaunching();
    for (const QString& file : files) openFile(std::filesystem::absolute(file.toStdString()));
    // The untitled-file request: only when nothing opened and no welcome window shows.
    if (documentController_->documentCount() == 0 && !introWindowIsVisible() && !applicationOpenUntitledFile())
        newDocument();
    return true;
}
