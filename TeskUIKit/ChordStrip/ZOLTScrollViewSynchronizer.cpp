/*
 * Ties the scroll bars of several scroll areas together. A value change on any registered bar
 * arrives in contentViewDidChangeBounds() with the index of its record, and from there the new
 * origin is pushed to the other records through updateScrollView(). Records are only ever
 * appended, so those indexes stay valid, and views that have been destroyed are skipped through
 * their QPointer. Separately, a wheel filter on a view's viewport takes over wheel events while
 * playback runs.
 */
#include "TeskUIKit/ChordStrip/ZOLTScrollViewSynchronizer.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QWheelEvent>

#include <cmath>

ZOLTScrollViewSynchronizer::ZOLTScrollViewSynchronizer(QObject* parent) : QObject(parent) {}
ZOLTScrollViewSynchronizer::~ZOLTScrollViewSynchronizer() = default;

void ZOLTScrollViewSynchronizer::addScrollView(QAbstractScrollArea* scrollView, int axesMask) {
    if (!scrollView) return;
    records_.push_back({scrollView, axesMask});
    const std::size_t index = records_.size() - 1;
    for (QScrollBar* bar : {scrollView->horizontalScrollBar(), scrollView->verticalScrollBar()}) {
        // The index, not the view, identifies the source, since the axes mask belongs to the
        // record.
        connect(bar, &QScrollBar::valueChanged, this, [this, index] { contentViewDidChangeBounds(index); });
        connect(bar, &QScrollBar::sliderPressed, this,
                [this, scrollView] { Q_EMIT childWillBeginLiveScroll(scrollView); });
        connect(bar, &QScrollBar::sliderReleased, this,
                [this, scrollView] { Q_EMIT childDidEndLiveScroll(scrollView); });
    }
}

// Pushes both coordinates of the source, and the combined mask picks the ones that count: a source
// of 3 and a target of 1 give 3 & 1 = 1, so the target moves sideways only.
void ZOLTScrollViewSynchronizer::contentViewDidChangeBounds(std::size_t source) {
    if (propagating_ || source >= records_.size() || !records_[source].scrollView) return;
    const auto* view = records_[source].scrollView.data();
    const QPoint origin(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    // The moves below must not come back here.
    propagating_ = true;
    // setValue() emits valueChanged at once, so each move below calls this method again and
    // returns at the propagating_ check.
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (i != source && records_[i].scrollView)
            updateScrollView(records_[i].scrollView, origin, records_[i].axesMask & records_[source].axesMask);
    propagating_ = false;
}

void ZOLTScrollViewSynchronizer::updateScrollView(QAbstractScrollArea* scrollView, QPoint origin, int axesMask) {
    if (!scrollView) return;
    QScrollBar* h = scrollView->horizontalScrollBar();
    QScrollBar* v = scrollView->verticalScrollBar();
    if (h->value() == origin.x() && v->value() == origin.y()) return;
    // QScrollBar limits the value to its own range, so a view with a shorter document stops at its
    // end.
    if (axesMask & ZOLTScrollAxisVertical) v->setValue(origin.y());
    if (axesMask & ZOLTScrollAxisHorizontal) h->setValue(origin.x());
}

// An axis that is not shared keeps the document's present size: with size 2000 x 300, axesMask 3
// and a record mask of 1, a 500 x 80 document becomes 2000 x 80.
void ZOLTScrollViewSynchronizer::setScrollViewDocumentSizes(QSize size, int axesMask) {
    for (const auto& record : records_) {
        // The cast gives null for a destroyed view and for an area that is not a QScrollArea; both
        // are skipped.
        auto* area = qobject_cast<QScrollArea*>(record.scrollView.data());
        QWidget* document = area ? area->widget() : nullptr;
        if (!document) continue;
        QSize next = document->size();
        if ((axesMask & record.axesMask) & ZOLTScrollAxisVertical) next.setHeight(size.height());
        if ((axesMask & record.axesMask) & ZOLTScrollAxisHorizontal) next.setWidth(size.width());
        if (next != document->size()) {
            document->resize(next);
            document->update();
        }
    }
}

// Only its size and painting are suppressed; value, range and signals still work, so it can be
// synchronised like any other scroll bar.
ZOLTInvisibleScroller::ZOLTInvisibleScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setFixedSize(0, 0);
}

namespace {

constexpr const char* kPlaybackWheelFilterName = "playbackWheelFilter";

// Being a child of the scroll area, the filter lives no longer than the area it points to, and can
// be found again by its object name.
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
        // With no manager left or playback stopped, the event goes on to the view's normal
        // scrolling.
        if (!manager || !manager->isPlaying()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // angleDelta is in eighths of a degree, so a usual wheel notch of 120 becomes 15;
        // pixelDelta is preferred when the device supplies it.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 8 : wheel->pixelDelta();
        // Sideways parts of up to 5 are tolerated, so a slightly slanted vertical swipe still
        // scrolls; beyond that the whole event is swallowed, its vertical part included.
        if (std::abs(delta.x()) > 5) return true;
        // Vertical only: the horizontal origin stays where playback holds it.
        const int x = area_->horizontalScrollBar()->value();
        if (delta.y()) area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() - delta.y());
        // Puts the horizontal value back in case something connected to the vertical bar moved it.
        area_->horizontalScrollBar()->setValue(x);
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
    // Wheel events arrive at the viewport, and the filter installed last runs first, so this one
    // sees them before the scroll area does.
    scrollView->viewport()->installEventFilter(new PlaybackWheelFilter(scrollView, std::move(playbackInfoManager)));
}
