/*
 * Builds the instrument panel and keeps it in step with the stored instrument description. Changes
 * in the storage flow into the instrument, tuning and capo boxes through refreshControls; a choice
 * by the user flows back through sendInstrumentDescriptionChange. The tuning and capo lists depend
 * on the selected instrument, so the instrument box has to be filled before them. Without a
 * storage the boxes still list what the instruments offer, but nothing is sent.
 */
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
// Hands back the empty form through the reference and a root without a parent. The root's layout
// is a QVBoxLayout, which loadView relies on when it casts it to add the display settings below
// the form.
QWidget* panelRoot(QFormLayout*& form, const QString& title) {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(12, 10, 12, 12);
    column->addWidget(new TeskSettingsHeaderView(title, root));
    form = new QFormLayout();
    column->addLayout(form);
    return root;
}
}  // namespace

// ---- instrument settings ----

namespace {
const Platform::Logger& toolbarLog() {
    static const Platform::Logger log("com.quorvane.Tesk", "Toolbar");
    return log;
}
}  // namespace

NoteSettingsViewController::NoteSettingsViewController(std::shared_ptr<TeskNoteEntryStorage> storage,
                                                       std::shared_ptr<TeskNoteDisplaySettingsControl> displaySettings,
                                                       std::vector<StringedInstrumentDescriptor> instruments)
    : storage_(std::move(storage)), displaySettings_(std::move(displaySettings)), instruments_(std::move(instruments)) {}

NoteSettingsViewController::~NoteSettingsViewController() = default;

QWidget* NoteSettingsViewController::loadView() {
    QFormLayout* form = nullptr;
    auto* root = panelRoot(form, localized("INSTRUMENT"));
    type_ = new QComboBox(root);
    tuning_ = new QComboBox(root);
    capo_ = new QComboBox(root);
    type_->setObjectName("instrument");
    tuning_->setObjectName("tuning");
    capo_->setObjectName("capo");
    for (auto* box : {type_.data(), tuning_.data(), capo_.data()}) box->setMinimumWidth(170);
    form->addRow(localized("Instrument"), type_);
    form->addRow(localized("Tuning"), tuning_);
    capoLabel_ = new QLabel(localized("Capo"), root);
    form->addRow(capoLabel_, capo_);

    // How chords and notation show, edited through the document.
    display_ = std::make_shared<TeskNoteDisplaySettingsViewController>();
    static_cast<QVBoxLayout*>(root->layout())->addWidget(display_->view());
    // Embedded, it lines up with the rows above.
    display_->view()->layout()->setContentsMargins(0, 8, 0, 0);
    if (displaySettings_) display_->setNoteDisplaySettingsControl(displaySettings_);

    // The tuning and capo boxes are refilled for the new instrument before sending, because the
    // send reads their indices. QComboBox emits activated only for a user's choice, so filling the
    // boxes from code sends nothing.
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
    // The first fill is done by hand, with or without a storage.
    refreshControls();
    return root;
}

void NoteSettingsViewController::refreshControls() {
    // Returns when the boxes are not made yet, or when a refresh is already running and something
    // in it calls back here.
    if (!type_ || refreshing_) return;
    refreshing_ = true;
    refreshInstrumentTypePopUp();
    refreshTuningPopUp();
    refreshCapoPopUp();
    refreshing_ = false;
}

// Looks the instrument up by the name kept as item data, not by the translated text. The result
// points into instruments_; it is null when no instrument has that name, as with an empty box.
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
    // A stored name that is not in the list gives -1, and the first instrument, which QComboBox
    // selects while it is filled, stays selected.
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
    // Item i stands for tunings[i]; sendInstrumentDescriptionChange turns the index straight back
    // into a tuning, so the box must not be sorted or filtered.
    for (std::size_t i = 0; i < instrument->tunings.size(); ++i) {
        const auto& tuning = instrument->tunings[i];
        tuning_->addItem(
            QString::fromStdString(Platform::Bundle(kBundle).localizedString(tuning.tuningName, "NotationSettings")),
            QString::fromStdString(tuning.tuningName));
        tuning_->setItemData(int(i), QString::fromStdString(tuning.noteString), Qt::ToolTipRole);
    }
    if (storage_) {
        // The stored tuning is selected again if this instrument has one of the same name;
        // otherwise the first one remains.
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
    // An instrument without capos hides both the box and its label, so no empty row text is left
    // in the form.
    capo_->setVisible(count > 0);
    capoLabel_->setVisible(count > 0);
    for (int i = 0; i < count; ++i) {
        const auto title = capoTitle(i);
        // The index is the capo value itself, with 0 shown as "None".
        capo_->addItem(i == 0 ? localized("None") : QString::fromStdString(title));
    }
    if (storage_ && count > 0) {
        const int capo = storage_->instrumentDescription().tuning().capo();
        // The stored capo may exceed what this instrument offers: with 5 stored and four entries,
        // min(5, 3) selects index 3.
        capo_->setCurrentIndex(std::min(capo, count - 1));
    }
}

void NoteSettingsViewController::sendInstrumentDescriptionChange() {
    const auto* instrument = selectedInstrument();
    // A tuning index of -1 means that the instrument has no tunings, and then the storage is left
    // as it is.
    if (!instrument || !storage_ || tuning_->currentIndex() < 0) return;
    const auto& tuning = instrument->tunings.at(std::size_t(tuning_->currentIndex()));
    // An empty capo box has index -1, which becomes 0, no capo.
    const std::int64_t capo = std::max(0, capo_->currentIndex());
    auto description = ZStringedInstrumentDescriptionWithDescriptors(*instrument, tuning, capo);
    // On failure the error is logged and the storage keeps its former description.
    if (!description) {
        toolbarLog().error("the instrument could not be made: {}",
                           description.error().debugDescription());
        return;
    }
    storage_->setInstrumentDescription(*description);
}

}  // namespace TeskToolbar
