/*
 * Builds a mailto link whose body names the application and system versions, and derives a system
 * name from os-release text. Both work only on their arguments and read no file themselves.
 */
#include "FeedbackMail.h"

#include <cctype>
#include <map>

#include "TeskSupportedFiles.h"

std::string percentEncodeMailtoComponent(std::string_view text) { return TeskSupportedFiles::percentEncoded(text); }

std::string feedbackMailURL(std::string_view recipient, std::string_view applicationVersion,
                            std::string_view systemVersion) {
    const std::string subject = "Tesk Feedback: (Enter title here)";
    const std::string body = "Here's how I feel about Tesk:\n\n\n--\n(I'm using Tesk version " +
                             std::string(applicationVersion) + " with " + std::string(systemVersion) + ".)\n";
    // The recipient keeps its "@" readable; RFC 6068 allows it unescaped in the address part.
    std::string to = TeskSupportedFiles::percentEncoded(recipient, "@");
    // Subject and body are encoded one by one before joining, so the separators added here stay
    // unescaped.
    return "mailto:" + to + "?SUBJECT=" + percentEncodeMailtoComponent(subject) +
           "&BODY=" + percentEncodeMailtoComponent(body);
}

std::string systemVersionFromOSRelease(std::string_view osRelease) {
    std::map<std::string, std::string, std::less<>> fields;
    std::size_t start = 0;
    while (start < osRelease.size()) {
        std::size_t end = osRelease.find('\n', start);
        if (end == std::string_view::npos) end = osRelease.size();
        std::string_view line = osRelease.substr(start, end - start);
        // Without a final newline this steps past the end of the text, which ends the loop.
        start = end + 1;
        // Splits at the first equals sign, so a value may contain more of them; lines without one
        // are skipped.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string value(line.substr(equals + 1));
        // The length test keeps a lone quote from being taken as both opening and closing quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        fields[std::string(line.substr(0, equals))] = value;
    }
    if (auto it = fields.find("PRETTY_NAME"); it != fields.end() && !it->second.empty()) return it->second;
    auto name = fields.find("NAME");
    if (name == fields.end() || name->second.empty()) return "Linux";
    auto version = fields.find("VERSION_ID");
    // NAME=Foo with VERSION_ID=12 gives "Foo 12"; without a version the name stands alone.
    return version == fields.end() ? name->second : name->second + " " + version->second;
}
