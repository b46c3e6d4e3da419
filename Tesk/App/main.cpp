// Tesk: learn songs by ear from your own recordings.
//   tesk [FILE...]
// Opens the named songs or song documents; with none, the welcome window.

#include <QApplication>
#include <QFileDialog>
#include <QFont>

#include <cstdio>

#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Screenshot.h"
#include "Core/Changelog.h"
#include "Core/ScreenshotMode.h"
#include "TeskAppController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskApplication.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskDocumentController.h"
#include "TeskAutomation.h"
#include "TeskTimingTrace.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tesk");
    QApplication::setOrganizationName("Quorvane");
    QApplication::setDesktopFileName("com.quorvane.tesk");
    Tavrin::driveMainQueueWithEventLoop();
    Tavrin::installScreenshotHook(app);
    installAutomation(app);

    auto defaults = Platform::UserDefaults::standardUserDefaults();
    // The document windows reach the application once it exists.
    TeskApplication* running = nullptr;
    TeskWindow::TeskDocumentWindowController::Environment windows;
    windows.userDefaults = defaults;
    windows.songViews = TeskWindowViews::documentWindowSongViews(defaults);
    windows.populateMenuBar = [&running](QMenuBar* bar) {
        if (running) running->appController().populateMenuBar(bar);
    };
    windows.openFile = [&running](const std::filesystem::path& path) {
        if (running) running->openFile(path);
    };
    windows.gatheringScreenshots = AutomatedScreenshotInfo(defaults).isGatheringScreenshots();
    windows.hasChangelogUpdate = [] { return ChangelogDisplayController::liveController().hasChangelogUpdate(); };
    windows.didPresentChangelog = [] { ChangelogDisplayController::liveController().didPresentChangelog(); };
    windows.versionString = TeskAppController::applicationVersionText().section(' ', 0, 0);

    int exitCode = 0;
    {
        TeskApplication application(defaults, TeskWindow::makeDocumentWindowFactory(windows));
        running = &application;
        installTimingTrace(app, application);
        // File > Print prints the front song's lead sheet.
        application.appController().setDocumentCommand("printDocument", [&application] {
            auto document = std::dynamic_pointer_cast<TeskDocument>(application.documentController()->currentDocument());
            if (!document) return;
            if (auto status = TeskWindowViews::printLeadSheet(document, QApplication::activeWindow()); !status.ok())
                application.presentError(status.error());
        });
        QStringList files = app.arguments().mid(1);
        if (application.launch(files)) exitCode = app.exec();
        running = nullptr;
    }
    // Analyses of songs closed while analysing are still stopping: the process
    // ends after them, not while their threads use what static destruction frees.
    if (!Platform::OperationQueue::waitForReleasedQueues(std::chrono::seconds(60)))
        std::fprintf(stderr, "tesk: analyses were still stopping at exit\n");
    return exitCode;
}
