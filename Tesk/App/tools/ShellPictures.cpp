// Pictures of the shell's windows for people to look at, each in the light
// and the dark palette side by side: the terms of use, the welcome window,
// the song-drop window (idle and building), the acknowledgments and the go-to
// sheets.
//
//   TeskShellPictures OUTPUT_FOLDER

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "EULAWindowController.h"
#include "GoToWindowController.h"
#include "LocalPageBrowser.h"
#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"
#include "Tavrin/Resources.h"
#include "TeskDragSongHereWindowController.h"
#include "TeskAppController.h"
#include "TeskIntroWindowController.h"
#include "ZOLTAcknowledgmentsWindowController.h"

namespace {

// Handling one event can post others, such as a layout request that leads to a repaint, so a
// single pass may leave the window half laid out. The count is fixed so that a widget that keeps
// posting events cannot hold the tool here.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The widget stays owned by whoever made it and must live until this returns. The palette goes on
// before show(), so the first paint already has the right colours.
QImage grabbed(QWidget* widget, Tavrin::Appearance appearance) {
    // A std::function, because the lambda has to call itself. children() also holds objects that
    // are no widgets, such as layouts and actions; the cast yields null for those and they are
    // skipped.
    std::function<void(QWidget*)> apply = [&](QWidget* w) {
        w->setPalette(Tavrin::palette(appearance));
        for (QObject* child : w->children())
            if (auto* childWidget = qobject_cast<QWidget*>(child)) apply(childWidget);
    };
    apply(widget);
    widget->show();
    settle();
    return widget->grab().toImage();
}

// Light on the left, dark on the right.
bool writePair(const QString& path, const std::function<QWidget*(Tavrin::Appearance)>& make) {
    // The light window is made, shown and grabbed before the dark one is made, so each call of
    // make has to return a widget of its own palette's run that is still alive.
    QImage light = grabbed(make(Tavrin::Appearance::light), Tavrin::Appearance::light);
    QImage dark = grabbed(make(Tavrin::Appearance::dark), Tavrin::Appearance::dark);
    const int gap = 24;
    // One gap at each side and one between the pictures. Two pictures of 400 × 300 give a sheet of
    // 400 + 400 + 72 = 872 by 300 + 48 = 348, with the dark one starting at 48 + 400 = 448.
    QImage sheet(light.width() + dark.width() + 3 * gap, std::max(light.height(), dark.height()) + 2 * gap,
                 QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    painter.drawImage(gap, gap, light);
    painter.drawImage(2 * gap + light.width(), gap, dark);
    painter.end();
    if (!sheet.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskShellPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Owns the windows whose bare pointers the callbacks below return, since the grab happens
    // after the callback has ended. Declared after app, so the widgets are destroyed while the
    // application object still exists.
    std::vector<std::unique_ptr<QObject>> keep;
    std::vector<std::shared_ptr<ZOLTAcknowledgmentsWindowController>> controllers;
    auto defaults = Platform::UserDefaults::inMemory();
    bool ok = true;
    // Every window carries the application's menus.
    TeskAppController menus(defaults, TeskAppController::Environment{[] { return true; }, [] { return true; },
                                                                      [](const QString&) {}, [] {}});
    (void)menus.applicationWillFinishLaunching();

    // The &= does not short-circuit: a picture that cannot be written leaves the later ones to be
    // tried, and the exit code still becomes 1.
    ok &= writePair(folder + "/shell-terms.png", [&](Tavrin::Appearance) {
        auto dialog = EULAWindowController::makeDialog(defaults, std::make_shared<bool>());
        dialog->agreeBox()->setChecked(true);
        // Taken before the move, which leaves the unique_ptr empty.
        QWidget* widget = dialog.get();
        keep.push_back(std::move(dialog));
        return widget;
    });
    ok &= writePair(folder + "/shell-welcome.png", [&](Tavrin::Appearance) {
        auto window = std::make_unique<TeskIntroWindowController>(
            defaults, TeskIntroWindowController::Actions{[] {}, [](const std::filesystem::path&) {}, [](const QString&) {}});
        window->header()->setPhase(0.3);
        menus.populateMenuBar(window->menuBar());
        window->showWindow();
        QWidget* widget = window.get();
        keep.push_back(std::move(window));
        return widget;
    });
    ok &= writePair(folder + "/shell-welcome-drag.png", [&](Tavrin::Appearance) {
        auto window = std::make_unique<TeskIntroWindowController>(
            defaults, TeskIntroWindowController::Actions{[] {}, [](const std::filesystem::path&) {}, [](const QString&) {}});
        window->showWindow();
        window->dropView()->setTargeted(true);
        QTimer::singleShot(0, [] {});
        // Only the drop view is grabbed here, not the window around it, so the palette reaches
        // just this view and its children.
        QWidget* widget = window->dropView();
        keep.push_back(std::move(window));
        // Thirty rounds with 10 ms of sleep give time-driven changes at least 0.3 s to advance;
        // settle() handles pending events but does not wait for time to pass.
        for (int i = 0; i < 30; ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        return widget;
    });
    for (bool building : {false, true}) {
        ok &= writePair(folder + (building ? "/shell-song-drop-building.png" : "/shell-song-drop.png"),
                        [&](Tavrin::Appearance) {
                            // The hook copies building, because the kept window outlives this pass
                            // of the loop.
                            auto window = std::make_unique<TeskDragSongHereWindowController>(
                                TeskDragSongHereWindowController::DocumentHooks{[building] { return building; }, {}, {}, {}});
                            menus.populateMenuBar(window->menuBar());
                            QWidget* widget = window.get();
                            keep.push_back(std::move(window));
                            return widget;
                        });
    }
    ok &= writePair(folder + "/shell-acknowledgments.png", [&](Tavrin::Appearance) {
        auto page = Platform::Bundle("TeskApp").pathForResource("tesk.acknowledgments", "html");
        auto controller = std::make_shared<ZOLTAcknowledgmentsWindowController>(QString::fromStdString(page->string()));
        controller->present();
        QWidget* widget = controller->window();
        controllers.push_back(controller);
        return widget;
    });
    ok &= writePair(folder + "/shell-go-to.png", [&](Tavrin::Appearance) {
        auto parent = std::make_unique<QWidget>();
        parent->show();
        auto controller = std::make_unique<GoToWindowController>();
        controller->beginSheetWithBarBeat({11, 2}, parent.get(), nullptr);
        QWidget* widget = controller->window();
        // Both the sheet's controller and its parent window are kept, as the sheet is shown and
        // grabbed only after this callback returns.
        keep.push_back(std::move(controller));
        keep.push_back(std::move(parent));
        return widget;
    });
    return ok ? 0 : 1;
}
