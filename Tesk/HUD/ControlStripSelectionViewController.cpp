/*
 * Keeps the title, the page dots, the pop-up menu and the shortcut actions in step with the data
 * source's selection. Everything shown comes from one state value: the observation started in
 * viewDidLoad builds it from the source, and apply writes it to the widgets and makes the menu and
 * actions again. A choice by menu or key goes the other way: select only sets the index on the
 * source, and the display changes when the observation reports it.
 */
#include "ControlStripSelectionViewController.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

#include "HeadsUpDisplayStyle.h"
#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/Events.h"
#include "Tavrin/Shortcuts.h"

PageIndicatorView::PageIndicatorView(std::int64_t count, double diameter, double spacing, QWidget* parent)
    : QWidget(parent), metrics_{diameter, spacing, count} {
    // The selected index starts at 0, so the first dot is the active one until another index is
    // set.
    active_ = activeFlags(count, selected_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PageIndicatorView::setSelectedIndex(std::int64_t index) {
    selected_ = index;
    auto flags = activeFlags(metrics_.count, selected_);
    // Repaints only if a dot really changes, so setting the same index again costs no drawing.
    if (flags != active_) {
        active_ = std::move(flags);
        update();
    }
}

// Keeps the selected index and works the flags out again for the new count. The width depends on
// the count, so the layout is told as well as the painter.
void PageIndicatorView::setCount(std::int64_t count) {
    metrics_.count = count;
    active_ = activeFlags(count, selected_);
    updateGeometry();
    update();
}

QSize PageIndicatorView::sizeHint() const {
    // Rounded up to whole pixels so that a fractional size never cuts off the last dot.
    auto size = intrinsicSize(metrics_);
    return {int(std::ceil(size.width)), int(std::ceil(metrics_.diameter))};
}

void PageIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto& style = HeadsUpDisplay::Style::defaultStyle();
    const auto frames = dotFrames(metrics_);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The flags and the frames are both made from the count in metrics_, so one index serves
        // both. Whoever changes the count must rebuild active_ with it.
        painter.setBrush(active_[i] ? style.highlightColor.resolve(this) : style.tintColor.resolve(this));
        painter.drawEllipse(QRectF(frames[i].x, frames[i].y, frames[i].width, frames[i].height));
    }
}

namespace {
// The block passes its clicks to its controller and never drags the window.
class SelectionContainer : public QWidget {
public:
    std::function<void()> onPress;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onPress) onPress();
        // Accepted for every mouse button, so the press goes no further up to the parent widgets.
        event->accept();
    }
};

// Lowers the whole title, then raises a letter that begins a word; anything but a letter or a
// digit ends a word. "PLAY-BACK 2ND" becomes "Play-Back 2nd": the digit counts as the start of its
// word, so the n after it stays small.
QString titleCased(const std::string& title) {
    QString text = QString::fromStdString(title).toLower();
    bool start = true;
    for (auto& c : text) {
        if (start && c.isLetter()) c = c.toUpper();
        start = !c.isLetterOrNumber();
    }
    return text;
}
}  // namespace

ControlStripSelectionViewController::ControlStripSelectionViewController()
    : state_(ControlStripSelectionState::empty(Tavrin::localizedString(HeadsUpDisplay::kBundle, "EMPTY"))) {}

ControlStripSelectionViewController::~ControlStripSelectionViewController() = default;

void ControlStripSelectionViewController::setDataSource(std::shared_ptr<ControlStripDataSource> dataSource) {
    // Held here because the next line may drop the last other reference, and the carry-over still
    // has to read the old source.
    auto previous = dataSource_.get();
    dataSource_.set(dataSource);
    if (dataSource) carryOverSelection(previous.get(), *dataSource);
}

QWidget* ControlStripSelectionViewController::loadView() {
    auto* container = new SelectionContainer();
    container->onPress = [this] { popUpMenu(); };
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_ = new QLabel(container);
    title_->setFont(Tavrin::systemFont(10, QFont::Medium));
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, HeadsUpDisplay::Style::defaultStyle().highlightColor.resolve(nullptr));
    title_->setPalette(palette);
    title_->setObjectName("controlStripSelection");
    title_->setAccessibleName("controlStripSelection");
    // Six dots only until the first state arrives; apply then sets the real count.
    indicator_ = new PageIndicatorView(6, 4, 2, container);
    stack->addWidget(title_);
    stack->addWidget(indicator_);
    return container;
}

void ControlStripSelectionViewController::viewDidLoad() {
    auto states = selectionChanges(dataSource_);
    states_ = Tavrin::observe(view(), states, [this](const std::shared_ptr<ControlStripDataSource>& source) {
        apply(source ? ControlStripSelectionState::make(*source)
                     : ControlStripSelectionState::empty(Tavrin::localizedString(HeadsUpDisplay::kBundle, "EMPTY")));
    });
}

void ControlStripSelectionViewController::apply(ControlStripSelectionState state) {
    state_ = std::move(state);
    title_->setText(QString::fromStdString(state_.title));
    title_->setAccessibleDescription(QString::fromStdString(state_.title));
    indicator_->setCount(state_.numberOfControlStrips);
    indicator_->setSelectedIndex(state_.indexOfSelectedControlStrip);

    // The menu and the shortcuts are made anew for every state.
    for (auto* action : shortcuts_) delete action;
    shortcuts_.clear();
    // The old menu goes now; only one whose own item led here waits for its
    // event to end.
    if (menu_) {
        if (choosingFromMenu_) {
            menu_->setParent(nullptr);
            // Frees the menu once control is back in the event loop, after the item's signal has
            // returned through it.
            menu_->deleteLater();
        } else {
            delete menu_.data();
        }
    }
    menu_ = nullptr;
    // With no entries menu_ stays null, and a click on the block does nothing.
    if (state_.entries.empty()) return;
    menu_ = new QMenu(Tavrin::localizedQString(HeadsUpDisplay::kBundle, "Control Strip"), view());
    for (const auto& entry : state_.entries) {
        const auto sequence = Tavrin::keySequence({entry.keyEquivalent, Tavrin::ModifierFlags::control});
        QString text = titleCased(entry.title);
        if (!entry.subtitle.empty()) text += QStringLiteral(" — ") + QString::fromStdString(entry.subtitle);
        auto* item = menu_->addAction(text);
        item->setCheckable(true);
        // An entry's tag is compared with the selected index and later passed to select, so it has
        // to be the strip's position in the source's list.
        item->setChecked(entry.tag == state_.indexOfSelectedControlStrip);
        item->setShortcut(sequence);
        item->setShortcutVisibleInContextMenu(true);
        item->setObjectName(QString::fromStdString(entry.identifier));
        const auto tag = entry.tag;
        QObject::connect(item, &QAction::triggered, view(), [this, tag] {
            // Set before the selection, because the change can reach apply while this item's
            // signal is still running, and apply must then not delete the menu at once. The former
            // value is put back afterwards, so a nested choice does not clear the flag for the
            // outer one.
            const bool outer = std::exchange(choosingFromMenu_, true);
            select(tag);
            choosingFromMenu_ = outer;
        });

        auto* shortcut = new QAction(view());
        shortcut->setShortcut(sequence);
        shortcut->setShortcutContext(Qt::WindowShortcut);
        shortcut->setObjectName(QString::fromStdString(entry.identifier));
        QObject::connect(shortcut, &QAction::triggered, view(), [this, tag] { select(tag); });
        // Qt listens for an action's shortcut only through a widget that holds the action; on the
        // view, the key works while the menu is closed.
        view()->addAction(shortcut);
        shortcuts_.push_back(shortcut);
    }
}

void ControlStripSelectionViewController::select(std::int64_t index) {
    // The tag was fixed when its item was made, but the list is read now and may have become
    // shorter. With three strips 0 to 2 pass; 3 or -1 is ignored, and so is any index without a
    // source.
    if (auto source = dataSource_.get(); source && index >= 0 && std::size_t(index) < source->controlStrips().size())
        source->setIndexOfSelectedControlStrip(index);
}

void ControlStripSelectionViewController::popUpMenu() {
    if (!menu_) return;
    const auto actions = menu_->actions();
    const auto k = std::size_t(state_.indexOfSelectedControlStrip);
    // The index is used as a row of the menu, which holds because apply adds exactly one action
    // per entry, in order, with no separators.
    PLATFORM_ASSERT(k < std::size_t(actions.size()));
    const QPoint at = title_->mapTo(view(), QPoint(0, title_->height()));
    // Given an action, Qt places the menu so that this action lies at the point: the left edge of
    // the block, at the height of the title's lower edge.
    menu_->popup(view()->mapToGlobal(QPoint(0, at.y())), actions[int(k)]);
}

// The menu stays the caller's and is not tracked here: its items and check marks show the state at
// the time of the call, and a later change needs another call.
void ControlStripSelectionViewController::populateMenu(QMenu& menu) {
    menu.clear();
    for (const auto& entry : state_.entries) {
        // The key shows beside the title but belongs to the display's own
        // shortcut: two actions on one key would make Qt fire neither.
        const auto sequence = Tavrin::keySequence({entry.keyEquivalent, Tavrin::ModifierFlags::control});
        // Qt draws the text after the tab in the menu's shortcut column.
        auto* item = menu.addAction(titleCased(entry.title) + '\t' + sequence.toString(QKeySequence::NativeText));
        item->setCheckable(true);
        item->setChecked(entry.tag == state_.indexOfSelectedControlStrip);
        item->setObjectName(QString::fromStdString(entry.identifier));
        const auto tag = entry.tag;
        // The item may outlive this display's view: it acts only while the view lives.
        QObject::connect(item, &QAction::triggered, view(), [this, tag] { select(tag); });
    }
}
