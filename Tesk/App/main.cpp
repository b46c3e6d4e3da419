// Tesk: learn songs by ear from your own recordings.
//   tesk [FILE...]
// Opens the named songs or song documents; with none, the welcome window.

#include <QApplication>

#include "Platform/UserDefaults.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Screenshot.h"
#include "TeskApplication.h"
#include "TeskAutomation.h"
#include "TeskComposition.h"
#include "TeskTimingTrace.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tesk");
    QApplication::setOrganizationName("Quorvane");
    QApplication::setDesktopFileName("com.quorvane.tesk");
    Tavrin::driveMainQueueWithEventLoop();
    Tavrin::installScreenshotHook(app);
    installAutomation(app);

    auto application = makeTeskApplication(Platform::UserDefaults::standardUserDefaults());
    installTimingTrace(app, *application);
    QStringList files = app.arguments().mid(1);
    if (!application->launch(files)) return 0;
    return app.exec();
}
