/*
 * Gives a lane a scroll bar without size and an event filter for wheel events during playback. The
 * filter is a named child of the scroll area, which is how a second call finds it and swaps its
 * manager instead of adding another.
 */
#include "TeskUIKit/ChordStrip/LaneScrolling.h"

#include <QAbstractScrollArea>
#include <QWheelEvent>

#include <cmath>

ZOLTInvisibleScroller::ZOLTInvisibleScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setFixedSize(0, 0);
}

namespace {

constexpr const char* kPlaybackWheelFilterName = "playbackWheelFilter";

class PlaybackWheelFilter final : public QObject {
public:
    PlaybackWheelFilter(QAbstractScrollArea* area, std::weak_ptr<TeskAudio::PlaybackInfoManager> manager)
        : QObject(area), area_(area), manager_(std::move(manager)) {
        setObjectName(kPlaybackWheelFilterName);
    }
    void setManager(std::weak_ptr<TeskAudio::PlaybackInfoManager> manager) { manager_ = std::move(manager); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto manager = manager_.lock();
        // A stopped or destroyed manager lets the event through to normal scrolling.
        if (!manager || !manager->isPlaying()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas are preferred; otherwise angleDelta, in eighths of a degree, is turned into
        // degrees, so 120 becomes 15.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 8 : wheel->pixelDelta();
        // A delta of (6, 40) is dropped whole, while (5, 40) still scrolls vertically by 40.
        if (std::abs(delta.x()) > 5) return true;
        // Vertical only: the horizontal origin stays where playback holds it.
        const int x = area_->horizontalScrollBar()->value();
        if (delta.y()) area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() - delta.y());
        area_->horizontalScrollBar()->setValue(x);
        // Consumes the event, so the area does not scroll a second time.
        return true;
    }

private:
    QAbstractScrollArea* area_;
    std::weak_ptr<TeskAudio::PlaybackInfoManager> manager_;
};

}  // namespace

void holdHorizontalPositionDuringPlayback(QAbstractScrollArea* scrollView,
                                          std::weak_ptr<TeskAudio::PlaybackInfoManager> playbackInfoManager) {
    if (!scrollView) return;
    // One filter per view: a later call (a new song) only changes whose playback it asks.
    auto* existing = dynamic_cast<PlaybackWheelFilter*>(
        scrollView->findChild<QObject*>(kPlaybackWheelFilterName, Qt::FindDirectChildrenOnly));
    if (existing) {
        existing->setManager(std::move(playbackInfoManager));
        return;
    }
    // Wheel events reach the viewport, so the filter sits there, but the scroll area is its parent
    // and deletes it.
    scrollView->viewport()->installEventFilter(new PlaybackWheelFilter(scrollView, std::move(playbackInfoManager)));
}
