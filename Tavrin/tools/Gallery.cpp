// The view kit's gallery: every piece in the light and the dark palette.
//   TavrinGallery [--popover]
// --popover opens the demo popovers at once (for screenshots).

#include <QApplication>
#include <QTimer>

#include "Tavrin/Screenshot.h"
#include "gallery/GalleryWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Tavrin::installScreenshotHook(app);
    Gallery::Window window;
    window.show();
    if (app.arguments().contains("--popover"))
        QTimer::singleShot(300, &window, [&window] {
            window.light()->showPopover();
            window.dark()->showPopover();
        });
    return app.exec();
}
