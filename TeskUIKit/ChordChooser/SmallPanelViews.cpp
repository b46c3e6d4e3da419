/*
 * Builds the widgets for three small panels that share no state: a chooser for the song's key, the
 * settings for playing a region, and a drawn frequency band. The key chooser changes nothing
 * itself; its buttons run callbacks, which the controller that creates it passes on to its output.
 * The playback panel works both ways, with refresh() copying the control's values into the widgets
 * and each user change going straight back to the control. The band is computed afresh from the
 * rectangle at each paint.
 */
#include "TeskUIKit/ChordChooser/SmallPanelViews.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Platform/Assert.h"
#include "Tavrin/QtGeometry.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskUIKit/ChordChooser/ActionViewController.h"

// ---- key override ----

namespace {
// Items are added in the order of the circle's keys, so a popup index is also an index into that
// list. selectedKey() and tabWillChange() depend on this; sorting the popup would make them return
// wrong keys.
void fill(QComboBox* popup, const CircleOfFifths& circle) {
    popup->clear();
    for (std::size_t i = 0; i < circle.keys.size(); ++i) {
        popup->addItem(QString::fromStdString(circle.keys[i].tonicChord().description()), int(i));
    }
}

// The form takes the popup as a child of the page, and the tab view later takes the page, so the
// widgets created without a parent all end up owned.
QWidget* tabPage(QComboBox* popup, const QString& caption) {
    auto* page = new QWidget();
    auto* form = new QFormLayout(page);
    form->setContentsMargins(16, 16, 16, 16);
    form->addRow(caption, popup);
    return page;
}
}  // namespace

QWidget* KeyOverrideViewController::loadView() {
    auto* root = new QWidget();
    tabView_ = new QTabWidget(root);
    major_ = new QComboBox();
    minor_ = new QComboBox();
    fill(major_, CircleOfFifths::major());
    fill(minor_, CircleOfFifths::minor());
    tabView_->addTab(tabPage(major_, localizedKitString("Key:")), localizedKitString("Major"));
    tabView_->addTab(tabPage(minor_, localizedKitString("Key:")), localizedKitString("Minor"));
    // A key in neither list selects nothing and keeps the first tab.
    if (const auto found = keyOverrideSelection(initialKeySelection_)) {
        (found->tab == KeyOverrideTab::major ? major_ : minor_)->setCurrentIndex(int(found->index));
        // The cast relies on the tab's value matching the order of the addTab() calls above, with
        // major at 0.
        tabView_->setCurrentIndex(int(found->tab));
    } else {
        // A combo box selects its first item by itself when it is filled, so having no choice must
        // be set explicitly.
        major_->setCurrentIndex(-1);
        minor_->setCurrentIndex(-1);
    }
    // Recorded before the signal is connected, so choosing the initial tab does not run
    // tabWillChange() and overwrite the initial key.
    shownTab_ = tabView_->currentIndex();
    QObject::connect(tabView_, &QTabWidget::currentChanged, root, [this](int index) { tabWillChange(index); });

    change_ = new QPushButton(localizedKitString("Change Key"), root);
    change_->setDefault(true);
    cancel_ = new QPushButton(localizedKitString("Cancel"), root);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(change_, &QPushButton::clicked, root, [this] { changeKey(); });
    QObject::connect(cancel_, &QPushButton::clicked, root, [this] { cancel(); });

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* title = new QLabel(localizedKitString("Override the song's key"), root);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(tabView_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(change_);
    column->addLayout(row);
    return root;
}

// Reads the popup of the tab in front, so the view must have been loaded. A popup without a choice
// has index -1 and gives no key.
std::optional<ZKey> KeyOverrideViewController::selectedKey() const {
    const QComboBox* popup = tabView_->currentIndex() == 0 ? major_ : minor_;
    const auto& keys = (popup == major_ ? CircleOfFifths::major() : CircleOfFifths::minor()).keys;
    const int index = popup->currentIndex();
    if (index < 0 || index >= int(keys.size())) return std::nullopt;
    return keys[std::size_t(index)];
}

// The signal arrives when the tab view has already switched, so the tab being left is known only
// from shownTab_. Leaving C major, for example, selects A minor in the other list.
void KeyOverrideViewController::tabWillChange(int index) {
    // The list being left decides the relative key of the list coming in.
    const QComboBox* leaving = shownTab_ == 0 ? major_ : minor_;
    // Updated before the early return below; otherwise the next switch would start from the wrong
    // list.
    shownTab_ = index;
    const auto& leftKeys = (leaving == major_ ? CircleOfFifths::major() : CircleOfFifths::minor()).keys;
    const int current = leaving->currentIndex();
    // With nothing chosen in the list being left, the other popup keeps what it had.
    if (current < 0 || current >= int(leftKeys.size())) return;
    const KeyOverrideTab target = index == 0 ? KeyOverrideTab::major : KeyOverrideTab::minor;
    if (const auto relative = relativeKeyIndex(leftKeys[std::size_t(current)], target)) {
        (target == KeyOverrideTab::major ? major_ : minor_)->setCurrentIndex(int(*relative));
    }
}

void KeyOverrideViewController::changeKey() {
    const auto key = selectedKey();
    if (!key) return;  // nothing chosen yet: the button has nothing to apply
    if (onChangeKey_) onChangeKey_(*key);
}

void KeyOverrideViewController::cancel() {
    if (onCancel_) onCancel_();
}

// The callbacks hold the controller weakly, so a panel that outlives it does nothing when clicked.
// The controller must itself be owned by a shared_ptr, or the weak pointer is empty from the
// start.
std::shared_ptr<KeyOverrideViewController> TeskKeyOverrideController::makeViewController() {
    std::weak_ptr<TeskKeyOverrideController> weak = weak_from_this();
    return std::make_shared<KeyOverrideViewController>(
        currentKey_,
        [weak](const ZKey& key) {
            const auto self = weak.lock();
            if (!self || !self->output_) return;
            // Taken once, so that the key and the completion go to the same output even if the
            // first call changes output_. The key is reported before the session ends.
            const auto output = self->output_;
            if (output->userDidChooseKey) output->userDidChooseKey(key);
            if (output->sessionDidComplete) output->sessionDidComplete();
        },
        [weak] {
            // Cancelling ends the session without reporting a key.
            const auto self = weak.lock();
            if (self && self->output_ && self->output_->sessionDidComplete) self->output_->sessionDidComplete();
        });
}

// ---- region playback ----

QWidget* TeskUIKit::RegionPlaybackSettingsViewController::loadView() {
    auto* root = new QWidget();
    checkbox_ = new QCheckBox(localizedKitString("Call and response"), root);
    slider_ = new QSlider(Qt::Horizontal, root);
    // The slider counts whole steps; dividing by the scale turns them into a level from 0 to 1.
    slider_->setRange(0, int(regionPlaybackSliderScale));
    slider_->setMinimumWidth(160);
    label_ = new QLabel(root);
    // Digits of equal width and room for "0.00" keep the label and the slider beside it from
    // shifting while the value changes.
    label_->setFont(Tavrin::monospacedDigitSystemFont(label_->font().pointSizeF(), Tavrin::regularWeight));
    label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance("0.00") + 4);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    notes_ = new QComboBox(root);
    // The number stored with each item is the mode handed to the control, and refresh() finds the
    // item by it, so the position in the list carries no meaning.
    notes_->addItem(localizedKitString("Notes play at full level"), 0);
    notes_->addItem(localizedKitString("Notes follow the response"), 1);
    notes_->addItem(localizedKitString("Notes fill the quiet passes"), 2);

    // clicked comes only from the user, not from setChecked(), so refresh() can set the box
    // without writing back.
    QObject::connect(checkbox_, &QCheckBox::clicked, root, [this](bool) {
        if (auto control = control_.lock())
            control->setCallAndResponseRegionPlaybackEnabled(checkbox_->checkState() == Qt::Checked);
    });
    // valueChanged also fires when code sets the value, which is why refresh() blocks it. The
    // label follows the slider even when the control is gone.
    QObject::connect(slider_, &QSlider::valueChanged, root, [this](int value) {
        const double level = value / regionPlaybackSliderScale;
        showLevel(level);
        if (auto control = control_.lock()) control->setQuietRegionPlaybackLevel(level);
    });
    // activated, like clicked above, reports only the user's choice and not setCurrentIndex().
    QObject::connect(notes_, qOverload<int>(&QComboBox::activated), root, [this](int index) {
        if (auto control = control_.lock())
            control->setCallAndResponseNoteEntryPlaybackMode(notes_->itemData(index).toLongLong());
    });

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    column->addWidget(checkbox_);
    auto* level = new QHBoxLayout();
    level->addWidget(new QLabel(localizedKitString("Quiet level:"), root));
    level->addWidget(slider_, 1);
    level->addWidget(label_);
    column->addLayout(level);
    auto* notes = new QHBoxLayout();
    notes->addWidget(new QLabel(localizedKitString("Notes:"), root));
    notes->addWidget(notes_, 1);
    column->addLayout(notes);
    return root;
}

void TeskUIKit::RegionPlaybackSettingsViewController::setRegionPlaybackControl(std::weak_ptr<TeskRegionPlaybackControl> control) {
    control_ = std::move(control);
    refresh();
}

void TeskUIKit::RegionPlaybackSettingsViewController::showLevel(double level) {
    label_->setText(QString::number(level, 'f', 2));
}

// Leaves the widgets as they are if the control is gone or the view has not been loaded.
void TeskUIKit::RegionPlaybackSettingsViewController::refresh() {
    const auto control = control_.lock();
    if (!control || !isViewLoaded()) return;
    checkbox_->setChecked(control->callAndResponseRegionPlaybackEnabled());
    {
        const QSignalBlocker quiet(slider_);  // showing a value writes nothing back
        // Rounded, not cut off: with a scale of 100, say, a level of 0.29 multiplies to slightly
        // under 29 and would otherwise show as 28.
        slider_->setValue(int(std::lround(control->quietRegionPlaybackLevel() * regionPlaybackSliderScale)));
    }
    // The blocked signal did not update the label. Reading the value back from the slider shows
    // the level as limited and rounded by it.
    showLevel(slider_->value() / regionPlaybackSliderScale);
    const int item = notes_->findData(qlonglong(control->callAndResponseNoteEntryPlaybackMode()));
    // A mode that matches no item leaves the popup's choice unchanged.
    if (item >= 0) notes_->setCurrentIndex(item);
}

// ---- frequency range ----

namespace {
// The band's colours are made once, at first use.
QColor withAlpha(const char* systemColorName, double alpha) {
    QColor color = Tavrin::systemColor(systemColorName);
    color.setAlphaF(alpha);
    return color;
}
const QColor& frameColor() {
    // A static inside the function is made when something is first drawn, not during start-up
    // before the application object exists.
    static const QColor color = withAlpha("controlAccentColor", 0.9);
    return color;
}
const QColor& bandColor() {
    static const QColor color = withAlpha("selectedContentBackgroundColor", 0.2);
    return color;
}
const QColor& gripColor() {
    static const QColor color = withAlpha("alternateSelectedControlTextColor", 0.85);
    return color;
}
}  // namespace

FrequencyRangeView::FrequencyRangeView(QWidget* parent) : QWidget(parent) {
    // Whatever lies behind the widget shows through where the band is translucent or nothing is
    // drawn.
    setAttribute(Qt::WA_TranslucentBackground);
}

void FrequencyRangeView::drawFrequencyRange(QPainter& painter, const QRectF& rect) {
    const auto g = TeskUIKit::FrequencyRangeGeometry::forRect(Tavrin::fromQt(rect));
    QPainterPath frame;
    // With the odd-even rule the inner rectangle cuts a hole in the outer one, so only the ring
    // between them gets the frame colour. The winding rule would fill the middle as well, and the
    // translucent band would then lie on top of it.
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(Tavrin::toQt(g.outer));
    frame.addRect(Tavrin::toQt(g.inner));
    painter.fillPath(frame, frameColor());
    painter.fillRect(Tavrin::toQt(g.inner), bandColor());
    // Drawn last, so the grips lie over the frame and the band.
    for (const auto& grip : g.grips) painter.fillRect(Tavrin::toQt(grip), gripColor());
}

void FrequencyRangeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Tavrin::inIsolatedContext(painter, [&] { drawFrequencyRange(painter, QRectF(rect())); });
}
