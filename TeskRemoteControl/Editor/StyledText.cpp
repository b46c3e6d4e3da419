/*
 * Turns the Markdown of command sentences into styled runs in one left-to-right pass. The parser
 * holds a position and an open-bold flag; at each position it takes an escape, a bold marker, a
 * code span, a link or a stretch of plain text, and hands the text to Builder, which merges
 * neighbours of equal style. "Set **speed**" gives "Set " and a bold "speed". The first unclosed
 * construct ends the parse with an error and no partial runs.
 */
#include "TeskRemoteControl/Editor/StyledText.h"

#include "TeskRemoteControl/Dependencies/Clients.h"

namespace TeskRemoteControl {

std::string StyledText::string() const {
    std::string result;
    for (const auto& run : runs) result += run.text;
    return result;
}

namespace {
bool isEscapable(char c) {
    return c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '(' || c == ')' || c == '#' ||
           c == '!' || c == '{' || c == '}' || c == '+' || c == '-' || c == '.';
}

// The offset counts bytes from 0 and the message counts from 1, so a multi-byte character before
// the error moves the column by more than one.
Platform::Error markdownError(std::string_view what, std::size_t column) {
    return Platform::Error(TeskRemoteControlErrorDomain, readErrorCode,
                           std::string(what) + " at column " + std::to_string(column + 1) + ".");
}

class Builder {
public:
    void append(std::string_view text, bool bold, bool code, const std::optional<std::string>& link) {
        if (text.empty()) return;
        if (!runs_.empty()) {
            StyledRun& last = runs_.back();
            // Colour is left out of the comparison because runs made here never have one.
            if (last.bold == bold && last.code == code && last.link == link) {
                last.text += text;
                return;
            }
        }
        runs_.push_back(StyledRun{std::string(text), bold, code, link, std::nullopt});
    }
    std::vector<StyledRun> take() { return std::move(runs_); }

private:
    std::vector<StyledRun> runs_;
};
}  // namespace

Platform::Result<StyledText> parseInlineMarkdown(std::string_view markdown) {
    Builder builder;
    bool bold = false;
    std::size_t boldOpenedAt = 0;
    std::size_t i = 0;
    while (i < markdown.size()) {
        const char c = markdown[i];
        // Tested first, so an escaped marker never opens a style. A backslash at the end or before
        // another character stays as text.
        if (c == '\\' && i + 1 < markdown.size() && isEscapable(markdown[i + 1])) {
            builder.append(markdown.substr(i + 1, 1), bold, false, std::nullopt);
            i += 2;
        } else if (markdown.compare(i, 2, "**") == 0) {
            bold = !bold;
            boldOpenedAt = i;
            i += 2;
        } else if (c == '`') {
            // Backslashes and asterisks inside the span are kept as written; an empty span adds no
            // run.
            const std::size_t close = markdown.find('`', i + 1);
            if (close == std::string_view::npos) return markdownError("Unclosed code span", i);
            builder.append(markdown.substr(i + 1, close - i - 1), bold, true, std::nullopt);
            i = close + 1;
        } else if (c == '[') {
            const std::size_t closeText = markdown.find(']', i + 1);
            if (closeText == std::string_view::npos || closeText + 1 >= markdown.size() || markdown[closeText + 1] != '(')
                return markdownError("Unclosed link", i);
            // The first ")" ends the target, so a target can't contain one.
            const std::size_t closeTarget = markdown.find(')', closeText + 2);
            if (closeTarget == std::string_view::npos) return markdownError("Unclosed link target", closeText + 1);
            builder.append(markdown.substr(i + 1, closeText - i - 1), bold, false,
                           std::string(markdown.substr(closeText + 2, closeTarget - closeText - 2)));
            i = closeTarget + 1;
        } else {
            // Starting one past i guarantees progress when c is itself a stop character, such as a
            // lone "*".
            std::size_t end = i + 1;
            while (end < markdown.size() && markdown[end] != '\\' && markdown[end] != '*' && markdown[end] != '`' &&
                   markdown[end] != '[')
                ++end;
            builder.append(markdown.substr(i, end - i), bold, false, std::nullopt);
            i = end;
        }
    }
    if (bold) return markdownError("Unclosed strong emphasis", boldOpenedAt);
    return StyledText{builder.take()};
}

}  // namespace TeskRemoteControl
