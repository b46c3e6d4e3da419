#pragma once

#include <memory>

#include <QKeyEvent>

#include "TeskRemoteControl/KeyCodeTranslator.h"
#include "TeskRemoteControl/KeyEvent.h"

namespace TeskRemoteControl {

// The engine's key event for a Qt key event. Ctrl stands for command, Alt and
// AltGr for option and Meta for control. What the key types comes from the
// event's key symbol (the session's layout) where there is one, else from the
// translator's layout through the event's native scan code (an XKB key code);
// function, arrow and space keys are named by their Qt keys.
KeyEvent keyEventFromQKeyEvent(const QKeyEvent& event,
                               std::shared_ptr<KeyCodeTranslator> translator = KeyCodeTranslator::current());

}  // namespace TeskRemoteControl
