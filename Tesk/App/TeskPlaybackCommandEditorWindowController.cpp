/*
 * Shows playback commands in a two-level tree, groups over commands, and lets the user give each
 * command a key or a MIDI message. An edit starts in the delegate, which opens a capturing line
 * edit; once input arrives, the editor calls endEditing, the delegate commits, and the model's
 * setter stores the result. The model works on its own list of groups and passes each change on to
 * the learning controller by group and row position, so both must keep the same order. Restoring
 * defaults goes the other way: the controller resets first, then the model reloads from it.
 */
#include "TeskPlaybackCommandEditorWindowController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/Resources.h"
#include "TeskRemoteControl/KeyCodeTranslator.h"

namespace {

QString localized(const char* key) { return Tavrin::localizedQString("TeskApp", key); }

// Group rows carry no internal id; command rows carry their group's index + 1.
constexpr quintptr groupRow = 0;

class CommandEditorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The cast relies on the view using the outline model directly; with a proxy model in between,
    // index.model() would be another type. Only two columns need handling because flags() makes
    // nothing else editable.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* model = static_cast<const TeskPlaybackCommandEditorOutlineViewController*>(index.model());
        if (index.column() == TeskPlaybackCommandEditorOutlineViewController::keyboardShortcut) {
            auto* editor = new ZKeyboardCommandFieldEditor(parent);
            editor->setPlaceholderText(localized("Press a key"));
            editor->endEditing = [this, editor] { commitAndClose(editor); };
            return editor;
        }
        auto* editor = new ZMIDICommandFieldEditor(model->midiMessage(index), parent);
        editor->setPlaceholderText(localized("Play a MIDI message"));
        editor->endEditing = [this, editor] { commitAndClose(editor); };
        return editor;
    }

    // Left empty on purpose: the inherited version would push the model's edit value into the line
    // edit. The MIDI editor gets its starting value through its constructor, and the keyboard
    // editor starts with none.
    void setEditorData(QWidget*, const QModelIndex&) const override {}

    void setModelData(QWidget* editor, QAbstractItemModel* abstractModel, const QModelIndex& index) const override {
        auto* model = static_cast<TeskPlaybackCommandEditorOutlineViewController*>(abstractModel);
        if (auto* keys = dynamic_cast<ZKeyboardCommandFieldEditor*>(editor)) {
            if (keys->keyboardMessage) model->setKeyboardMessage(index, keys->keyboardMessage);  // nothing pressed: unchanged
        } else if (auto* midi = dynamic_cast<ZMIDICommandFieldEditor*>(editor)) {
            // Passed on even when empty, since an empty message is how the user clears the
            // command. The editor therefore has to hold the old message whenever nothing was
            // changed.
            model->setMIDIMessage(index, midi->midiMessage);
        }
    }

private:
    // The commit must come first: it makes the view call setModelData, which reads the editor that
    // closeEditor then disposes of. The const_cast is needed because createEditor is const while
    // the signals are not.
    void commitAndClose(QWidget* editor) const {
        auto* self = const_cast<CommandEditorDelegate*>(this);
        Q_EMIT self->commitData(editor);
        Q_EMIT self->closeEditor(editor);
    }
};

}  // namespace


// ---------------------------------------------------------------------------
// Outline

TeskPlaybackCommandEditorOutlineViewController::TeskPlaybackCommandEditorOutlineViewController(
    std::shared_ptr<TeskLearningPlaybackController> learner)
    : learner_(std::move(learner)) {
    groups_ = learner_->commandGroups();
}

void TeskPlaybackCommandEditorOutlineViewController::reload() {
    // The groups may change only between the begin and end calls, since indexes held by the view
    // refer to the old rows.
    beginResetModel();
    groups_ = learner_->commandGroups();
    endResetModel();
}

void TeskPlaybackCommandEditorOutlineViewController::restoreDefaults() {
    learner_->resetCommandsToDefaults();
    reload();
}

// The internal id ties a command to its group. For the second command of the third group,
// parent.row() is 2, so the index gets row 1 and id 3; parent() turns id 3 back into group row 2.
// The added 1 keeps commands of group 0 apart from group rows, whose id is 0.
QModelIndex TeskPlaybackCommandEditorOutlineViewController::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column > 2) return {};
    if (!parent.isValid()) return row < int(groups_.size()) ? createIndex(row, column, groupRow) : QModelIndex();
    if (parent.internalId() != groupRow) return {};  // commands have no children
    const auto& group = groups_[std::size_t(parent.row())];
    if (row >= int(group.commands().size())) return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex TeskPlaybackCommandEditorOutlineViewController::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == groupRow) return {};
    // Always column 0, matching rowCount(), which reports children only under a group's first
    // column.
    return createIndex(int(child.internalId() - 1), 0, groupRow);
}

int TeskPlaybackCommandEditorOutlineViewController::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(groups_.size());
    if (parent.internalId() != groupRow || parent.column() != 0) return 0;
    return int(groups_[std::size_t(parent.row())].commands().size());
}

QVariant TeskPlaybackCommandEditorOutlineViewController::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == groupRow) {
        if (role == Qt::DisplayRole && index.column() == command)
            return QString::fromStdString(groups_[std::size_t(index.row())].groupDescription());
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    const auto& item = groups_[index.internalId() - 1].commands()[std::size_t(index.row())];
    // Commands answer the display role alone, so an edit-role query gets an empty value; editors
    // fetch messages through midiMessage() instead.
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case command: return QString::fromStdString(item.commandDescription());
        case keyboardShortcut:
            return item.keyboardMessage() ? QString::fromStdString(item.keyboardMessage()->description()) : QString();
        case midiCommand: return item.midiMessage() ? QString::fromStdString(item.midiMessage()->description()) : QString();
        default: return {};
    }
}

QVariant TeskPlaybackCommandEditorOutlineViewController::headerData(int section, Qt::Orientation orientation,
                                                                    int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case command: return localized("Command");
        case keyboardShortcut: return localized("Keyboard Shortcut");
        case midiCommand: return localized("MIDI Command");
        default: return {};
    }
}

Qt::ItemFlags TeskPlaybackCommandEditorOutlineViewController::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.internalId() != groupRow && index.column() != command) flags |= Qt::ItemIsEditable;
    return flags;
}

// Gives null for an invalid index or a group row, which the callers use as their check. The
// pointer leads into groups_, so don't keep it across a reload.
const TeskPlaybackCommand* TeskPlaybackCommandEditorOutlineViewController::commandAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == groupRow) return nullptr;
    return &groups_[index.internalId() - 1].commands()[std::size_t(index.row())];
}

std::optional<ZKeyboardMessage> TeskPlaybackCommandEditorOutlineViewController::keyboardMessage(const QModelIndex& index) const {
    const auto* item = commandAt(index);
    return item ? item->keyboardMessage() : std::nullopt;
}

std::optional<ZMIDIMessage> TeskPlaybackCommandEditorOutlineViewController::midiMessage(const QModelIndex& index) const {
    const auto* item = commandAt(index);
    return item ? item->midiMessage() : std::nullopt;
}

// Shared path for both setters. It changes a copy, stores it in groups_, then hands it to the
// controller under the same position: id 3, row 1 becomes group 2, command 1. The signal covers
// columns 0 to 2, so the whole row repaints.
bool TeskPlaybackCommandEditorOutlineViewController::replace(const QModelIndex& index,
                                                             const std::function<void(TeskPlaybackCommand&)>& change) {
    if (!commandAt(index)) return false;
    const std::size_t group = index.internalId() - 1;
    TeskPlaybackCommand edited = groups_[group].commands()[std::size_t(index.row())];
    change(edited);
    groups_[group].commands()[std::size_t(index.row())] = edited;
    learner_->replaceCommand(group, std::size_t(index.row()), edited);
    Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(2));
    return true;
}

bool TeskPlaybackCommandEditorOutlineViewController::setKeyboardMessage(const QModelIndex& index,
                                                                        std::optional<ZKeyboardMessage> message) {
    if (index.column() != keyboardShortcut) return false;
    return replace(index, [&](TeskPlaybackCommand& command) { command.setKeyboardMessage(message); });
}

bool TeskPlaybackCommandEditorOutlineViewController::setMIDIMessage(const QModelIndex& index,
                                                                    std::optional<ZMIDIMessage> message) {
    if (index.column() != midiCommand) return false;
    return replace(index, [&](TeskPlaybackCommand& command) { command.setMidiMessage(message); });
}

// ---------------------------------------------------------------------------
// Editors

std::optional<std::int64_t> ZKeyboardCommandFieldEditor::virtualKeyCode(const QKeyEvent& event) {
    // XKB key codes are the evdev codes plus 8: a scan code of 38 means evdev 30. The check below
    // also stops the unsigned subtraction from wrapping round to a huge number.
    const std::uint32_t xkb = event.nativeScanCode();
    if (xkb < 8) return std::nullopt;
    const std::uint32_t evdev = xkb - 8;
    // The table maps virtual codes to evdev codes, so the reverse lookup tries each of the 128
    // codes and takes the first match.
    for (std::uint16_t code = 0; code < 128; ++code)
        if (TeskRemoteControl::evdevKeyCode(code) == evdev) return code;
    return std::nullopt;
}

void ZKeyboardCommandFieldEditor::keyPressEvent(QKeyEvent* event) {
    auto code = virtualKeyCode(*event);
    // A key without a virtual code is ignored and the editor stays open for another try.
    if (!code) return;
    std::int64_t flags = 0;
    const auto modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) flags |= ZKeyboardMessage::shiftFlag;
    // Ctrl is stored as the command flag and Meta as the control flag, so Ctrl+Shift gives
    // commandFlag | shiftFlag.
    if (modifiers & Qt::ControlModifier) flags |= ZKeyboardMessage::commandFlag;
    if (modifiers & Qt::AltModifier) flags |= ZKeyboardMessage::optionFlag;
    if (modifiers & Qt::MetaModifier) flags |= ZKeyboardMessage::controlFlag;
    if (modifiers & Qt::KeypadModifier) flags |= ZKeyboardMessage::numericPadFlag;
    // Must be set before endEditing, because the commit reads it during that call.
    keyboardMessage = ZKeyboardMessage::keyboardMessageWithKeyDown(true, *code, flags);
    if (endEditing) endEditing();
}

ZMIDICommandFieldEditor::ZMIDICommandFieldEditor(std::optional<ZMIDIMessage> stored, QWidget* parent)
    : QLineEdit(parent), midiMessage(stored), stored_(stored) {
    // The callback captures this, so the observation must not outlive the editor. Both midiMessage
    // and stored_ start as the command's current message, so a commit without input, such as on
    // losing focus, writes the same value back.
    observation_ = Platform::NotificationCenter::defaultCenter().addObserver(
        ZMIDIMessagesReceivedNotification, nullptr, [this](const Platform::Notification& notification) {
            const auto* messages = notification.userInfoAs<std::vector<ZMIDIMessage>>();
            if (!messages || messages->empty()) return;
            // When several messages arrive together, the last one wins: out of three, the third is
            // stored.
            midiMessage = messages->back();
            if (endEditing) endEditing();
        });
}

void ZMIDICommandFieldEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        // Leaves the message empty, which setModelData then writes to the command, removing its
        // MIDI trigger.
        midiMessage.reset();
    } else {
        midiMessage = stored_;  // typing or Escape keeps what was there
    }
    if (endEditing) endEditing();
}

// ---------------------------------------------------------------------------
// Window

TeskPlaybackCommandEditorWindowController::TeskPlaybackCommandEditorWindowController(
    std::shared_ptr<TeskLearningPlaybackController> learner)
    : QWidget(nullptr, Qt::Window), model_(std::make_unique<TeskPlaybackCommandEditorOutlineViewController>(std::move(learner))) {
    setWindowTitle(localized("Playback Commands"));
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    outline_ = new QTreeView(this);
    // The view does not take ownership: model_ keeps the model alive, while the delegate belongs
    // to the view as its child.
    outline_->setModel(model_.get());
    outline_->setItemDelegate(new CommandEditorDelegate(outline_));
    outline_->setEditTriggers(QAbstractItemView::DoubleClicked);
    outline_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Needed here as well as on reset, since the model was filled in its constructor without
    // emitting modelReset.
    outline_->expandAll();
    layout->addWidget(outline_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* restore = new QPushButton(localized("Restore Defaults"), this);
    buttons->addWidget(restore);
    layout->addLayout(buttons);
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    // Connected after setModel so that the view's own reset handling, which collapses the tree,
    // runs before the groups are expanded again.
    connect(model_.get(), &QAbstractItemModel::modelReset, outline_, &QTreeView::expandAll);
}

TeskPlaybackCommandEditorWindowController::~TeskPlaybackCommandEditorWindowController() = default;

void TeskPlaybackCommandEditorWindowController::restoreDefaults() { model_->restoreDefaults(); }
