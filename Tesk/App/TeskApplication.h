#pragma once

// Everything the running application owns, wired together: the application
// controller with its menus, the document controller, the song documents'
// environment (analysis, playback on the system's output, song information,
// their windows), the welcome window and the start-up sequence.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Tesk/Document/TeskDocument.h"

class TeskAppController;
class TeskDocumentController;
class TeskIntroWindowController;
class TeskRemoteControlGlue;
class TeskSampleDocumentController;

namespace Platform {
class UserDefaults;
}

class TeskApplication : public QObject {
public:
    // `makeDocumentWindow` makes the window of a song once its analysis has begun.
    TeskApplication(std::shared_ptr<Platform::UserDefaults> defaults, TeskWindowControllerFactory makeDocumentWindow);
    ~TeskApplication() override;

    // The start-up sequence: false when the user declined the terms (quit).
    // Files named on the command line open; with none, the welcome window or
    // an untitled song-drop window shows.
    bool launch(const QStringList& files);

    TeskAppController& appController() { return *appController_; }
    const std::shared_ptr<TeskDocumentController>& documentController() const { return documentController_; }
    TeskIntroWindowController* introWindowController();
    TeskRemoteControlGlue* remoteControl() const { return remoteControl_.get(); }

    // Opens files as the Open command and drops do, presenting what fails.
    void openFile(const std::filesystem::path& path);
    void newDocument();
    // Quits through the document controller's termination: unsaved changes are
    // autosaved and the open songs come back at the next start. A song whose
    // changes cannot be autosaved asks first (save elsewhere, quit anyway, cancel).
    void terminate();
    // What the untitled-file request of the start answers.
    bool applicationOpenUntitledFile();
    bool introWindowIsVisible();
    void closeAnyVisibleIntroWindows();

    // Shows the error in a message box.
    void presentError(const Platform::Error& error);
    // Tells the user, without blocking, what became of the bindings file: kept
    // aside, unreadable, or edits that could not be saved.
    void presentBindingsFileProblem(const Platform::Error& error);
    // The song of the active window (or of the window its sheet belongs to);
    // none when the active window holds no song.
    std::shared_ptr<TeskDocument> frontDocument() const;
    // The active window; without one, the front song's window.
    QWidget* frontWindow() const;

private:
    bool shouldShowIntroWindow() const;
    void installDocumentCommands();
    void reopenDocumentsFromLastRun();
    // Save (asks for a file when the song has none), Save As and Save a Copy.
    void saveDocument(Platform::SaveOperation operation);
    void revertDocumentToSaved();
    // Closing a song's window with changes asks: save, close without saving, cancel.
    void installSavePrompt(Platform::Document& document);
    void autosaveForQuitting(std::vector<std::shared_ptr<Platform::Document>> documents, std::size_t next,
                             std::vector<std::shared_ptr<Platform::Document>> givenUp);
    // The visible window of a song (its document window before its song-drop window).
    QWidget* windowOf(const Platform::Document& document) const;
    static std::optional<std::filesystem::path> askForDocumentPath(const QString& title, const TeskDocument& document);

    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::unique_ptr<TeskAppController> appController_;
    std::shared_ptr<TeskDocumentController> documentController_;
    std::unique_ptr<TeskIntroWindowController> intro_;
    std::unique_ptr<TeskRemoteControlGlue> remoteControl_;
    std::unique_ptr<TeskSampleDocumentController> sampleDocuments_;
    QPointer<QWidget> remoteConfiguration_;
    bool didShowIntroWindow_ = false;
    bool terminating_ = false;
};
