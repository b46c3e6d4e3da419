#include <gtest/gtest.h>

#include "TeskRemoteControlQt/QtKeyEvent.h"

using namespace TeskRemoteControl;
using M = KeyboardModifier;

namespace {
KeyboardKey key(std::set<KeyboardModifier> m, CharacterKey k) { return {std::move(m), std::move(k)}; }
CharacterKey alpha(const char* s) { return CharacterKey(*AlphaNumericLabel::fromRawValue(s)); }

std::optional<KeyboardMessage> message(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
                                       std::shared_ptr<KeyCodeTranslator> translator, bool repeat = false) {
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, QString(), repeat);
    return keyboardMessageFromEvent(keyEventFromQKeyEvent(event, translator));
}
}  // namespace

TEST(QtKeyEvents, ScanCodesAreReadThroughTheLayout) {
    auto us = KeyCodeTranslator::forLayout("us");
    if (!us) GTEST_SKIP() << "no XKB keyboard data on this machine";
    constexpr quint32 a = 30 + 8, one = 2 + 8, semicolon = 39 + 8, enter = 28 + 8;
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, a, us),
              KeyboardMessage::keyDown(key({M::shift, M::command}, alpha("a"))));
    EXPECT_EQ(message(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, a, us),
              KeyboardMessage::keyUp(key({M::shift, M::command}, alpha("a"))));
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, one, us),
              KeyboardMessage::keyDown(key({M::shift}, alpha("1"))));
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Colon, Qt::ShiftModifier, semicolon, us),
              KeyboardMessage::keyDown(key({M::shift}, CharacterKey(*SymbolicLabel::fromRawValue(";")))));
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, enter, us), std::nullopt);
    // A keypad digit names its digit, with Num Lock on or off.
    constexpr quint32 keypadOne = 79 + 8;
    for (int qtKey : {int(Qt::Key_1), int(Qt::Key_End)})
        EXPECT_EQ(message(QEvent::KeyPress, qtKey, Qt::KeypadModifier, keypadOne, us),
                  KeyboardMessage::keyDown(key({}, alpha("1"))));
    // Alt is option and Meta is control.
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier | Qt::MetaModifier, a, us),
              KeyboardMessage::keyDown(key({M::option, M::control}, alpha("a"))));

    auto de = KeyCodeTranslator::forLayout("de");
    ASSERT_TRUE(de);
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 21 + 8, de), KeyboardMessage::keyDown(key({}, alpha("z"))));
    // AltGr (typing "@" on the q key) is option too, so it never fires the bare key.
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_At, Qt::GroupSwitchModifier, 16 + 8, de),
              KeyboardMessage::keyDown(key({M::option}, alpha("q"))));
}

// The session's keyboard layout is the one the event's key symbol comes from;
// the translator (here a US one) may name another. A German keyboard:
TEST(QtKeyEvents, TheEventsKeySymbolFollowsTheSessionsLayout) {
    auto us = KeyCodeTranslator::forLayout("us");
    if (!us) GTEST_SKIP() << "no XKB keyboard data on this machine";
    auto keyWithSymbol = [&](int qtKey, Qt::KeyboardModifiers modifiers, quint32 evdev, quint32 keysym) {
        QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, evdev + 8, keysym, 0, QString());
        return keyboardMessageFromEvent(keyEventFromQKeyEvent(event, us));
    };
    struct Case {
        const char* name;
        std::optional<KeyboardMessage> actual, expected;
    };
    const Case cases[] = {
        {"z where US has y", keyWithSymbol(Qt::Key_Z, Qt::NoModifier, 21, 0x7a),
         KeyboardMessage::keyDown(key({}, alpha("z")))},
        {"shift z", keyWithSymbol(Qt::Key_Z, Qt::ShiftModifier, 21, 0x5a),
         KeyboardMessage::keyDown(key({M::shift}, alpha("z")))},
        {"caps lock z", keyWithSymbol(Qt::Key_Z, Qt::NoModifier, 21, 0x5a),
         KeyboardMessage::keyDown(key({}, alpha("z")))},
        {"u umlaut where US has [", keyWithSymbol(0xdc, Qt::NoModifier, 26, 0xfc),
         KeyboardMessage::keyDown(key({}, alpha("\u00FC")))},
        {"minus where US has /", keyWithSymbol(Qt::Key_Minus, Qt::ControlModifier, 53, 0x2d),
         KeyboardMessage::keyDown(key({M::command}, CharacterKey(*SymbolicLabel::fromRawValue("-"))))},
        {"shift 1", keyWithSymbol(Qt::Key_Exclam, Qt::ShiftModifier, 2, 0x21),
         KeyboardMessage::keyDown(key({M::shift}, alpha("1")))},
        {"dead circumflex where US has `", keyWithSymbol(Qt::Key_Dead_Circumflex, Qt::NoModifier, 41, 0xfe52),
         std::nullopt},
        {"keypad 1 with Num Lock off", keyWithSymbol(Qt::Key_End, Qt::KeypadModifier, 79, 0xff9c),
         KeyboardMessage::keyDown(key({}, alpha("1")))},
        {"keypad 1 with Num Lock on", keyWithSymbol(Qt::Key_1, Qt::KeypadModifier, 79, 0xffb1),
         KeyboardMessage::keyDown(key({}, alpha("1")))},
        {"AltGr q typing @", keyWithSymbol(Qt::Key_At, Qt::GroupSwitchModifier, 16, 0x40),
         KeyboardMessage::keyDown(key({M::option}, alpha("q")))},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(QtKeyEvents, NamedAndFunctionKeys) {
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, 0, nullptr),
              KeyboardMessage::keyDown(key({}, CharacterKey(NamedLabel::space))));
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier, 0, nullptr),
              KeyboardMessage::keyDown(key({M::command}, CharacterKey(NamedLabel::leftArrow))));
    EXPECT_EQ(message(QEvent::KeyRelease, Qt::Key_F5, Qt::AltModifier, 0, nullptr),
              KeyboardMessage::keyUp(key({M::option}, CharacterKey(*FunctionLabel::fromNumber(5)))));
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier, 0, nullptr), std::nullopt);
    // Without a scan code, letters come from the Qt key.
    EXPECT_EQ(message(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, 0, nullptr),
              KeyboardMessage::keyDown(key({M::shift}, alpha("k"))));
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString("k"), true);
    EXPECT_TRUE(keyEventFromQKeyEvent(repeat, nullptr).isRepeat);
}
