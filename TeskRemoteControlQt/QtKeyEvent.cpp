/*
 * Turns a Qt key event into the engine's own, trying four sources in order and returning at the
 * first that applies: named keys, the event's key symbol, the translator by scan code, and last
 * the Qt key code. Each source fills in the text typed and a closure that gives the key's text
 * without modifiers. The closures run later, so they capture what they need by value, the shared
 * translator included.
 */
#include "TeskRemoteControlQt/QtKeyEvent.h"

#include "TeskRemoteControl/Core/UnicodeTables.h"

namespace TeskRemoteControl {

namespace {

// XKB key codes are the kernel's evdev codes plus 8: the A key is 30 in evdev and 38 in XKB.
constexpr quint32 xkbKeyCodeOffset = 8;

std::string utf8(char32_t c) { return Unicode::encodeUTF8(std::u32string(1, c)); }

// Uses the private-use code points AppKit gives to arrow and function keys. F1 is 0xF704, so F5
// becomes 0xF708 and F35 becomes 0xF726. Other keys give nothing and go on to the layout lookups.
std::optional<std::string> namedKeyCharacters(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return utf8(char32_t(0xF704 + (key - Qt::Key_F1)));
    switch (key) {
    case Qt::Key_Space: return std::string(" ");
    case Qt::Key_Up: return utf8(0xF700);
    case Qt::Key_Down: return utf8(0xF701);
    case Qt::Key_Left: return utf8(0xF702);
    case Qt::Key_Right: return utf8(0xF703);
    default: return std::nullopt;
    }
}

std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= KeyEventModifierShift;
    if (modifiers & Qt::ControlModifier) flags |= KeyEventModifierCommand;
    // AltGr is the other option key: it types a key's third characters.
    if (modifiers & (Qt::AltModifier | Qt::GroupSwitchModifier)) flags |= KeyEventModifierOption;
    if (modifiers & Qt::MetaModifier) flags |= KeyEventModifierControl;
    return flags;
}

}  // namespace

KeyEvent keyEventFromQKeyEvent(const QKeyEvent& event, std::shared_ptr<KeyCodeTranslator> translator) {
    KeyEvent result;
    result.type = event.type() == QEvent::KeyPress     ? KeyEvent::Type::keyDown
                  : event.type() == QEvent::KeyRelease ? KeyEvent::Type::keyUp
                                                       : KeyEvent::Type::other;
    result.isRepeat = event.isAutoRepeat();
    result.modifierFlags = modifierFlags(event.modifiers());
    const bool shift = event.modifiers() & Qt::ShiftModifier;

    // Comes first so that no layout is asked about these keys. Modifiers make no difference to
    // their text: Shift with F5 is still F5.
    if (auto named = namedKeyCharacters(event.key())) {
        result.charactersIgnoringModifiers = *named;
        result.charactersWithoutModifiers = [named] { return named; };
        return result;
    }
    const quint32 scanCode = event.nativeScanCode();
    // The event's key symbol comes from the session's own layout, which the
    // translator's need not be. Under AltGr it is the key's third character, and
    // a keypad key types nothing with Num Lock off, so the translator reads the
    // key then.
    const quint32 keysym = event.nativeVirtualKey();
    auto typed = keysym != 0 ? KeyCodeTranslator::keysymCharacters(keysym) : std::nullopt;
    const bool altGr = event.modifiers() & Qt::GroupSwitchModifier;
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // A key off the keypad is settled here even when its symbol types nothing, and gets empty
    // text. Only a keypad key without text goes on to the translator.
    if (keysym != 0 && !altGr && (typed || !keypad)) {
        result.charactersIgnoringModifiers = typed.value_or("");
        auto lower = KeyCodeTranslator::keysymCharacters(keysym, true);
        if (typed && lower && *lower != *typed) {
            // A capital (shift or caps lock): its letter.
            result.charactersWithoutModifiers = [lower] { return lower; };
        } else if (!shift) {
            // Without Shift, and with no differing lower-case form, the typed text is already the
            // plain one.
            result.charactersWithoutModifiers = [typed] { return typed; };
        } else if (translator && scanCode > xkbKeyCodeOffset) {
            // Shift is held and the symbol has no lower-case form, as with "!" on a US layout.
            // Only the layout knows the key's plain character, so the translator is asked for it,
            // here "1".
            const std::uint32_t evdev = scanCode - xkbKeyCodeOffset;
            result.charactersWithoutModifiers = [translator, evdev] {
                return translator->translateEvdev(evdev, false);
            };
        }
        return result;
    }
    // The comparison also keeps the unsigned subtraction from wrapping round: codes up to 8 have
    // no evdev key and fall through.
    if (translator && scanCode > xkbKeyCodeOffset) {
        const std::uint32_t evdev = scanCode - xkbKeyCodeOffset;
        result.charactersIgnoringModifiers = translator->translateEvdev(evdev, shift).value_or("");
        result.charactersWithoutModifiers = [translator, evdev] { return translator->translateEvdev(evdev, false); };
        return result;
    }
    // No scan code (synthesised events): the Qt key names letters and digits.
    const int key = event.key();
    // Qt names a letter key by its capital whatever Shift is, so the case is put back here: Key_C
    // gives "c", or "C" with Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char lower = char('a' + (key - Qt::Key_A));
        result.charactersIgnoringModifiers = std::string(1, shift ? char(lower - 'a' + 'A') : lower);
        result.charactersWithoutModifiers = [lower] { return std::optional<std::string>(std::string(1, lower)); };
    } else if (key >= 0x20 && key < 0x7F) {
        // For other printable ASCII keys the Qt key code is the character itself. Which key
        // produced it is unknown, so the closure gives no plain text.
        result.charactersIgnoringModifiers = std::string(1, char(key));
        result.charactersWithoutModifiers = [] { return std::optional<std::string>(); };
    }
    return result;
}

}  // namespace TeskRemoteControl
