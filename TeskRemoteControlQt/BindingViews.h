/*
 * Declares the widgets for browsing, adding, editing and deleting keyboard and MIDI command
 * bindings. The window holds a sidebar with two list pages; a page shows an editor view in a
 * sheet, and an editor can hold a further sheet for its trigger. Pages and editors both split into
 * a base with the shared widgets and a subclass with a shared_ptr to its model, and the page base
 * asks for rows and selection through pure virtual hooks. No class here has Q_OBJECT, so none can
 * declare signals of its own or be the target of qobject_cast.
 */
#pragma once

#include <QAction>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Tavrin/Observation.h"
#include "TeskRemoteControl/Editor/BindingLists.h"
#include "TeskRemoteControlQt/TriggerEditorViews.h"
#include "TeskRemoteControlQt/TriggerViews.h"

namespace TeskRemoteControl {
// A declaration is enough, because the controller appears here only as a reference parameter of
// the factory function at the end.
class TeskRemoteController;
}

namespace TeskRemoteControlQt {

// These two are used only as pointers below; code that calls into them through the accessors must
// include their full definitions.
class ListOfRemoteCommandsView;
class TriggerTitleLabel;

// The bar pinned under a binding editor: why it cannot be saved yet (red, with
// the stop sign), or a warning about a binding that can.
class MessageBar : public QWidget {
public:
    explicit MessageBar(QWidget* parent = nullptr);
    // Either argument may be empty, and so may both, so a binding with nothing to report needs no
    // separate call.
    void setMessage(const std::optional<std::string>& error, const std::optional<std::string>& warning);
    QString text() const;
    bool isError() const { return error_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* icon_;
    QLabel* text_;
    bool error_ = false;
};

// The part a binding editor shares: the trigger section with its Set…/Edit…
// button, the command list and the message bar.
class BindingEditorView : public QWidget {
public:
    QPushButton* triggerButton() const { return triggerButton_; }
    TriggerTitleLabel* triggerTitle() const { return title_; }
    QLabel* placeholder() const { return placeholder_; }
    ListOfRemoteCommandsView* commandsView() const { return commands_; }
    MessageBar* messageBar() const { return bar_; }
    // Null while there is no sheet, and again once the sheet has been deleted, so test it on every
    // use.
    ModelSheet* triggerSheet() const { return triggerSheet_; }

protected:
    // Protected, so an editor exists only as one of the subclasses, which pass in their own texts
    // and the command list model.
    BindingEditorView(const QString& header, const QString& placeholder,
                      std::shared_ptr<TeskRemoteControl::ListOfRemoteCommandsModel> commands, double minimumButtonWidth,
                      QWidget* parent);
    // On destruction the subclass's model_ is released first, then this body runs, and only then
    // do the observations_ go. Callbacks kept there must not count on the subclass during
    // teardown.
    ~BindingEditorView() override;
    void closeTriggerSheet();

    TriggerTitleLabel* title_;
    QLabel* placeholder_;
    QPushButton* triggerButton_;
    ListOfRemoteCommandsView* commands_;
    MessageBar* bar_;
    // QPointer does not own the sheet; it turns null by itself when the sheet is deleted, where a
    // raw pointer would dangle.
    QPointer<ModelSheet> triggerSheet_;
    std::vector<Tavrin::Observation> observations_;
};

class EditKeyboardCommandBindingView : public BindingEditorView {
public:
    explicit EditKeyboardCommandBindingView(std::shared_ptr<TeskRemoteControl::EditKeyboardCommandBindingModel> model,
                                            double minimumButtonWidth = 54, QWidget* parent = nullptr);

private:
    void refresh();
    void followDestination();
    // Shared ownership keeps the model alive for as long as the editor shows it, even if the list
    // that supplied it lets go.
    std::shared_ptr<TeskRemoteControl::EditKeyboardCommandBindingModel> model_;
};

class EditMIDICommandBindingView : public BindingEditorView {
public:
    explicit EditMIDICommandBindingView(std::shared_ptr<TeskRemoteControl::EditMIDICommandBindingModel> model,
                                        double minimumButtonWidth = 54, QWidget* parent = nullptr);

private:
    void refresh();
    void followDestination();
    std::shared_ptr<TeskRemoteControl::EditMIDICommandBindingModel> model_;
};

// A page of bindings: the title with its buttons, the rows (or a placeholder
// when there are none), the context menu with "Edit…" and "Delete", a
// double-click to edit, Delete to remove, and the editor sheet.
class BindingListPage : public QWidget {
public:
    // Not inline like its neighbours: List is only declared in this class, and turning a List*
    // into a QListView* needs its full definition.
    QListView* list() const;
    QStandardItemModel* rows() const { return items_; }
    QWidget* placeholder() const { return placeholder_; }
    QPushButton* addButton() const { return add_; }
    ModelSheet* editorSheet() const { return sheet_; }
    QList<QAction*> contextMenuActions(std::optional<Platform::UUID> id, QObject* parent);
    void performPrimaryAction(int row);
    // Turns a row number into a binding's id. The result can be empty, so check it before calling
    // open or remove, which take a plain UUID.
    std::optional<Platform::UUID> idAt(int row) const;

protected:
    // What a subclass supplies for one line of the list. The id is optional, so a row can be shown
    // without a binding behind it.
    struct Row {
        std::optional<Platform::UUID> id;
        BindingRowData data;
    };
    // The hooks below are pure virtual and cannot reach the subclass while this constructor runs.
    // Anything that needs them, such as filling the rows for the first time, has to wait until the
    // subclass's model_ is set.
    BindingListPage(const QString& title, const QString& emptyTitle, const QString& emptySymbol, const QString& emptyDescription,
                    QWidget* parent);
    ~BindingListPage() override;
    void reload();
    // The page knows nothing of the editor's type: saving, dismissal and the test for whether
    // saving is allowed come in as callbacks, and edits is the signal that tells of changes in the
    // editor. There is one sheet_ and one sheetEdits_, so a page tracks a single editor at a time.
    void showSheet(QWidget* editorView, bool padContent, std::function<void()> save, std::function<void()> dismissed,
                   std::function<bool()> canSave, Platform::Signal<Platform::Unit> edits);
    void closeSheet();
    void syncSelection();
    // Gives subclasses the title's layout, so that they can add buttons of their own beside the
    // shared one.
    QHBoxLayout* toolbar() const { return toolbar_; }

    virtual std::vector<Row> currentRows() const = 0;
    virtual bool isEmpty() const = 0;
    virtual void addTapped() = 0;
    // Bindings are named by id, not by row, since a row number holds only until the rows are
    // rebuilt.
    virtual void open(Platform::UUID id) = 0;
    virtual void remove(Platform::UUID id) = 0;
    // The selection lives both in the list widget and behind this pair of hooks; an empty id
    // stands for nothing selected.
    virtual std::optional<Platform::UUID> selectedId() const = 0;
    virtual void select(std::optional<Platform::UUID> id) = 0;

    std::vector<Tavrin::Observation> observations_;

private:
    class List;
    List* list_;
    QStandardItemModel* items_;
    QWidget* placeholder_;
    QPushButton* add_;
    QHBoxLayout* toolbar_;
    QPointer<ModelSheet> sheet_;
    // Held apart from observations_ because it belongs to one sheet, whereas those belong to the
    // page; assigning a new one replaces the last.
    Tavrin::Observation sheetEdits_;
    bool syncing_ = false;
};

class ListOfKeyboardCommandBindingsView : public BindingListPage {
public:
    explicit ListOfKeyboardCommandBindingsView(std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel> model,
                                               QWidget* parent = nullptr);
    // Returns a reference to the page's own pointer; copy the shared_ptr if the model must outlive
    // the page.
    const std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel>& model() const { return model_; }

protected:
    std::vector<Row> currentRows() const override;
    bool isEmpty() const override;
    void addTapped() override;
    void open(Platform::UUID id) override;
    void remove(Platform::UUID id) override;
    std::optional<Platform::UUID> selectedId() const override;
    void select(std::optional<Platform::UUID> id) override;

private:
    void followDestination();
    std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel> model_;
};

class ListOfMIDICommandBindingsView : public BindingListPage {
public:
    explicit ListOfMIDICommandBindingsView(std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel> model,
                                           QWidget* parent = nullptr);
    const std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel>& model() const { return model_; }
    QToolButton* groupingButton() const { return grouping_; }

protected:
    std::vector<Row> currentRows() const override;
    bool isEmpty() const override;
    void addTapped() override;
    void open(Platform::UUID id) override;
    void remove(Platform::UUID id) override;
    std::optional<Platform::UUID> selectedId() const override;
    void select(std::optional<Platform::UUID> id) override;

private:
    void followDestination();
    std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel> model_;
    QToolButton* grouping_;
};

// The configuration window's content: the sidebar (Keyboard and MIDI, each with
// its number of bindings) beside the page of the selected list; at least 600 by 400.
class ConfigureRemoteControlsView : public QWidget {
public:
    // Wrapped in std::optional below, which gives three states: keyboard, midi, or no selection at
    // all.
    enum class Selection { keyboard, midi };
    ConfigureRemoteControlsView(std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel> keyboard,
                                std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel> midi, QWidget* parent = nullptr);
    QListWidget* sidebar() const { return sidebar_; }
    std::optional<Selection> selection() const;
    void setSelection(std::optional<Selection> selection);
    QWidget* detail() const;
    ListOfKeyboardCommandBindingsView* keyboardPage() const { return keyboardPage_; }
    ListOfMIDICommandBindingsView* midiPage() const { return midiPage_; }
    QString countText(Selection selection) const;

protected:
    // Qt reports palette and style changes here, which matters for colors that were set by hand
    // and do not follow the theme.
    void changeEvent(QEvent* event) override;

private:
    void refreshCounts();
    void refreshSidebarColors();
    // Kept beside the pages because the sidebar needs the counts of both lists, whichever page is
    // showing.
    std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel> keyboard_;
    std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel> midi_;
    QListWidget* sidebar_;
    QStackedWidget* detail_;
    ListOfKeyboardCommandBindingsView* keyboardPage_;
    ListOfMIDICommandBindingsView* midiPage_;
    QWidget* noSelection_;
    std::vector<Tavrin::Observation> observations_;
};

// The remote-control configuration window: the content above, whose Undo and
// Redo (the Edit menu's keys: Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y) act on the undo
// manager the lists register with. Each window starts on the keyboard list;
// closing it loses nothing but that.
class RemoteControlConfigurationWindow : public QWidget {
public:
    RemoteControlConfigurationWindow(std::shared_ptr<TeskRemoteControl::ListOfKeyboardCommandBindingsModel> keyboard,
                                     std::shared_ptr<TeskRemoteControl::ListOfMIDICommandBindingsModel> midi,
                                     std::shared_ptr<Platform::UndoManager> undoManager, QWidget* parent = nullptr);
    ConfigureRemoteControlsView* content() const { return content_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

private:
    ConfigureRemoteControlsView* content_;
    // Shared, so the undo manager lives at least as long as the window whose actions use it.
    std::shared_ptr<Platform::UndoManager> undoManager_;
    QAction* undo_;
    QAction* redo_;
};

// What the application calls from its menu: a new configuration window over the
// controller's lists (deleted when closed).
RemoteControlConfigurationWindow* makeRemoteControlConfigurationWindow(TeskRemoteControl::TeskRemoteController& controller,
                                                                       QWidget* parent = nullptr);

}  // namespace TeskRemoteControlQt
