#pragma once

#include <QDialog>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QWidget>

#include <memory>
#include <set>

#include "Tavrin/Observation.h"
#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"

class QAction;

namespace Tavrin {
class Label;
}

namespace TeskRemoteControlQt {

class RemoteCommandChooserView;

// A window-modal sheet that shows while the list model's destination holds
// it, over the whole window it belongs to. Closed by the user (Cancel, Escape,
// the window's close button) it clears the destination; closed because the
// destination changed it only goes.
class CommandListSheet : public QDialog {
public:
    CommandListSheet(std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model, QWidget* parent);
    void closeForModel();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model_;

private:
    bool closed_ = false;
    bool forModel_ = false;
    bool placed_ = false;
};

// A parameter editor in a sheet: the editor's view in a grouped form, with
// Cancel and Save. Save runs the list model's save for the open editor and is
// enabled only while the editor can be saved. At least 300 by 200.
class ParameterEditorSheet : public CommandListSheet {
public:
    ParameterEditorSheet(std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model, QWidget* parent);
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QWidget* editorView() const { return editor_; }

private:
    QWidget* editor_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    Tavrin::Observation edits_;
};

// The command chooser in a sheet titled "Add Command", at least 300 by 400.
class CommandChooserSheet : public CommandListSheet {
public:
    CommandChooserSheet(std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model,
                        std::shared_ptr<TeskRemoteControl::RemoteCommandChooserModel> chooser, QWidget* parent);
    RemoteCommandChooserView* chooserView() const { return view_; }

private:
    RemoteCommandChooserView* view_;
};

// The commands of one binding as a section of its editor: the header
// "Commands", the commands one sentence a row (or the hint "Add the first
// command"), and the "Add…" button at the trailing edge. Rows are reordered by
// dragging and removed with Delete or the context menu; "Edit…" or a
// double-click opens a command's parameter editor. It shows the chooser and the
// editor sheets while the model's destination holds them.
class ListOfRemoteCommandsView : public QWidget {
public:
    // The Add button is at least `minimumButtonWidth` points wide at the
    // interface's 10-point text, and grows and shrinks with the text size.
    explicit ListOfRemoteCommandsView(std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model,
                                      double minimumButtonWidth = 54, QWidget* parent = nullptr);
    ~ListOfRemoteCommandsView() override;

protected:
    void changeEvent(QEvent* event) override;

public:

    const std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel>& model() const { return model_; }
    QListView* list() const;
    Tavrin::Label* hint() const { return hint_; }
    QPushButton* addButton() const { return add_; }
    // The open sheet, if any.
    QDialog* presentedSheet() const { return sheet_; }

    // The context menu's items for the commands it acts on: "Edit…" and
    // "Delete" for exactly one, none otherwise.
    QList<QAction*> contextMenuActions(const std::set<TeskRemoteControl::CommandID>& ids, QObject* parent);
    // The commands a gesture on a row acts on: the selection when the row is
    // selected, else the row alone.
    std::set<TeskRemoteControl::CommandID> commandsActedOn(int row) const;
    // The primary action (a double-click) on a row.
    void performPrimaryAction(int row);
    // Drops the rows to stand before the row `toOffset` (the count: at the end).
    void moveRows(const std::set<std::size_t>& rows, std::size_t toOffset);

private:
    class CommandList;
    void reloadRows();
    void updateButtonWidth();
    void syncSelectionFromModel();
    void followDestination();

    std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> model_;
    CommandList* list_;
    QStandardItemModel* items_;
    Tavrin::Label* hint_;
    QPushButton* add_;
    double minimumButtonWidth_;
    QPointer<CommandListSheet> sheet_;
    bool syncing_ = false;
    Tavrin::Observation changes_;
};

}  // namespace TeskRemoteControlQt
