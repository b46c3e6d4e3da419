/*
 * Shows a model's commands as a list to select, drag, delete and edit, and opens the sheets for
 * adding and editing. Control runs in a circle: user actions call the model, and the model's
 * change signal rebuilds the rows, restores the selection or swaps the sheet. A flag marks
 * selection changes the view makes itself, so that they are not reported back as the user's. A
 * sheet the user closes cancels the model's destination, while one closed on the model's behalf
 * leaves the model alone.
 */
#include "TeskRemoteControlQt/ListOfRemoteCommandsView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "TeskRemoteControl/Core/Support.h"
#include "TeskRemoteControlQt/CommandSentenceView.h"
#include "TeskRemoteControlQt/FormSection.h"
#include "TeskRemoteControlQt/ParameterEditorViews.h"
#include "TeskRemoteControlQt/RemoteCommandChooserView.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;
using Dest = CommandListDestination;

namespace {
// Stays clear of the delegate's roles at Qt::UserRole + 1 and + 2. Rows are matched to commands by
// this id, not by position, because the model can reorder them.
constexpr int idRole = Qt::UserRole + 10;
QString idText(CommandID id) { return QString::fromStdString(id.rawValue.uuidString()); }
// Answers none when the row's text does not parse as a UUID, and callers then skip the row.
std::optional<CommandID> idOf(const QModelIndex& index) {
    const auto uuid = Platform::UUID::fromString(index.data(idRole).toString().toStdString());
    if (!uuid) return std::nullopt;
    return CommandID{*uuid};
}
// The hint and the list come in with a short fade when one replaces the other.
void fadeIn(QWidget* widget) {
    if (Tavrin::animationsDisabled()) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    // A child of the widget, so a fade still running ends with the widget.
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(250);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Taking the effect off deletes it, and the widget paints directly again instead of through an
    // offscreen image.
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
}  // namespace

// ---- Sheets ------------------------------------------------------------------------------------

CommandListSheet::CommandListSheet(std::shared_ptr<ListOfRemoteCommandsModel> model, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr), model_(std::move(model)) {
    // The sheet deletes itself after closing, so whoever holds on to it needs a QPointer, as the
    // list does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
}

// The flag has to be set before done, which would otherwise cancel the destination the model has
// just moved on to.
void CommandListSheet::closeForModel() {
    forModel_ = true;
    done(QDialog::Accepted);
}

void CommandListSheet::showEvent(QShowEvent* event) {
    // Placed on the first show only; a sheet that is hidden and shown again stays where it was.
    if (!placed_ && parentWidget()) Tavrin::placeSheet(this, parentWidget(), Tavrin::SheetPlacement::covering);
    placed_ = true;
    QDialog::showEvent(event);
}

void CommandListSheet::done(int result) {
    // Closing can come round twice: cancelling the destination below may signal a change, which
    // the list answers by calling closeForModel on this same sheet. The flag is set first, so that
    // second call ends here.
    if (closed_) return;
    closed_ = true;
    QDialog::done(result);
    // Still valid after QDialog::done, since delete-on-close only schedules the deletion for the
    // event loop.
    if (!forModel_) model_->cancelDestination();
}

ParameterEditorSheet::ParameterEditorSheet(std::shared_ptr<ListOfRemoteCommandsModel> model, QWidget* parent)
    : CommandListSheet(std::move(model), parent) {
    setMinimumSize(300, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    if (const auto& destination = model_->destination()) editor_ = makeParameterEditorView(*destination, this);
    // Without a destination or a view for it the sheet shows only its buttons.
    if (editor_) layout->addWidget(editor_, 1);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(localized("Save"), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    layout->addWidget(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Saving can change the destination and so close this sheet; the copy keeps the model
        // alive until the call returns.
        auto model = model_;
        model->saveDestination();
    });
    // Run once now for the opening state, then after each edit the destination's editor reports.
    auto updateSave = [this] { save_->setEnabled(model_->canSaveDestination()); };
    updateSave();
    if (const auto& destination = model_->destination()) {
        // Adding a command has no parameter editor, so it gets a signal of its own that nothing
        // here sends. Each other kind of destination must have an editor whose edits() fits this
        // type, or the visit does not compile.
        const Platform::Signal<Platform::Unit> edits = std::visit(
            Support::Overloaded{
                [](const Dest::AddRemoteCommand&) { return Platform::Signal<Platform::Unit>(); },
                [](const auto& editing) { return editing.editor->edits(); },
            },
            destination->value);
        edits_ = Tavrin::observe(this, edits, [updateSave](const Platform::Unit&) { updateSave(); });
    }
}

// Adds no buttons of its own: Escape goes through done like any other dismissal and cancels the
// destination.
CommandChooserSheet::CommandChooserSheet(std::shared_ptr<ListOfRemoteCommandsModel> model,
                                         std::shared_ptr<RemoteCommandChooserModel> chooser, QWidget* parent)
    : CommandListSheet(std::move(model), parent) {
    setWindowTitle(localized("Add Command"));
    setMinimumSize(300, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(localized("Add Command"), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(title);
    view_ = new RemoteCommandChooserView(std::move(chooser), this);
    layout->addWidget(view_, 1);
}

// ---- The list ------------------------------------------------------------------------------------

class ListOfRemoteCommandsView::CommandList : public QListView {
public:
    explicit CommandList(ListOfRemoteCommandsView* owner) : QListView(owner), owner_(owner) {}

protected:
    // The drag carries the rows and removes nothing when it ends: the drop
    // moves them in the model, whose change rebuilds the rows. (Qt's own drag
    // removes the dragged rows from the view after a move, leaving the model
    // with a command the list no longer shows.)
    void startDrag(Qt::DropActions) override {
        QModelIndexList rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (index.flags() & Qt::ItemIsDragEnabled) rows << index;
        if (rows.isEmpty()) return;
        QMimeData* data = model()->mimeData(rows);
        if (!data) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QRect shown;
        for (const QModelIndex& index : rows) shown |= visualRect(index);
        // Only the part of the rows inside the viewport can be grabbed; if nothing is left, the
        // drag goes without a picture.
        shown &= viewport()->rect();
        if (!shown.isEmpty()) {
            drag->setPixmap(viewport()->grab(shown));
            // Keeps the picture under the pointer as it was at the press: pressed at (40, 50) with
            // the rows' visible part starting at (0, 30), the hot spot is (40, 20).
            drag->setHotSpot(pressedAt_ - shown.topLeft());
        }
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    void dropEvent(QDropEvent* event) override {
        // Only drags begun in this list count, because the rows to move are read from its own
        // selection and not from the dragged data.
        if (event->source() != this) {
            event->ignore();
            return;
        }
        std::set<std::size_t> rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.insert(std::size_t(index.row()));
        const QPoint at = event->position().toPoint();
        const QModelIndex target = indexAt(at);
        // The offset counts the gaps between rows as they stand before the move. The upper half of
        // row 2 gives 2, its lower half gives 3, and the empty space below the rows gives the row
        // count.
        std::size_t toOffset = std::size_t(model()->rowCount());
        if (target.isValid())
            toOffset = std::size_t(target.row()) + (at.y() > visualRect(target).center().y() ? 1 : 0);
        event->setDropAction(Qt::MoveAction);
        // Settled before the move, which can rebuild the rows and leave the target index invalid.
        // QListView's own drop handling is not called, so it inserts nothing.
        event->accept();
        owner_->moveRows(rows, toOffset);
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressedAt_ = event->position().toPoint();
        QListView::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Both keys are taken even when nothing is selected, so they do not go on to a parent.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            auto model = owner_->model();
            model->removeSelectedCommands();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid()) return;
        QMenu menu(this);
        // The actions belong to the menu and go with it. With several commands acted on the list
        // is empty and no menu opens.
        const QList<QAction*> actions = owner_->contextMenuActions(owner_->commandsActedOn(index.row()), &menu);
        if (actions.isEmpty()) return;
        menu.addActions(actions);
        menu.exec(event->globalPos());
    }
    // QListView's handling is left out, so its doubleClicked signal is not sent for these clicks.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) owner_->performPrimaryAction(index.row());
        event->accept();
    }

private:
    ListOfRemoteCommandsView* owner_;
    // In viewport coordinates, like visualRect; written at each press and read when a drag starts.
    QPoint pressedAt_;
};

ListOfRemoteCommandsView::ListOfRemoteCommandsView(std::shared_ptr<ListOfRemoteCommandsModel> model,
                                                   double minimumButtonWidth, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), minimumButtonWidth_(minimumButtonWidth) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* header = new QLabel(localized("Commands"), this);
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    layout->addWidget(header);

    list_ = new CommandList(this);
    list_->setObjectName("commandList");
    items_ = new QStandardItemModel(this);
    list_->setModel(items_);
    list_->setItemDelegate(new CommandSentenceDelegate(list_, font()));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate wraps sentences to the viewport's width, so rows must be laid out again when
    // that width changes; with this wrapping there is no need to scroll sideways.
    list_->setResizeMode(QListView::Adjust);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMinimumHeight(90);
    layout->addWidget(list_, 1);

    hint_ = new Tavrin::Label(font(), Tavrin::systemColorRef("secondaryLabelColor"), this);
    hint_->setText(localized("Add the first command"));
    hint_->setMinimumHeight(QFontMetrics(font()).height() + 16);
    layout->addWidget(hint_);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    add_ = new QPushButton(localized("Add…"), this);
    add_->setObjectName("addCommandButton");
    footer->addWidget(add_, 0, Qt::AlignBaseline);
    layout->addLayout(footer);
    updateButtonWidth();

    connect(add_, &QPushButton::clicked, this, [this] { model_->addCommandButtonTapped(); });
    // Connected after setModel, which gives the list a new selection model; a connection made
    // earlier would listen to the wrong one. Changes made while syncing_ is set come from the view
    // itself and must not overwrite the model's selection.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) return;
        std::set<CommandID> ids;
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
            if (auto id = idOf(index)) ids.insert(*id);
        model_->setSelection(std::move(ids));
    });
    changes_ = Tavrin::observe(this, model_->changes(), [this](const ListOfRemoteCommandsField& field) {
        switch (field) {
        case ListOfRemoteCommandsField::commands: reloadRows(); break;
        case ListOfRemoteCommandsField::selection: syncSelectionFromModel(); break;
        case ListOfRemoteCommandsField::destination: followDestination(); break;
        case ListOfRemoteCommandsField::commandFilter: break;
        }
    });
    // Brings in what the model already holds, including a destination set before the view existed,
    // whose sheet opens at once.
    reloadRows();
    followDestination();
}

ListOfRemoteCommandsView::~ListOfRemoteCommandsView() {
    // A sheet left open goes with the list without touching the model.
    if (sheet_) {
        // The sheet's parent is the window, not this view, so it would outlive the list unless
        // deleted here. The QPointer turns null if closing has already destroyed it, and deleting
        // null does nothing.
        QPointer<CommandListSheet> sheet = sheet_;
        sheet_ = nullptr;
        sheet->closeForModel();
        delete sheet.data();
    }
}

QListView* ListOfRemoteCommandsView::list() const { return list_; }

void ListOfRemoteCommandsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateButtonWidth();
    QWidget::changeEvent(event);
}

void ListOfRemoteCommandsView::updateButtonWidth() {
    // A font sized in pixels has no point size of its own, so the resolved font is asked. The
    // minimum width is taken as meant for 10 points: 100 becomes 120 at 12 points.
    const double points = font().pointSizeF() > 0 ? font().pointSizeF() : QFontInfo(font()).pointSizeF();
    const double scale = points > 0 ? points / 10.0 : 1.0;
    add_->setMinimumWidth(int(std::ceil(minimumButtonWidth_ * scale)));
}

void ListOfRemoteCommandsView::reloadRows() {
    // Selection changes caused by removing and adding rows are not the user's and must not reach
    // the model.
    syncing_ = true;
    items_->clear();
    for (const IdentifiedCommand& command : model_->commands()) {
        auto* row = new QStandardItem();
        row->setData(QVariant::fromValue(CommandRowData{command.descriptor}), CommandSentenceDelegate::commandRole);
        row->setData(idText(command.id), idRole);
        // Without Qt::ItemIsDropEnabled a row is no drop target itself, so the indicator marks the
        // places between rows.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        items_->appendRow(row);
    }
    syncing_ = false;
    const bool empty = model_->commands().empty();
    // Read before the visibility changes below. It is true only when the hint and the list are
    // about to change places in a view already on screen, so the first fill and a mere change of
    // rows do not fade.
    const bool switching = isVisible() && hint_->isVisibleTo(this) != empty;
    list_->setVisible(!empty);
    hint_->setVisible(empty);
    if (switching) fadeIn(empty ? static_cast<QWidget*>(hint_) : list_);
    // The new rows start out unselected, so the model's selection is put back by id.
    syncSelectionFromModel();
}

void ListOfRemoteCommandsView::syncSelectionFromModel() {
    syncing_ = true;
    QItemSelection selection;
    for (int row = 0; row < items_->rowCount(); ++row) {
        const QModelIndex index = items_->index(row, 0);
        if (auto id = idOf(index); id && model_->selection().count(*id)) selection.select(index, index);
    }
    // Set in one step, so rows the model no longer selects are dropped together with adding the
    // others. A selected id without a row has no effect.
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// A row inside the selection stands for the whole selection, a row outside it for itself alone.
// With rows 1 and 3 selected, row 3 answers both commands and row 5 only its own.
std::set<CommandID> ListOfRemoteCommandsView::commandsActedOn(int row) const {
    const QModelIndex index = items_->index(row, 0);
    const auto id = idOf(index);
    if (!id) return {};
    if (model_->selection().count(*id)) return model_->selection();
    return {*id};
}

QList<QAction*> ListOfRemoteCommandsView::contextMenuActions(const std::set<CommandID>& ids, QObject* parent) {
    if (ids.size() != 1) return {};
    const CommandID id = *ids.begin();
    auto* edit = new QAction(localized("Edit…"), parent);
    auto* remove = new QAction(localized("Delete"), parent);
    auto model = model_;
    // The actions keep the command's id rather than its row, so they still mean the same command
    // if the rows are rebuilt while the menu is open.
    connect(edit, &QAction::triggered, this, [model, id] { model->editCommand(id); });
    connect(remove, &QAction::triggered, this, [model, id] { (void)model->removeCommand(id); });
    return {edit, remove};
}

void ListOfRemoteCommandsView::performPrimaryAction(int row) {
    const std::set<CommandID> ids = commandsActedOn(row);
    // Only a single command can be edited, so a double-click within a selection of several does
    // nothing.
    if (ids.size() == 1) model_->editCommand(*ids.begin());
}

// Leaves the shown rows as they are; they follow when the model reports changed commands and
// reloadRows runs.
void ListOfRemoteCommandsView::moveRows(const std::set<std::size_t>& rows, std::size_t toOffset) {
    model_->moveCommands(rows, toOffset);
}

// Empties sheet_ before closing the old sheet, so nothing that runs during the close finds it
// there, and closes it for the model, so the new destination is not cancelled.
void ListOfRemoteCommandsView::followDestination() {
    const auto& destination = model_->destination();
    // Every change of destination is a new sheet, or none.
    if (QPointer<CommandListSheet> old = std::exchange(sheet_, nullptr)) old->closeForModel();
    // Editing this rule opens no sheet from the list, just as having no destination does.
    if (!destination || destination->is<Dest::EditRegionNeighborCollisionRule>()) return;
    CommandListSheet* sheet = nullptr;
    if (const auto* add = destination->as<Dest::AddRemoteCommand>())
        sheet = new CommandChooserSheet(model_, add->chooser, this);
    else
        sheet = new ParameterEditorSheet(model_, this);
    // Stored before opening, so a change of destination during open() finds this sheet and closes
    // it. open() returns at once, and the sheet's end is reported through done.
    sheet_ = sheet;
    sheet->open();
}

}  // namespace TeskRemoteControlQt
