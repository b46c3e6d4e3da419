#pragma once

// Where a link on one of the application's own pages (changelog,
// acknowledgments) leads: on within the page's window, or out to the desktop's
// handler for the address (the browser, the mail program), with the window
// staying where it was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

enum class LocalPageNavigation { allow, openExternally };

// The acknowledgments page: the page itself (anchors included) and anything
// not started by a click stay; every clicked link elsewhere, local files
// included, goes out.
LocalPageNavigation acknowledgmentsNavigation(std::optional<std::string_view> url,
                                              const std::filesystem::path& pagePath, bool userActivatedLink);

// The changelog page: every "file" address stays; every other one goes out.
LocalPageNavigation changelogNavigation(std::optional<std::string_view> url);

// The scheme of an absolute address in lower case ("https"); empty when the
// text has none.
std::string urlScheme(std::string_view url);
