/*
 * Builds the remote control configuration window: a sidebar, a page of keyboard bindings, a page
 * of MIDI bindings, and the sheets that edit a binding and its trigger. User actions go to the
 * models, and the widgets change when the models report back through observed signals. A model's
 * destination decides which sheet is open: each change closes the old sheet and opens the one now
 * wanted. Lists are rebuilt from the bindings storage, with a flag that stops the rebuild from
 * being taken for a user selection. The shared base classes lay out widgets, and the derived
 * constructors connect the model and fill them in.
 */
#include "TeskRemoteControlQt/BindingViews.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Resources.h"
#include "TeskRemoteControl/TeskRemoteController/TeskRemoteController.h"
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"
#include "TeskRemoteControlQt/TriggerViews.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;

namespace {
// Item data role that holds the binding's UUID as text. Group header rows leave it unset.
constexpr int idRole = Qt::UserRole + 30;

// A font sized in pixels reports a point size of -1, so 10 is used as the base then. For example,
// a delta of 3 turns 13 points into 16, and an unset size into 13.
QFont scaled(QFont font, double delta, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 10) + delta);
    font.setWeight(weight);
    return font;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Tavrin::systemColor("secondaryLabelColor", parent));
    label->setPalette(palette);
    return label;
}

// A content-unavailable placeholder: symbol, title and description, centred.
QWidget* placeholderView(const QString& title, const QString& symbol, const QString& description, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(8);
    auto* image = new QLabel(view);
    image->setPixmap(symbolPixmap(symbol.toStdString(), 44, Tavrin::systemColor("secondaryLabelColor", parent)));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto* heading = new QLabel(title, view);
    heading->setFont(scaled(heading->font(), 5, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = secondaryLabel(description, view);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    return view;
}

// A hairline in the separator colour of the current appearance.
class Separator : public QWidget {
public:
    // Only the thin dimension is fixed at one pixel; the surrounding layout stretches the other.
    Separator(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
        if (orientation == Qt::Horizontal) setFixedHeight(1);
        else setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint, so the line follows a change of appearance
        // without extra handling.
        painter.fillRect(rect(), Tavrin::systemColor("separatorColor", this));
    }

private:
    Qt::Orientation orientation_;
};

// Must stay the inverse of the UUID::fromString call in idAt(), which reads this text back from
// the item.
QString idText(const Platform::UUID& id) { return QString::fromStdString(id.uuidString()); }

// Widths are given for a 10 point font and grow with the actual size, rounded up so that text is
// not cut: 180 at 11 points becomes 198.
int scaledWidth(double base, const QFont& font) {
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    return int(std::ceil(base * points / 10.0));
}
}  // namespace

// ---- Message bar ---------------------------------------------------------------------------------------

MessageBar::MessageBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 7, 12, 6);
    icon_ = new QLabel(this);
    layout->addWidget(icon_);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    layout->addWidget(text_, 1);
    // Starts hidden and takes no space in the layout until setMessage() gets a message.
    hide();
}

// An error wins over a warning, so a warning shows only while there is no error. With neither, the
// bar hides and the early return leaves the old text in the label.
void MessageBar::setMessage(const std::optional<std::string>& error, const std::optional<std::string>& warning) {
    const auto& message = error ? error : warning;
    setVisible(message.has_value());
    if (!message) return;
    error_ = error.has_value();
    // The icon is made as tall as a line of text five points larger than the widget's font, so it
    // scales with the font.
    const int size = QFontMetrics(scaled(font(), 5)).height();
    icon_->setPixmap(symbolPixmap(error_ ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill", size, Qt::black));
    text_->setText(localized(*message));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, error_ ? Tavrin::systemColor("systemRed", this) : Tavrin::labelColor(this));
    text_->setPalette(palette);
}

// Returns the last text set, even while the bar is hidden, so check visibility to learn whether a
// message applies.
QString MessageBar::text() const { return text_->text(); }

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor bar = Tavrin::systemColor("windowBackgroundColor", this);
    painter.fillRect(rect(), bar);
    painter.setPen(QPen(Tavrin::systemColor("separatorColor", this), 1));
    // A line along the top edge separates the bar from the form above it.
    painter.drawLine(rect().topLeft(), rect().topRight());
}

// ---- Binding editors ----------------------------------------------------------------------------------

BindingEditorView::BindingEditorView(const QString& header, const QString& placeholder,
                                     std::shared_ptr<ListOfRemoteCommandsModel> commands, double minimumButtonWidth,
                                     QWidget* parent)
    : QWidget(parent) {
    // Lays out the parts shared by both editors and leaves the button without text or action. The
    // derived constructors connect it and fill the labels, because the model type differs between
    // them.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* form = new QVBoxLayout();
    form->setContentsMargins(16, 14, 16, 12);
    form->setSpacing(6);
    auto* section = new FormSection(header, this);
    title_ = new TriggerTitleLabel(section);
    placeholder_ = secondaryLabel(placeholder, section);
    // Title and placeholder share one row, and refresh() shows exactly one of them depending on
    // whether a trigger is set.
    auto* row = new QWidget(section);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(title_);
    rowLayout->addWidget(placeholder_);
    section->addRow(row);
    form->addWidget(section);
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    triggerButton_ = new QPushButton(this);
    triggerButton_->setObjectName("bindingTriggerButton");
    triggerButton_->setMinimumWidth(scaledWidth(minimumButtonWidth, font()));
    footer->addWidget(triggerButton_);
    form->addLayout(footer);
    form->addSpacing(8);
    commands_ = new ListOfRemoteCommandsView(std::move(commands), minimumButtonWidth, this);
    // The command list takes the spare height, which keeps the trigger section and button at their
    // natural size.
    form->addWidget(commands_, 1);
    outer->addLayout(form, 1);
    bar_ = new MessageBar(this);
    outer->addWidget(bar_);
}

BindingEditorView::~BindingEditorView() {
    // The member is emptied before closing, so code that runs during the close finds no current
    // sheet. The QPointer turns null if closing already destroyed the sheet, and deleting null
    // does nothing.
    if (QPointer<ModelSheet> sheet = std::exchange(triggerSheet_, nullptr)) {
        sheet->closeForModel();
        delete sheet.data();
    }
}

// Closes on behalf of the model, and does nothing when no sheet is open or it has already been
// destroyed.
void BindingEditorView::closeTriggerSheet() {
    if (QPointer<ModelSheet> old = std::exchange(triggerSheet_, nullptr)) old->closeForModel();
}

// The base class is initialised first, so model->commandList() is read before the pointer is moved
// into model_. Moving it earlier would leave a null pointer to read from.
EditKeyboardCommandBindingView::EditKeyboardCommandBindingView(std::shared_ptr<EditKeyboardCommandBindingModel> model,
                                                               double minimumButtonWidth, QWidget* parent)
    : BindingEditorView(localized("Keyboard Message"), localized("Choose the Keyboard trigger"), model->commandList(),
                        minimumButtonWidth, parent),
      model_(std::move(model)) {
    // The button only informs the model. The sheet opens later, when the model reports a new
    // destination.
    connect(triggerButton_, &QPushButton::clicked, this, [this] { model_->editKeyboardMessageButtonTapped(); });
    // Two signals are used: changes() matters here only for the destination, while edits()
    // refreshes the labels and the message bar.
    observations_.push_back(Tavrin::observe(this, model_->changes(), [this](const EditKeyboardCommandBindingField& field) {
        if (field == EditKeyboardCommandBindingField::destination) followDestination();
    }));
    observations_.push_back(Tavrin::observe(this, model_->edits(), [this](const Platform::Unit&) { refresh(); }));
    refresh();
    // The model may already have a destination when this view is created, and no change signal
    // would announce it, so it is followed once by hand.
    followDestination();
}

// Rewrites all the trigger widgets from the model's current state, so it can be called at any time
// and in any order with other updates.
void EditKeyboardCommandBindingView::refresh() {
    const auto& message = model_->keyboardMessage();
    title_->setVisible(message.has_value());
    placeholder_->setVisible(!message);
    if (message) title_->setTriggerText(keyboardMessageTitle(*message, false));
    triggerButton_->setText(localized(message ? "Edit…" : "Set…"));
    // This editor passes no warning, so the bar can show only errors.
    bar_->setMessage(model_->errorMessage(), std::nullopt);
}

// Makes the open sheet match the model. Any earlier sheet is closed first, including when the
// destination has been cleared, so at most one is current.
void EditKeyboardCommandBindingView::followDestination() {
    closeTriggerSheet();
    const auto& destination = model_->destination();
    if (!destination) return;
    // The sheet's callbacks hold the model weakly: they neither keep it alive nor run on it once
    // it is gone.
    std::weak_ptr<EditKeyboardCommandBindingModel> weak = model_;
    auto* sheet = new ModelSheet(
        new EditKeyboardMessageView(destination->model), {300, 100}, true,
        [weak] {
            if (auto model = weak.lock()) model->saveKeyboardMessageButtonTapped();
        },
        [weak] {
            if (auto model = weak.lock()) model->cancelKeyboardMessage();
        },
        this);
    // Stored before open(), so the sheet can already be closed through the member if opening it
    // triggers another change.
    triggerSheet_ = sheet;
    sheet->open();
}

// As in the keyboard editor, the command list is taken from the model before the base's turn ends
// and the pointer is moved into model_.
EditMIDICommandBindingView::EditMIDICommandBindingView(std::shared_ptr<EditMIDICommandBindingModel> model,
                                                       double minimumButtonWidth, QWidget* parent)
    : BindingEditorView(localized("MIDI Message"), localized("Choose the MIDI trigger"), model->commandList(),
                        minimumButtonWidth, parent),
      model_(std::move(model)) {
    connect(triggerButton_, &QPushButton::clicked, this, [this] { model_->editMIDIMessageButtonTapped(); });
    observations_.push_back(Tavrin::observe(this, model_->changes(), [this](const EditMIDICommandBindingField& field) {
        if (field == EditMIDICommandBindingField::destination) followDestination();
    }));
    // Each edit runs a full refresh, because a change of trigger can alter the title, the button
    // text and the messages together.
    observations_.push_back(Tavrin::observe(this, model_->edits(), [this](const Platform::Unit&) { refresh(); }));
    refresh();
    followDestination();
}

void EditMIDICommandBindingView::refresh() {
    const auto& message = model_->midiMessage();
    title_->setVisible(message.has_value());
    placeholder_->setVisible(!message);
    // The last argument keeps the channel in the title. The list page passes true there when a
    // group header already shows the channel.
    if (message) title_->setTriggerText(midiMessageTitle(*message, false, false));
    triggerButton_->setText(localized(message ? "Edit…" : "Set…"));
    // Both messages are passed on and the bar chooses: a warning appears only when there is no
    // error.
    bar_->setMessage(model_->errorMessage(), model_->warningMessage());
}

// Same steps as for the keyboard trigger: close the old sheet, stop if there is no destination,
// then open a sheet whose buttons report to the model.
void EditMIDICommandBindingView::followDestination() {
    closeTriggerSheet();
    const auto& destination = model_->destination();
    if (!destination) return;
    std::weak_ptr<EditMIDICommandBindingModel> weak = model_;
    auto* sheet = new ModelSheet(
        new EditMIDIMessageView(destination->model), {300, 200}, true,
        [weak] {
            if (auto model = weak.lock()) model->saveMIDIMessageButtonTapped();
        },
        [weak] {
            if (auto model = weak.lock()) model->cancelMIDIMessage();
        },
        this);
    triggerSheet_ = sheet;
    sheet->open();
}

// ---- List pages ------------------------------------------------------------------------------------------

class BindingListPage::List : public QListView {
public:
    // The page is both Qt parent and owner_, so the plain pointer stays valid as long as the list
    // does.
    explicit List(BindingListPage* owner) : QListView(owner), owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Both keys delete the selected binding. The key press is accepted even with nothing
        // selected, so it does not travel on to a parent widget.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            if (auto id = owner_->selectedId()) owner_->remove(*id);
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        // The menu lives on the stack and the actions are its children, so both go away when
        // exec() returns.
        QMenu menu(this);
        const QList<QAction*> actions = owner_->contextMenuActions(index.isValid() ? owner_->idAt(index.row()) : std::nullopt, &menu);
        // An empty space below the rows has no id, which gives no actions and so no menu at all.
        if (actions.isEmpty()) return;
        menu.addActions(actions);
        menu.exec(event->globalPos());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A double click on empty space does nothing. The base handler is not called, so the event
        // ends here.
        if (index.isValid()) owner_->performPrimaryAction(index.row());
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        doItemsLayout();  // rows wrap to the new width
    }

private:
    BindingListPage* owner_;
};

// Builds the widgets but does not load rows: the overrides that supply them belong to the derived
// class, which does not exist yet at this point. Each derived constructor calls reload() once its
// model is set.
BindingListPage::BindingListPage(const QString& title, const QString& emptyTitle, const QString& emptySymbol,
                                 const QString& emptyDescription, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    toolbar_ = new QHBoxLayout(header);
    toolbar_->setContentsMargins(14, 8, 10, 8);
    auto* heading = new QLabel(title, header);
    heading->setFont(scaled(heading->font(), 3, QFont::DemiBold));
    toolbar_->addWidget(heading);
    toolbar_->addStretch(1);
    add_ = new QPushButton(symbolIcon("plus", Tavrin::labelColor(this)), localized("Add"), header);
    add_->setObjectName("addBindingButton");
    toolbar_->addWidget(add_);
    layout->addWidget(header);
    layout->addWidget(new Separator(Qt::Horizontal, this));
    list_ = new List(this);
    list_->setObjectName("bindingList");
    items_ = new QStandardItemModel(this);
    // The model must be set before the selection model is used below, because setModel() gives the
    // view a new selection model.
    list_->setModel(items_);
    list_->setItemDelegate(new BindingRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows differ in height, as titles and command lists wrap and group headers are rows too, so
    // the view must measure each one.
    list_->setUniformItemSizes(false);
    layout->addWidget(list_, 1);
    placeholder_ = placeholderView(emptyTitle, emptySymbol, emptyDescription, this);
    layout->addWidget(placeholder_, 1);
    connect(add_, &QPushButton::clicked, this, [this] { addTapped(); });
    // Passes a user's selection to the model. Changes made by reload() and syncSelection() are
    // skipped, since they already come from the model and would otherwise be written back to it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) return;
        const auto indexes = list_->selectionModel()->selectedIndexes();
        select(indexes.isEmpty() ? std::nullopt : idAt(indexes.front().row()));
    });
}

BindingListPage::~BindingListPage() {
    // Same order as in the binding editor: empty the member, close, then delete whatever the close
    // left behind.
    if (QPointer<ModelSheet> sheet = std::exchange(sheet_, nullptr)) {
        sheet->closeForModel();
        delete sheet.data();
    }
}

QListView* BindingListPage::list() const { return list_; }

// Reads the id back from the item, not from the model's order, so the answer fits the rows now on
// screen. The result is optional, and callers must test it before use.
std::optional<Platform::UUID> BindingListPage::idAt(int row) const {
    return Platform::UUID::fromString(items_->index(row, 0).data(idRole).toString().toStdString());
}

void BindingListPage::reload() {
    // Set before clear(), because emptying the list drops its selection. Without the flag, that
    // would clear the selection stored in the model.
    syncing_ = true;
    items_->clear();
    for (const Row& row : currentRows()) {
        auto* item = new QStandardItem();
        item->setData(QVariant::fromValue(row.data), BindingRowDelegate::rowRole);
        // Rows with an id can be selected. Headers stay enabled, so they are drawn normally, but
        // cannot be selected.
        if (row.id) {
            item->setData(idText(*row.id), idRole);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        } else {
            item->setFlags(Qt::ItemIsEnabled);
        }
        items_->appendRow(item);
    }
    syncing_ = false;
    // The list and the placeholder share the same place in the layout, and exactly one of them is
    // visible.
    list_->setVisible(!isEmpty());
    placeholder_->setVisible(isEmpty());
    // The new items start unselected, so the model's selection is applied again by id. It
    // therefore survives a change in the order of rows.
    syncSelection();
}

// Makes the view show the model's selection. The flag is raised for the whole change and lowered
// at the end, so later clicks are reported again.
void BindingListPage::syncSelection() {
    syncing_ = true;
    const auto selected = selectedId();
    QItemSelection selection;
    // The test on selected comes first because a missing id would otherwise equal a missing
    // selection, and header rows could match when nothing is selected.
    for (int row = 0; row < items_->rowCount(); ++row)
        if (selected && idAt(row) == selected) selection.select(items_->index(row, 0), items_->index(row, 0));
    // ClearAndSelect with an empty selection removes the highlight, which covers both no selection
    // and an id that is not listed.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

QList<QAction*> BindingListPage::contextMenuActions(std::optional<Platform::UUID> id, QObject* parent) {
    if (!id) return {};
    auto* edit = new QAction(localized("Edit…"), parent);
    auto* remove = new QAction(symbolIcon("trash", Tavrin::labelColor(this)), localized("Delete"), parent);
    // The actions capture the id and not the row number, so they still reach the right binding if
    // the list is rebuilt while the menu is open.
    connect(edit, &QAction::triggered, this, [this, id] { open(*id); });
    // The local action named remove hides the method of the same name, so this-> is needed to call
    // the method.
    connect(remove, &QAction::triggered, this, [this, id] { this->remove(*id); });
    return {edit, remove};
}

// Double-clicking a binding opens its editor; a row without an id is ignored.
void BindingListPage::performPrimaryAction(int row) {
    if (auto id = idAt(row)) open(*id);
}

void BindingListPage::closeSheet() {
    // Stops watching edits first, so an edit signalled during the close no longer touches the Save
    // button.
    sheetEdits_ = {};
    if (QPointer<ModelSheet> old = std::exchange(sheet_, nullptr)) old->closeForModel();
}

// Opens an editor in a sheet and keeps its Save button in step with canSave. The caller supplies
// the model's actions, so this function works for both binding types.
void BindingListPage::showSheet(QWidget* editorView, bool padContent, std::function<void()> save,
                                std::function<void()> dismissed, std::function<bool()> canSave,
                                Platform::Signal<Platform::Unit> edits) {
    auto* sheet = new ModelSheet(editorView, {500, 300}, padContent, std::move(save), std::move(dismissed), this);
    sheet_ = sheet;
    auto update = [sheet, canSave] { sheet->saveButton()->setEnabled(canSave()); };
    // Runs once before the first edit, so a new binding that is not yet valid starts with Save
    // disabled.
    update();
    // The sheet is the observation's context, because the update uses its raw pointer.
    sheetEdits_ = Tavrin::observe(sheet, edits, [update](const Platform::Unit&) { update(); });
    sheet->open();
}

// ---- Keyboard page ---------------------------------------------------------------------------------------

ListOfKeyboardCommandBindingsView::ListOfKeyboardCommandBindingsView(std::shared_ptr<ListOfKeyboardCommandBindingsModel> model,
                                                                     QWidget* parent)
    : BindingListPage(localized("Keyboard Bindings"), localized("No Keyboard Bindings"), "keyboard",
                      localized("Add a Keyboard binding to begin"), parent),
      model_(std::move(model)) {
    // The storage is observed directly, so any change to the bindings rebuilds the rows, whichever
    // action caused it.
    observations_.push_back(
        Tavrin::observe(this, model_->bindingsStorage()->changes(), [this](const UndoableStorageField&) { reload(); }));
    // Fields other than the destination need no rebuild here; the highlight alone is brought up to
    // date.
    observations_.push_back(Tavrin::observe(this, model_->changes(), [this](const BindingListField& field) {
        if (field == BindingListField::destination) followDestination();
        else syncSelection();
    }));
    // Safe to call virtual methods now: the base is complete and model_ is set, so currentRows()
    // and isEmpty() can read from it.
    reload();
    followDestination();
}

// Builds one row per binding in the model's sorted order. The last field, used for group titles,
// stays empty because this page has no groups.
std::vector<BindingListPage::Row> ListOfKeyboardCommandBindingsView::currentRows() const {
    std::vector<Row> rows;
    for (const auto& binding : model_->sortedBindings())
        rows.push_back({binding.id.rawValue,
                        {keyboardMessageImageName(binding.descriptor.trigger), keyboardMessageTitle(binding.descriptor.trigger, false),
                         keyboardMessageTitle(binding.descriptor.trigger, true), binding.descriptor.commands, std::nullopt}});
    return rows;
}

bool ListOfKeyboardCommandBindingsView::isEmpty() const { return model_->bindings().empty(); }
void ListOfKeyboardCommandBindingsView::addTapped() { model_->addButtonTapped(); }
// The base page handles plain UUIDs. They are wrapped in the keyboard id type here, which keeps
// keyboard and MIDI ids from being mixed up in the models.
void ListOfKeyboardCommandBindingsView::open(Platform::UUID id) { model_->openEditor(KeyboardBindingID{id}); }
void ListOfKeyboardCommandBindingsView::remove(Platform::UUID id) { model_->deleteBinding(KeyboardBindingID{id}); }
std::optional<Platform::UUID> ListOfKeyboardCommandBindingsView::selectedId() const {
    if (model_->selection()) return model_->selection()->rawValue;
    return std::nullopt;
}
// No id clears the model's selection, which is what the page sends when the highlight is removed.
void ListOfKeyboardCommandBindingsView::select(std::optional<Platform::UUID> id) {
    model_->setSelection(id ? std::optional<KeyboardBindingID>(KeyboardBindingID{*id}) : std::nullopt);
}

void ListOfKeyboardCommandBindingsView::followDestination() {
    closeSheet();
    const auto& destination = model_->destination();
    if (!destination) return;
    // A copy of the shared pointer is kept and captured below, so canSave can use the editor for
    // as long as the sheet's callback exists.
    auto editor = destination->editor;
    std::weak_ptr<ListOfKeyboardCommandBindingsModel> weak = model_;
    // Whether the binding is new is fixed when the sheet opens and decides which save method runs,
    // even if the destination changes later.
    const bool isNew = destination->kind == ListOfKeyboardCommandBindingsModel::Destination::Kind::createNewBinding;
    showSheet(
        new EditKeyboardCommandBindingView(editor), true,
        [weak, isNew] {
            if (auto model = weak.lock()) isNew ? model->saveNewBinding() : model->saveEditedBinding();
        },
        [weak] {
            // Dismissing the sheet tells the model to cancel, so the model's destination and the
            // visible sheet do not drift apart.
            if (auto model = weak.lock()) model->cancelEditor();
        },
        [editor] { return editor->isValid(); }, editor->edits());
}

// ---- MIDI page --------------------------------------------------------------------------------------------

ListOfMIDICommandBindingsView::ListOfMIDICommandBindingsView(std::shared_ptr<ListOfMIDICommandBindingsModel> model, QWidget* parent)
    : BindingListPage(localized("MIDI Bindings"), localized("No MIDI Bindings"), "pianokeys",
                      localized("Add a MIDI binding to begin"), parent),
      model_(std::move(model)) {
    using G = ListOfMIDICommandBindingsModel::Grouping;
    grouping_ = new QToolButton(this);
    grouping_->setText(localized("Grouping"));
    grouping_->setToolTip(localized("Grouping"));
    grouping_->setIcon(symbolIcon("square.grid.3x1.below.line.grid.1x2", Tavrin::labelColor(this)));
    grouping_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    grouping_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(grouping_);
    // An action group is exclusive by default, so checking one grouping unchecks the others.
    auto* group = new QActionGroup(menu);
    auto add = [&](const char* title, G grouping) {
        QAction* action = menu->addAction(localized(title));
        action->setCheckable(true);
        // The grouping is stored as an integer on the action, so checkGrouping can compare it with
        // the model's value.
        action->setData(int(grouping));
        group->addAction(action);
        // The click only sets the model's grouping. The check marks and rows follow when the model
        // reports the change.
        connect(action, &QAction::triggered, this, [this, grouping] { model_->setGrouping(grouping); });
    };
    add("None", G::none);
    menu->addSeparator();
    add("Channel", G::channel);
    add("Message Kind", G::messageKind);
    grouping_->setMenu(menu);
    // The toolbar holds the heading at 0, the stretch at 1 and the Add button at 2, so inserting
    // at 2 puts Grouping on the right, just before Add.
    toolbar()->insertWidget(2, grouping_);
    auto checkGrouping = [this, group] {
        for (QAction* action : group->actions()) action->setChecked(action->data().toInt() == int(model_->grouping()));
    };
    checkGrouping();
    observations_.push_back(
        Tavrin::observe(this, model_->bindingsStorage()->changes(), [this](const UndoableStorageField&) { reload(); }));
    observations_.push_back(Tavrin::observe(this, model_->changes(), [this, checkGrouping](const BindingListField& field) {
        // A new destination changes only the sheet, and a new grouping needs new rows as well as
        // check marks. Other fields affect just the highlight.
        if (field == BindingListField::destination) followDestination();
        else if (field == BindingListField::grouping) {
            checkGrouping();
            reload();
        } else syncSelection();
    }));
    reload();
    followDestination();
}

// Lists the bindings flat, or as groups with a header row before each group's bindings, depending
// on the model's grouping.
std::vector<BindingListPage::Row> ListOfMIDICommandBindingsView::currentRows() const {
    using G = ListOfMIDICommandBindingsModel::Grouping;
    std::vector<Row> rows;
    // suppressChannel leaves the channel out of both titles, for use under a header that already
    // names it.
    auto addBinding = [&rows](const IdentifiedMIDIBinding& binding, bool suppressChannel) {
        rows.push_back({binding.id.rawValue,
                        {midiMessageImageName(binding.descriptor.trigger),
                         midiMessageTitle(binding.descriptor.trigger, false, suppressChannel),
                         midiMessageTitle(binding.descriptor.trigger, true, suppressChannel), binding.descriptor.commands,
                         std::nullopt}});
    };
    if (model_->grouping() == G::none) {
        for (const auto& binding : model_->sortedBindings()) addBinding(binding, false);
        return rows;
    }
    // The channel is suppressed only when grouping by channel. Under message kind headers the rows
    // still need to show it.
    const bool byChannel = model_->grouping() == G::channel;
    for (const auto& group : byChannel ? model_->channelGroups() : model_->messageKindGroups()) {
        // A header is a row with no id and only its last field filled. Having no id is what makes
        // reload() leave it unselectable.
        rows.push_back({std::nullopt, {{}, {}, {}, {}, QString::fromStdString(group.title)}});
        for (const auto& binding : group.bindings) addBinding(binding, byChannel);
    }
    return rows;
}

// Looks at the bindings and not at the rows, so the placeholder does not depend on the grouping.
bool ListOfMIDICommandBindingsView::isEmpty() const { return model_->bindings().empty(); }
void ListOfMIDICommandBindingsView::addTapped() { model_->addButtonTapped(); }
// Wraps the plain id as a MIDI id, the counterpart of the keyboard page's conversion.
void ListOfMIDICommandBindingsView::open(Platform::UUID id) { model_->openEditor(MIDIBindingID{id}); }
void ListOfMIDICommandBindingsView::remove(Platform::UUID id) { model_->deleteBinding(MIDIBindingID{id}); }
std::optional<Platform::UUID> ListOfMIDICommandBindingsView::selectedId() const {
    if (model_->selection()) return model_->selection()->rawValue;
    return std::nullopt;
}
void ListOfMIDICommandBindingsView::select(std::optional<Platform::UUID> id) {
    model_->setSelection(id ? std::optional<MIDIBindingID>(MIDIBindingID{*id}) : std::nullopt);
}

// Works like the keyboard page: close the current sheet, then open one for the new destination, if
// there is any.
void ListOfMIDICommandBindingsView::followDestination() {
    closeSheet();
    const auto& destination = model_->destination();
    if (!destination) return;
    auto editor = destination->editor;
    std::weak_ptr<ListOfMIDICommandBindingsModel> weak = model_;
    const bool isNew = destination->kind == ListOfMIDICommandBindingsModel::Destination::Kind::createNewBinding;
    showSheet(
        new EditMIDICommandBindingView(editor), !isNew,
        [weak, isNew] {
            // A new binding and an edited one are saved by different model methods. If the model
            // is already gone, nothing happens.
            if (auto model = weak.lock()) isNew ? model->saveNewBinding() : model->saveEditedBinding();
        },
        [weak] {
            if (auto model = weak.lock()) model->cancelEditor();
        },
        [editor] { return editor->isValid(); }, editor->edits());
}

// ---- The window ----------------------------------------------------------------------------------------------

ConfigureRemoteControlsView::ConfigureRemoteControlsView(std::shared_ptr<ListOfKeyboardCommandBindingsModel> keyboard,
                                                         std::shared_ptr<ListOfMIDICommandBindingsModel> midi, QWidget* parent)
    : QWidget(parent), keyboard_(std::move(keyboard)), midi_(std::move(midi)) {
    setMinimumSize(600, 400);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidebar_ = new QListWidget(this);
    sidebar_->setFixedWidth(scaledWidth(180, font()));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette sidebarPalette = sidebar_->palette();
    sidebarPalette.setColor(QPalette::Base, Tavrin::systemColor("underPageBackgroundColor", this));
    sidebar_->setPalette(sidebarPalette);
    // The order matters: row 0 is Keyboard and row 1 is MIDI, and selection(), setSelection() and
    // refreshCounts() rely on these positions.
    for (const char* title : {"Keyboard", "MIDI"}) {
        auto* item = new QListWidgetItem(sidebar_);
        auto* row = new QWidget(sidebar_);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 12, 6);
        rowLayout->setSpacing(1);
        auto* heading = new QLabel(localized(title), row);
        heading->setObjectName("title");
        heading->setFont(scaled(heading->font(), 1, QFont::DemiBold));
        rowLayout->addWidget(heading);
        auto* count = new QLabel(row);
        // The object name is how refreshCounts() finds this label and how refreshSidebarColors()
        // tells it from the title.
        count->setObjectName("count");
        count->setFont(scaled(count->font(), -1));
        rowLayout->addWidget(count);
        // A list item does not take its size from the widget placed on it, so the row's size is
        // passed on with 4 pixels of extra height.
        item->setSizeHint(row->sizeHint() + QSize(0, 4));
        sidebar_->setItemWidget(item, row);
    }
    layout->addWidget(sidebar_);
    layout->addWidget(new Separator(Qt::Vertical, this));
    detail_ = new QStackedWidget(this);
    keyboardPage_ = new ListOfKeyboardCommandBindingsView(keyboard_, detail_);
    midiPage_ = new ListOfMIDICommandBindingsView(midi_, detail_);
    noSelection_ = placeholderView(localized("No Selection"), "xmark.app",
                                   localized("Select the Keyboard or MIDI editor in the sidebar"), detail_);
    detail_->addWidget(keyboardPage_);
    detail_->addWidget(midiPage_);
    detail_->addWidget(noSelection_);
    layout->addWidget(detail_, 1);
    // The sidebar's selection is the single source for the visible page: clearing it shows the
    // placeholder, and there is no separate record to keep in step.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto s = selection();
        // The two pages are different pointer types, so one is cast to QWidget* to give the
        // conditional a common type.
        detail_->setCurrentWidget(!s ? noSelection_ : *s == Selection::keyboard ? static_cast<QWidget*>(keyboardPage_) : midiPage_);
        refreshSidebarColors();
    });
    observations_.push_back(
        Tavrin::observe(this, keyboard_->bindingsStorage()->changes(), [this](const UndoableStorageField&) { refreshCounts(); }));
    observations_.push_back(
        Tavrin::observe(this, midi_->bindingsStorage()->changes(), [this](const UndoableStorageField&) { refreshCounts(); }));
    refreshCounts();
    // Done after the connection above, so the first selection also shows the keyboard page and
    // sets the label colours.
    setSelection(Selection::keyboard);
}

void ConfigureRemoteControlsView::refreshSidebarColors() {
    // The labels are coloured through style sheets, which hold fixed values. They have to be
    // written again when the selection or the palette changes.
    const QColor secondary = Tavrin::systemColor("secondaryLabelColor", this);
    const QString secondaryStyle = QString("color: rgba(%1, %2, %3, %4)")
                                       .arg(secondary.red())
                                       .arg(secondary.green())
                                       .arg(secondary.blue())
                                       .arg(secondary.alpha());
    // On the highlight both lines are white; otherwise the count is secondary.
    for (int row = 0; row < sidebar_->count(); ++row) {
        const bool selected = sidebar_->item(row)->isSelected();
        for (QLabel* label : sidebar_->itemWidget(sidebar_->item(row))->findChildren<QLabel*>())
            label->setStyleSheet(selected ? "color: white" : label->objectName() == "count" ? secondaryStyle : "");
    }
}

void ConfigureRemoteControlsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of appearance arrives as a palette change, and the colour stored in the labels'
    // style sheets has to be replaced then.
    if (event->type() == QEvent::PaletteChange) refreshSidebarColors();
}

QString ConfigureRemoteControlsView::countText(Selection selection) const {
    const auto count = selection == Selection::keyboard ? keyboard_->bindings().size() : midi_->bindings().size();
    // The placeholder is filled in after translation, so a translated text can put the number
    // where it likes. Three bindings give "3 bindings" when the text is not translated.
    return localized("%lld bindings").replace("%lld", QString::number(qlonglong(count)));
}

// Updates both rows, whichever storage changed. Rows are matched by position, row 0 being the
// keyboard.
void ConfigureRemoteControlsView::refreshCounts() {
    for (int row = 0; row < sidebar_->count(); ++row)
        if (auto* count = sidebar_->itemWidget(sidebar_->item(row))->findChild<QLabel*>("count"))
            count->setText(countText(row == 0 ? Selection::keyboard : Selection::midi));
}

// Read from the sidebar on each call. An empty result means that no row is selected and the
// placeholder page is showing.
std::optional<ConfigureRemoteControlsView::Selection> ConfigureRemoteControlsView::selection() const {
    const auto items = sidebar_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return sidebar_->row(items.front()) == 0 ? Selection::keyboard : Selection::midi;
}

// Changes only the sidebar. The page and the colours follow through its itemSelectionChanged
// signal.
void ConfigureRemoteControlsView::setSelection(std::optional<Selection> selection) {
    if (!selection) sidebar_->clearSelection();
    else sidebar_->setCurrentRow(*selection == Selection::keyboard ? 0 : 1);
}

QWidget* ConfigureRemoteControlsView::detail() const { return detail_->currentWidget(); }

// Top-level window around the configuration view, with undo and redo shortcuts. The undo manager
// may be null, in which case both shortcuts do nothing.
RemoteControlConfigurationWindow::RemoteControlConfigurationWindow(std::shared_ptr<ListOfKeyboardCommandBindingsModel> keyboard,
                                                                   std::shared_ptr<ListOfMIDICommandBindingsModel> midi,
                                                                   std::shared_ptr<Platform::UndoManager> undoManager,
                                                                   QWidget* parent)
    : QWidget(parent, Qt::Window), undoManager_(std::move(undoManager)) {
    setWindowTitle(localized("Remote Control"));
    setObjectName("remoteControlWindow");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new ConfigureRemoteControlsView(std::move(keyboard), std::move(midi), this);
    layout->addWidget(content_);
    resize(760, 520);
    undo_ = new QAction(localized("Undo"), this);
    undo_->setShortcut(QKeySequence::Undo);
    redo_ = new QAction(localized("Redo"), this);
    // Ctrl+Shift+Z is added to the platform's own redo keys, because on some platforms the
    // standard key is a different one, such as Ctrl+Y.
    redo_->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* action : {undo_, redo_}) {
        // The actions appear in no menu, so they must be added to the window for their shortcuts
        // to work. The window context lets them fire whichever child has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(undo_, &QAction::triggered, this, [this] {
        // Asks canUndo() first, so pressing the shortcut with an empty history has no effect.
        if (undoManager_ && undoManager_->canUndo()) undoManager_->undo();
    });
    connect(redo_, &QAction::triggered, this, [this] {
        if (undoManager_ && undoManager_->canRedo()) undoManager_->redo();
    });
}

RemoteControlConfigurationWindow* makeRemoteControlConfigurationWindow(TeskRemoteController& controller, QWidget* parent) {
    // The window gets the controller's own binding models and undo manager, so edits made here act
    // on the controller's data directly.
    auto* window = new RemoteControlConfigurationWindow(controller.keyboardBindings(), controller.midiBindings(),
                                                        controller.undoManager(), parent);
    // Closing the window deletes it, so a caller that keeps the returned pointer must not use it
    // after that. The window is not shown here; that is left to the caller.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

}  // namespace TeskRemoteControlQt
