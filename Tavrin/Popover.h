#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Tavrin/Geometry.h"
#include "Tavrin/ViewController.h"

namespace Tavrin {

class Popover;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverShouldClose(Popover&) { return true; }
    virtual void popoverWillShow(Popover&) {}
    virtual void popoverDidShow(Popover&) {}
    virtual void popoverWillClose(Popover&) {}
    virtual void popoverDidClose(Popover&) {}
    // True lets the user tear the popover off into a window of its own by
    // dragging its background.
    virtual bool popoverShouldDetach(Popover&) { return false; }
    virtual void popoverDidDetach(Popover&) {}
};

// A panel with an arrow that points at a rectangle of a view. A transient
// popover closes on a click outside it or on Escape; a semitransient one on a
// click in the window it points into or on Escape; an application-defined one
// only when asked. Its content is a view controller's view, which it hands back
// when it closes.
//
// Main thread only.
class Popover : public QObject {
    Q_OBJECT
public:
    enum class Behavior { applicationDefined, transient, semitransient };
    // The side of the rectangle the popover sits on, y downward: maxY is below.
    enum class Edge { minX, maxX, minY, maxY };

    Popover();
    ~Popover() override;

    void setContentViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setDelegate(std::weak_ptr<PopoverDelegate> delegate) { delegate_ = std::move(delegate); }
    Behavior behavior() const { return behavior_; }
    void setBehavior(Behavior behavior) { behavior_ = behavior; }
    // The content's size; the content's own size hint when unset.
    std::optional<Size> contentSize() const { return contentSize_; }
    void setContentSize(std::optional<Size> size);

    void show(const QRectF& positioningRect, QWidget* positioningView, Edge preferredEdge);
    bool isShown() const;
    bool isDetached() const { return detached_ != nullptr; }
    // The edge it sits on after it had to flip to stay on screen.
    Edge shownEdge() const { return edge_; }

    // Closes as the user would: the delegate may refuse.
    void performClose();
    // Closes whatever the delegate thinks.
    void close();
    // Moves the content into a window of its own (when the delegate allows it).
    void detach();

    // The window that holds the content now (the popover's own, or the detached one).
    QWidget* window() const;

Q_SIGNALS:
    void didClose();

private:
    class Window;
    friend class Window;
    void finishClose();
    void place();
    QSize bodySize() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<ViewController> content_;
    std::weak_ptr<PopoverDelegate> delegate_;
    Behavior behavior_ = Behavior::transient;
    std::optional<Size> contentSize_;
    QPointer<Window> window_;
    QPointer<QWidget> detached_;
    QPointer<QWidget> anchorView_;
    QRectF anchorRect_;
    Edge preferred_ = Edge::maxY;
    Edge edge_ = Edge::maxY;
    bool closing_ = false;
};

// Where a sheet stands over its window. `belowToolbars`: across the window's
// middle, its top under the window's menu bar and top toolbars, which stay in
// sight (the play button, the position). `covering`: over the whole window,
// at its size or the sheet's minimum if larger, so that nothing of the window
// (its own Save and Cancel, a cut label) shows beside the sheet. Either way
// kept on the window's screen. Call before the sheet first shows.
enum class SheetPlacement { belowToolbars, covering };
void placeSheet(QWidget* sheet, QWidget* window, SheetPlacement placement = SheetPlacement::belowToolbars);

// A sheet: the controller's view in a dialog that is modal to the parent's
// window only, placed below the window's toolbars. The completion runs once when the sheet ends (with the dialog's
// result code); the controller lives as long as the sheet.
QDialog* presentAsSheet(std::shared_ptr<ViewController> controller, QWidget* parent,
                        std::function<void(int result)> completion = {});
// Ends the sheet that shows the controller's view.
void endSheet(const std::shared_ptr<ViewController>& controller, int result = QDialog::Accepted);

}  // namespace Tavrin
