#include "Tesk/WindowViews/DocumentWindowViews.h"

#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>

#include "Tesk/HUD/HeadsUpDisplayViewController.h"
#include "Platform/UserDefaults.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/MusicView/ZOLTSpectrogramViewController.h"
#include "Tesk/Toolbar/TeskToolbarController.h"

namespace TeskWindowViews {
namespace {

using TeskMusicView::ZOLTSpectrogramViewController;

class MusicView final : public TeskWindow::SongMusicView {
public:
    explicit MusicView(const std::shared_ptr<TeskDocument>& document) {
        controller_.setRepresentedObject(document);
    }
    QWidget* view() override { return controller_.view(); }
    void displayListenViewMode() override { controller_.displayListenViewMode(); }
    void displayTranscribeViewMode() override { controller_.displayTranscribeViewMode(); }
    std::int64_t visibleStartFrame() const override {
        return const_cast<ZOLTSpectrogramViewController&>(controller_).viewport().visibleStartFrame();
    }
    double spectrogramVerticalPosition() const override { return controller_.spectrogramVerticalPosition(); }
    std::optional<double> zoomLevel() const override { return controller_.zoomLevel(); }
    void reflectCurrentFrame(std::int64_t frame) override { controller_.reflectCurrentFrame(frame); }
    void documentDidStopPlayingAudio() override { controller_.documentDidStopPlayingAudio(); }
    void zoomToFitRange(std::int64_t location, std::int64_t length) override {
        if (location < 0 || length <= 0) return;
        auto& viewport = controller_.viewport();
        const auto start = std::uint64_t(location), frames = std::uint64_t(length);
        controller_.zoomAroundFrame(viewport.zoomLevelToFitRange(start, frames), location);
        controller_.scrollTo(viewport.pointFromSample(viewport.startFrameForRange(start, frames)));
    }
    void teardownBindings() override { controller_.teardownBindings(); }

private:
    ZOLTSpectrogramViewController controller_;
};

// The panel sits on its backing, which gives it the heads-up background.
class HeadsUpDisplay final : public TeskWindow::HostedSongView {
public:
    HeadsUpDisplay(const std::shared_ptr<TeskDocument>& document, std::shared_ptr<Platform::UserDefaults> defaults)
        : controller_(std::make_shared<HeadsUpDisplayViewController>(HeadsUpDisplayControlSetFactory{},
                                                                     std::move(defaults))),
          backing_(new TeskHeadsUpDisplayBackgroundView(controller_->style())) {
        auto* layout = new QVBoxLayout(backing_->contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller_->view());
        controller_->setDocument(document);
    }
    ~HeadsUpDisplay() override {
        controller_->teardownBindings();
        delete backing_.data();
    }
    QWidget* view() override { return backing_; }
    void teardownBindings() override { controller_->teardownBindings(); }

private:
    std::shared_ptr<HeadsUpDisplayViewController> controller_;
    QPointer<TeskHeadsUpDisplayBackgroundView> backing_;
};

class Toolbars final : public TeskWindow::WindowToolbars {
public:
    Toolbars(const std::shared_ptr<TeskDocument>& document, QMainWindow& window,
             std::shared_ptr<Platform::UserDefaults> defaults)
        : window_(&window), controller_(TeskToolbar::TeskToolbarController::make(document, &window, std::move(defaults))) {}
    void songViewModeDidChange(std::int64_t mode) override {
        if (window_) controller_->setToolbarForMode(mode, window_);
    }

private:
    QPointer<QMainWindow> window_;
    std::shared_ptr<TeskToolbar::TeskToolbarController> controller_;
};

}  // namespace

TeskWindow::SongViewFactories documentWindowSongViews(std::shared_ptr<Platform::UserDefaults> defaults) {
    if (!defaults) defaults = Platform::UserDefaults::standardUserDefaults();
    TeskWindow::SongViewFactories factories;
    factories.musicView = [](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::SongMusicView> {
        return std::make_unique<MusicView>(document);
    };
    factories.headsUpDisplay =
        [defaults](const std::shared_ptr<TeskDocument>& document) -> std::unique_ptr<TeskWindow::HostedSongView> {
        return std::make_unique<HeadsUpDisplay>(document, defaults);
    };
    factories.toolbars = [defaults](const std::shared_ptr<TeskDocument>& document,
                                    QMainWindow& window) -> std::unique_ptr<TeskWindow::WindowToolbars> {
        return std::make_unique<Toolbars>(document, window, defaults);
    };
    return factories;
}

}  // namespace TeskWindowViews
