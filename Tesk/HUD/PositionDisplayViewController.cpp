/*
 * Stacks a time readout and a bar and beat readout in one clickable widget. Both are fed from the
 * view model even while covered, so a switch shows a current value at once. A click only asks the
 * view model to toggle; the stack itself changes in showDisplay, when the timeline display
 * producer delivers a value.
 */
#include "PositionDisplayViewController.h"

#include <QMouseEvent>
#include <QStackedLayout>

#include <functional>

#include "HeadsUpDisplayStyle.h"
#include "Platform/Dispatch.h"

PositionDisplayViewController::PositionDisplayViewController()
    : time_(std::make_shared<TimeDisplayViewController>()), barBeat_(std::make_shared<BarBeatDisplayViewController>()) {}

PositionDisplayViewController::~PositionDisplayViewController() = default;

namespace {
// A click (press and release inside) on the readout asks for the other display.
class ClickableDisplay : public QWidget {
public:
    std::function<void()> onClick;

protected:
    // Accepting the press makes this widget receive the matching release wherever it happens,
    // which is why the release handler tests the position against rect().
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
        event->accept();
    }
};
}  // namespace

QWidget* PositionDisplayViewController::loadView() {
    auto* root = new ClickableDisplay();
    root->onClick = [this] { viewModel_.toggleTimelineDisplay(); };
    root->setAccessibleName(Tavrin::localizedQString(HeadsUpDisplay::kBundle, "position display"));
    auto* stack = new QStackedLayout(root);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(time_->view());
    stack->addWidget(barBeat_->view());
    return root;
}

void PositionDisplayViewController::viewDidLoad() {
    // The bar and beat readout until the document says otherwise.
    showDisplay(1);
    timeBinding_ = Tavrin::observe(view(), viewModel_.currentTimeProducer(), [this](double ms) { time_->setLocation(ms); });
    barBeatBinding_ = Tavrin::observe(view(), viewModel_.barBeatIndexProducer(), [this](const TeskBarBeatIndexPath& index) {
        barBeat_->setLocation({std::int64_t(index.bar), std::int64_t(index.beat)});
    });
    displayBinding_ = Tavrin::observe(view(), viewModel_.timelineDisplayProducer(), [this](std::int64_t display) {
        showDisplay(display);
    });
}

// 1 picks the bar and beat readout and any other value the time readout. The cast relies on
// loadView having installed a QStackedLayout.
void PositionDisplayViewController::showDisplay(std::int64_t display) {
    QWidget* chosen = display == 1 ? barBeat_->view() : time_->view();
    static_cast<QStackedLayout*>(view()->layout())->setCurrentWidget(chosen);
    active_ = chosen;
}
