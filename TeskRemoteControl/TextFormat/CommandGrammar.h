#pragma once

#include <optional>
#include <string>

#include "Platform/Error.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

namespace TeskRemoteControl::TeskRemoteCommandDescriptorParsers {

// One command as text: the keyword, "(", labelled parameters separated by ","
// and a space or tab, ")". For example
//     setVolume(of: song, to: 80%)
//     changeSpeed(by: $value[-50:50])
// One table gives both the parser and the printer of all 39 commands.
struct CommandParser {
    std::optional<TeskRemoteCommandDescriptor> parse(TextFormat::Scanner& scanner) const;
    // Fails, writing nothing, for a variable that the parameter's text cannot
    // express so that it reads back equal: a kind that does not belong to the
    // parameter, or a range whose lower bound is not below its upper bound.
    Platform::Status print(const TeskRemoteCommandDescriptor& command, std::string& out) const;
};

}  // namespace TeskRemoteControl::TeskRemoteCommandDescriptorParsers

namespace TeskRemoteControl {

// The text of a single command, and a single command read from a whole text.
Platform::Result<std::string> printCommand(const TeskRemoteCommandDescriptor& command);
Platform::Result<TeskRemoteCommandDescriptor> parseCommand(std::string_view text);

}  // namespace TeskRemoteControl
