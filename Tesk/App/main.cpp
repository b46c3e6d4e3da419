// Tesk: learn songs by ear from your own recordings.
//   tesk [OPTION...] [FILE...]
// Opens the named songs or song documents; with none, the welcome window.

#include <cstdio>

#include <QApplication>
#include <QTimer>

#include "Core/TeskCommandLine.h"
#include "Platform/Dispatch.h"
#include "Platform/Memory.h"
#include "Platform/OperationQueue.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Screenshot.h"
#include "TeskApplication.h"
#include "TeskAutomation.h"
#include "TeskComposition.h"
#include "TeskTimingTrace.h"

int main(int argc, char** argv) {
    // Before any thread: a long song's analysis must not leave its freed buffers resident.
    Platform::configureAllocator();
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

    int exitCode = 0;
    {
        auto application = makeTeskApplication(Platform::UserDefaults::standardUserDefaults());
        installTimingTrace(app, *application);
        QStringList files;
        for (const auto& file : command.files) files << QString::fromStdString(file.string());
        // Launched from the event loop: a message the launch shows (a file that
        // cannot be opened) waits inside it, so that a quit asked meanwhile ends
        // the loop instead of being lost before it runs.
        QTimer::singleShot(0, &app, [&] {
            // The terms or a message the launch shows close before any song's window is
            // up: as the last window they would post a quit that ends the launch once
            // it has opened the songs.
            QApplication::setQuitOnLastWindowClosed(false);
            const bool launched = application->launch(files);
            QApplication::setQuitOnLastWindowClosed(true);
            if (!launched) QApplication::exit(0);
        });
        exitCode = app.exec();
    }
    // The windows the application let go as it went are deleted later, and with
    // them their songs: here, while the application object still lives, not
    // when it goes after the wait below (their analyses would start stopping
    // only then, and run on as the libraries are finalized).
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::drainMainQueue();
    }
    // Analyses of songs closed while analysing are still stopping, and any
    // queue still alive is stopped: the process ends after them, not while
    // their threads use what static destruction frees.
    if (!Platform::OperationQueue::cancelAndWaitForAllOperations(std::chrono::seconds(60)))
        std::fprintf(stderr, "tesk: analyses were still stopping at exit\n");
    return exitCode;
}
