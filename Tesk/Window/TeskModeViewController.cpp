/*
 * Builds the pop-up that shows the current song view and lets the user choose another. The
 * controller makes one item view per entry of its model and wraps each in a widget action, which
 * serves both the open menu and the keyboard shortcut. A click and a shortcut meet in selectItem,
 * which updates the model and then hands the resulting mode to the callback; a mode set from
 * outside goes through setViewMode and makes no callback. Item views paint just their highlight
 * and leave the text to labels, while the button draws everything itself.
 */
#include "Tesk/Window/TeskModeViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "Tavrin/Resources.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"

namespace TeskWindow {

namespace {
constexpr const char* kBundle = "TeskWindow";
}

// The labels are made without a parent; adding them to the grid installed on this view hands them
// over to it. The description wraps and spans both columns, below the title and the keystroke.
TeskModeMenuItemView::TeskModeMenuItemView(const SongViewMenuItem& item, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(QString::fromStdString(item.title))),
      keystroke_(new QLabel(QString::fromStdString(item.shortcut))),
      subtitle_(new QLabel(QString::fromStdString(item.subtitle))) {
    setObjectName(QString::fromStdString(item.identifier));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    title_->setFont(Tavrin::systemFont(13));
    keystroke_->setFont(Tavrin::systemFont(13));
    keystroke_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    subtitle_->setFont(Tavrin::systemFont(12));
    subtitle_->setWordWrap(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->addWidget(title_, 0, 0);
    grid->addWidget(keystroke_, 0, 1);
    grid->addWidget(subtitle_, 1, 0, 1, 2);
    setMinimumWidth(int(SongViewModeMenu::kMinimumItemWidth));
    applyColors();
}

// Writes the text colours into the labels' own palettes, so each change of highlight has to come
// through here as well. Highlighted, all three labels share one colour; otherwise the description
// takes the secondary one.
void TeskModeMenuItemView::applyColors() {
    const QColor label = highlighted_ ? palette().color(QPalette::HighlightedText) : Tavrin::labelColor(this);
    const QColor secondary = highlighted_ ? palette().color(QPalette::HighlightedText)
                                          : Tavrin::systemColor("secondaryLabelColor", this);
    for (QLabel* l : {title_, keystroke_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, label);
        l->setPalette(p);
    }
    QPalette p = subtitle_->palette();
    p.setColor(QPalette::WindowText, secondary);
    subtitle_->setPalette(p);
}

// The labels' colours are fixed in their own palettes: they are chosen again
// for a new appearance.
void TeskModeMenuItemView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColors sets the labels' palettes and not this view's, so it does not bring the same
    // event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColors();
}

void TeskModeMenuItemView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    applyColors();
    // The labels repaint through their new palettes; the background drawn in paintEvent needs its
    // own request.
    update();
}

// onHighlight runs once this view is highlighted, so the controller's handler can clear the others
// and leave just this one.
void TeskModeMenuItemView::enterEvent(QEnterEvent*) {
    setHighlighted(true);
    if (onHighlight) onHighlight(true);
}

void TeskModeMenuItemView::leaveEvent(QEvent*) {
    setHighlighted(false);
    if (onHighlight) onHighlight(false);
}

void TeskModeMenuItemView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (onSelect) onSelect();
    // Cleared here as well as on leaving, so that an item chosen by click looks plain when the
    // menu opens again.
    setHighlighted(false);
}

void TeskModeMenuItemView::paintEvent(QPaintEvent*) {
    if (!highlighted_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 1, -3, -1), 5, 5);
}

TeskModePopUpButton::TeskModePopUpButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // paintEvent draws everything, the arrows included. No style sheet: a
    // button with one keeps the palette it was polished with and would stay
    // light after a switch to dark.
}

// paintEvent draws from the two separate strings, not from the joined text. A longer title needs
// more room, so updateGeometry makes the layout ask for sizeHint again.
void TeskModePopUpButton::setTitle(const QString& title, const QString& keystroke) {
    title_ = title;
    keystroke_ = keystroke;
    setText(title + " " + keystroke);
    updateGeometry();
    update();
}

// Has to agree with the distances in paintEvent: 3 before the arrows, 7 for the arrows and 6 at
// either side. A title 80 wide with a keystroke 30 wide gives 132; painting then starts the title
// at 6 and puts the arrows from 119 to 126.
QSize TeskModePopUpButton::sizeHint() const {
    const QFontMetrics title(Tavrin::systemFont(13));
    const QFontMetrics keys(Tavrin::monospacedDigitSystemFont(13));
    return {title.horizontalAdvance(title_) + keys.horizontalAdvance(" " + keystroke_) + 3 + 7 + 12,
            std::max(title.height(), keys.height()) + 8};
}

void TeskModePopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QColor hover = TeskColor::color("hudTintColor", this);
        hover.setAlphaF(isDown() ? 0.22 : 0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const QFont titleFont = Tavrin::systemFont(13);
    const QFont keyFont = Tavrin::monospacedDigitSystemFont(13);
    const QString keys = " " + keystroke_;
    const int arrowsWidth = 7;
    const int keysWidth = QFontMetrics(keyFont).horizontalAdvance(keys);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title_);
    // Right-aligned: title, keystroke, then the arrows 3 points after.
    const int right = width() - 6 - arrowsWidth - 3;
    // Measured leftwards from the arrows, so a button wider than its hint has the spare room on
    // the left.
    const QRect textRect(right - keysWidth - titleWidth, 0, titleWidth + keysWidth, height());
    painter.setFont(titleFont);
    painter.setPen(TeskColor::color("hudHighlightColor", this));
    painter.drawText(QRect(textRect.left(), 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    painter.setFont(keyFont);
    painter.setPen(TeskColor::color("hudTintColor", this));
    painter.drawText(QRect(textRect.left() + titleWidth, 0, keysWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, keys);
    const QSize arrows(arrowsWidth, 10);
    painter.drawPixmap(QPoint(right + 3, height() / 2 - 5),
                       Tavrin::templateImage(kBundle, "popup_arrows", arrows,
                                             TeskColor::color("hudTintColor", this), devicePixelRatioF()));
}

TeskModeViewController::TeskModeViewController(std::vector<SongViewDescription> views,
                                               std::function<void(std::int64_t)> changeMode, QWidget* parent)
    : QWidget(parent),
      model_(std::move(views)),
      changeMode_(std::move(changeMode)),
      button_(new TeskModePopUpButton),
      menu_(new QMenu(this)) {
    setObjectName("TeskModeViewController");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button_);
    button_->setMenu(menu_);
    for (std::size_t i = 0; i < model_.items().size(); ++i) {
        auto* view = new TeskModeMenuItemView(model_.items()[i]);
        // The item view handles the click itself, so the menu has to be closed here.
        view->onSelect = [this, i] {
            menu_->close();
            selectItem(i);
        };
        // items_ is read when the pointer enters, not now, so items added later in this loop are
        // cleared too.
        view->onHighlight = [this, view](bool on) {
            if (!on) return;
            for (auto* other : items_)
                if (other != view) other->setHighlighted(false);
        };
        auto* action = new QWidgetAction(menu_);
        // The action takes ownership of the view; the pointer kept in items_ is valid as long as
        // the action, a child of the menu, lives.
        action->setDefaultWidget(view);
        action->setShortcut(QKeySequence(QString::fromStdString(model_.items()[i].shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, i] { selectItem(i); });
        menu_->addAction(action);
        // The shortcuts work while the menu is closed too.
        addAction(action);
        items_.push_back(view);
    }
    refreshPopUp();
}

void TeskModeViewController::setViewMode(std::int64_t mode) {
    if (model_.setViewMode(mode)) refreshPopUp();
}

// The item's index doubles as its mode. The callback runs even when setViewMode finds nothing
// changed, and gets the mode the model then holds rather than the index passed in.
void TeskModeViewController::selectItem(std::size_t index) {
    if (index >= items_.size()) return;
    setViewMode(std::int64_t(index));
    if (changeMode_) changeMode_(model_.viewMode());
}

void TeskModeViewController::refreshPopUp() {
    if (model_.items().empty()) return;
    // The mode is used as an index, so an empty model has to return before this. The button shows
    // the shortcut in the platform's notation, the menu item as the model stores it.
    const auto& item = model_.items()[std::size_t(model_.viewMode())];
    button_->setTitle(QString::fromStdString(item.title),
                      QKeySequence(QString::fromStdString(item.shortcut)).toString(QKeySequence::NativeText));
}

}  // namespace TeskWindow
