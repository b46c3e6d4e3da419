// Tesk: learn songs by ear from your own recordings.
//   tesk [OPTION...] [FILE...]
// Opens the named songs or song documents; with none, the welcome window.

#include <cstdio>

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
#include "Core/TeskCommandLine.h"
#include "TeskAppController.h"
#include "Tesk/Window/TeskDocumentWindowController.h"
#include "Tesk/WindowViews/DocumentWindowViews.h"
#include "TeskApplication.h"
#include "Tesk/Document/TeskDocument.h"
#include "TeskDocumentController.h"
#include "TeskAutomation.h"
#include "TeskTimingTrace.h"

int main(int argc, char** argv) {
    // Help, version, bad options and unreadable files are answered before any window exists.
    auto command = TeskCommandLine::parse({argv, argv + argc});
    if (command.action == TeskCommandLine::Invocation::Action::exit) {
        std::fputs(command.standardOutput.c_str(), stdout);
        std::fputs(command.standardError.c_str(), stderr);
        return command.exitStatus;
    }
    std::vector<char*> qtArgv;
    for (std::string& argument : command.qtArguments) qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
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
        QStringList files;
        for (const auto& file : command.files) files << QString::fromStdString(file.string());
        if (application.launch(files)) exitCode = app.exec();
        running = nullptr;
    }
    // Analyses of songs closed while analysing are still stopping: the process
    // ends after them, not while their threads use what static destruction frees.
    if (!Platform::OperationQueue::waitForReleasedQueues(std::chrono::seconds(60)))
        std::fprintf(stderr, "tesk: analyses were still stopping at exit\n");
    return exitCode;
}
