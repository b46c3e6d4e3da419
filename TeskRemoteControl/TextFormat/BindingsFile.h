#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"
#include "TeskRemoteControl/TeskRemoteCommandBindingDescriptor.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"
#include "TeskRemoteControl/TextFormat/Scanner.h"

namespace TeskRemoteControl {

// A labelled group of the command catalogue.
struct TeskRemoteCommandDescriptorGroup {
    std::string label;
    std::vector<TeskRemoteCommandDescriptor> commands;
    friend bool operator==(const TeskRemoteCommandDescriptorGroup&, const TeskRemoteCommandDescriptorGroup&) = default;
};

// The catalogue of commands offered by the command chooser.
struct TeskRemoteCommandDescriptorCollection {
    std::vector<TeskRemoteCommandDescriptorGroup> groups;
    friend bool operator==(const TeskRemoteCommandDescriptorCollection&,
                           const TeskRemoteCommandDescriptorCollection&) = default;
};

// The bindings file: each binding is a trigger and a block of commands, one
// per line, bindings separated by an empty line:
//
//     keyDown(space) {
//       togglePlayback()
//     }
//
//     controlChange(number: 7, value: $value) {
//       setSpeed(to: $value[50:150])
//     }
//
// The whole text must read; an error names the line and column. Printing
// fails, writing nothing, when a binding would not read back as it is.
Platform::Result<std::vector<TeskRemoteCommandBindingDescriptor>> parseCommandBindings(std::string_view text);
Platform::Result<std::string> printCommandBindings(const std::vector<TeskRemoteCommandBindingDescriptor>& bindings);

// The command-list file: groups, each a "# label" line and one command per line.
Platform::Result<TeskRemoteCommandDescriptorCollection> parseCommandDescriptorCollection(std::string_view text);
Platform::Result<std::string> printCommandDescriptorCollection(const TeskRemoteCommandDescriptorCollection& collection);

}  // namespace TeskRemoteControl

namespace TeskRemoteControl::TeskRemoteCommandBindingDescriptorParsers {

// One binding, keyboard or MIDI, from its trigger to its closing "}".
struct CommandBindingParser {
    std::optional<TeskRemoteCommandBindingDescriptor> parse(TextFormat::Scanner& scanner) const;
    Platform::Status print(const TeskRemoteCommandBindingDescriptor& binding, std::string& out) const;
};

}  // namespace TeskRemoteControl::TeskRemoteCommandBindingDescriptorParsers
