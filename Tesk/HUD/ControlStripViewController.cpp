/*
 * Shows one strip at a time in a band, using three reusable host widgets that take turns. A change
 * of source or selection reaches show, which drops repeats and queues a swap; each swap fills the
 * next host with the strip's view, makes it the visible one and moves the old one out. The
 * completion handed to a swap must be called on every path, because the swaps waiting behind it
 * depend on it.
 */
#include "ControlStripViewController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>

#include "Platform/NotificationCenter.h"
#include "Tavrin/Views.h"

// Needs a source with at least one strip. With three strips an index of 5 or -1 gives the first.
// The result is null if the strip is not a view controller, and show ignores null.
std::shared_ptr<ControlStripElementViewController> selectedStrip(const ControlStripDataSource& dataSource) {
    const auto& strips = dataSource.controlStrips();
    PLATFORM_ASSERT(!strips.empty());
    auto index = dataSource.indexOfSelectedControlStrip();
    if (index < 0 || std::size_t(index) >= strips.size()) index = 0;
    return std::dynamic_pointer_cast<ControlStripElementViewController>(strips[std::size_t(index)]);
}

ControlStripViewController::ControlStripViewController() = default;
ControlStripViewController::~ControlStripViewController() = default;

QWidget* ControlStripViewController::loadView() {
    auto* container = new QWidget();
    std::vector<QPointer<QWidget>> hosts;
    for (int i = 0; i < 3; ++i) {
        auto* host = new QWidget(container);
        auto* layout = new QHBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(30);
        // Each host gets its own effect, since a Qt graphics effect can serve only one widget;
        // swap relies on finding exactly this type there.
        auto* effect = new QGraphicsOpacityEffect(host);
        effect->setOpacity(0);
        host->setGraphicsEffect(effect);
        host->hide();
        hosts.emplace_back(host);
    }
    hosts_ = RingBuffer<QPointer<QWidget>>(std::move(hosts));
    return container;
}

void ControlStripViewController::viewDidLoad() {
    // The data source now and after each change, and each of its selection changes.
    auto strips = selectionChanges(dataSource_);
    selection_ = Tavrin::observe(view(), strips, [this](const std::shared_ptr<ControlStripDataSource>& source) {
        // Without a source the band is left alone and keeps the last strip.
        if (source) show(selectedStrip(*source));
    });
}

void ControlStripViewController::show(std::shared_ptr<ControlStripElementViewController> strip) {
    // The same strip as the one asked for last: no swap (strips are shared between lists).
    if (!strip || strip == requested_) return;
    // Compared with the last request and not with visible_, which lags behind the queue. While A
    // slides in and B waits, visible_ is A; asking for A again must still queue a swap, or the
    // band would end on B.
    requested_ = strip;
    queue_.enqueue([this, strip](StripSwapQueue::Completion done) { swap(strip, std::move(done)); });
}

QRect ControlStripViewController::centredFrame(QWidget* host) const {
    // A host of 192 by 44 in a band of 300 by 60 lands at (54, 8). One wider than the band gets a
    // negative x and sticks out equally on both sides.
    const QSize size = host->sizeHint();
    const QWidget* container = const_cast<ControlStripViewController*>(this)->view();
    return QRect((container->width() - size.width()) / 2, (container->height() - size.height()) / 2, size.width(), size.height());
}

int ControlStripViewController::hostCount() const {
    int count = 0;
    for (auto* child : const_cast<ControlStripViewController*>(this)->view()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(child->parentWidget())) ++count;
    return count;
}

void ControlStripViewController::swap(std::shared_ptr<ControlStripElementViewController> strip, StripSwapQueue::Completion done) {
    swapLog_.push_back(strip->stripIdentifier().value_or(""));
    // Guarded pointers, because the hosts belong to the view and may go while a transition is
    // running.
    QPointer<QWidget> old = visibleHost_;
    QPointer<QWidget> host = hosts_.next();
    // The host's former content goes (its strip may already stand in another host).
    while (auto* item = host->layout()->takeAt(0)) {
        // The view is detached but not deleted, so the strip can be shown again later; the layout
        // item is no longer owned by the layout and is deleted here.
        if (auto* w = item->widget(); w && w->parentWidget() == host) w->setParent(nullptr);
        delete item;
    }
    QWidget* stripView = strip->view();
    // Also moves the view out of another host if it still stands there, as when the user goes back
    // to a recent strip.
    host->layout()->addWidget(stripView);
    // Changing a widget's parent hides it, so it has to be shown again.
    stripView->show();
    host->setMinimumSize(strip->contentSize());
    host->setGeometry(centredFrame(host));
    host->show();
    host->raise();
    visibleHost_ = host;
    visible_ = strip;
    auto* in = static_cast<QGraphicsOpacityEffect*>(host->graphicsEffect());
    // No transition for the first strip, for a host that would replace itself or with animations
    // off: the end state is set and the queue goes on at once.
    if (!old || old == host || Tavrin::animationsDisabled()) {
        in->setOpacity(1);
        if (old && old != host) old->hide();
        done();
        return;
    }
    auto* out = static_cast<QGraphicsOpacityEffect*>(old->graphicsEffect());
    const QRect inFrame = host->geometry(), outFrame = old->geometry();
    auto* animation = new QVariantAnimation(view());
    animation->setDuration(kTransitionMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The new strip slides in from 10 points left and fades in over the first
    // 80 %; the old one slides 10 points right and fades out over the first half.
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [=](const QVariant& value) {
        const double t = value.toDouble();
        // Fast at first, then slowing. At t = 0.5 eased is 0.75: the new strip is 2 points left of
        // its place at opacity 0.625, the old one 7 points right and fully faded. The fades follow
        // t itself, not the eased value.
        const double eased = 1 - (1 - t) * (1 - t);
        // The effect belongs to its host, so this check covers both pointers.
        if (host) {
            host->move(inFrame.topLeft() + QPoint(int(-10 * (1 - eased)), 0));
            in->setOpacity(std::min(1.0, t / 0.8));
        }
        if (old) {
            old->move(outFrame.topLeft() + QPoint(int(10 * eased), 0));
            out->setOpacity(std::max(0.0, 1 - t / 0.5));
        }
    });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [=] {
        if (host) {
            host->setGeometry(inFrame);
            in->setOpacity(1);
        }
        if (old) old->hide();
        // Comes after the old host is hidden, because it may start the next swap, which may take
        // that host.
        done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ControlStripViewController::viewDidLayoutSubviews() {
    // The hosts are in no layout of the band, so nothing else centres them again when its size
    // changes.
    if (visibleHost_) visibleHost_->setGeometry(centredFrame(visibleHost_));
}
