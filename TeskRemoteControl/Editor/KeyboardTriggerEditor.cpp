/*
 * Edits a keyboard trigger by building a changed message and passing it to setMessage, whether the
 * kind, a modifier or a learned key changes.
 */
#include "TeskRemoteControl/Editor/KeyboardTriggerEditor.h"

namespace TeskRemoteControl {

void EditKeyboardMessageModel::setMessageKind(MessageKind kind) {
    setMessage({kind == MessageKind::keyDown ? KeyboardMessage::Kind::keyDown : KeyboardMessage::Kind::keyUp, message_.key});
}

void EditKeyboardMessageModel::setModifier(KeyboardModifier modifier, bool enabled) {
    KeyboardMessage message = message_;
    if (enabled) message.key.modifiers.insert(modifier);
    else message.key.modifiers.erase(modifier);
    setMessage(std::move(message));
}

bool EditKeyboardMessageModel::learnKeystroke(const KeyEvent& event) {
    auto learned = keyboardMessageFromEvent(event);
    if (!learned) return false;
    // The event's own kind is dropped: a key release learned under keyDown stays keyDown.
    setMessage({message_.kind, learned->key});
    setIsLearning(false);
    return true;
}

}  // namespace TeskRemoteControl
