#pragma once

// The window of an untitled document that waits for a song: it asks for a
// dragged song, shows the drag's progress, reports why a drop cannot be
// opened, and hands an accepted file on ("Building Project…" until the
// document window takes over).

#include <QMainWindow>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Error.h"
#include "SongDragValidator.h"

class QLabel;
class QMimeData;
class QVariantAnimation;
class DragSongHereViewController;

// A stack of view states whose front is the one shown; pushing or uncovering
// a state applies it.
template <typename State>
class ViewControllerStateManager {
public:
    void push(std::shared_ptr<State> state) {
        viewStateStack_.insert(viewStateStack_.begin(), state);
        state->apply();
    }
    std::shared_ptr<State> pop() {
        if (viewStateStack_.empty()) return nullptr;
        auto removed = viewStateStack_.front();
        viewStateStack_.erase(viewStateStack_.begin());
        if (!viewStateStack_.empty()) viewStateStack_.front()->apply();
        return removed;
    }
    std::vector<std::shared_ptr<State>> popAll() {
        std::vector<std::shared_ptr<State>> removed;
        while (auto state = pop()) removed.push_back(state);
        return removed;
    }
    const std::vector<std::shared_ptr<State>>& viewStateStack() const { return viewStateStack_; }

private:
    std::vector<std::shared_ptr<State>> viewStateStack_;
};

class DragViewState {
public:
    explicit DragViewState(DragSongHereViewController* viewController) : viewController_(viewController) {}
    virtual ~DragViewState() = default;
    virtual void apply() {}

protected:
    DragSongHereViewController* viewController_;
};

class IdleViewState : public DragViewState {
public:
    using DragViewState::DragViewState;
    void apply() override;
};
class DragInProgressViewState : public DragViewState {
public:
    using DragViewState::DragViewState;
    void apply() override;
};
class SuccessfulDropViewState : public DragViewState {
public:
    using DragViewState::DragViewState;
    void apply() override;
};

// The drop target: validates what enters, reports a refused drop as a
// window-modal message, and hands an accepted file over a moment after the
// drop (not inside the drop call).
class TeskDraggableContentView : public QWidget {
public:
    struct Delegate {
        std::function<void()> didAcceptDrag;
        std::function<void()> dragDidEnter;
        std::function<void()> dragDidExit;
    };

    explicit TeskDraggableContentView(QWidget* parent = nullptr);
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    // Told of an accepted file (the window's handler).
    void setOnFileDragged(std::function<void(const std::filesystem::path&)> handler) { onFileDragged_ = std::move(handler); }
    // Shows a refused drop's error; a window-modal message box unless replaced.
    void setErrorPresenter(std::function<void(const Platform::Error&)> presenter) { presentError_ = std::move(presenter); }

    const std::optional<SongDragValidationResult>& dragValidation() const { return dragValidation_; }

    // What a drag carries, in the validator's terms.
    static DragPasteboard pasteboard(const QMimeData& mime);
    static std::uint32_t operationMask(Qt::DropActions actions);

    // The drag steps, callable from tests without a real drag.
    void dragEntered(const QMimeData& mime, Qt::DropActions possibleActions);
    void performDrop();
    void dragExited();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Delegate delegate_;
    std::function<void(const std::filesystem::path&)> onFileDragged_;
    std::function<void(const Platform::Error&)> presentError_;
    std::optional<SongDragValidationResult> dragValidation_;
};

class DragSongHereViewController : public QWidget {
public:
    explicit DragSongHereViewController(QWidget* parent = nullptr);
    ~DragSongHereViewController() override;

    void resetViewState();
    void transitionToProgressView();

    QLabel* statusText() const { return statusText_; }
    QLabel* statusImageView() const { return statusImage_; }
    QLabel* iconImageView() const { return iconImage_; }
    TeskDraggableContentView* draggableContentView() const { return content_; }
    ViewControllerStateManager<DragViewState>& stateManager() { return stateManager_; }

    // The view states' settings.
    void showState(const QString& status, const char* iconImage, bool iconVisible, const char* statusImage,
                   bool statusVisible, double statusOpacity, bool pulse);
    double statusImageOpacity() const { return statusOpacity_; }
    bool isPulsing() const;

private:
    void setStatusOpacity(double opacity);

    QLabel* statusText_;
    QLabel* statusImage_;
    QLabel* iconImage_;
    TeskDraggableContentView* content_;
    ViewControllerStateManager<DragViewState> stateManager_;
    QVariantAnimation* pulse_ = nullptr;
    double statusOpacity_ = 1.0;
};

// The song-drop window of an untitled document. Its title is "Tesk" whatever
// the document's name.
class TeskDragSongHereWindowController : public QMainWindow {
public:
    struct DocumentHooks {
        // The document already has its song (a reopened window shows progress).
        std::function<bool()> hasAudioFile;
        // Opens a song document in its own window (this one's document closes).
        std::function<void(const std::filesystem::path&)> openDocument;
        // Sets the document's audio file and starts processing it; an error
        // leaves the document without one.
        std::function<Platform::Status(const std::filesystem::path&)> beginProcessingNewAudioFile;
        // Presents a failure of processing application-modally.
        std::function<void(const Platform::Error&)> presentError;
    };

    explicit TeskDragSongHereWindowController(DocumentHooks hooks, QWidget* parent = nullptr);

    DragSongHereViewController* dragSongHereViewController() const { return viewController_; }
    void handleDraggedFileAtURL(const std::filesystem::path& url);

private:
    DocumentHooks hooks_;
    DragSongHereViewController* viewController_;
};
