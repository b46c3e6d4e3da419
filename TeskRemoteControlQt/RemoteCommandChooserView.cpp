/*
 * Shows the chooser model's visible commands as a searchable list, grouped under header rows.
 * Search text goes to the model, whose change notification rebuilds the rows, and making a command
 * row current sets the model's selected id. The `reloading_` flag separates the user's picks from
 * index changes caused by a rebuild. The entries are loaded once, after the view is first shown.
 */
#include "TeskRemoteControlQt/RemoteCommandChooserView.h"

#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "Tavrin/Resources.h"
#include "TeskRemoteControlQt/CommandSentenceView.h"
#include "TeskRemoteControlQt/FormSection.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;

namespace {
// Command rows store this beside the delegate's own data, so the number must differ from the
// delegate's header and command roles.
constexpr int idRole = Qt::UserRole + 10;

QString idText(CommandID id) { return QString::fromStdString(id.rawValue.uuidString()); }
}  // namespace

RemoteCommandChooserView::RemoteCommandChooserView(std::shared_ptr<RemoteCommandChooserModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(localized("Search"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    list_ = new QListView(this);
    items_ = new QStandardItemModel(this);
    list_->setModel(items_);
    QFont rowFont = font();
    // A font set in pixels reports a point size of -1. It is left as it is, since scaling that
    // would give an invalid size.
    if (rowFont.pointSizeF() > 0) rowFont.setPointSizeF(rowFont.pointSizeF() * 0.95);
    list_->setItemDelegate(new CommandSentenceDelegate(list_, rowFont));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearchString(text.toStdString()); });
    // Connected after setModel, which gives the list a new selection model; a connection made
    // earlier would be to the wrong object or none.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (reloading_ || !current.isValid()) return;
        const auto id = Platform::UUID::fromString(current.data(idRole).toString().toStdString());
        // Header rows carry no id, so making one current picks nothing.
        if (!id) return;
        // The pick may close the sheet that holds this view: the model is kept alive meanwhile.
        auto model = model_;
        model->setSelectedId(CommandID{*id});
    });
    // Other changes, such as a new selected id, do not rebuild the list, which would throw away
    // the rows while a pick is being handled.
    changes_ = Tavrin::observe(this, model_->changes(), [this](const RemoteCommandChooserField& field) {
        if (field == RemoteCommandChooserField::entries || field == RemoteCommandChooserField::searchString ||
            field == RemoteCommandChooserField::filter)
            reload();
    });
    reload();
}

void RemoteCommandChooserView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadStarted_) return;
    // Set before the load runs, so hiding and showing the view again does not load twice. A failed
    // load is not tried again by this view.
    loadStarted_ = true;
    // After the view is on screen, as a task that ends with the view.
    QTimer::singleShot(0, this, [this] {
        const Platform::Status loaded = model_->loadEntries();
        if (!loaded.ok()) {
            std::printf("Failed to load default command entries. %s\n", loaded.error().localizedDescription.c_str());
            std::fflush(stdout);
        }
    });
}

// Compares ids as text and gives -1 when the command has no row, for instance because the search
// has left it out.
int RemoteCommandChooserView::rowOf(CommandID id) const {
    const QString text = idText(id);
    for (int row = 0; row < items_->rowCount(); ++row)
        if (items_->item(row)->data(idRole).toString() == text) return row;
    return -1;
}

void RemoteCommandChooserView::reload() {
    // Clearing and refilling the items can move the current index. Without the flag those moves
    // would reach the model as picks.
    reloading_ = true;
    items_->clear();
    for (const auto& group : model_->visibleEntries()) {
        auto* header = new QStandardItem(QString::fromStdString(group.label));
        header->setData(true, CommandSentenceDelegate::headerRole);
        // Enabled but not selectable, so a heading is drawn as normal but cannot be chosen.
        header->setFlags(Qt::ItemIsEnabled);
        items_->appendRow(header);
        for (const IdentifiedCommand& command : group.commands) {
            auto* row = new QStandardItem();
            row->setData(QVariant::fromValue(CommandRowData{command.descriptor}), CommandSentenceDelegate::commandRole);
            row->setData(idText(command.id), idRole);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            items_->appendRow(row);
        }
    }
    // Puts the current row back after the rebuild. If the selected command is not among the
    // visible ones, no row is made current and the model keeps its id.
    if (const auto& selected = model_->selectedId()) {
        const int row = rowOf(*selected);
        if (row >= 0) list_->setCurrentIndex(items_->index(row, 0));
    }
    // Cleared only after the row is restored, so that restoring it does not count as a new pick.
    reloading_ = false;
}

}  // namespace TeskRemoteControlQt
