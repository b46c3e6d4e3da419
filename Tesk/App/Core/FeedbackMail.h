#pragma once

// The feedback e-mail the Help menu composes: a "mailto:" address (RFC 6068)
// with subject and body, handed to the user's mail program.

#include <string>
#include <string_view>

// "Tesk Feedback: (Enter title here)" with a body naming the application and
// system versions.
std::string feedbackMailURL(std::string_view recipient, std::string_view applicationVersion,
                            std::string_view systemVersion);

// Percent-encodes everything but RFC 3986's unreserved characters, so that
// "&", "=", "?", "#" and "%" in any part cannot change the address's meaning.
std::string percentEncodeMailtoComponent(std::string_view text);

// The operating system's name and version from an os-release file's text
// (PRETTY_NAME, else NAME and VERSION_ID); "Linux" when neither is there.
std::string systemVersionFromOSRelease(std::string_view osRelease);
