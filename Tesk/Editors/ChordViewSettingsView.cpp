/*
 * Builds the settings form for chord display and the controller that supplies its model. The form
 * keeps little state of its own: a choice in a row goes to the model, or to the user defaults for
 * the layout, and a change reported by the model makes rebuild throw the rows away and create them
 * again. The instrument, tuning, capo and left-handed rows exist only while chord boxes are
 * chosen. Handlers turn a row index back into a value by position, so the pickers must be filled
 * in the same order as the lists behind them.
 */
#include "Tesk/Editors/ChordViewSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>

#include "Platform/Bundle.h"
#include "Tavrin/ViewController.h"

namespace TeskEditors {

namespace {

// Qt::UserRole itself already holds the tuning's id, which addItem stores there, so the note
// string and the plain name use the next two roles.
constexpr int kTuningNoteStringRole = Qt::UserRole + 1;

std::string notationString(const std::string& key) {
    return Platform::Bundle("TeskEditors").localizedString(key, "NotationSettings");
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The argument indexes the array directly and must be 0 for display, 1 for size or 2 for layout.
// The static array makes the returned reference stay valid after the call.
const QString& upperLabel(int which) {
    // The three upper labels are looked up once.
    static const QString labels[] = {qs(notationString("chords_display") + ":"),
                                     qs(notationString("chords_size") + ":"),
                                     qs(notationString("chords_layout") + ":")};
    return labels[which];
}

QString uuidText(const Platform::UUID& id) {
    return QString::fromStdString(id.uuidString());
}

// A tuning's popup row: its name, then its open strings dimmed.
class TuningItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = index.data(Qt::UserRole + 2).toString();
        const QString notes = index.data(kTuningNoteStringRole).toString();
        // With the text cleared, the style draws just the background and selection. The two pieces
        // of text are painted afterwards, which one drawControl call could not do in two colours.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QRect text = opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        painter->save();
        painter->setFont(opt.font);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        // The notes start after the width of the name and one space. If the text area begins at 4
        // and that width is 60, x is 64 and the rectangle's left edge moves by 60 while its right
        // edge stays.
        const int x = text.left() + opt.fontMetrics.horizontalAdvance(name + ' ');
        // On a selected row the notes take the highlight colour like the name, so they are dimmed
        // only on the other rows.
        QColor dim = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
        painter->setPen(dim);
        painter->drawText(text.adjusted(x - text.left(), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, notes);
        painter->restore();
    }
};

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QComboBox* picker(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

}  // namespace

// The last two digits are tested before the last one, because 11, 12 and 13 take "th". So 22 gives
// "22nd", but 112 leaves 12 and gives "112th".
std::string englishOrdinal(std::int64_t n) {
    const std::int64_t tens = n % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        switch (n % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return std::to_string(n) + suffix;
}

// Index 0 stands for no capo and the others for the fret of that number, so 3 gives "3rd Fret"
// with the untranslated format.
std::string capoOptionTitle(std::int64_t index) {
    if (index == 0) {
        const auto none = notationString("None");
        return none.empty() ? "None" : none;
    }
    std::string format = notationString("%@ Fret");
    const auto at = format.find("%@");
    // A translation without the placeholder is returned as it is; passing npos on to replace would
    // throw.
    if (at == std::string::npos) return format;
    return format.replace(at, 2, englishOrdinal(index));
}

// The model must not be null, as the first rebuild already reads it. The rows are built before the
// two observers are added, and both observers lead to the same full rebuild.
ChordsViewSettingsView::ChordsViewSettingsView(std::shared_ptr<ChordsViewSettingsModel> model,
                                               std::shared_ptr<Platform::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), defaults_(std::move(defaults)) {
    setAttribute(Qt::WA_MacSmallSize);
    grid_ = new QGridLayout(this);
    grid_->setColumnStretch(1, 1);
    setMinimumWidth(250);
    setMaximumWidth(400);
    rebuild();
    subscriptions_.push_back(model_->changes().observe([this](const int&) { rebuild(); }));
    subscriptions_.push_back(model_->chordBoxesSettings()->changes().observe([this](const int&) { rebuild(); }));
}

ChordsViewSettingsView::~ChordsViewSettingsView() = default;

// Must agree with what rebuild lays out: three pickers, and for chord boxes also the divider,
// instrument, tuning, capo and left-handed rows, which makes 8.
int ChordsViewSettingsView::rowCount() const {
    return model_->chordDisplay() == ChordsViewDisplay::chordBoxes ? 8 : 3;
}

// Which settings object is current depends on the selected instrument. Calling this from rebuild
// replaces the previous subscription, so the form follows the instrument it is showing.
void ChordsViewSettingsView::observeInstrumentSettings() {
    instrumentSettingsSubscription_ = model_->chordBoxesSettings()->selectedInstrumentSettings()->changes().observe(
        [this](const int&) { rebuild(); });
}

void ChordsViewSettingsView::rebuild() {
    for (QWidget* w : rowWidgets_) {
        grid_->removeWidget(w);
        w->hide();
        // A rebuild can start from a handler of one of these very widgets, so deleting at once
        // could destroy the sender in the middle of its signal. Hiding it first keeps the old row
        // out of sight until the event loop deletes it.
        w->deleteLater();
    }
    rowWidgets_.clear();
    // These rows may not be made again below, and the members must not go on pointing at widgets
    // that are about to be deleted. The three upper pickers are assigned in every rebuild.
    instrument_ = tuning_ = capo_ = nullptr;
    leftHanded_ = nullptr;
    int row = 0;
    // Shares the row counter with the code below through the reference capture. A null label
    // leaves the first column empty, as the left-handed check box needs.
    auto addRow = [&](QWidget* label, QWidget* control) {
        if (label) {
            grid_->addWidget(label, row, 0);
            rowWidgets_.push_back(label);
        }
        grid_->addWidget(control, row, 1);
        rowWidgets_.push_back(control);
        ++row;
    };

    display_ = picker(this);
    const char* displayKeys[] = {"chords_display_names", "chords_display_chord_boxes", "chords_display_simple_piano"};
    for (auto display : ZOLTChordDrawing::allChordsViewDisplays)
        display_->addItem(qs(notationString(displayKeys[rawValue(display)])), qint64(rawValue(display)));
    // The raw value is used as the row index, here and for displayKeys, so raw values must match
    // the positions in allChordsViewDisplays.
    display_->setCurrentIndex(int(rawValue(model_->chordDisplay())));
    // The activated signal comes only from a user's choice, so setting the current index during a
    // rebuild does not write back to the model.
    connect(display_, &QComboBox::activated, this, [this](int index) {
        model_->setChordDisplay(ZOLTChordDrawing::allChordsViewDisplays[std::size_t(index)]);
    });
    addRow(rowLabel(upperLabel(0), this), display_);

    size_ = picker(this);
    size_->addItem(qs(notationString("chords_size_regular")));
    size_->addItem(qs(notationString("chords_size_large")));
    size_->setCurrentIndex(int(rawValue(model_->chordSize())));
    connect(size_, &QComboBox::activated, this,
            [this](int index) { model_->setChordSize(ZOLTChordDrawing::allChordSizes[std::size_t(index)]); });
    addRow(rowLabel(upperLabel(1), this), size_);

    layout_ = picker(this);
    const char* layoutKeys[] = {"chords_layout_compact", "chords_layout_full_width", "chords_layout_grid_aligned"};
    for (std::size_t i = 0; i < 3; ++i) layout_->addItem(qs(notationString(layoutKeys[i])));
    // The layout is not part of the model: it is read from the defaults at each rebuild, and the
    // handler below writes it back there as the strategy's raw value. The enum order has to match
    // both layoutKeys and allBarsOfChordsStrategies.
    const auto strategy = TeskSongStructure::barsOfChordsStrategy(
        defaults_->stringForKey(TeskSongStructure::kChordsViewLayoutStrategyKey));
    layout_->setCurrentIndex(int(strategy));
    connect(layout_, &QComboBox::activated, this, [this](int index) {
        const auto chosen = TeskSongStructure::allBarsOfChordsStrategies[std::size_t(index)];
        (void)defaults_->setObject(std::string(TeskSongStructure::rawValue(chosen)),
                                   TeskSongStructure::kChordsViewLayoutStrategyKey);
    });
    addRow(rowLabel(upperLabel(2), this), layout_);

    if (model_->chordDisplay() == ChordsViewDisplay::chordBoxes) {
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        // Placed without addRow because it spans both columns, so it advances the row itself. It
        // still has to go into rowWidgets_, or the next rebuild would leave it behind.
        grid_->addWidget(divider, row++, 0, 1, 2);
        rowWidgets_.push_back(divider);

        const auto boxes = model_->chordBoxesSettings();
        instrument_ = picker(this);
        for (const auto& descriptor : boxes->stringedInstrumentDescriptors()) {
            instrument_->addItem(
                qs(Platform::Bundle("TeskEditors").localizedString(descriptor.name, "NotationSettings")),
                uuidText(descriptor.id));
            // The item just added is the last one, hence count minus 1. If no id matches, the
            // picker stays on its first item, which Qt selects when it is added.
            if (descriptor.id == boxes->selectedInstrumentId()) instrument_->setCurrentIndex(instrument_->count() - 1);
        }
        connect(instrument_, &QComboBox::activated, this, [this](int index) {
            // The list is fetched again when the user chooses instead of being captured, and the
            // index is valid as long as its order is the one the rows were made in.
            const auto& descriptors = model_->chordBoxesSettings()->stringedInstrumentDescriptors();
            model_->chordBoxesSettings()->setSelectedInstrumentId(descriptors[std::size_t(index)].id);
        });
        addRow(rowLabel(qs(notationString("stringed_instrument_settings_instrument") + ":"), this), instrument_);

        const auto settings = boxes->selectedInstrumentSettings();
        tuning_ = picker(this);
        // The picker is the delegate's parent, so the delegate goes away with it when the rows are
        // replaced.
        tuning_->setItemDelegate(new TuningItemDelegate(tuning_));
        for (const auto& tuning : settings->stringedInstrumentDescriptor().tunings) {
            // This combined text is what the closed picker shows. In the popup the delegate
            // ignores it and paints the name and notes from the two roles set below.
            tuning_->addItem(qs(tuning.tuningName + " " + tuning.noteString), uuidText(tuning.id));
            tuning_->setItemData(tuning_->count() - 1, qs(tuning.noteString), kTuningNoteStringRole);
            tuning_->setItemData(tuning_->count() - 1, qs(tuning.tuningName), Qt::UserRole + 2);
            if (tuning.id == settings->selectedTuningId()) tuning_->setCurrentIndex(tuning_->count() - 1);
        }
        connect(tuning_, &QComboBox::activated, this, [this](int index) {
            // Asks for the selected instrument at the moment of the choice, so the tuning goes to
            // the settings in use then.
            auto s = model_->chordBoxesSettings()->selectedInstrumentSettings();
            s->setSelectedTuningId(s->stringedInstrumentDescriptor().tunings[std::size_t(index)].id);
        });
        addRow(rowLabel(qs(notationString("stringed_instrument_settings_tuning") + ":"), this), tuning_);

        capo_ = picker(this);
        // The size of the capo list counts the row for no capo too: a list of 3 gives "None", "1st
        // Fret" and "2nd Fret".
        const auto options = std::int64_t(settings->stringedInstrumentDescriptor().capos.size());
        for (std::int64_t i = 0; i < options; ++i) capo_->addItem(qs(capoOptionTitle(i)), qint64(i));
        capo_->setCurrentIndex(int(settings->selectedCapoIndex()));
        connect(capo_, &QComboBox::activated, this, [this](int index) {
            model_->chordBoxesSettings()->selectedInstrumentSettings()->setSelectedCapoIndex(index);
        });
        addRow(rowLabel(qs(notationString("stringed_instrument_settings_capo") + ":"), this), capo_);

        leftHanded_ = new QCheckBox(qs(notationString("chords_left_handed")), this);
        // Set before the connection below, because toggled, unlike activated, also fires for
        // changes made in code and would send the value back to the model during a rebuild.
        leftHanded_->setChecked(boxes->drawsLeftHandedChords());
        connect(leftHanded_, &QCheckBox::toggled, this,
                [this](bool on) { model_->chordBoxesSettings()->setDrawsLeftHandedChords(on); });
        addRow(nullptr, leftHanded_);
        observeInstrumentSettings();
    } else {
        // The rows that depend on the instrument are gone, so its changes no longer need to
        // rebuild the form.
        instrumentSettingsSubscription_ = Platform::Subscription();
    }
    // Rows made while the form shows would appear only later, and the form
    // would take its size without them.
    if (isVisible())
        for (QWidget* w : rowWidgets_) w->show();
    // Comes last so that the size is worked out from the new set of rows, which can grow from
    // three to eight or shrink back.
    adjustSize();
}

// The environment is used twice: its present description goes into the model at the start, and the
// client made from the shared pointer is handed to the model as well.
TeskChordsViewSettingsController::TeskChordsViewSettingsController(
    const std::vector<StringedInstrumentDescriptor>& instrumentDescriptors,
    std::shared_ptr<TeskChordsViewSettingsEnvironment> environment, std::shared_ptr<Platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    const auto description = environment->stringedInstrumentDescription();
    chordsSettings_ = makeChordsViewSettingsModel(instrumentDescriptors, description, *environment,
                                                  liveChordsViewSettingsClient(environment));
}

// Each call creates a new view on the same model, so a change made in one view also rebuilds any
// other that is open.
std::shared_ptr<Tavrin::ViewController> TeskChordsViewSettingsController::makeViewController() {
    auto controller = std::make_shared<Tavrin::ViewController>();
    controller->setView(new ChordsViewSettingsView(chordsSettings_, defaults_));
    return controller;
}

std::shared_ptr<TeskChordsViewSettingsController>
InstrumentDescriptorProviderBridge::makeChordsViewSettingsControllerWithEnvironment(
    std::shared_ptr<TeskChordsViewSettingsEnvironment> environment) {
    // No defaults are passed here, so the controller uses its constructor's default argument for
    // them.
    return std::make_shared<TeskChordsViewSettingsController>(
        InstrumentDescriptorProvider::liveValue().instrumentDescriptors(), std::move(environment));
}

Platform::PropertyList::Array InstrumentDescriptorProviderBridge::mergedInstrumentDictionaries() {
    return RawInstrumentDictionariesClient::liveValue().load();
}

}  // namespace TeskEditors
