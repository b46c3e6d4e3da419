/*
 * Builds the application object and the callbacks its document windows use to reach it. The window
 * environment has to exist before the application, so the callbacks share a pointer cell that is
 * filled afterwards. The print command is added last, once there is an application to ask for its
 * front document.
 */
#include "TeskComposition.h"

#include <QApplication>
#include <QMenu>

#include "Core/Changelog.h"
#include "Core/ScreenshotMode.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskAppController.h"
#include "TeskApplication.h"

std::unique_ptr<TeskApplication> makeTeskApplication(std::shared_ptr<Platform::UserDefaults> defaults) {
    // The document windows reach the application once it exists.
    auto running = std::make_shared<TeskApplication*>(nullptr);
    TeskWindow::TeskDocumentWindowController::Environment windows;
    windows.userDefaults = defaults;
    windows.songViews = TeskWindowViews::documentWindowSongViews(defaults);
    windows.populateMenuBar = [running](QMenuBar* bar) {
        if (*running) (*running)->appController().populateMenuBar(bar);
    };
    windows.notesMenu = [running]() -> QMenu* { return *running ? (*running)->appController().notesMenu() : nullptr; };
    windows.openFile = [running](const std::filesystem::path& path) {
        if (*running) (*running)->openFile(path);
    };
    windows.gatheringScreenshots = AutomatedScreenshotInfo(defaults).isGatheringScreenshots();
    windows.hasChangelogUpdate = [] { return ChangelogDisplayController::liveController().hasChangelogUpdate(); };
    windows.didPresentChangelog = [] { ChangelogDisplayController::liveController().didPresentChangelog(); };
    // Keeps the text before the first space: "2.1 (40)" becomes "2.1".
    windows.versionString = TeskAppController::applicationVersionText().section(' ', 0, 0);

    // Until the cell is filled, the callbacks find null: menu bars stay unpopulated, notesMenu
    // gives null and openFile does nothing. The cell does not own the application, so the
    // callbacks must not run after it is destroyed.
    auto application = std::make_unique<TeskApplication>(defaults, TeskWindow::makeDocumentWindowFactory(windows));
    *running = application.get();
    TeskApplication* app = application.get();
    // File > Print prints the front song's lead sheet.
    app->appController().setDocumentCommand("printDocument", [app] {
        // The front document is looked up when the command runs, and with none there is nothing to
        // print.
        auto document = app->frontDocument();
        if (!document) return;
        if (auto status = TeskWindowViews::printLeadSheet(document, QApplication::activeWindow()); !status.ok())
            app->presentError(status.error());
    }, [app] {
        auto document = app->frontDocument();
        return Tavrin::ActionValidation{document && document->isSongValid(), std::nullopt, std::nullopt};
    });
    return application;
}
