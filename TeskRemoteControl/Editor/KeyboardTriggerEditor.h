#pragma once

#include <optional>

#include "TeskRemoteControl/Editor/ObservableModel.h"
#include "TeskRemoteControl/KeyEvent.h"
#include "TeskRemoteControl/KeyboardMessage.h"

namespace TeskRemoteControl {

enum class EditKeyboardMessageField { message, isLearning };

// The keyboard trigger editor: key down or up, the modifiers, and the key,
// which the user sets by pressing it while learning.
//
// Main thread only.
class EditKeyboardMessageModel : public ObservableModel<EditKeyboardMessageField> {
public:
    enum class MessageKind { keyDown, keyUp };

    explicit EditKeyboardMessageModel(KeyboardMessage message) : message_(std::move(message)) {}

    const KeyboardMessage& message() const { return message_; }
    void setMessage(KeyboardMessage message) { store(message_, std::move(message), EditKeyboardMessageField::message); }
    bool isLearning() const { return isLearning_; }
    void setIsLearning(bool learning) { store(isLearning_, learning, EditKeyboardMessageField::isLearning); }

    MessageKind messageKind() const {
        return message_.kind == KeyboardMessage::Kind::keyDown ? MessageKind::keyDown : MessageKind::keyUp;
    }
    void setMessageKind(MessageKind kind);
    bool isModifierEnabled(KeyboardModifier modifier) const { return message_.key.modifiers.count(modifier) > 0; }
    void setModifier(KeyboardModifier modifier, bool enabled);

    // Learning: the key of a key press or release, with the modifiers held,
    // under the kind chosen here; learning ends. Events that give no key
    // (Escape, Return, Tab, F13 and up) change nothing and learning goes on.
    // True when the event was taken.
    bool learnKeystroke(const KeyEvent& event);

private:
    KeyboardMessage message_;
    bool isLearning_ = false;
};

}  // namespace TeskRemoteControl
