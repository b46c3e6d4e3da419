// Pictures of the command list editor for people to look at, each in the light
// and the dark palette side by side: the list of a binding's commands, the
// command chooser, and the sheets of the speed editor (a variable range) and of
// the region resize editor.
//
//   TeskRemoteControlQtPictures OUTPUT_FOLDER
//
// Writes remote-command-list.png, remote-command-chooser.png,
// remote-editor-speed.png, remote-editor-speed-equal-ends.png and
// remote-editor-region-resize.png. Runs on the
// offscreen platform unless another is set.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QListView>
#include <QPainter>
#include <QStyleFactory>

#include <cstdio>
#include <functional>

#include <unicode/locid.h>

#include "PicturePair.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"
#include "TeskRemoteControlQt/RemoteCommandChooserView.h"

using namespace TeskRemoteControl;
using namespace TeskRemoteControlQt;
using D = TeskRemoteCommandDescriptor;

namespace {

std::shared_ptr<ListOfRemoteCommandsModel> sampleList() {
    return ListOfRemoteCommandsModel::make(
        {
            D::TogglePlayback{},
            D::SetSpeed{D::Parameter<D::Percentage>::variable(D::Ty::percentageInRange({50, 100}))},
            D::MovePlayheadBeats{D::Parameter<std::int64_t>::constant(-1)},
            D::ResizeRegion{D::RegionBoundary::end, D::Parameter<std::int64_t>::constant(2), D::SnapGrid::bar,
                            D::RegionNeighborCollisionRule::clipToNeighbor},
            D::CreateNewEntry{D::SelectableEntry::markers, D::SnapGrid::beat, true},
            D::SetVolume{D::VolumeControllable::all, D::Parameter<D::Percentage>::constant({80})},
        },
        RemoteCommandChooserFilter::none, CommandEditorDependencies::test());
}

// A window of the appearance's background holding the content, laid out and shown.
QWidget* windowFor(Tavrin::Appearance appearance, QSize size) {
    auto* window = new QWidget();
    window->setPalette(Tavrin::palette(appearance));
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 16, 16, 16);
    window->resize(size);
    return window;
}

QImage shot(QWidget* widget) {
    widget->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    if (widget->layout()) widget->layout()->activate();
    return widget->grab().toImage();
}


QImage listPicture(Tavrin::Appearance appearance) {
    auto model = sampleList();
    QWidget* window = windowFor(appearance, {480, 340});
    auto* view = new ListOfRemoteCommandsView(model, 54, window);
    window->layout()->addWidget(view);
    model->setSelection({model->commands()[1].id});
    view->list()->setFocus();
    window->activateWindow();
    QImage image = shot(window);
    delete window;
    return image;
}

// The sheet the list opens when `open` runs on its model, as it stands over
// the binding editor's sheet (the configuration window's size).
QImage sheetPicture(Tavrin::Appearance appearance, const std::function<void(ListOfRemoteCommandsModel&)>& open,
                    const std::function<void(QDialog&)>& prepare = {}) {
    auto model = sampleList();
    QWidget* window = windowFor(appearance, {760, 520});
    auto* view = new ListOfRemoteCommandsView(model, 54, window);
    window->layout()->addWidget(view);
    window->show();
    open(*model);
    QDialog* sheet = view->presentedSheet();
    sheet->setPalette(Tavrin::palette(appearance));
    if (prepare) prepare(*sheet);
    QImage image = shot(sheet);
    model->cancelDestination();
    delete window;
    return image;
}

QImage chooserPicture(Tavrin::Appearance appearance) {
    return sheetPicture(
        appearance, [](ListOfRemoteCommandsModel& model) { model.addCommandButtonTapped(); },
        [](QDialog& sheet) { (void)static_cast<CommandChooserSheet&>(sheet).chooserView()->model()->loadEntries(); });
}

QImage editorPicture(Tavrin::Appearance appearance, std::size_t commandIndex,
                     const std::function<void(ListOfRemoteCommandsModel&)>& edit = {}) {
    return sheetPicture(appearance, [&](ListOfRemoteCommandsModel& model) {
        model.editCommand(model.commands()[commandIndex].id);
        if (edit) edit(model);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PicturePair::prepareApplication();
    if (argc < 2) {
        std::fprintf(stderr, "usage: TeskRemoteControlQtPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = PicturePair::write(folder + "/remote-command-list.png", listPicture);
    ok &= PicturePair::write(folder + "/remote-command-chooser.png", chooserPicture);
    ok &= PicturePair::write(folder + "/remote-editor-speed.png", [](Tavrin::Appearance a) {
        return editorPicture(a, 1);
    });
    // The same with both ends at 100%: Save is off and a note says why.
    ok &= PicturePair::write(folder + "/remote-editor-speed-equal-ends.png", [](Tavrin::Appearance a) {
        return editorPicture(
            a, 1,
            [](ListOfRemoteCommandsModel& model) {
                const auto* editing = model.destination()->as<CommandListDestination::EditPercentageParameter>();
                editing->editor->variableValue()->setLowerBound(100);
            });
    });
    ok &= PicturePair::write(folder + "/remote-editor-region-resize.png", [](Tavrin::Appearance a) {
        return editorPicture(a, 3);
    });
    return ok ? 0 : 1;
}
