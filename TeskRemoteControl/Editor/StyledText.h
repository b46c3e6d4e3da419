#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Error.h"

namespace TeskRemoteControl {

// The two colours a value of a command sentence takes: indigo on an ordinary
// background, white on a prominent one (a highlighted row).
enum class StyledTextColor { indigo, white };

// Text in runs of one style each, as the command sentences are shown. Views
// turn it into their own fonts and colours.
struct StyledRun {
    std::string text;
    bool bold = false;
    bool code = false;                     // a code span: monospaced
    std::optional<std::string> link;       // the target of a link
    std::optional<StyledTextColor> color;  // the label's colour when none
    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

struct StyledText {
    std::vector<StyledRun> runs;
    std::string string() const;
    friend bool operator==(const StyledText&, const StyledText&) = default;
};

// The inline Markdown the sentences are written in: "**strong**", "`code`",
// "[text](target)" and backslash escapes of punctuation. Adjacent runs of equal
// style are merged. An unclosed "**", "`" or link fails with the column.
Platform::Result<StyledText> parseInlineMarkdown(std::string_view markdown);

}  // namespace TeskRemoteControl
