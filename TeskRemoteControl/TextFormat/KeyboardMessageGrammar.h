#pragma once

#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskRemoteControl/KeyboardMessage.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

namespace TeskRemoteControl::KeyboardMessageParsers {

// A keyboard trigger: keyDown(command a), keyUp(F5), keyDown(option space).
// Modifier words print in one fixed order (command, control, option, shift) so
// that a saved file is the same from run to run; they read in any order.
struct MacKeyboardMessage {
    std::optional<KeyboardMessage> parse(TextFormat::Scanner& scanner) const;
    Platform::Status print(const KeyboardMessage& message, std::string& out) const;
};

// The modifier words and the key, as between the parentheses of a message.
struct Keystroke {
    std::optional<KeyboardKey> parse(TextFormat::Scanner& scanner) const;
    Platform::Status print(const KeyboardKey& key, std::string& out) const;
};

// The message a function key number that names no key fails with.
inline constexpr const char* functionKeyRangeMessage = "Expected a function key between 1 and 12";

// Between the number written after "F" and the function key it names. The
// binding editors show a function key by this number too.
struct FunctionKeyConversion {
    static Platform::Result<FunctionLabel> apply(long long number);
    static Platform::Result<long long> unapply(const FunctionLabel& label);
};

}  // namespace TeskRemoteControl::KeyboardMessageParsers
