#pragma once

// The older shortcut system's editor: the learner's command groups in an
// outline with the command, its keyboard shortcut and its MIDI message; a
// shortcut is assigned by pressing it, a MIDI message by playing it (Delete
// removes it, typing or Escape keeps the old one). Nothing in the application
// opens it: remote control replaced it.

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>

#include "Legacy/TeskLearningPlaybackController.h"
#include "Legacy/ZMIDIMessageListener.h"
#include "Platform/Subscription.h"

class QTreeView;

class TeskPlaybackCommandEditorOutlineViewController : public QAbstractItemModel {
public:
    enum Column { command = 0, keyboardShortcut = 1, midiCommand = 2 };
    explicit TeskPlaybackCommandEditorOutlineViewController(std::shared_ptr<TeskLearningPlaybackController> learner);

    void restoreDefaults();
    void reload();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override { return 3; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A command row's messages; setting one stores it in the command and saves
    // every group (none clears it).
    std::optional<ZKeyboardMessage> keyboardMessage(const QModelIndex& index) const;
    std::optional<ZMIDIMessage> midiMessage(const QModelIndex& index) const;
    bool setKeyboardMessage(const QModelIndex& index, std::optional<ZKeyboardMessage> message);
    bool setMIDIMessage(const QModelIndex& index, std::optional<ZMIDIMessage> message);

    const std::vector<TeskPlaybackCommandGroup>& groups() const { return groups_; }

private:
    const TeskPlaybackCommand* commandAt(const QModelIndex& index) const;
    bool replace(const QModelIndex& index, const std::function<void(TeskPlaybackCommand&)>& change);

    std::shared_ptr<TeskLearningPlaybackController> learner_;
    std::vector<TeskPlaybackCommandGroup> groups_;
};

// The keyboard column's editor: the first key pressed, with its modifiers,
// is the new shortcut; nothing is typed.
class ZKeyboardCommandFieldEditor : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::optional<ZKeyboardMessage> keyboardMessage;
    std::function<void()> endEditing;

    // The macOS key code of a Qt key event (through its XKB key code).
    static std::optional<std::int64_t> virtualKeyCode(const QKeyEvent& event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The MIDI column's editor: the last message of the next packet list is the
// new one; Delete clears it, typing or Escape keeps the old.
class ZMIDICommandFieldEditor : public QLineEdit {
public:
    explicit ZMIDICommandFieldEditor(std::optional<ZMIDIMessage> stored, QWidget* parent = nullptr);
    std::optional<ZMIDIMessage> midiMessage;
    std::function<void()> endEditing;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<ZMIDIMessage> stored_;
    Platform::Subscription observation_;
};

class TeskPlaybackCommandEditorWindowController : public QWidget {
public:
    explicit TeskPlaybackCommandEditorWindowController(std::shared_ptr<TeskLearningPlaybackController> learner);
    ~TeskPlaybackCommandEditorWindowController() override;

    TeskPlaybackCommandEditorOutlineViewController* outlineViewController() const { return model_.get(); }
    QTreeView* outlineView() const { return outline_; }
    void restoreDefaults();

private:
    std::unique_ptr<TeskPlaybackCommandEditorOutlineViewController> model_;
    QTreeView* outline_;
};
