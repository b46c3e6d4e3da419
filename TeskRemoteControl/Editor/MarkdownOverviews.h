#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "TeskRemoteControl/Editor/StyledText.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

// Every stored command reads as one English sentence in Markdown, its values
// as strong links to one fixed target and a value taken from the MIDI message
// as the strong code span "**`$value`**": "Set speed to **[80%](...)**".
// Numbers use the integer format of the user's current locale. Nothing is
// cached; any thread.

namespace TeskRemoteControl {

// The target of every link in a sentence. Nothing opens it.
inline constexpr std::string_view editParameterValueLink = "x-teskapp-internal://editParameterValue";

// Appends the sentence, without full stop or line break.
void appendMarkdownOverview(const TeskRemoteCommandDescriptor& command, std::string& out);
std::string markdownOverview(const TeskRemoteCommandDescriptor& command);

// The value of a percentage parameter: the constant, or "**`$value`** between"
// the range. A variable of another kind than the percentage ones adds nothing.
void appendPercentageMarkdown(const TeskRemoteCommandDescriptor::Parameter<TeskRemoteCommandDescriptor::Percentage>& p,
                              bool showsSign, std::string& out);

// The value of an integer parameter with its unit, singular when the number
// (or the upper end of a range) is 1 or -1; a variable without a range reads
// "**`$value`**" and the plural unit. A variable of a kind foreign to integers
// adds nothing.
void appendIntegerMarkdown(const TeskRemoteCommandDescriptor::Parameter<std::int64_t>& p, std::string_view unit,
                           const std::function<std::string(std::string_view)>& pluralize, bool showsSign,
                           std::string& out);

// The word with "s" appended.
std::string pluralized(std::string_view word);

// The sentence as styled text: the linked values bold and coloured (white when
// prominent, indigo otherwise) and no longer links; the placeholder stays bold
// code.
StyledText attributedOverview(const TeskRemoteCommandDescriptor& command, bool isProminent);

}  // namespace TeskRemoteControl
