/*
 * Builds the Qt forms that edit a keyboard or a MIDI trigger, and the sheet in which a MIDI
 * message is learned. The models hold the state: a control writes the user's choice to its model,
 * and an observation of the model's changes sets the controls again. Because refreshing also moves
 * controls, the code blocks signals or raises a flag meanwhile, so that a refresh does not come
 * back as an edit. In the MIDI editor, Learn only tells the model; the sheet opens when the model
 * gains a destination and closes when it loses it. The parameter rows depend on the message kind
 * and are built anew when the model reports a change, so their observations must go before their
 * widgets do.
 */
#include "TeskRemoteControlQt/TriggerEditorViews.h"

#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskRemoteControl/Editor/TriggerSummaries.h"
#include "TeskRemoteControlQt/QtKeyEvent.h"
#include "TeskRemoteControlQt/TriggerViews.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;

// ---- Sheets --------------------------------------------------------------------------------------

ModelSheet::ModelSheet(QWidget* content, QSize minimumSize, bool padContent, std::function<void()> save,
                       std::function<void()> dismissed, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), content_(content), dismissed_(std::move(dismissed)) {
    // The sheet frees itself after closing, so whoever keeps a pointer to it needs one that clears
    // itself, as the QPointer learnSheet_ does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumSize);
    auto* layout = new QVBoxLayout(this);
    // Padded content gets 16 on the left, top and right but 0 below, where the layout's spacing of
    // 12 already parts it from the buttons. Unpadded content touches the edges.
    const int pad = padContent ? 16 : 0;
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(12);
    auto* padded = new QVBoxLayout();
    padded->setContentsMargins(pad, pad, pad, 0);
    // The sheet takes ownership of the content here, so a caller may create it without a parent.
    content->setParent(this);
    padded->addWidget(content, 1);
    layout->addLayout(padded, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(16, 0, 16, 0);
    cancel_ = buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(localized("Save"), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    cancel_->setObjectName("sheetCancelButton");
    save_->setObjectName("sheetSaveButton");
    layout->addWidget(buttons);
    // Cancel goes through reject(), which ends in done(), the same way Escape and the window's
    // close button take.
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Save runs the callback and leaves the sheet open. It closes when the owner calls
    // closeForModel(), so a save that changes nothing in the model keeps the sheet on screen.
    connect(save_, &QPushButton::clicked, this, [save = std::move(save)] { save(); });
}

// Marks the closing as the model's before done() runs, because done() reads the mark to decide
// whether dismissed_ is called.
void ModelSheet::closeForModel() {
    forModel_ = true;
    done(QDialog::Accepted);
}

void ModelSheet::showEvent(QShowEvent* event) {
    // Placed on the first show only, before the base class handles the event. Without a parent
    // window there is nothing to cover, and the sheet stays where Qt puts it.
    if (!placed_ && parentWidget()) Tavrin::placeSheet(this, parentWidget(), Tavrin::SheetPlacement::covering);
    placed_ = true;
    QDialog::showEvent(event);
}

// Every way of closing meets here. The closed_ flag makes a second call return at once, which
// matters because dismissed_ can lead back: in the MIDI editor it clears the model's destination,
// and the reaction to that may call closeForModel() on this same sheet. So dismissed_ runs at most
// once, after the dialog has closed, and not at all when the model closed it.
void ModelSheet::done(int result) {
    if (closed_) return;
    closed_ = true;
    QDialog::done(result);
    if (!forModel_ && dismissed_) dismissed_();
}

// ---- Pickers --------------------------------------------------------------------------------------

namespace {

// A case picker and its "=" row in a section; both follow the value as it changes.
template <typename P>
void addCasePicker(EditorView* owner, FormSection* section, CaseParameterPicker<P> picker, std::function<P()> get,
                   std::function<void(P)> set, Platform::Signal<Platform::Unit> edits, std::vector<Tavrin::Observation>& keep) {
    // The object name is the parameter's name, and the value box below adds " =" to it.
    // EditMIDIMessageView::picker() finds the boxes by these names, so "Channel" and "Channel ="
    // must stay distinct.
    auto* cases = new QComboBox(section);
    cases->setObjectName(QString::fromStdString(picker.name));
    for (const auto& title : picker.entryTitles()) cases->addItem(localized(title));
    auto* values = new QComboBox(section);
    values->setObjectName(QString::fromStdString(picker.name) + " =");
    // Each entry carries its number as item data, so the code never has to compute a value from a
    // row. Row 0 holds the lower bound, whatever that is.
    for (Int v = picker.valueRange.lowerBound; v <= picker.valueRange.upperBound; ++v) values->addItem(QString::number(v), qlonglong(v));
    section->addRow(QString::fromStdString(picker.name), cases);
    section->addRow(localized("="), values);
    // Reads the value afresh and sets both boxes from it. A value that matches no entry leaves the
    // case box blank (index -1), and findData() likewise gives -1 for a number outside the range.
    // The lambda holds plain pointers to the widgets, so the observation that calls it must be
    // dropped before they are deleted.
    auto refresh = [picker, get, cases, values, section] {
        const P value = get();
        const QSignalBlocker a(cases), b(values);
        cases->setCurrentIndex(picker.chosenEntry(value) ? int(*picker.chosenEntry(value)) : -1);
        section->form()->setRowVisible(values, picker.showsValueRow(value));
        values->setCurrentIndex(values->findData(qlonglong(picker.valueRowChoice(value))));
    };
    refresh();
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so refresh()
    // cannot trigger a write here. The index is that of picker.options, which must therefore keep
    // the order of entryTitles().
    QObject::connect(cases, &QComboBox::activated, cases, [picker, set](int index) {
        if (index >= 0 && std::size_t(index) < picker.options.size()) set(picker.options[std::size_t(index)]);
    });
    // A number picked in the "=" row becomes a matching value: the entry with data 5 sets
    // P::matches(5).
    QObject::connect(values, &QComboBox::activated, values, [values, set](int index) {
        if (index >= 0) set(P::matches(values->itemData(index).toLongLong()));
    });
    keep.push_back(Tavrin::observe(owner, edits, [refresh](const Platform::Unit&) { refresh(); }));
}

// The simpler sibling of addCasePicker: one box with an entry per option and no "=" row. Row and
// option share an index, in both directions, and transform only makes the text shown.
void addRequiredPicker(EditorView* owner, FormSection* section, RequiredParameterPicker parameter,
                       std::function<RequiredParameter<Int>()> get, std::function<void(RequiredParameter<Int>)> set,
                       Platform::Signal<Platform::Unit> edits, std::vector<Tavrin::Observation>& keep) {
    auto* picker = new QComboBox(section);
    picker->setObjectName(QString::fromStdString(parameter.name));
    picker->setMaxVisibleItems(16);
    for (const auto& option : parameter.options) picker->addItem(QString::fromStdString(parameter.transform(option.value)));
    section->addRow(QString::fromStdString(parameter.name), picker);
    auto refresh = [parameter, get, picker] {
        const QSignalBlocker block(picker);
        const auto chosen = parameter.chosenEntry(get());
        // No chosen entry leaves the box blank rather than showing a value the model does not
        // have.
        picker->setCurrentIndex(chosen ? int(*chosen) : -1);
    };
    refresh();
    QObject::connect(picker, &QComboBox::activated, picker, [parameter, set](int index) {
        if (index >= 0 && std::size_t(index) < parameter.options.size()) set(parameter.options[std::size_t(index)]);
    });
    keep.push_back(Tavrin::observe(owner, edits, [refresh](const Platform::Unit&) { refresh(); }));
}

// Two cases: entry 0 ignores the channel, entry 1 matches one. Picking entry 1 sets channel 1, and
// the "=" row then changes the number.
CaseParameterPicker<IgnorableParameter<Int>> channelPicker() {
    return {"Channel", validChannelRange, {IgnorableParameter<Int>::ignored(), IgnorableParameter<Int>::matches(1)}};
}

QPushButton* learnButtonIn(QWidget* parent) {
    auto* button = new QPushButton(symbolIcon("record.circle", Tavrin::labelColor(parent)), localized("Learn"), parent);
    return button;
}

}  // namespace

// ---- Keystroke learning ----------------------------------------------------------------------------

KeystrokeLearningView::KeystrokeLearningView(std::shared_ptr<EditKeyboardMessageModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // Without a focus policy the view could not be focused by click or Tab; the learn button and
    // refresh() give it the focus by code.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

bool KeystrokeLearningView::event(QEvent* event) {
    // A shortcut pressed while learning is the keystroke to learn, not a command.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the same key as an ordinary KeyPress, which then
        // comes through this method again and ends in learn().
        event->accept();
        return true;
    }
    // Tab too: it would move the focus away before keyPressEvent saw it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            learn(key);
            return true;
        }
    }
    return QWidget::event(event);
}

// Focus is given up only when the model takes the keystroke. If learnKeystroke() returns false the
// view keeps the focus, and the next key press is offered in turn. The event is accepted either
// way, so it does not travel on to the parent.
void KeystrokeLearningView::learn(QKeyEvent* event) {
    event->accept();
    if (model_->learnKeystroke(keyEventFromQKeyEvent(*event))) clearFocus();
}

void KeystrokeLearningView::keyPressEvent(QKeyEvent* event) { learn(event); }

void KeystrokeLearningView::keyReleaseEvent(QKeyEvent* event) {
    // The press before a release was the keystroke; the release goes no further.
    event->accept();
}

void KeystrokeLearningView::paintEvent(QPaintEvent*) {
    // Unfocused, the view paints nothing and the key label beneath it shows through.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = Tavrin::systemColor("controlAccentColor", this);
    ring.setAlphaF(0.75);
    painter.setPen(QPen(ring, 3));
    // A pen 3 wide straddles its line by 1.5 on both sides, so the inset of 1.5 keeps the ring
    // inside the widget. At a width of 100 the line runs from 1.5 to 98.5 and the stroke covers 0
    // to 3 and 97 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
}

void KeystrokeLearningView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The ring depends on hasFocus() at paint time, so a change of focus needs a repaint, here and
    // in focusOutEvent.
    update();
}

void KeystrokeLearningView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

EditKeyboardMessageView::EditKeyboardMessageView(std::shared_ptr<EditKeyboardMessageModel> model, QWidget* parent)
    : EditorView(parent), model_(std::move(model)) {
    FormSection* kindSection = addSection();
    kind_ = new QComboBox(kindSection);
    // The order counts: index 0 is Key Down and 1 is Key Up, both in the activated handler and in
    // refresh().
    kind_->addItem(localized("Key Down"));
    kind_->addItem(localized("Key Up"));
    kindSection->addRow(localized("Kind"), kind_);
    auto* boxes = new QWidget(kindSection);
    auto* boxRow = new QHBoxLayout(boxes);
    boxRow->setContentsMargins(0, 0, 0, 0);
    auto box = [&](KeyboardModifier modifier) {
        const std::string_view name = keyName(modifier);
        auto* check = new QCheckBox(QString::fromUtf8(name.data(), qsizetype(name.size())), boxes);
        QFont small = check->font();
        // pointSizeF() is -1 for a font sized in pixels, in which case 10 stands in. A 13 point
        // font becomes 12, a pixel-sized one 9.
        small.setPointSizeF((small.pointSizeF() > 0 ? small.pointSizeF() : 10) - 1);
        check->setFont(small);
        boxRow->addWidget(check);
        // toggled also fires for setChecked(), unlike a combo box's activated. That is why
        // refresh() blocks the box while setting it.
        connect(check, &QCheckBox::toggled, this, [this, modifier](bool on) { model_->setModifier(modifier, on); });
        return check;
    };
    // In the order and under the names of the menus' shortcuts.
    control_ = box(KeyboardModifier::control);
    command_ = box(KeyboardModifier::command);
    option_ = box(KeyboardModifier::option);
    shift_ = box(KeyboardModifier::shift);
    boxRow->addStretch(1);
    kindSection->addRow(boxes);

    FormSection* keySection = addSection();
    auto* keyRow = new QWidget(keySection);
    auto* keyLayout = new QGridLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    key_ = new QLabel(keyRow);
    QFont keyFont = key_->font();
    keyFont.setPointSizeF((keyFont.pointSizeF() > 0 ? keyFont.pointSizeF() : 10) + 3);
    key_->setFont(keyFont);
    // refresh() sets markup from triggerRichText(), so the format is fixed instead of being
    // guessed from the text.
    key_->setTextFormat(Qt::RichText);
    key_->setContentsMargins(6, 4, 6, 4);
    keyLayout->addWidget(key_, 0, 0);
    keyLayout->setColumnStretch(1, 1);
    // Keeps the row, and with it the ring around it, at a usable height when no key is set and the
    // label is empty.
    keyRow->setMinimumHeight(QFontMetrics(keyFont).height() + 14);
    // The capture view lies over the whole key row.
    learning_ = new KeystrokeLearningView(model_, keyRow);
    // Hidden until the model says it is learning; refresh() alone changes its visibility.
    learning_->hide();
    // The same grid cell as the label, but across both columns, so the ring spans the stretch to
    // the right of the key as well.
    keyLayout->addWidget(learning_, 0, 0, 1, 2);
    keySection->addRow(keyRow);

    auto* learnRow = new QHBoxLayout();
    learn_ = learnButtonIn(this);
    learnRow->addWidget(learn_);
    learnRow->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(learnRow);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    // Learning is switched on before the focus is asked for, since the view is shown only while
    // the model is learning. refresh() asks for the focus too, when it shows the view.
    connect(learn_, &QPushButton::clicked, this, [this] {
        model_->setIsLearning(true);
        learning_->setFocus(Qt::OtherFocusReason);
    });
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        model_->setMessageKind(index == 0 ? EditKeyboardMessageModel::MessageKind::keyDown
                                          : EditKeyboardMessageModel::MessageKind::keyUp);
    });
    // Whichever field changed, the whole form is set again, so refresh() must stay cheap and free
    // of writes to the model's message.
    keep(Tavrin::observe(this, model_->changes(), [this](const EditKeyboardMessageField&) { refresh(); }));
    refresh();
    alignLabels();
}

// refresh() uses the result without a null test, so a modifier added to allKeyboardModifiers needs
// its box and its case here.
QCheckBox* EditKeyboardMessageView::modifierBox(KeyboardModifier modifier) const {
    switch (modifier) {
    case KeyboardModifier::control: return control_;
    case KeyboardModifier::option: return option_;
    case KeyboardModifier::shift: return shift_;
    case KeyboardModifier::command: return command_;
    }
    return nullptr;
}

// Joins the runs that refresh() renders as rich text into one plain string, localizing the parts
// that run.shown() passes to the callback.
QString EditKeyboardMessageView::keyText() const {
    QString text;
    for (const auto& run : keystrokeText(model_->message().key))
        text += QString::fromStdString(run.shown([](const std::string& key) { return localized(key).toStdString(); }));
    return text;
}

void EditKeyboardMessageView::refresh() {
    const QSignalBlocker a(kind_);
    kind_->setCurrentIndex(model_->messageKind() == EditKeyboardMessageModel::MessageKind::keyDown ? 0 : 1);
    for (auto modifier : allKeyboardModifiers) {
        QCheckBox* check = modifierBox(modifier);
        // Without the block, setChecked() would emit toggled and call setModifier() while the
        // model is still reporting a change.
        const QSignalBlocker b(check);
        check->setChecked(model_->isModifierEnabled(modifier));
    }
    key_->setText(triggerRichText(keystrokeText(model_->message().key), this, key_->font().pointSizeF()));
    learning_->setVisible(model_->isLearning());
    if (model_->isLearning()) {
        // The label shares the cell, so the view is raised above it, then focused so that the next
        // key press arrives there.
        learning_->raise();
        learning_->setFocus(Qt::OtherFocusReason);
    }
}

// ---- MIDI learn ---------------------------------------------------------------------------------------

LearnMIDIMessageView::LearnMIDIMessageView(std::shared_ptr<LearnMIDIMessageModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);
    waiting_ = new QWidget(this);
    auto* waiting = new QVBoxLayout(waiting_);
    waiting->setAlignment(Qt::AlignCenter);
    waitingSymbol_ = new QLabel(waiting_);
    waitingSymbol_->setAlignment(Qt::AlignCenter);
    waiting->addWidget(waitingSymbol_);
    waitingTitle_ = new QLabel(waiting_);
    QFont titleFont = waitingTitle_->font();
    titleFont.setPointSizeF((titleFont.pointSizeF() > 0 ? titleFont.pointSizeF() : 10) + 4);
    titleFont.setWeight(QFont::DemiBold);
    waitingTitle_->setFont(titleFont);
    waitingTitle_->setAlignment(Qt::AlignCenter);
    waiting->addWidget(waitingTitle_);
    waitingDescription_ = new QLabel(waiting_);
    waitingDescription_->setWordWrap(true);
    waitingDescription_->setAlignment(Qt::AlignCenter);
    waiting->addWidget(waitingDescription_);
    applyColors();
    showListeningState();
    layout->addWidget(waiting_, 1);
    // A selection made by the user goes to the model, and syncSelection() then moves the prominent
    // look to the chosen chip. Changes made by reload() and syncSelection() are skipped through
    // syncing_. An emptied selection is not passed on, so the model keeps its message.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        if (syncing_) return;
        const auto items = list_->selectedItems();
        if (items.isEmpty()) return;
        model_->setSelectedMessage(Platform::UUID::fromString(items.front()->data(Qt::UserRole).toString().toStdString()));
        syncSelection();
    });
    // New messages rebuild the rows, while a new selection only marks them, which keeps the
    // existing chips.
    changes_ = Tavrin::observe(this, model_->changes(), [this](const LearnMIDIMessageField& field) {
        if (field == LearnMIDIMessageField::messages) reload();
        else if (field == LearnMIDIMessageField::selectedMessage) syncSelection();
        else if (field == LearnMIDIMessageField::listener) showListeningState();
    });
    reload();
}

// The symbol and the description in the secondary colour of the appearance,
// chosen again when it changes.
void LearnMIDIMessageView::applyColors() {
    const QColor secondary = Tavrin::systemColor("secondaryLabelColor", this);
    // The symbol is a pixmap with its colour drawn in, so it cannot follow the palette and has to
    // be made again.
    waitingSymbol_->setPixmap(symbolPixmap("keyboard", 40, secondary));
    QPalette palette = waitingDescription_->palette();
    palette.setColor(QPalette::WindowText, secondary);
    waitingDescription_->setPalette(palette);
}

void LearnMIDIMessageView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColors() sets the palette of a child label, not of this widget, so it does not bring
    // the code back here.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

// The three texts are chosen in order: no error means listening or about to listen; an error
// together with hasNoMIDISystem() gets its own explanation; any other error is shown in its own
// words. hasNoMIDISystem() is not consulted without an error.
void LearnMIDIMessageView::showListeningState() {
    const auto& error = model_->listeningError();
    if (!error) {
        waitingTitle_->setText(localized("Waiting for Messages"));
        waitingDescription_->setText(localized("Interact with controls on your MIDI hardware so that Tesk can learn its messages"));
    } else if (model_->hasNoMIDISystem()) {
        waitingTitle_->setText(localized("No MIDI System"));
        waitingDescription_->setText(localized(
            "This computer offers Tesk no MIDI system to listen to (the ALSA sequencer, /dev/snd/seq), so no message "
            "from MIDI hardware can arrive. Once the sequencer is there, start Tesk again."));
    } else {
        waitingTitle_->setText(localized("Not Listening to MIDI"));
        waitingDescription_->setText(localized("Tesk can’t listen to MIDI hardware: %1")
                                         .arg(QString::fromStdString(error->localizedDescription)));
    }
}

void LearnMIDIMessageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Listening starts on the first show, not on construction. Showing the view again does not
    // start it anew while it is listening or once messages have been heard.
    if (!model_->isListening() && model_->messages().empty()) model_->startListening();
}

// Rebuilds all rows from the model. Clearing the list can change its selection, so syncing_ is
// raised to keep that from reaching the model; the model's own selection is put back by
// syncSelection() at the end.
void LearnMIDIMessageView::reload() {
    syncing_ = true;
    list_->clear();
    for (const auto& entry : model_->messages()) {
        auto* item = new QListWidgetItem(list_);
        // The identifier's string ties a row to its message. The selection handler parses it back
        // and syncSelection() compares it.
        item->setData(Qt::UserRole, QString::fromStdString(entry.id.uuidString()));
        auto* chip = new MessageChipView(messageChip(entry.value), list_);
        chip->setContentsMargins(8, 4, 8, 4);
        // A list row takes its height from the item, not from the widget set on it. A chip that
        // asks for 120 by 24 gets a row hint of 120 by 32.
        item->setSizeHint(chip->sizeHint() + QSize(0, 8));
        list_->setItemWidget(item, chip);
    }
    syncing_ = false;
    // List and waiting note test the same emptiness, so exactly one of them is meant to show.
    list_->setVisible(!model_->messages().empty());
    waiting_->setVisible(model_->messages().empty());
    syncSelection();
}

// Brings the rows in line with the model: the chosen one is selected, made prominent and scrolled
// into view. If the model has no selected message, all rows are deselected. It is also called from
// the selection handler, so syncing_ keeps setSelected() from re-entering that handler.
void LearnMIDIMessageView::syncSelection() {
    syncing_ = true;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const bool selected = model_->selectedMessage() &&
                              item->data(Qt::UserRole).toString().toStdString() == model_->selectedMessage()->uuidString();
        item->setSelected(selected);
        if (auto* chip = dynamic_cast<MessageChipView*>(list_->itemWidget(item))) chip->setProminent(selected);
        if (selected) list_->scrollToItem(item);
    }
    syncing_ = false;
}

// ---- The MIDI trigger editor --------------------------------------------------------------------------

EditMIDIMessageView::EditMIDIMessageView(std::shared_ptr<EditMIDIMessageModel> model, QWidget* parent)
    : EditorView(parent), model_(std::move(model)) {
    FormSection* kindSection = addSection();
    kind_ = new QComboBox(kindSection);
    // Entries follow the order of allMessages, which both the handler below and
    // rebuildParameters() rely on to turn an index into a message and back.
    for (auto message : EditMIDIMessageModel::allMessages) kind_->addItem(localized(EditMIDIMessageModel::title(message)));
    kindSection->addRow(localized("Kind"), kind_);
    parameters_ = new QWidget(this);
    auto* parameterLayout = new QVBoxLayout(parameters_);
    parameterLayout->setContentsMargins(0, 0, 0, 0);
    parameterLayout->setSpacing(14);
    layout()->addWidget(parameters_);
    auto* learnRow = new QHBoxLayout();
    learn_ = learnButtonIn(this);
    learnRow->addWidget(learn_);
    learnRow->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(learnRow);
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < EditMIDIMessageModel::allMessages.size())
            model_->setSelectedMessage(EditMIDIMessageModel::allMessages[std::size_t(index)]);
    });
    connect(learn_, &QPushButton::clicked, this, [this] { model_->learnMIDIMessageButtonTapped(); });
    // A change of destination touches only the learn sheet; a change of any other field rebuilds
    // the parameter rows.
    changes_ = Tavrin::observe(this, model_->changes(), [this](const EditMIDIMessageField& field) {
        if (field == EditMIDIMessageField::destination) followDestination();
        else rebuildParameters();
    });
    rebuildParameters();
    // The model may already have a destination when the view is made, so its sheet is opened now
    // instead of waiting for a change.
    followDestination();
}

// The sheet's parent is the window, not this view, so it would outlive the view. closeForModel()
// keeps dismissed_ from running, and the sheet is then deleted at once instead of waiting for its
// deferred deletion.
EditMIDIMessageView::~EditMIDIMessageView() {
    if (QPointer<ModelSheet> sheet = std::exchange(learnSheet_, nullptr)) {
        sheet->closeForModel();
        delete sheet.data();
    }
}

// Searches below parameters_ only, so the Kind box is not found. Rows replaced by
// rebuildParameters() lose their parent at once and are not found either, even before they are
// deleted.
QComboBox* EditMIDIMessageView::picker(const QString& name) const {
    for (QComboBox* box : parameters_->findChildren<QComboBox*>())
        if (box->objectName() == name) return box;
    return nullptr;
}

void EditMIDIMessageView::rebuildParameters() {
    {
        const QSignalBlocker block(kind_);
        for (std::size_t i = 0; i < EditMIDIMessageModel::allMessages.size(); ++i)
            if (EditMIDIMessageModel::allMessages[i] == model_->selectedMessage()) kind_->setCurrentIndex(int(i));
    }
    // The observers hold plain pointers to the boxes removed below, so they go first. Otherwise a
    // change could refresh a deleted box.
    editorObservations_.clear();
    // Only Control Change has a Relative box; for the other kinds relativeBox() gives null.
    relative_ = nullptr;
    while (QLayoutItem* item = parameters_->layout()->takeAt(0)) {
        // The picker that started this may still be in its signal: it goes later, out of sight.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    auto* layout = static_cast<QVBoxLayout*>(parameters_->layout());
    std::vector<FormSection*> sections;
    // Starts a new section at the end and records it, so that the labels of all sections can be
    // lined up at the end.
    auto section = [&] {
        auto* s = new FormSection({}, parameters_);
        layout->addWidget(s);
        sections.push_back(s);
        return s;
    };
    using M = EditMIDIMessageModel::Message;
    switch (model_->selectedMessage()) {
    case M::noteOn:
    case M::noteOff: {
        auto note = model_->note();
        const auto edits = note->edits();
        addCasePicker<IgnorableParameter<Int>>(
            this, section(), channelPicker(), [note] { return note->channel(); }, [note](auto v) { note->setChannel(v); }, edits,
            editorObservations_);
        addRequiredPicker(this, section(),
                          {"Pitch", validPitchRange, RequiredParameterPicker::everyValue(validPitchRange), noteNameText},
                          [note] { return note->pitch(); }, [note](auto v) { note->setPitch(v); }, edits, editorObservations_);
        // Three cases here: ignored, variable and a fixed velocity, which starts at the lowest
        // valid one until the "=" row changes it.
        addCasePicker<IgnorableVariableParameter<Int>>(
            this, section(),
            {"Velocity", validVelocityRange,
             {IgnorableVariableParameter<Int>::ignored(), IgnorableVariableParameter<Int>::variable(),
              IgnorableVariableParameter<Int>::matches(validVelocityRange.lowerBound)}},
            [note] { return note->velocity(); }, [note](auto v) { note->setVelocity(v); }, edits, editorObservations_);
        break;
    }
    case M::controlChange: {
        auto cc = model_->controlChange();
        const auto edits = cc->edits();
        addCasePicker<IgnorableParameter<Int>>(
            this, section(), channelPicker(), [cc] { return cc->channel(); }, [cc](auto v) { cc->setChannel(v); }, edits,
            editorObservations_);
        // The ranges are read from the model now and copied into the pickers, so a different range
        // shows only after the next rebuild.
        addRequiredPicker(this, section(),
                          {"Number", cc->validNumberRange(), RequiredParameterPicker::everyValue(cc->validNumberRange()), decimalText},
                          [cc] { return cc->number(); }, [cc](auto v) { cc->setNumber(v); }, edits, editorObservations_);
        // Kept in a variable because the Relative box joins the same section as the value.
        FormSection* valueSection = section();
        addCasePicker<RequiredVariableParameter<Int>>(
            this, valueSection,
            {"Value", cc->validValueRange(),
             {RequiredVariableParameter<Int>::variable(), RequiredVariableParameter<Int>::matches(cc->validValueRange().lowerBound)}},
            [cc] { return cc->value(); }, [cc](auto v) { cc->setValue(v); }, edits, editorObservations_);
        auto* relative = new QCheckBox(localized("Relative"), valueSection);
        relative_ = relative;
        valueSection->addRow(relative);
        // Relative is offered only while the value is variable. With a fixed value its row is
        // hidden, though the box still follows the model.
        auto refresh = [cc, relative, valueSection] {
            const QSignalBlocker block(relative);
            relative->setChecked(cc->isRelative());
            valueSection->form()->setRowVisible(relative, cc->value().isVariable());
        };
        refresh();
        connect(relative, &QCheckBox::toggled, relative, [cc](bool on) { cc->setIsRelative(on); });
        // Kept with the pickers' observations so that the next rebuild drops it together with
        // them, before the box goes.
        editorObservations_.push_back(Tavrin::observe(this, edits, [refresh](const Platform::Unit&) { refresh(); }));
        break;
    }
    case M::programChange: {
        auto pc = model_->programChange();
        const auto edits = pc->edits();
        addCasePicker<IgnorableParameter<Int>>(
            this, section(), channelPicker(), [pc] { return pc->channel(); }, [pc](auto v) { pc->setChannel(v); }, edits,
            editorObservations_);
        addRequiredPicker(this, section(), {"Preset", validByteRange, RequiredParameterPicker::everyValue(validByteRange), decimalText},
                          [pc] { return pc->preset(); }, [pc](auto v) { pc->setPreset(v); }, edits, editorObservations_);
        break;
    }
    case M::startSequence:
    // These two kinds add no parameters, so no section is made and the pass over the labels finds
    // nothing.
    case M::stopSequence: break;
    }
    // The labels of every section line up.
    int widest = 0;
    std::vector<QWidget*> labels;
    for (FormSection* s : sections)
        for (int row = 0; row < s->form()->rowCount(); ++row)
            if (QLayoutItem* item = s->form()->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.push_back(item->widget());
                widest = std::max(widest, item->widget()->sizeHint().width());
            }
    // A second pass, since the widest label is known only after all have been measured. Labels of
    // 52 and 74 both become 74; labels of 31 and 40 both become 60, the least width.
    for (QWidget* label : labels) label->setMinimumWidth(std::max(widest, 60));
}

// Makes the sheet match the model's destination. An open sheet is always closed first, and
// learnSheet_ is emptied before that, so code run by the closing finds no sheet to close again.
// Without a destination nothing follows.
void EditMIDIMessageView::followDestination() {
    if (QPointer<ModelSheet> old = std::exchange(learnSheet_, nullptr)) old->closeForModel();
    const auto& destination = model_->destination();
    if (!destination) return;
    auto learn = destination->model;
    auto* content = new LearnMIDIMessageView(learn, nullptr);
    std::weak_ptr<EditMIDIMessageModel> weak = model_;
    // The save callback shares ownership of the learn model, so the model lives as long as the
    // sheet. The dismissed callback holds the editor's model weakly and does nothing if it is
    // gone; otherwise clearing the destination tells the model that the user has closed the sheet.
    auto* sheet = new ModelSheet(
        content, {350, 250}, false, [learn] { learn->saveButtonTapped(); },
        [weak] {
            if (auto model = weak.lock()) model->setDestination(std::nullopt);
        },
        this);
    sheet->setWindowTitle(localized("Learn"));
    learnSheet_ = sheet;
    // open() returns at once, unlike exec(), so the change report that led here can finish while
    // the sheet is up.
    sheet->open();
}

}  // namespace TeskRemoteControlQt
