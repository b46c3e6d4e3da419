#include "ToolbarPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "Platform/Bundle.h"
#include "Platform/Log.h"
#include "Tavrin/Resources.h"
#include "Tesk/Document/TeskDocument.h"
#include "ToolbarItem.h"

namespace TeskToolbar {

using TeskAudio::TeskPlaybackKey;

namespace {
QSlider* percentSlider(QWidget* parent, double value) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    slider->setValue(int(std::lround(value * 100)));
    slider->setMinimumWidth(160);
    return slider;
}

QWidget* panelRoot(QFormLayout*& form, const QString& title) {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(12, 10, 12, 12);
    column->addWidget(new SettingsHeaderView(title, root));
    form = new QFormLayout();
    column->addLayout(form);
    return root;
}
}  // namespace

QWidget* makeIsolationPanel(std::shared_ptr<TeskAudio::MirethSettingsController> settings,
                            std::shared_ptr<TeskAudio::TeskPlaybackController> controller) {
    QFormLayout* form = nullptr;
    auto* root = panelRoot(form, localized("ISOLATION"));
    if (!settings) {
        form->addRow(new QLabel(localized("Isolation is available once the song has been opened."), root));
        return root;
    }
    auto* isolate = new QCheckBox(localized("Isolate"), root);
    isolate->setChecked(!settings->bypass().get());
    auto* mute = new QCheckBox(localized("Remove the isolated part"), root);
    mute->setChecked(settings->mute().get());
    auto* pan = new QSlider(Qt::Horizontal, root);
    pan->setRange(-100, 100);
    pan->setValue(int(std::lround(settings->pan().get() * 100)));
    auto* width = new QSlider(Qt::Horizontal, root);
    width->setRange(0, 100);
    width->setValue(int(std::lround(settings->panWidth().get() * 100)));
    auto* low = new QSlider(Qt::Horizontal, root);
    low->setRange(20, 20000);
    low->setValue(int(settings->startFrequency().get()));
    auto* high = new QSlider(Qt::Horizontal, root);
    high->setRange(20, 20000);
    high->setValue(int(settings->endFrequency().get()));
    isolate->setObjectName(QStringLiteral("isolate"));
    mute->setObjectName(QStringLiteral("isolateRemove"));
    pan->setObjectName(QStringLiteral("isolatePan"));
    width->setObjectName(QStringLiteral("isolateWidth"));
    low->setObjectName(QStringLiteral("isolateLow"));
    high->setObjectName(QStringLiteral("isolateHigh"));
    form->addRow(isolate);
    form->addRow(mute);
    form->addRow(localized("Position"), pan);
    form->addRow(localized("Width"), width);
    form->addRow(localized("Low"), low);
    form->addRow(localized("High"), high);
    auto* playing = new QLabel(root);
    playing->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(playing);
    QObject::connect(isolate, &QCheckBox::toggled, root, [settings](bool on) { settings->bypass().set(!on); });
    QObject::connect(mute, &QCheckBox::toggled, root, [settings](bool on) { settings->mute().set(on); });
    QObject::connect(pan, &QSlider::valueChanged, root, [settings](int v) { settings->pan().set(float(v) / 100); });
    QObject::connect(width, &QSlider::valueChanged, root, [settings](int v) { settings->panWidth().set(float(v) / 100); });
    QObject::connect(low, &QSlider::valueChanged, root, [settings](int v) { settings->startFrequency().set(float(v)); });
    QObject::connect(high, &QSlider::valueChanged, root, [settings](int v) { settings->endFrequency().set(float(v)); });
    if (controller) {
        auto* keeper = new ObservationKeeper(root);
        keeper->observations.push_back(followPlaybackKey(keeper, controller, {TeskPlaybackKey::playing}, [playing, controller] {
            playing->setText(controller->isPlaying() ? localized("Playing: changes are heard at once.")
                                                     : localized("Play the song to hear the isolation."));
        }));
    }
    return root;
}

QWidget* makeMixerPanel(std::shared_ptr<TeskAudio::TeskPlaybackController> controller) {
    QFormLayout* form = nullptr;
    auto* root = panelRoot(form, localized("MIXER"));
    if (!controller) {
        form->addRow(new QLabel(localized("The mixer is available once the song has been opened."), root));
        return root;
    }
    auto* song = percentSlider(root, controller->playbackVolume());
    auto* notes = percentSlider(root, controller->noteEntryPlaybackVolume());
    auto* metronome = percentSlider(root, controller->metronomePlaybackVolume());
    song->setObjectName(QStringLiteral("songVolume"));
    form->addRow(localized("Song"), song);
    form->addRow(localized("Notes and Chords"), notes);
    form->addRow(localized("Metronome"), metronome);
    QObject::connect(song, &QSlider::valueChanged, root, [controller](int v) { controller->setPlaybackVolume(v / 100.0); });
    QObject::connect(notes, &QSlider::valueChanged, root,
                     [controller](int v) { controller->setNoteEntryPlaybackVolume(v / 100.0); });
    QObject::connect(metronome, &QSlider::valueChanged, root,
                     [controller](int v) { controller->setMetronomePlaybackVolume(v / 100.0); });
    return root;
}

// ---- header ----

SettingsHeaderView::SettingsHeaderView(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    setFont(Tavrin::systemFont(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsHeaderView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {21 + metrics.horizontalAdvance(title_) + 21, metrics.height() + 8};
}

void SettingsHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QFontMetrics metrics = painter.fontMetrics();
    const int available = std::max(0, width() - 42);
    const int advance = metrics.horizontalAdvance(title_);
    const bool fits = advance <= available;
    const int textWidth = fits ? advance : available;
    const QRect text(21, 0, textWidth, height() - 2);
    painter.setPen(palette().color(QPalette::WindowText));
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
constexpr int kGuideLeading = 56, kGuideTrailing = 36, kCellSpacing = 30;
}

TimeSignaturePicker::TimeSignaturePicker(QWidget* parent)
    : QWidget(parent), paging_(offeredTimeSignatures(), {4, 4}) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(250);
}

QFont TimeSignaturePicker::numberFont() { return Tavrin::fontNamed("BravuraText", 15); }

void TimeSignaturePicker::setSelectedTimeSignature(TimeSignatureValue value) {
    paging_.select(value);
    update();
}

std::vector<std::pair<TimeSignatureValue, QRect>> TimeSignaturePicker::cellRects() const {
    std::vector<std::pair<TimeSignatureValue, QRect>> cells;
    const int cellWidth = 26;
    if (paging_.hasSelection()) cells.push_back({paging_.selected(), QRect(20 - cellWidth / 2, 0, cellWidth, height())});
    const auto page = paging_.page();
    const int guideWidth = width() - kGuideLeading - kGuideTrailing;
    const int used = int(page.size()) * kCellSpacing;
    int x = kGuideLeading + std::max(0, (guideWidth - used) / 2);
    for (const auto& signature : page) {
        cells.push_back({signature, QRect(x + (kCellSpacing - cellWidth) / 2, 0, cellWidth, height())});
        x += kCellSpacing;
    }
    return cells;
}

QRect TimeSignaturePicker::leftArrowRect() const { return QRect(kGuideLeading - 6 - 10, height() / 2 - 8, 10, 16); }
QRect TimeSignaturePicker::rightArrowRect() const {
    return QRect(width() - kGuideTrailing + 6, height() / 2 - 8, 10, 16);
}

void TimeSignaturePicker::paintEvent(QPaintEvent*) {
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
    const QFont font = numberFont();
    painter.setFont(font);
    for (const auto& [signature, rect] : cellRects()) {
        const bool active = paging_.hasSelection() && signature == paging_.selected() && rect.center().x() < kGuideLeading;
        painter.setPen(active ? label : tertiary);
        const QRect top(rect.x() - 4, staffTop - 2, rect.width() + 8, 18);
        const QRect bottom(rect.x() - 4, staffTop + 16, rect.width() + 8, 18);
        painter.drawText(top, Qt::AlignCenter, QString::fromStdString(timeSignatureNumberText(signature.numerator)));
        painter.drawText(bottom, Qt::AlignCenter, QString::fromStdString(timeSignatureNumberText(signature.denominator)));
    }
    auto arrow = [&](QRect r, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(r.right(), r.top());
            path.lineTo(r.left(), r.center().y());
            path.lineTo(r.right(), r.bottom());
        } else {
            path.moveTo(r.left(), r.top());
            path.lineTo(r.right(), r.center().y());
            path.lineTo(r.left(), r.bottom());
        }
        painter.setPen(QPen(label, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    if (paging_.showsLeftArrow()) arrow(leftArrowRect(), true);
    if (paging_.showsRightArrow()) arrow(rightArrowRect(), false);
}

void TimeSignaturePicker::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    for (const auto& [signature, rect] : cellRects()) {
        if (rect.contains(point)) {
            paging_.select(signature);
            update();
            Q_EMIT didSelectTimeSignature(signature);
            return;
        }
    }
    if (paging_.showsLeftArrow() && leftArrowRect().adjusted(-6, -4, 6, 4).contains(point)) {
        paging_.previousPage();
        update();
    } else if (paging_.showsRightArrow() && rightArrowRect().adjusted(-6, -4, 6, 4).contains(point)) {
        paging_.nextPage();
        update();
    }
}

// ---- beat settings ----

BeatSettingsViewController::BeatSettingsViewController(std::shared_ptr<TeskAudio::TeskPlaybackController> controller)
    : controller_(std::move(controller)) {}

QWidget* BeatSettingsViewController::loadView() {
    QFormLayout* form = nullptr;
    auto* root = panelRoot(form, localized("METRONOME"));
    auto controller = controller_;
    auto* enabled = new QCheckBox(localized("Metronome"), root);
    enabled->setChecked(controller->isMetronomeEnabled());
    auto* countIn = new QComboBox(root);
    countIn->addItems({localized("Off"), localized("1 Bar"), localized("2 Bars")});
    const auto mode = controller->countInMode();
    countIn->setCurrentIndex(mode == 1 || mode == 2 ? int(mode) : 0);
    enabled->setObjectName(QStringLiteral("metronomeEnabled"));
    countIn->setObjectName(QStringLiteral("countIn"));
    form->addRow(enabled);
    form->addRow(localized("Count-in"), countIn);
    QObject::connect(enabled, &QCheckBox::toggled, root, [controller](bool on) { controller->setMetronomeEnabled(on); });
    QObject::connect(countIn, &QComboBox::currentIndexChanged, root,
                     [controller](int index) { controller->setCountInMode(index); });
    if (controller->allowsTimeSignatureSelection()) {
        root->layout()->addWidget(new SettingsHeaderView(localized("TIME SIGNATURE"), root));
        picker_ = new TimeSignaturePicker(root);
        const auto current = controller->timeSignature();
        picker_->setSelectedTimeSignature({int(current.numerator().value_or(0)), int(current.denominator().value_or(0))});
        root->layout()->addWidget(picker_);
        QObject::connect(picker_, &TimeSignaturePicker::didSelectTimeSignature, root, [controller](TimeSignatureValue value) {
            controller->setTimeSignature(ZOLTTimeSignature(value.numerator, value.denominator));
        });
    }
    return root;
}

// ---- instrument settings ----

namespace {
const Platform::Logger& toolbarLog() {
    static const Platform::Logger log("com.quorvane.Tesk", "Toolbar");
    return log;
}
}  // namespace

NoteSettingsViewController::NoteSettingsViewController(std::shared_ptr<TeskNoteEntryStorage> storage,
                                                       std::shared_ptr<TeskDocument> document,
                                                       std::vector<StringedInstrumentDescriptor> instruments)
    : storage_(std::move(storage)), document_(std::move(document)), instruments_(std::move(instruments)) {}

NoteSettingsViewController::~NoteSettingsViewController() = default;

QWidget* NoteSettingsViewController::loadView() {
    QFormLayout* form = nullptr;
    auto* root = panelRoot(form, localized("INSTRUMENT"));
    type_ = new QComboBox(root);
    tuning_ = new QComboBox(root);
    capo_ = new QComboBox(root);
    for (auto* box : {type_.data(), tuning_.data(), capo_.data()}) box->setMinimumWidth(170);
    form->addRow(localized("Instrument"), type_);
    form->addRow(localized("Tuning"), tuning_);
    capoLabel_ = new QLabel(localized("Capo"), root);
    form->addRow(capoLabel_, capo_);

    if (document_) {
        root->layout()->addWidget(new SettingsHeaderView(localized("DISPLAY"), root));
        auto* display = new QFormLayout();
        auto* chords = new QComboBox(root);
        chords->addItems({localized("Hidden"), localized("Names"), localized("Guitar"), localized("Piano")});
        chords->setCurrentIndex(int(std::clamp<std::int64_t>(document_->chordsDisplay(), 0, 3)));
        auto* leftHanded = new QCheckBox(localized("Left-handed chords"), root);
        leftHanded->setChecked(document_->leftHandedChords());
        display->addRow(localized("Chords"), chords);
        display->addRow(leftHanded);
        static_cast<QVBoxLayout*>(root->layout())->addLayout(display);
        auto document = document_;
        QObject::connect(chords, &QComboBox::currentIndexChanged, root,
                         [document](int index) { document->userDidChangeChordsDisplay(index); });
        QObject::connect(leftHanded, &QCheckBox::toggled, root,
                         [document](bool on) { document->userDidChangeLeftHandedChords(on); });
    }

    QObject::connect(type_, &QComboBox::activated, root, [this] {
        refreshTuningPopUp();
        refreshCapoPopUp();
        sendInstrumentDescriptionChange();
    });
    QObject::connect(tuning_, &QComboBox::activated, root, [this] { sendInstrumentDescriptionChange(); });
    QObject::connect(capo_, &QComboBox::activated, root, [this] { sendInstrumentDescriptionChange(); });
    if (storage_) {
        observation_ = Tavrin::observe(root, storage_->instrumentDescriptionProducer(),
                                       [this](const ZStringedInstrumentDescription&) { refreshControls(); });
    }
    refreshControls();
    return root;
}

void NoteSettingsViewController::refreshControls() {
    if (!type_ || refreshing_) return;
    refreshing_ = true;
    refreshInstrumentTypePopUp();
    refreshTuningPopUp();
    refreshCapoPopUp();
    refreshing_ = false;
}

const StringedInstrumentDescriptor* NoteSettingsViewController::selectedInstrument() const {
    const auto name = type_->currentData().toString().toStdString();
    for (const auto& instrument : instruments_) {
        if (instrument.name == name) return &instrument;
    }
    return nullptr;
}

void NoteSettingsViewController::refreshInstrumentTypePopUp() {
    const QSignalBlocker block(type_);
    type_->clear();
    for (const auto& instrument : instruments_) {
        type_->addItem(QString::fromStdString(
                           Platform::Bundle(kBundle).localizedString(instrument.name, "NotationSettings")),
                       QString::fromStdString(instrument.name));
    }
    if (!storage_) return;
    const int index = type_->findData(QString::fromStdString(storage_->instrumentDescription().instrumentName()));
    if (index >= 0) type_->setCurrentIndex(index);
}

void NoteSettingsViewController::refreshTuningPopUp() {
    const QSignalBlocker block(tuning_);
    tuning_->clear();
    const auto* instrument = selectedInstrument();
    if (!instrument) {
        toolbarLog().error("couldn't get tunings!");
        return;
    }
    for (std::size_t i = 0; i < instrument->tunings.size(); ++i) {
        const auto& tuning = instrument->tunings[i];
        tuning_->addItem(
            QString::fromStdString(Platform::Bundle(kBundle).localizedString(tuning.tuningName, "NotationSettings")),
            QString::fromStdString(tuning.tuningName));
        tuning_->setItemData(int(i), QString::fromStdString(tuning.noteString), Qt::ToolTipRole);
    }
    if (storage_) {
        const int index = tuning_->findData(QString::fromStdString(storage_->instrumentDescription().tuning().name()));
        if (index >= 0) tuning_->setCurrentIndex(index);
    }
    tuning_->setToolTip(tuning_->currentData(Qt::ToolTipRole).toString());
}

void NoteSettingsViewController::refreshCapoPopUp() {
    const QSignalBlocker block(capo_);
    capo_->clear();
    const auto* instrument = selectedInstrument();
    if (!instrument) {
        toolbarLog().error("couldn't get capo list!");
        return;
    }
    const int count = int(instrument->capos.size());
    capo_->setVisible(count > 0);
    capoLabel_->setVisible(count > 0);
    for (int i = 0; i < count; ++i) {
        const auto title = capoTitle(i);
        capo_->addItem(i == 0 ? localized("None") : QString::fromStdString(title));
    }
    if (storage_ && count > 0) {
        const int capo = storage_->instrumentDescription().tuning().capo();
        capo_->setCurrentIndex(std::min(capo, count - 1));
    }
}

void NoteSettingsViewController::sendInstrumentDescriptionChange() {
    const auto* instrument = selectedInstrument();
    if (!instrument || !storage_ || tuning_->currentIndex() < 0) return;
    const auto& tuning = instrument->tunings.at(std::size_t(tuning_->currentIndex()));
    const std::int64_t capo = std::max(0, capo_->currentIndex());
    auto description = ZStringedInstrumentDescriptionWithDescriptors(*instrument, tuning, capo);
    if (!description) {
        toolbarLog().error("the instrument could not be made: {}",
                           description.error().debugDescription());
        return;
    }
    storage_->setInstrumentDescription(*description);
}

}  // namespace TeskToolbar
