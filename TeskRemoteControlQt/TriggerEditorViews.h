#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

#include "Tavrin/Observation.h"
#include "TeskRemoteControl/Editor/KeyboardTriggerEditor.h"
#include "TeskRemoteControl/Editor/MIDITriggerEditor.h"
#include "TeskRemoteControlQt/FormSection.h"

namespace Tavrin {
class Label;
}

namespace TeskRemoteControlQt {

class TriggerTitleLabel;

// A window-modal sheet with its content over Cancel and Save (Save is the
// default button, Escape cancels), over the whole window it belongs to, so
// that nothing of that window (its own Save and Cancel) shows beside it.
// Closed by the user it runs `dismissed`; closed because its model moved on
// it only goes. At least the minimum size, its content padded or touching the
// edges.
class ModelSheet : public QDialog {
public:
    ModelSheet(QWidget* content, QSize minimumSize, bool padContent, std::function<void()> save,
               std::function<void()> dismissed, QWidget* parent);
    void closeForModel();
    void done(int result) override;
    QWidget* content() const { return content_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_;
    QPushButton* save_;
    QPushButton* cancel_;
    std::function<void()> dismissed_;
    bool closed_ = false;
    bool forModel_ = false;
    bool placed_ = false;
};

// Takes keyboard focus while learning and hands each key press or release to
// the model; shortcuts that reach it go no further. Its focus ring is the only
// sign of learning.
class KeystrokeLearningView : public QWidget {
public:
    KeystrokeLearningView(std::shared_ptr<TeskRemoteControl::EditKeyboardMessageModel> model, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void learn(QKeyEvent* event);
    std::shared_ptr<TeskRemoteControl::EditKeyboardMessageModel> model_;
};

// The keyboard trigger editor: "Kind" (Key Down, Key Up) with the four modifier
// boxes, the key row, and "Learn", which captures the next keystroke.
class EditKeyboardMessageView : public EditorView {
public:
    explicit EditKeyboardMessageView(std::shared_ptr<TeskRemoteControl::EditKeyboardMessageModel> model,
                                     QWidget* parent = nullptr);
    QComboBox* kindPicker() const { return kind_; }
    QCheckBox* modifierBox(TeskRemoteControl::KeyboardModifier modifier) const;
    QPushButton* learnButton() const { return learn_; }
    KeystrokeLearningView* learningView() const { return learning_; }
    QString keyText() const;

private:
    void refresh();
    std::shared_ptr<TeskRemoteControl::EditKeyboardMessageModel> model_;
    QComboBox* kind_;
    QCheckBox* control_;
    QCheckBox* option_;
    QCheckBox* shift_;
    QCheckBox* command_;
    QLabel* key_;
    KeystrokeLearningView* learning_;
    QPushButton* learn_;
};

// MIDI learn: the messages heard, newest selected, or a waiting note.
class LearnMIDIMessageView : public QWidget {
public:
    explicit LearnMIDIMessageView(std::shared_ptr<TeskRemoteControl::LearnMIDIMessageModel> model, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QWidget* waitingView() const { return waiting_; }
    // The waiting view's title and text: what to do, or why nothing can arrive.
    QLabel* waitingTitle() const { return waitingTitle_; }
    QLabel* waitingDescription() const { return waitingDescription_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reload();
    void syncSelection();
    void showListeningState();
    void applyColors();
    std::shared_ptr<TeskRemoteControl::LearnMIDIMessageModel> model_;
    QListWidget* list_;
    QWidget* waiting_;
    QLabel* waitingSymbol_;
    QLabel* waitingTitle_;
    QLabel* waitingDescription_;
    bool syncing_ = false;
    Tavrin::Observation changes_;
};

// The MIDI trigger editor: "Kind", the pickers of the kind's parameters and
// "Learn", which opens MIDI learn in a sheet.
class EditMIDIMessageView : public EditorView {
public:
    explicit EditMIDIMessageView(std::shared_ptr<TeskRemoteControl::EditMIDIMessageModel> model, QWidget* parent = nullptr);
    ~EditMIDIMessageView() override;
    QComboBox* kindPicker() const { return kind_; }
    QPushButton* learnButton() const { return learn_; }
    ModelSheet* learnSheet() const { return learnSheet_; }
    // The pickers of the shown kind, by name ("Channel", "Pitch", "=" rows as "Channel =").
    QComboBox* picker(const QString& name) const;
    QCheckBox* relativeBox() const { return relative_; }

private:
    void rebuildParameters();
    void followDestination();
    std::shared_ptr<TeskRemoteControl::EditMIDIMessageModel> model_;
    QComboBox* kind_;
    QWidget* parameters_;
    QPushButton* learn_;
    QCheckBox* relative_ = nullptr;
    QPointer<ModelSheet> learnSheet_;
    std::vector<Tavrin::Observation> editorObservations_;
    Tavrin::Observation changes_;
};

}  // namespace TeskRemoteControlQt
