/*
 * Builds the toolbar items of a song document: buttons, sliders and a digit readout that show
 * playback state and act on it. State comes in through followPlaybackKey handlers, which copy the
 * controller's value into the item or its widget and redraw it. User input goes out as remote
 * commands run by the document, or as direct calls on the document or the controller. The speed,
 * pitch and key items share one scheme: a click opens a popover, an alt-click resets, and button
 * and popover both read the item's own fields. Bigger settings panels are built anew on each click
 * and handed to presentPopover.
 */
#include "TeskToolbarItems.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/HUD/BeatSettingsViewController.h"
#include "Tesk/HUD/ControlSets.h"
#include "ToolbarPanels.h"

namespace TeskToolbar {

using TeskAudio::TeskPlaybackKey;
using TeskRemoteControl::TeskRemoteCommand;

// ---- stored flags ----

StoredFlag::StoredFlag(std::shared_ptr<Platform::UserDefaults> defaults, std::string key, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), key_(std::move(key)) {
    // With no defaults store there is nothing to observe, so token_ stays empty and value()
    // answers true throughout.
    if (!defaults_) return;
    QPointer<StoredFlag> self(this);
    token_ = defaults_->addObserver(key_, [self](const std::string&, const std::optional<nlohmann::json>&) {
        // The call through qApp runs the body on the application's thread: queued if the store
        // notifies from another thread, at once if already there. self is tested inside the body
        // because the flag may be destroyed while a queued call waits.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) Q_EMIT self->changed(self->value());
        });
    });
}

StoredFlag::~StoredFlag() {
    if (defaults_ && token_) defaults_->removeObserver(*token_);
}

// A key that was never written reads as true, so both toolbar flags start switched on. boolForKey
// is asked only once the key is known to exist.
bool StoredFlag::value() const {
    if (!defaults_ || !defaults_->objectForKey(key_)) return true;
    return defaults_->boolForKey(key_);
}

// Does not emit changed itself. The signal comes from the observer set up in the constructor, so a
// write made here and one made elsewhere under the same key reach the widgets by the same path.
// Without a store the write is dropped and value() stays true.
void StoredFlag::setValue(bool value) {
    if (defaults_) (void)defaults_->setBool(value, key_);
}

// ---- value buttons ----

ValueButton::ValueButton(QString placeholder, QWidget* parent) : ItemButton(parent), placeholder_(std::move(placeholder)) {
    // Digits of equal width keep the text from shifting sideways while the number changes.
    setFont(Tavrin::monospacedDigitSystemFont(13));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

// updateGeometry() tells the layout that sizeHint() may have changed; without it the button would
// keep its old width after a switch such as "199%" to "100.0".
void ValueButton::setPlaceholder(QString placeholder) {
    placeholder_ = std::move(placeholder);
    updateGeometry();
}

// The placeholder is never drawn here, it only reserves width, so the toolbar does not shift as
// the value changes; a text wider than the placeholder still gets its room. With a placeholder 40
// wide, a text 30 wide and a font height of 16, the result is 56 by 28, since 16 + 10 falls short
// of the minimum of 28.
QSize ValueButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int text = std::max(metrics.horizontalAdvance(placeholder_), metrics.horizontalAdvance(this->text()));
    return {text + 16, std::max(28, metrics.height() + 10)};
}

ValueItem::ValueItem(std::string identifier, ItemContext context)
    : ToolbarItem(std::move(identifier)), context_(std::move(context)) {
    // The controller is taken once, at construction, and stays null without a document; the
    // subclasses then skip their observations and show their default values.
    if (context_.document) controller_ = context_.document->playbackController();
    button_ = new ValueButton(QString());
    setView(button_);
    // The click leads to reset() and makePopoverContent(), which the subclasses supply. That works
    // because a click can only arrive after the whole item has been constructed.
    connect(button_, &QToolButton::clicked, this, [this] { tapped(button_->altClick()); });
}

// An alt-click resets without opening anything; a plain click opens the popover.
void ValueItem::tapped(bool alt) {
    if (alt) {
        reset();
        return;
    }
    // The content is built by a callback that may outlast the item, hence the guarded pointer. The
    // callback has to return a widget, so a vanished item yields an empty one.
    QPointer<ValueItem> self(this);
    popover_ = presentPopover(button_, [self]() -> QWidget* { return self ? self->makePopoverContent() : new QWidget(); });
}

// The one way out for the value items' changes. Without a document the command is dropped, though
// the setters have already updated the button by then.
void ValueItem::send(const TeskRemoteCommand& command) {
    if (context_.document) context_.document->executeRemoteCommand(command);
}

namespace {
// Stacks the rows in the order given. The fixed width keeps the popover from resizing when the
// value label grows or shrinks, for example from "0" to "-12".
QWidget* popoverColumn(std::initializer_list<QLayoutItem*> rows, QWidget* root) {
    auto* column = new QVBoxLayout(root);
    column->setSpacing(8);
    column->setContentsMargins(12, 12, 12, 12);
    for (auto* row : rows) column->addItem(row);
    root->setFixedWidth(250);
    return root;
}

QSlider* unitSlider(QWidget* parent, int steps) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, steps);
    return slider;
}

QFont smallFont() { return Tavrin::monospacedDigitSystemFont(11); }
}  // namespace

// ---- speed ----

PlaybackSpeedItem::PlaybackSpeedItem(ItemContext context)
    : ValueItem(ItemIdentifier::playbackSpeed, std::move(context)),
      showsTempo_(new StoredFlag(context_.defaults, kShowsTempoInToolbar, this)) {
    setLabel(localized("Tempo"));
    setToolTip(localized("Change playback speed"));
    button_->setToolTip(toolTip());
    button_->setAccessibleName(QStringLiteral("speed"));
    connect(showsTempo_, &StoredFlag::changed, this, [this] { refresh(); });
    if (controller_) {
        // Seeds the speed so that the refresh() at the end shows the controller's value even if
        // the handler below has not run yet. tempo_ is filled by that handler alone.
        speed_ = controller_->playbackSpeed();
        auto controller = controller_;
        observations_.push_back(followPlaybackKey(this, controller_, {TeskPlaybackKey::playbackSpeed, TeskPlaybackKey::playbackTempo},
                                                  [this, controller] {
                                                      speed_ = controller->playbackSpeed();
                                                      tempo_ = controller->playbackTempo();
                                                      refresh();
                                                  }));
    }
    refresh();
}

// Text and placeholder must switch together, because the placeholder sets the least width for the
// kind of text being shown.
void PlaybackSpeedItem::refresh() {
    const bool tempo = showsTempo_->value();
    button_->setPlaceholder(tempo ? QStringLiteral("100.0") : QStringLiteral("199%"));
    button_->setText(QString::fromStdString(tempo ? formattedTempo(tempo_) : formattedSpeed(speed_)));
}

// Stores the new speed and redraws before sending, so the button follows the drag without waiting
// for the controller to report back. The position is clamped first: 1.2 counts as 1.0.
void PlaybackSpeedItem::setSliderPosition(double position) {
    speed_ = speedForSliderPosition(std::clamp(position, 0.0, 1.0));
    refresh();
    send(TeskRemoteCommand::SetSpeed{speedPercent(speed_)});
}

// Leaves speed_ alone. The button changes when the controller reports the new speed, as it would
// for a change made anywhere else.
void PlaybackSpeedItem::reset() { send(resetSpeedCommand()); }

QWidget* PlaybackSpeedItem::makePopoverContent() {
    auto* root = new QWidget();
    auto* slider = unitSlider(root, 1000);
    slider->setObjectName(QStringLiteral("speedSlider"));
    auto* value = new QLabel(root);
    value->setFont(smallFont());
    auto* show = new QCheckBox(localized("Show Tempo"), root);
    show->setFont(smallFont());
    show->setToolTip(localized("Show the song's tempo in the toolbar"));
    auto* resetButton = new QPushButton(localized("Reset"), root);
    resetButton->setFont(smallFont());
    resetButton->setToolTip(localized("Reset the speed to match the original recording"));
    auto* valueRow = new QHBoxLayout();
    valueRow->addWidget(value);
    valueRow->addStretch();
    valueRow->addWidget(show);
    auto* resetRow = new QHBoxLayout();
    resetRow->addStretch();
    resetRow->addWidget(resetButton);
    auto* sliderRow = new QHBoxLayout();
    sliderRow->addWidget(slider);
    popoverColumn({sliderRow, valueRow, resetRow}, root);

    QPointer<PlaybackSpeedItem> self(this);
    // Copies the item's fields into the popover. It reads speed_ and tempo_ rather than the
    // controller, so it shows a new value only after the item's own handler has stored it; that
    // handler is registered earlier, in the constructor.
    auto update = [self, slider, value, show] {
        if (!self) return;
        // Without the blocker, setValue() would fire valueChanged, which would send a speed
        // command in answer to a change that came from the controller.
        const QSignalBlocker block(slider);
        // The handle is left alone while the user holds it, so rounding or a late report cannot
        // pull it away from the pointer. Otherwise a position of 0.5 becomes step 500.
        if (!slider->isSliderDown()) slider->setValue(int(std::lround(sliderPositionForSpeed(self->speed_) * 1000)));
        const bool tempo = self->showsTempo();
        const QSignalBlocker blockShow(show);
        show->setChecked(tempo);
        // The label shows the value that the toolbar button does not: with the tempo in the
        // toolbar it gives the speed, and the other way round. Both stay visible while the popover
        // is open.
        value->setText(tempo ? localized("Speed: ") + QString::fromStdString(formattedSpeed(self->speed_))
                             : localized("Tempo: ") + QString::fromStdString(formattedTempo(self->tempo_)));
    };
    update();
    // A step of 750 becomes position 0.75. update() has to come second, since the label is built
    // from the speed that setSliderPosition() stores.
    connect(slider, &QSlider::valueChanged, root, [self, update](int v) {
        if (self) self->setSliderPosition(v / 1000.0);
        update();
    });
    // Only writes the flag. The stored flag's changed signal then refreshes the button and this
    // popover, so the two cannot disagree about what is shown.
    connect(show, &QCheckBox::toggled, root, [self](bool on) {
        if (self) self->showsTempo_->setValue(on);
    });
    connect(resetButton, &QPushButton::clicked, root, [self] {
        if (self) self->reset();
    });
    if (controller_) {
        observations_.push_back(followPlaybackKey(root, controller_, {TeskPlaybackKey::playbackSpeed, TeskPlaybackKey::playbackTempo}, update));
    }
    // With root as the context object, the connection ends when the popover's content is
    // destroyed, so update never touches a deleted slider or label.
    connect(showsTempo_, &StoredFlag::changed, root, update);
    return root;
}

// ---- pitch ----

PitchAdjustmentItem::PitchAdjustmentItem(ItemContext context) : ValueItem(ItemIdentifier::pitchAdjustment, std::move(context)) {
    setLabel(localized("Pitch"));
    setToolTip(localized("Adjust playback pitch"));
    button_->setToolTip(toolTip());
    button_->setPlaceholder(QStringLiteral("+100"));
    if (controller_) {
        auto controller = controller_;
        observations_.push_back(followPlaybackKey(this, controller_, {TeskPlaybackKey::pitchAdjustment}, [this, controller] {
            pitch_ = controller->pitchAdjustment();
            refresh();
        }));
    }
    refresh();
}

// Called both from the controller's handler and from the slider, so pitch_ must be set before it
// runs.
void PitchAdjustmentItem::refresh() { button_->setText(QString::fromStdString(formattedPitch(pitch_))); }

// pitch_ is held in hundredths of the slider's range while the command takes the result of
// pitchCentsForSliderValue(). A slider value of 0.25 gives a pitch_ of 25, and anything beyond 1
// or -1 is clamped first.
void PitchAdjustmentItem::setSliderValue(double value) {
    value = std::clamp(value, -1.0, 1.0);
    pitch_ = value * 100;
    refresh();
    send(TeskRemoteCommand::SetPitchAdjustment{pitchCentsForSliderValue(value)});
}

// As with the speed, pitch_ is not touched here and follows when the controller reports the
// change.
void PitchAdjustmentItem::reset() { send(resetPitchCommand()); }

QWidget* PitchAdjustmentItem::makePopoverContent() {
    auto* root = new QWidget();
    auto* slider = new QSlider(Qt::Horizontal, root);
    // A signed range puts the unchanged pitch at the middle of the slider. A step of -500 is
    // passed on as -0.5.
    slider->setRange(-1000, 1000);
    slider->setObjectName(QStringLiteral("pitchSlider"));
    auto* value = new QLabel(root);
    value->setFont(smallFont());
    auto* resetButton = new QPushButton(localized("Reset"), root);
    resetButton->setFont(smallFont());
    resetButton->setToolTip(localized("Reset the pitch to match the original recording"));
    auto* sliderRow = new QHBoxLayout();
    sliderRow->addWidget(slider);
    auto* valueRow = new QHBoxLayout();
    valueRow->addWidget(value);
    valueRow->addStretch();
    auto* resetRow = new QHBoxLayout();
    resetRow->addStretch();
    resetRow->addWidget(resetButton);
    popoverColumn({sliderRow, valueRow, resetRow}, root);
    QPointer<PitchAdjustmentItem> self(this);
    // Works like the speed popover's update: signals are blocked so that a reported pitch is not
    // sent back as a command, and the handle stays put while it is held down.
    auto update = [self, slider, value] {
        if (!self) return;
        const QSignalBlocker block(slider);
        if (!slider->isSliderDown()) slider->setValue(int(std::lround(sliderValueForPitch(self->pitch_) * 1000)));
        value->setText(localized("Pitch: ") + QString::fromStdString(formattedPitch(self->pitch_)));
    };
    update();
    connect(slider, &QSlider::valueChanged, root, [self, update](int v) {
        if (self) self->setSliderValue(v / 1000.0);
        update();
    });
    connect(resetButton, &QPushButton::clicked, root, [self] {
        if (self) self->reset();
    });
    if (controller_) observations_.push_back(followPlaybackKey(root, controller_, {TeskPlaybackKey::pitchAdjustment}, update));
    return root;
}

// ---- transpose ----

TransposeItem::TransposeItem(ItemContext context)
    : ValueItem(ItemIdentifier::transpose, std::move(context)),
      showsKey_(new StoredFlag(context_.defaults, kShowsKeyInToolbar, this)) {
    setLabel(localized("Key"));
    setToolTip(localized("Change song key"));
    button_->setToolTip(toolTip());
    button_->setAccessibleName(QStringLiteral("transpose"));
    // The flag alone decides between key name and interval, so toggling it needs a redraw even
    // when the controller reports nothing new.
    connect(showsKey_, &StoredFlag::changed, this, [this] { refresh(); });
    if (controller_) {
        auto controller = controller_;
        observations_.push_back(followPlaybackKey(
            this, controller_, {TeskPlaybackKey::transposedSongKeyTonicChord, TeskPlaybackKey::transpositionInterval},
            [this, controller] {
                const auto chord = controller->transposedSongKeyTonicChord();
                // A song without a key (drums, a click, silence) names none, as the header and
                // the heads-up display's key control do: "C" would claim a key it does not have.
                keyLabel_ = chord ? QString::fromStdString(chord->description()) : QString();
                amount_ = controller->transpositionInterval();
                refresh();
            }));
    }
    refresh();
}

void TransposeItem::refresh() {
    // "W#m" reserves room for a key name with a wide letter, an accidental and a minor sign, and
    // "-12" for the lowest interval the slider offers. An empty keyLabel_ leaves the button blank
    // at that same width.
    const bool key = showsKey_->value();
    button_->setPlaceholder(key ? QStringLiteral("W#m") : QStringLiteral("-12"));
    button_->setText(key ? keyLabel_ : QString::fromStdString(formattedSignedInteger(amount_)));
}

// Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2. Clamping to 1000 either way
// before the cast keeps large values within the integer's range; it is much wider than the
// popover's slider, so other callers may go past 12.
void TransposeItem::setTransposeValue(double value) {
    amount_ = std::int64_t(std::trunc(std::clamp(value, -1000.0, 1000.0)));
    refresh();
    send(TeskRemoteCommand::SetTransposeInterval{amount_});
}

void TransposeItem::reset() { send(resetTransposeCommand()); }

QWidget* TransposeItem::makePopoverContent() {
    auto* root = new QWidget();
    auto* slider = new QSlider(Qt::Horizontal, root);
    slider->setRange(-12, 12);
    // QSlider's default page step of 10 would cross most of one side of this range in a single
    // click on the groove; a step of 1 moves by one unit.
    slider->setPageStep(1);
    slider->setObjectName(QStringLiteral("transposeSlider"));
    auto* value = new QLabel(root);
    value->setFont(smallFont());
    auto* show = new QCheckBox(localized("Show Key"), root);
    show->setFont(smallFont());
    show->setToolTip(localized("Show the song's key in the toolbar"));
    auto* change = new QPushButton(localized("Change Key…"), root);
    change->setFont(smallFont());
    change->setToolTip(localized("Override the estimated song key"));
    auto* resetButton = new QPushButton(localized("Reset"), root);
    resetButton->setFont(smallFont());
    resetButton->setToolTip(localized("Reset the key to match the original recording"));
    auto* sliderRow = new QHBoxLayout();
    sliderRow->addWidget(slider);
    auto* valueRow = new QHBoxLayout();
    valueRow->addWidget(value);
    valueRow->addStretch();
    valueRow->addWidget(show);
    auto* buttonRow = new QHBoxLayout();
    // The style's spacing between push buttons leaves their frames touching.
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    buttonRow->addWidget(change);
    buttonRow->addWidget(resetButton);
    popoverColumn({sliderRow, valueRow, buttonRow}, root);
    QPointer<TransposeItem> self(this);
    auto update = [self, slider, value, show] {
        if (!self) return;
        const QSignalBlocker block(slider);
        // The interval may lie outside the slider's range. An amount of 15 puts the handle at 12,
        // while the label still reads the full amount. Signals are blocked, so this pinning never
        // sends 12 back as a new interval.
        slider->setValue(int(std::clamp<std::int64_t>(self->amount_, -12, 12)));
        const bool key = self->showsKey();
        const QSignalBlocker blockShow(show);
        show->setChecked(key);
        // As in the speed popover, the label gives whichever of key and interval is not on the
        // button.
        value->setText(key ? localized("Transpose: ") + QString::fromStdString(formattedSignedInteger(self->amount_))
                           : localized("Key: ") + self->keyLabel_);
    };
    update();
    connect(slider, &QSlider::valueChanged, root, [self, update](int v) {
        if (self) self->setTransposeValue(v);
        update();
    });
    connect(show, &QCheckBox::toggled, root, [self](bool on) {
        if (self) self->showsKey_->setValue(on);
    });
    connect(change, &QPushButton::clicked, root, [self] {
        // changeSongKey is an optional callback set from outside; while it is unset the button
        // does nothing.
        if (self && self->changeSongKey) self->changeSongKey();
    });
    connect(resetButton, &QPushButton::clicked, root, [self] {
        if (self) self->reset();
    });
    if (controller_) {
        observations_.push_back(followPlaybackKey(
            root, controller_, {TeskPlaybackKey::transposedSongKeyTonicChord, TeskPlaybackKey::transpositionInterval}, update));
    }
    connect(showsKey_, &StoredFlag::changed, root, update);
    return root;
}

// ---- position ----

DigitCell::DigitCell(const QFont& font, QWidget* parent) : QWidget(parent), font_(font) {
    // The fixed policy keeps the layout from stretching cells, which would open gaps between the
    // digits.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Takes the widest of the ten digits, so a cell keeps its width whatever it shows, even in a font
// whose digits differ. The height leaves out the font's line gap.
QSize DigitCell::sizeHint() const {
    const QFontMetrics metrics(font_);
    int width = 0;
    for (char c = '0'; c <= '9'; ++c) width = std::max(width, metrics.horizontalAdvance(QChar(c)));
    return {width, metrics.ascent() + metrics.descent()};
}

// Time reports come often and change few digits, so an unchanged digit returns before it asks for
// a repaint. Going from 12 to 13 seconds repaints one cell of the two. repaintRequests_ counts the
// requests that get through.
void DigitCell::setValue(int value) {
    value = std::clamp(value, 0, 9);
    if (value == value_) return;
    value_ = value;
    ++repaintRequests_;
    update();
}

void DigitCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(palette().color(isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::WindowText));
    // The digits dim to half strength while their window is inactive, on top of the palette's
    // inactive colour.
    if (!isActiveWindow()) painter.setOpacity(0.5);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(value_));
}

namespace {
// A group of digit cells and separators with a caption under its leading edge.
class DigitGroup : public QWidget {
public:
    DigitGroup(QString caption, QWidget* parent) : QWidget(parent), caption_(std::move(caption)) {
        layout_ = new QHBoxLayout(this);
        layout_->setSpacing(0);
        // Room for the caption, 5 points under the digits.
        layout_->setContentsMargins(0, 0, 0, 8);
    }
    void addCell(DigitCell* cell) { layout_->addWidget(cell, 0, Qt::AlignVCenter); }
    // Used to widen a group at its front. Separators that were added after the first cells keep
    // their place behind them, such as the colon after the minutes.
    void insertCell(int at, DigitCell* cell) { layout_->insertWidget(at, cell, 0, Qt::AlignVCenter); }
    void addSeparator(const QString& text, const QFont& font) {
        auto* label = new QLabel(text, this);
        label->setFont(font);
        layout_->addWidget(label, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont font = Tavrin::systemFont(8);
        // A pixel size set on a QFont replaces the size it was created with, so the caption is 10
        // pixels high whatever systemFont() chose.
        font.setPixelSize(10);
        painter.setFont(font);
        QColor caption = palette().color(QPalette::WindowText);
        caption.setAlphaF(0.6);
        // The caption is painted by the group itself, not by a child label, so it adds nothing to
        // the row's width and sits in the bottom margin reserved by the constructor.
        painter.setPen(caption);
        painter.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignBottom, caption_);
    }

private:
    QString caption_;
    QHBoxLayout* layout_;
};

QFont positionFont() {
    QFont font = Tavrin::monospacedDigitSystemFont(16);
    font.setPixelSize(22);
    return font;
}
}  // namespace

PositionItem::PositionItem(ItemContext context) : ToolbarItem(ItemIdentifier::position), context_(std::move(context)) {
    setLabel(localized("Position"));
    auto* root = new QWidget();
    auto* stack = new QGridLayout(root);
    stack->setContentsMargins(6, 0, 6, 0);
    font_ = positionFont();
    const QFont& font = font_;

    timer_ = new QWidget(root);
    auto* timerRow = new QHBoxLayout(timer_);
    timerRow->setContentsMargins(0, 0, 0, 0);
    timerRow->setSpacing(0);
    auto* minutes = new DigitGroup(localized("min"), timer_);
    auto* seconds = new DigitGroup(localized("sec"), timer_);
    minutes_.group = minutes;
    seconds_.group = seconds;
    // Seven cells make a readout such as 00:00.000. Cells 0 and 1 are minutes, closed by the colon
    // after cell 1; cells 2 to 6 are seconds, with the point after cell 3, which leaves three
    // decimals.
    for (int i = 0; i < 7; ++i) {
        auto* cell = new DigitCell(font);
        (i < 2 ? minutes_ : seconds_).cells.push_back(cell);
        if (i < 2) minutes->addCell(cell);
        else seconds->addCell(cell);
        if (i == 1) minutes->addSeparator(QStringLiteral(":"), font);
        if (i == 3) seconds->addSeparator(QStringLiteral("."), font);
    }
    timerRow->addWidget(minutes);
    timerRow->addWidget(seconds);

    barBeat_ = new QWidget(root);
    auto* barBeatRow = new QHBoxLayout(barBeat_);
    barBeatRow->setContentsMargins(0, 0, 0, 0);
    barBeatRow->setSpacing(8);
    auto* bar = new DigitGroup(localized("bar"), barBeat_);
    auto* beat = new DigitGroup(localized("beat"), barBeat_);
    bar_.group = bar;
    beat_.group = beat;
    // Three cells for the bar and two for the beat, so bar 12, beat 3 reads 012 03.
    for (int i = 0; i < 5; ++i) {
        auto* cell = new DigitCell(font);
        (i < 3 ? bar_ : beat_).cells.push_back(cell);
        (i < 3 ? bar : beat)->addCell(cell);
    }
    barBeatRow->addWidget(bar);
    barBeatRow->addWidget(beat);

    // Both layers share one grid cell, and each keeps its size while hidden. The item is therefore
    // always as large as the larger of the two, and switching between them does not move the
    // neighbouring items.
    for (QWidget* layer : {timer_.data(), barBeat_.data()}) {
        auto policy = layer->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        layer->setSizePolicy(policy);
        stack->addWidget(layer, 0, 0, Qt::AlignCenter);
    }
    root->setCursor(Qt::PointingHandCursor);
    setView(root);

    // A click anywhere on the readout toggles time and bars.
    struct ClickFilter : QObject {
        std::function<void()> click;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Acts on the release of the left button only and consumes that event; other
                // events go on to the base class.
                click();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
    };
    auto* filter = new ClickFilter();
    // root owns the filter, so the two are destroyed together.
    filter->setParent(root);
    auto document = context_.document;
    filter->click = [document] {
        if (document) document->toggleTimelineDisplay();
    };
    root->installEventFilter(filter);
    // Makes clicks on digits, separators and groups fall through to root, where the filter is
    // installed. The search covers nested children but only those that exist by now, so cells
    // added later need the attribute set separately.
    for (auto* child : root->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);

    setDisplay(0);
    // Without a document the readout stays a still picture of the timer.
    if (!context_.document) return;
    if (auto controller = context_.document->playbackController()) {
        observations_.push_back(followPlaybackKey(this, controller, {TeskPlaybackKey::currentTime},
                                                  [this, controller] { setTime(controller->currentTime()); }));
        observations_.push_back(followPlaybackKey(this, controller, {TeskPlaybackKey::barBeatIndex},
                                                  [this, controller] { setBarBeat(controller->barBeatIndex()); }));
    }
    observations_.push_back(Tavrin::observe(this, context_.document->timelineDisplayProducer(),
                                            [this](std::int64_t display) { setDisplay(display); }));
}

void PositionItem::setTime(double milliseconds) {
    const auto fields = TeskToolbar::timerFields(milliseconds);
    showField(minutes_, fields.first);
    showField(seconds_, fields.second);
}

std::vector<DigitCell*> PositionItem::timerDigits() const {
    std::vector<DigitCell*> cells = minutes_.cells;
    cells.insert(cells.end(), seconds_.cells.begin(), seconds_.cells.end());
    return cells;
}

// An index that yields no fields leaves the last bar and beat standing instead of clearing them.
void PositionItem::setBarBeat(const TeskBarBeatIndexPath& index) {
    const auto fields = TeskToolbar::barBeatFields(index);
    if (!fields) return;
    showField(bar_, fields->first);
    showField(beat_, fields->second);
}

// Shows text right-aligned and padded with zeros, adding cells at the front when it is too long.
// Cells are never taken away again. Minutes start with two cells: "123" adds a third, and a later
// "07" reads 007, because lead is then 1.
void PositionItem::showField(Field& field, const std::string& text) {
    while (field.cells.size() < text.size()) {
        auto* cell = new DigitCell(font_);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<DigitGroup*>(field.group)->insertCell(0, cell);
        field.cells.insert(field.cells.begin(), cell);
    }
    const auto values = digitValues(text);
    // The subtraction is unsigned, so digitValues() must not return more values than there are
    // cells. One value per character satisfies this, as the loop above has already made the field
    // at least as long as the text.
    const std::size_t lead = field.cells.size() - values.size();
    for (std::size_t i = 0; i < field.cells.size(); ++i) field.cells[i]->setValue(i < lead ? 0 : values[i - lead]);
}

// Every value other than 1 selects the timer. A repeated value returns early, so the layers'
// visibility is only touched on a real switch.
void PositionItem::setDisplay(std::int64_t display) {
    display = display == 1 ? 1 : 0;
    if (display == display_) return;
    display_ = display;
    timer_->setVisible(display == 0);
    barBeat_->setVisible(display == 1);
}

// Built from the cells, so it gives exactly what is displayed, padding included. Minutes 0 3 and
// seconds 0 7 2 5 0 give "03:07.250"; the point goes before the seconds cell at index 2.
QString PositionItem::timerText() const {
    QString text;
    for (auto* cell : minutes_.cells) text += QString::number(cell->value());
    text += QLatin1Char(':');
    for (std::size_t i = 0; i < seconds_.cells.size(); ++i) {
        if (i == 2) text += QLatin1Char('.');
        text += QString::number(seconds_.cells[i]->value());
    }
    return text;
}

QString PositionItem::barBeatText() const {
    QString text;
    for (auto* cell : bar_.cells) text += QString::number(cell->value());
    text += QLatin1Char(' ');
    for (auto* cell : beat_.cells) text += QString::number(cell->value());
    return text;
}

// ---- remote-command items ----

const RemoteToolbarItemDescriptor& remoteToolbarItemDescriptor(const std::string& identifier) {
    using VC = TeskRemoteCommand::VolumeControllable;
    // Built on the first call and kept for the life of the program, so the returned references
    // stay valid. Titles and tooltips therefore keep the language in force at that first call. An
    // entry without a state key has no state reader either, and its button never becomes
    // checkable.
    static const std::vector<RemoteToolbarItemDescriptor> descriptors = {
        {ItemIdentifier::audioFreezer, TeskPlaybackKey::scrubbing,
         [](const TeskAudio::TeskPlaybackController& c) { return c.isScrubbing(); }, localized("Freezer"),
         localized("Toggle freezer"), "snowflake", {TeskRemoteCommand::ToggleFreezer{}}},
        {ItemIdentifier::transcriptionPlayhead, TeskPlaybackKey::transcriptionCursorEnabled,
         [](const TeskAudio::TeskPlaybackController& c) { return c.isTranscriptionCursorEnabled(); },
         localized("Transcription"), localized("Toggle transcription playhead"), "symbol/transcription",
         {TeskRemoteCommand::ToggleTranscriptionPlayhead{}}},
        {ItemIdentifier::decreaseMainVolume, std::nullopt, nullptr, QStringLiteral("Decrease Main Volume"), QString(),
         "speaker.wave.1.fill", {TeskRemoteCommand::ChangeVolume{VC::all, -10}}},
        {ItemIdentifier::increaseMainVolume, std::nullopt, nullptr, QStringLiteral("Increase Main Volume"), QString(),
         "speaker.wave.3.fill", {TeskRemoteCommand::ChangeVolume{VC::all, 10}}},
    };
    for (const auto& descriptor : descriptors) {
        if (descriptor.id == identifier) return descriptor;
    }
    // An identifier without an entry yields the first one, audioFreezer, so callers always get a
    // usable reference.
    return descriptors.front();
}

RemoteToolbarItem::RemoteToolbarItem(ItemContext context, const RemoteToolbarItemDescriptor& descriptor)
    : ToolbarItem(descriptor.id), context_(std::move(context)), commands_(descriptor.commands) {
    button_ = new ItemButton();
    button_->setIcon(toolbarIcon(descriptor.image));
    button_->setIconSize(QSize(20, 20));
    setView(button_);
    setLabel(descriptor.title);
    if (!descriptor.toolTip.isEmpty()) {
        setToolTip(descriptor.toolTip);
        button_->setToolTip(descriptor.toolTip);
    }
    connect(button_, &QToolButton::clicked, this, [this] { performAction(); });
    auto controller = context_.document ? context_.document->playbackController() : nullptr;
    // Only an item about to be placed in the toolbar follows the state; any other copy stays a
    // plain, uncheckable button without an observation. The key is tested before state is copied,
    // because entries without a key hold an empty function.
    if (descriptor.stateKey && controller && context_.willBeInserted) {
        button_->setCheckable(true);
        auto state = descriptor.state;
        QPointer<ItemButton> button = button_;
        observations_.push_back(followPlaybackKey(this, controller, {*descriptor.stateKey}, [button, controller, state] {
            // setChecked() does not emit clicked, so following the state never runs the command
            // again.
            if (button) button->setChecked(state(*controller));
        }));
    }
}

// Runs the commands in the descriptor's order. The button's check mark is not set here; it follows
// from the controller's report.
void RemoteToolbarItem::performAction() {
    if (!context_.document) return;
    for (const auto& command : commands_) context_.document->executeRemoteCommand(command);
}

RemoteToolbarSliderItem::RemoteToolbarSliderItem(ItemContext context, std::string identifier, QString label,
                                                 std::optional<TeskPlaybackKey> stateKey,
                                                 TeskRemoteControl::TeskRemoteCommandDescriptor::SetVolume command)
    : ToolbarItem(std::move(identifier)), context_(std::move(context)), command_(std::move(command)) {
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, kSteps);
    slider_->setValue(0);
    slider_->setFixedWidth(80);
    setView(slider_);
    setLabel(label);
    // Every change of value arrives here, by the user or from the controller. following_ tells
    // them apart, so only the user's changes become commands.
    connect(slider_, &QSlider::valueChanged, this, [this] {
        if (!following_) performAction();
    });
    auto controller = context_.document ? context_.document->playbackController() : nullptr;
    if (stateKey && controller) {
        QPointer<QSlider> slider = slider_;
        // The key decides when the slider updates, but the value shown is always the playback
        // volume. A volume of 0.5 puts the handle at half of kSteps.
        observations_.push_back(followPlaybackKey(this, controller, {*stateKey}, [this, slider, controller] {
            if (!slider) return;
            // The flag has to be raised around setValue(), since valueChanged fires inside that
            // call. Without it each reported volume would be sent back as a command, rounded to
            // the slider's steps.
            following_ = true;
            slider->setValue(int(std::lround(float(controller->playbackVolume()) * kSteps)));
            following_ = false;
        }));
    }
}

void RemoteToolbarSliderItem::performAction() {
    if (!context_.document || !slider_) return;
    context_.document->executeRemoteCommand(volumeCommand(command_, float(value())));
}

// ---- isolation, metronome, mixer ----

namespace {
ItemButton* imageButton(const char* image, const QString& toolTip, const char* accessibleName) {
    auto* button = new ItemButton();
    button->setIcon(toolbarIcon(image));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(toolTip);
    button->setAccessibleName(QString::fromUtf8(accessibleName));
    return button;
}
}  // namespace

IsolationItem::IsolationItem(ItemContext context) : ToolbarItem(ItemIdentifier::isolation), context_(std::move(context)) {
    button_ = imageButton("symbol/isolate", localized("Show isolation settings"), "isolation");
    setView(button_);
    setLabel(localized("Isolation"));
    connect(button_, &QToolButton::clicked, this, [this] { present(); });
}

IsolationItem::~IsolationItem() {
    if (observedWindow_) observedWindow_->removeEventFilter(this);
}

void IsolationItem::present() {
    // A detached panel lives on as its own window, so a further click must not open a second one
    // beside it.
    if (detached_) return;
    auto content = std::make_shared<MirethViewController>(context_.defaults);
    // The panel reports to this item while it lives; the item outlives no toolbar.
    self_ = std::shared_ptr<IsolationItem>(this, [](IsolationItem*) {});
    content->setDelegate(self_);
    if (context_.document) {
        // The panel follows the song's playback controller, which the document may replace.
        const auto controllers = context_.document->playbackControllerProperty().producer();
        // Each link in the chain may be missing: without a controller or a spectrum manager the
        // panel is given a null settings controller. The second stream switches to the newest
        // controller's playing state, so a replaced controller no longer reaches the panel.
        content->follow(controllers.map([](const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller) {
                            auto spectrum = controller ? controller->spectrumManager() : nullptr;
                            return spectrum ? spectrum->mirethSettingsController() : nullptr;
                        }),
                        controllers.flatMapLatest([](const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller) {
                            return controller ? playingProducer(controller) : Platform::Signal<bool>();
                        }));
    }
    popover_ = presentPopover(button_, nullptr, Tavrin::Popover::Behavior::transient, content,
                              [&content](Tavrin::Popover& popover) { popover.setDelegate(content); });
}

// Once detached, the panel no longer belongs to the toolbar's window, so that window is watched
// and its closing takes the panel along. The filter is removed from the previously watched window
// first, since the button may have moved to another one.
void IsolationItem::isolationPopoverDidDetach(Tavrin::Popover&) {
    detached_ = true;
    if (observedWindow_) observedWindow_->removeEventFilter(this);
    observedWindow_ = button_ ? button_->window() : nullptr;
    if (observedWindow_) observedWindow_->installEventFilter(this);
}

// The filter stays installed; clearing detached_ is enough to make it do nothing, and it lets
// present() open a panel again.
void IsolationItem::isolationPopoverDidClose() { detached_ = false; }

bool IsolationItem::eventFilter(QObject* watched, QEvent* event) {
    // The close event is passed on afterwards, so the window's own closing is not affected.
    if (watched == observedWindow_ && event->type() == QEvent::Close && popover_ && detached_) popover_->close();
    return ToolbarItem::eventFilter(watched, event);
}

MetronomeItem::MetronomeItem(ItemContext context) : ToolbarItem(ItemIdentifier::metronome), context_(std::move(context)) {
    button_ = imageButton("metronome", localized("Show metronome settings"), "metronome");
    button_->setCheckable(true);
    setView(button_);
    setLabel(localized("Metronome"));
    setToolTip(localized("Show metronome settings"));
    connect(button_, &QToolButton::clicked, this, [this] { tapped(button_->altClick()); });
    controller_ = context_.document ? context_.document->playbackController() : nullptr;
    // Without a controller the item keeps its plain icon, and a click shows nothing.
    if (!controller_) return;
    auto controller = controller_;
    observations_.push_back(followPlaybackKey(this, controller, {TeskPlaybackKey::metronomeEnabled}, [this, controller] {
        if (button_) button_->setChecked(controller->isMetronomeEnabled());
    }));
    observations_.push_back(followPlaybackKey(this, controller, {TeskPlaybackKey::countInMode}, [this, controller] {
        // Any count-in mode other than zero counts as on and swaps the icon for the one with the
        // clock badge.
        countIn_ = controller->countInMode() != 0;
        if (button_) button_->setIcon(toolbarIcon(countIn_ ? "symbol/custom.metronome.badge.clock" : "metronome"));
    }));
}

void MetronomeItem::tapped(bool alt) {
    // The button shows the metronome only, whatever the click did to it.
    button_->setChecked(controller_ && controller_->isMetronomeEnabled());
    if (alt) {
        // The check mark is not changed here; it follows through the observation of
        // metronomeEnabled.
        if (controller_) controller_->setMetronomeEnabled(!controller_->isMetronomeEnabled());
        return;
    }
    if (!controller_) return;
    popover_ = presentPopover(button_, nullptr, Tavrin::Popover::Behavior::transient,
                              TeskBeatSettingsViewController::make(controller_));
}

MixerItem::MixerItem(ItemContext context) : ToolbarItem(ItemIdentifier::mixer), context_(std::move(context)) {
    button_ = imageButton("symbol/mixer", localized("Show mixer"), "mixer");
    setView(button_);
    setLabel(localized("Mixer"));
    connect(button_, &QToolButton::clicked, this, [this] { present(); });
}

void MixerItem::present() {
    auto content = std::make_shared<VolumeSettingsViewController>();
    if (context_.document)
        content->follow(context_.document->playbackControllerProperty().producer().map(
            [](const std::shared_ptr<TeskAudio::TeskPlaybackController>& controller) {
                return std::shared_ptr<TeskAudio::PlaybackControl>(controller);
            }));
    popover_ = presentPopover(button_, nullptr, Tavrin::Popover::Behavior::transient, content);
}

// ---- song view ----

const char* songViewImage(std::int64_t mode) {
    switch (mode) {
    case 1: return "music.note.list";
    case 2: return "symbol/structure";
    case 3: return "symbol/chords";
    default: return "waveform.path";
    }
}

SongViewItem::SongViewItem(ItemContext context) : ToolbarItem(ItemIdentifier::songView), context_(std::move(context)) {
    button_ = new ItemButton();
    button_->setIconSize(QSize(20, 20));
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolTip(localized("Select song view"));
    setView(button_);
    setLabel(localized("View"));
    auto* menu = new QMenu(localized("Song View"), button_);
    const char* titles[] = {"Practice", "Tabbing", "Structure", "Chords"};
    auto document = context_.document;
    for (int mode = 0; mode < 4; ++mode) {
        auto* action = menu->addAction(toolbarIcon(songViewImage(mode)), localized(titles[mode]));
        // The number keys have consecutive codes, so mode 2 gets Ctrl+3.
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + mode)));
        // Limits each shortcut to its own widget's focus, so the keys appear in the menu as hints
        // without competing for the same keys across the window.
        action->setShortcutContext(Qt::WidgetShortcut);
        // The choice goes to the document only. The button's icon changes when the mode comes back
        // through the observation, so it also follows changes made elsewhere.
        connect(action, &QAction::triggered, this, [document, mode] {
            if (document) document->userDidChangeSongViewMode(mode);
        });
    }
    button_->setMenu(menu);
    if (!document) {
        showMode(0);
    } else if (context_.willBeInserted) {
        observations_.push_back(
            Tavrin::observe(this, document->songViewModeProducer(), [this](std::int64_t mode) { showMode(mode); }));
    } else {
        // An item that will not be inserted reads the mode once and does not subscribe, so its
        // icon stays as it was at creation.
        showMode(document->songViewMode());
    }
}

QMenu* SongViewItem::menu() const { return button_ ? button_->menu() : nullptr; }

void SongViewItem::showMode(std::int64_t mode) {
    shownMode_ = mode;
    if (button_) button_->setIcon(toolbarIcon(songViewImage(mode)));
}

SongViewSettingsItem::SongViewSettingsItem(ItemContext context)
    : ToolbarItem(ItemIdentifier::songViewSettings), context_(std::move(context)) {
    button_ = imageButton("slider.horizontal.3", localized("Show settings"), "settings");
    setView(button_);
    setLabel(localized("Settings"));
    connect(button_, &QToolButton::clicked, this, [this] { present(); });
}

// The panel depends on the view: modes 0 and 1 open the note settings if the document has note
// storage, mode 3 opens the chord settings, and mode 2 opens nothing. The mode is read at the
// click, not kept from construction.
void SongViewSettingsItem::present() {
    if (!context_.document) return;
    const auto mode = context_.document->songViewControl().songViewMode();
    auto storage = context_.document->noteEntryStorage();
    if ((mode == 0 || mode == 1) && storage) {
        // The instrument list comes from an optional callback; without one the panel gets an empty
        // list.
        auto instruments = context_.settings.instruments ? context_.settings.instruments()
                                                         : std::vector<StringedInstrumentDescriptor>{};
        popover_ = presentPopover(
            button_, nullptr, Tavrin::Popover::Behavior::transient,
            std::make_shared<NoteSettingsViewController>(
                storage, std::shared_ptr<TeskNoteDisplaySettingsControl>(context_.document, context_.document.get()),
                std::move(instruments)));
    } else if (mode == 3) {
        presentChordViewSettings();
    }
}

void SongViewSettingsItem::presentChordViewSettings() {
    // The factory for the chord form is optional and may also return nothing; in both cases no
    // popover opens.
    if (!context_.settings.chordViewSettings) return;
    auto content = context_.settings.chordViewSettings(context_.document);
    if (!content) return;
    // Filled in by the callback below, which must run before presentPopover() returns: the
    // variable is captured by reference and used straight afterwards.
    TeskSongStructure::PopoverViewControllerWatchdog* watchdog = nullptr;
    popover_ = presentPopover(button_, nullptr, Tavrin::Popover::Behavior::semitransient, content,
                              [&watchdog](Tavrin::Popover& popover) {
                                  // Owned by the popover; it keeps the popover at the size of the
                                  // form, whose rows change with the chord display.
                                  watchdog = new TeskSongStructure::PopoverViewControllerWatchdog(&popover);
                              });
    // The comparison covers a second click while the first popover is still closing: watchdog_
    // then already holds the newer one, and the old popover's close must not clear it. The item is
    // held weakly because it may be gone before the popover closes.
    watchdog->onPopoverWillClose = [self = QPointer<SongViewSettingsItem>(this), watchdog](Tavrin::Popover*) {
        // A popover replaced by a newer one leaves the newer one's watchdog held.
        if (self && self->watchdog_ == watchdog) self->watchdog_.clear();
    };
    watchdog_ = watchdog;
}

}  // namespace TeskToolbar
