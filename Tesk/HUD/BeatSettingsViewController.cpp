/*
 * Builds the metronome and count-in panel and keeps it in step with two sources: a settings model
 * for the rows and a beat settings manager for the time signature. Widget signals write the user's
 * choices to these sources, and observations bring their values back into the widgets. The way
 * back is silent, by blocked signals or by a setter that emits nothing, so an update doesn't
 * return as a new choice. The header and the signature picker are drawn by hand, and the picker
 * uses one set of rectangles for both painting and clicks.
 */
#include "BeatSettingsViewController.h"

#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "HeadsUpDisplayStyle.h"
#include "Tavrin/Resources.h"

using TeskToolbar::TimeSignatureValue;

namespace {
QString LQ(const char* key) { return Tavrin::localizedQString(HeadsUpDisplay::kBundle, key); }
}  // namespace

// ---- header ----

TeskSettingsHeaderView::TeskSettingsHeaderView(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    // Both sizeHint() and paintEvent() measure with font(), so the font set here decides the fixed
    // height and the point at which a title is cut.
    setFont(Tavrin::systemFont(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TeskSettingsHeaderView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {21 + metrics.horizontalAdvance(title_) + 21, metrics.height() + 8};
}

// Draws the title between a 16-pixel rule and a rule that fills the rest. At width 200 a title 80
// wide fits the 158 available: it covers 21 to 100, and the right rule runs from 106 to the edge.
// A title 170 wide is elided to 158, which leaves a right rule of 16, as long as the left one.
void TeskSettingsHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics = painter.fontMetrics();
    const int available = std::max(0, width() - 42);
    const int advance = metrics.horizontalAdvance(title_);
    const bool fits = advance <= available;
    const int textWidth = fits ? advance : available;
    const QRect text(21, 0, textWidth, height() - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    // The drawing rectangle is 4 pixels wider than the measured text, so a glyph that reaches past
    // its advance isn't clipped.
    painter.drawText(QRect(text.x(), text.y(), text.width() + 4, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fits ? title_ : metrics.elidedText(title_, Qt::ElideRight, textWidth));
    QColor rule = palette().color(QPalette::WindowText);
    rule.setAlphaF(0.2);
    const int y = height() / 2;
    painter.fillRect(QRect(0, y, 16, 1), rule);
    painter.fillRect(QRect(text.right() + 6, y, std::max(0, width() - text.right() - 6), 1), rule);
}

// ---- time-signature picker ----

namespace {
// The page of signatures is centred between these two margins. At the minimum width of 250 that
// leaves 158 pixels; four cells take 120, so the first slot starts at 56 + 19 = 75.
constexpr int kGuideLeading = 56, kGuideTrailing = 36, kCellSpacing = 30;
}

TeskTimeSignaturePicker::TeskTimeSignaturePicker(QWidget* parent)
    : QWidget(parent), paging_(TeskToolbar::offeredTimeSignatures(), {4, 4}) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(250);
}

QFont TeskTimeSignaturePicker::numberFont() { return Tavrin::fontNamed("BravuraText", 15); }

// Emits nothing, unlike a click, so a signature that comes from the song isn't written back to it.
void TeskTimeSignaturePicker::setSelectedTimeSignature(TimeSignatureValue value) {
    paging_.select(value);
    update();
}

// Both painting and hit testing take their rectangles from here, so a change of layout moves the
// two together. Without a selection the left cell is missing and the list starts with the page.
std::vector<std::pair<TimeSignatureValue, QRect>> TeskTimeSignaturePicker::cellRects() const {
    std::vector<std::pair<TimeSignatureValue, QRect>> cells;
    const int cellWidth = 26;
    if (paging_.hasSelection()) cells.push_back({paging_.selected(), QRect(20 - cellWidth / 2, 0, cellWidth, height())});
    const auto page = paging_.page();
    const int guideWidth = width() - kGuideLeading - kGuideTrailing;
    const int used = int(page.size()) * kCellSpacing;
    // When the cells need more room than the guide has, the offset stays at 0 and they run over to
    // the right instead of over the left arrow.
    int x = kGuideLeading + std::max(0, (guideWidth - used) / 2);
    for (const auto& signature : page) {
        cells.push_back({signature, QRect(x + (kCellSpacing - cellWidth) / 2, 0, cellWidth, height())});
        x += kCellSpacing;
    }
    return cells;
}

// The arrow covers 40 to 49, six pixels short of the page at 56; the right arrow mirrors this gap
// on its side.
QRect TeskTimeSignaturePicker::leftArrowRect() const { return QRect(kGuideLeading - 6 - 10, height() / 2 - 8, 10, 16); }
QRect TeskTimeSignaturePicker::rightArrowRect() const {
    return QRect(width() - kGuideTrailing + 6, height() / 2 - 8, 10, 16);
}

void TeskTimeSignaturePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    QColor tertiary = label;
    tertiary.setAlphaF(0.35);
    // The staff the signatures sit on.
    QColor staff = label;
    staff.setAlphaF(0.12);
    const int staffTop = height() / 2 - 16;
    for (int line = 0; line < 5; ++line) painter.fillRect(QRect(4, staffTop + line * 8, width() - 8, 1), staff);
    painter.setFont(numberFont());
    for (const auto& [signature, rect] : cellRects()) {
        // The selected signature may also be on the current page. Its position tells the two
        // apart: the left cell's centre is at 19, while page cells start beyond kGuideLeading, so
        // just the left one gets the full colour.
        const bool active = paging_.hasSelection() && signature == paging_.selected() && rect.center().x() < kGuideLeading;
        painter.setPen(active ? label : tertiary);
        // Two boxes 18 pixels high, one directly below the other: at height 64 the numerator has
        // 14 to 31 and the denominator 32 to 49.
        const QRect top(rect.x() - 4, staffTop - 2, rect.width() + 8, 18);
        const QRect bottom(rect.x() - 4, staffTop + 16, rect.width() + 8, 18);
        painter.drawText(top, Qt::AlignCenter, QString::fromStdString(TeskToolbar::timeSignatureNumberText(signature.numerator)));
        painter.drawText(bottom, Qt::AlignCenter,
                         QString::fromStdString(TeskToolbar::timeSignatureNumberText(signature.denominator)));
    }
    auto arrow = [&](QRect r, bool left) {
        QPainterPath path;
        path.moveTo(left ? r.right() : r.left(), r.top());
        path.lineTo(left ? r.left() : r.right(), r.center().y());
        path.lineTo(left ? r.right() : r.left(), r.bottom());
        painter.setPen(QPen(label, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    if (paging_.showsLeftArrow()) arrow(leftArrowRect(), true);
    if (paging_.showsRightArrow()) arrow(rightArrowRect(), false);
}

// Cells are tried before arrows, and the first hit ends the search. A click on the cell that is
// already selected emits the signal again.
void TeskTimeSignaturePicker::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    for (const auto& [signature, rect] : cellRects()) {
        if (rect.contains(point)) {
            // The selection changes before the signal goes out, so a slot that reads the picker
            // sees the new value.
            paging_.select(signature);
            update();
            Q_EMIT didSelectTimeSignature(signature);
            return;
        }
    }
    // The arrow takes clicks 6 pixels to either side and 4 above and below. That makes 34 to 55
    // across, which ends just before the page and clears the selected cell, whose last pixel is
    // 32.
    if (paging_.showsLeftArrow() && leftArrowRect().adjusted(-6, -4, 6, 4).contains(point)) {
        paging_.previousPage();
        update();
    } else if (paging_.showsRightArrow() && rightArrowRect().adjusted(-6, -4, 6, 4).contains(point)) {
        paging_.nextPage();
        update();
    }
}

// ---- the panel ----

std::shared_ptr<TeskBeatSettingsViewController> TeskBeatSettingsViewController::make(
    const std::shared_ptr<TeskAudio::TeskBeatsSettingsManager>& manager) {
    auto panel = std::make_shared<TeskBeatSettingsViewController>();
    panel->setBeatsSettingsManager(manager);
    // Without a manager the panel has no model: its rows stay disabled and the picker stays
    // hidden.
    if (manager) panel->setRepresentedObject(std::make_shared<TeskCountInSettingsViewModel>(manager));
    return panel;
}

void TeskBeatSettingsViewController::setBeatsSettingsManager(
    const std::shared_ptr<TeskAudio::TeskBeatsSettingsManager>& manager) {
    if (manager == manager_.lock()) return;
    // Stored before view() is called below, because that call may load the view, and viewDidLoad()
    // reads manager_ to decide whether the picker is shown.
    manager_ = manager;
    // Dropped before the null check, so a panel left without a manager stops following the
    // previous one.
    timeSignatureBinding_ = {};
    if (!manager) return;
    // The picker follows the song's time signature while the panel lives.
    timeSignatureBinding_ = Tavrin::observe(
        view(), TeskAudio::observeValue(manager, TeskAudio::TeskPlaybackKey::timeSignature,
                                        [](const TeskAudio::TeskBeatsSettingsManager& m) { return m.timeSignature(); }),
        [this](const ZOLTTimeSignature& value) { setTimeSignature(value); });
}

void TeskBeatSettingsViewController::setTimeSignature(const ZOLTTimeSignature& value) {
    // Kept even while there is no picker; viewDidLoad() applies it once the picker exists. A
    // missing numerator or denominator reaches the picker as 0.
    timeSignature_ = value;
    if (picker_)
        picker_->setSelectedTimeSignature({int(value.numerator().value_or(0)), int(value.denominator().value_or(0))});
}

bool TeskBeatSettingsViewController::showsTimeSignatures() const {
    // isHidden() reads the container's own flag, so the answer is right even before the panel is
    // on screen, when isVisible() would be false.
    return timeSignatureContainer_ && !timeSignatureContainer_->isHidden();
}

void TeskBeatSettingsViewController::setRepresentedObject(std::shared_ptr<TeskCountInSettingsViewModel> model) {
    model_ = std::move(model);
    // Before the view is loaded there are no widgets to bind; viewDidLoad() then binds the model
    // stored here.
    if (isViewLoaded()) bindModel();
}

QWidget* TeskBeatSettingsViewController::loadView() {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    column->addWidget(new TeskSettingsHeaderView(LQ("METRONOME"), root));
    auto* form = new QFormLayout();
    form->setVerticalSpacing(8);
    metronome_ = new QCheckBox(LQ("Metronome"), root);
    metronome_->setObjectName("metronomeEnabled");
    sound_ = new QComboBox(root);
    sound_->setObjectName("metronomeSound");
    // The item's index is the sound's tag in both directions, so these names must keep their order
    // and a new one can't go in the middle.
    for (const char* name : {"Metronome", "Rim Click", "Cowbell", "Square Click", "Wood Block"}) sound_->addItem(LQ(name));
    accents_ = new QCheckBox(LQ("Accent downbeats"), root);
    accents_->setObjectName("accentsDownbeat");
    countIn_ = new QComboBox(root);
    countIn_->setObjectName("countIn");
    // Here the tag is the item's data, not its index: "4 bars" sits at index 3 but carries 4.
    const std::pair<const char*, int> lengths[] = {{"Off", 0}, {"1 bar", 1}, {"2 bars", 2}, {"4 bars", 4}};
    for (auto [title, tag] : lengths) countIn_->addItem(LQ(title), tag);
    mutesAfter_ = new QCheckBox(LQ("Mute metronome after count-in"), root);
    mutesAfter_->setObjectName("mutesAfterCountIn");
    form->addRow(metronome_);
    form->addRow(LQ("Sound:"), sound_);
    form->addRow(accents_);
    form->addRow(LQ("Count-in:"), countIn_);
    form->addRow(mutesAfter_);
    column->addLayout(form);

    countInNote_ = new QWidget(root);
    countInNote_->setObjectName("countInNote");
    auto* note = new QVBoxLayout(countInNote_);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(6);
    auto* why = new QLabel(LQ("The count-in plays on the metronome: with the metronome off, Play starts at once."),
                           countInNote_);
    why->setWordWrap(true);
    // As wide as the rows above: wrapped, it adds lines, not width.
    why->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    why->setFont(Tavrin::systemFont(11));
    note->addWidget(why);
    turnOnMetronome_ = new QPushButton(LQ("Turn On Metronome"), countInNote_);
    turnOnMetronome_->setObjectName("turnOnMetronome");
    note->addWidget(turnOnMetronome_, 0, Qt::AlignLeft);
    countInNote_->setVisible(false);
    column->addWidget(countInNote_);

    timeSignatureContainer_ = new QWidget(root);
    auto* signatures = new QVBoxLayout(timeSignatureContainer_);
    signatures->setContentsMargins(0, 4, 0, 0);
    signatures->addWidget(new TeskSettingsHeaderView(LQ("TIME SIGNATURE"), timeSignatureContainer_));
    picker_ = new TeskTimeSignaturePicker(timeSignatureContainer_);
    picker_->setObjectName("timeSignaturePicker");
    signatures->addWidget(picker_);
    column->addWidget(timeSignatureContainer_);

    // The root is the context of these connections, so they end with the view. Check boxes emit
    // toggled for changes made in code too, which is why bindModel() blocks them; a combo box
    // emits activated for a choice by the user.
    QObject::connect(metronome_, &QCheckBox::toggled, root, [this](bool on) {
        if (model_) model_->setIsMetronomeEnabled(on);
    });
    QObject::connect(sound_, &QComboBox::activated, root, [this](int index) {
        if (model_) model_->setMetronomeSoundTag(index);
    });
    QObject::connect(accents_, &QCheckBox::toggled, root, [this](bool on) {
        if (model_) model_->setMetronomeAccentsDownbeat(on);
    });
    QObject::connect(countIn_, &QComboBox::activated, root, [this](int index) {
        if (model_) model_->setCountInDurationTag(countIn_->itemData(index).toInt());
    });
    QObject::connect(turnOnMetronome_, &QPushButton::clicked, root, [this] {
        if (model_) model_->setIsMetronomeEnabled(true);
    });
    QObject::connect(mutesAfter_, &QCheckBox::toggled, root, [this](bool on) {
        if (model_) model_->setMetronomeMutesAfterCountIn(on);
    });
    QObject::connect(picker_, &TeskTimeSignaturePicker::didSelectTimeSignature, root, [this](TimeSignatureValue value) {
        timeSignature_ = ZOLTTimeSignature(value.numerator, value.denominator);
        // The manager may be gone, since it is held weakly; the choice then stays in the panel.
        if (auto manager = manager_.lock()) manager->setTimeSignature(timeSignature_);
    });
    return root;
}

void TeskBeatSettingsViewController::viewDidLoad() {
    setTimeSignature(timeSignature_);
    // The picker is offered once, when the panel opens, so the panel shrinks without it.
    auto manager = manager_.lock();
    timeSignatureContainer_->setHidden(!manager || !manager->allowsTimeSignatureSelection());
    bindModel();
}

void TeskBeatSettingsViewController::bindModel() {
    // The old observations go first: they would otherwise keep writing the former model's values
    // into the same widgets.
    modelBindings_.clear();
    QWidget* root = view();
    for (QWidget* control : std::initializer_list<QWidget*>{metronome_, sound_, accents_, countIn_, mutesAfter_})
        control->setEnabled(model_ != nullptr);
    if (!model_) return;
    auto* m = model_.get();
    auto bindCheck = [&](QCheckBox* box, const Platform::Property<bool>& value) {
        modelBindings_.push_back(Tavrin::observe(root, value, [box](bool on) {
            // Without the blocker setChecked() would emit toggled, and the value would go straight
            // back into the model.
            const QSignalBlocker block(box);
            box->setChecked(on);
        }));
    };
    bindCheck(metronome_, m->isMetronomeEnabled());
    bindCheck(accents_, m->metronomeAccentsDownbeat());
    bindCheck(mutesAfter_, m->metronomeMutesAfterCountIn());
    modelBindings_.push_back(Tavrin::observe(root, m->metronomeSoundTag(), [this](std::int64_t tag) {
        const QSignalBlocker block(sound_.data());
        sound_->setCurrentIndex(int(tag));
    }));
    modelBindings_.push_back(Tavrin::observe(root, m->countInDurationTag(), [this](std::int64_t tag) {
        const QSignalBlocker block(countIn_.data());
        // findData() gives -1 for a length not in the list, such as 3, and the box then shows
        // "Off"; the model keeps its value.
        countIn_->setCurrentIndex(std::max(0, countIn_->findData(int(tag))));
    }));
    // These observers are set up after the loop that enables the rows, so the model has the last
    // word on sound, accent and muting.
    modelBindings_.push_back(Tavrin::observe(root, m->metronomeSettingsEnabled(), [this](bool on) {
        sound_->setEnabled(on);
        accents_->setEnabled(on);
    }));
    modelBindings_.push_back(Tavrin::observe(root, m->metronomeCountInSettingsEnabled(),
                                             [this](bool on) { mutesAfter_->setEnabled(on); }));
    modelBindings_.push_back(Tavrin::observe(root, m->countInWaitsForMetronome(),
                                             [this](bool waits) { countInNote_->setVisible(waits); }));
}
