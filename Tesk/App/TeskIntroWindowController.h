#pragma once

// The welcome window: a header with the logo over a slowly moving rainbow, a
// drop zone with Open…, a tutorial link, links to the guide, videos and
// support, and "Show on launch". Every action goes through the view model,
// which the controller fills.

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Error.h"
#include "SongDragValidator.h"

class QCheckBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace Platform {
class UserDefaults;
}
namespace Tavrin {
class Popover;
}

struct IntroViewModel {
    std::function<void()> onOpen = [] {};
    std::function<void()> onFollowTutorial = [] {};
    std::function<void()> onUserGuide = [] {};
    std::function<void()> onVideos = [] {};
    std::function<void()> onSupport = [] {};
    std::function<void(const std::filesystem::path&)> onDrag = [](const std::filesystem::path&) {};
    std::function<void(const Platform::Error&)> onDragError = [](const Platform::Error&) {};
};

// What a drop on the welcome window comes to: the pasteboard's verdict when it
// settles the drop, else music-library metadata, else the first file, else
// "Nothing to open".
SongDragValidationResult introDropResult(const QMimeData& mime);

// The header: the rainbow scrolling one width every 20 seconds under a wash of
// the window's colour, the logo and the tagline. While shown it redraws itself
// alone, once for each device pixel the rainbow moves; hidden, it does nothing.
class HeaderBackgroundView : public QWidget {
public:
    explicit HeaderBackgroundView(QWidget* parent = nullptr);
    // 0..1 of one cycle; the cycle goes on from there.
    void setPhase(double phase);
    double phase() const { return phase_; }
    // Time between redraws: one cycle over the header's width in device pixels.
    int frameInterval() const;
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tick();
    // The washed rainbow two widths wide: a frame is one blit from it.
    const QPixmap& washedStrip();

    double phase_ = 0;
    double phaseAtStart_ = 0;
    int shownOffset_ = -1;  // device pixels of the frame last asked for
    QElapsedTimer clock_;
    QTimer* timer_;
    QPixmap strip_;
};

class IntroDropView : public QWidget {
public:
    IntroDropView(std::function<void()> onOpen, std::function<bool(const QMimeData&)> onDrop, QWidget* parent = nullptr);
    ~IntroDropView() override;

    bool isTargeted() const { return targeted_; }
    void setTargeted(bool targeted);
    QPushButton* openButton() const { return open_; }
    QPushButton* helpButton() const { return help_; }
    Tavrin::Popover* helpPopover() const { return popover_.get(); }
    void toggleHelp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void()> onOpen_;
    std::function<bool(const QMimeData&)> onDrop_;
    bool targeted_ = false;
    double emphasis_ = 0;  // 0 idle, 1 targeted; animated
    QVariantAnimation* emphasisAnimation_;
    QWidget* icon_;
    QPushButton* open_;
    QPushButton* help_;
    std::unique_ptr<Tavrin::Popover> popover_;
    friend class IntroDropIcon;
};

class QMenuBar;

class TeskIntroWindowController : public QWidget {
public:
    struct Actions {
        std::function<void()> openDocument;
        std::function<void(const std::filesystem::path&)> openDocumentWithContentsOfURL;
        std::function<void(const QString& url)> openURL;
    };

    TeskIntroWindowController(std::shared_ptr<Platform::UserDefaults> defaults, Actions actions);
    ~TeskIntroWindowController() override;

    // Fits the window to its content and centres it, then shows it.
    void showWindow();

    IntroViewModel& viewModel() { return viewModel_; }
    IntroDropView* dropView() const { return dropView_; }
    QCheckBox* showOnLaunchToggle() const { return showOnLaunch_; }
    HeaderBackgroundView* header() const { return header_; }
    // The application's menus, as every window carries them.
    QMenuBar* menuBar() const { return menuBar_; }
    // Presents a refused drop as a window-modal message; tests replace it.
    void setErrorPresenter(std::function<void(const Platform::Error&)> presenter) { presentError_ = std::move(presenter); }

    // The drop entry point: always takes the drop; the result is reported
    // from the event loop.
    bool handleDrop(const QMimeData& mime);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Icons drawn in the label colour of the current palette.
    void refreshTemplateImages();

    std::shared_ptr<Platform::UserDefaults> defaults_;
    std::vector<QPushButton*> templatedButtons_;
    IntroViewModel viewModel_;
    HeaderBackgroundView* header_;
    IntroDropView* dropView_;
    QCheckBox* showOnLaunch_;
    QMenuBar* menuBar_;
    std::function<void(const Platform::Error&)> presentError_;
};
