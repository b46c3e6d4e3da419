#pragma once

#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QWidget>

#include <memory>

#include "Tavrin/Observation.h"
#include "TeskRemoteControl/Editor/RemoteCommandChooser.h"

namespace TeskRemoteControlQt {

// The command chooser: a search field over the grouped list of commands, each
// row the command's sentence under its group's label. Selecting a row (a click
// or the arrow keys) picks the command at once. The list loads when the view is
// first shown; a failed load leaves it empty and says so on standard output.
class RemoteCommandChooserView : public QWidget {
public:
    explicit RemoteCommandChooserView(std::shared_ptr<TeskRemoteControl::RemoteCommandChooserModel> model,
                                      QWidget* parent = nullptr);

    const std::shared_ptr<TeskRemoteControl::RemoteCommandChooserModel>& model() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    // The row of a command identifier, or -1.
    int rowOf(TeskRemoteControl::CommandID id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload();

    std::shared_ptr<TeskRemoteControl::RemoteCommandChooserModel> model_;
    QLineEdit* search_;
    QListView* list_;
    QStandardItemModel* items_;
    bool loadStarted_ = false;
    bool reloading_ = false;
    Tavrin::Observation changes_;
};

}  // namespace TeskRemoteControlQt
