/*
 * Sorts links into those that stay in the page's window and those that go out, by scheme, path and
 * click; a missing address stays.
 */
#include "LocalPagePolicy.h"

#include <cctype>

#include "TeskSupportedFiles.h"

std::string urlScheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        // A letter must come first, so "HTTPS:" gives "https" but "1a:" gives nothing.
        bool allowed = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!allowed) return {};
        scheme.push_back(char(std::tolower(c)));
    }
    return scheme;
}

LocalPageNavigation acknowledgmentsNavigation(std::optional<std::string_view> url,
                                              const std::filesystem::path& pagePath, bool userActivatedLink) {
    if (!url) return LocalPageNavigation::allow;
    // This comes before the click test, so a clicked link to the page itself stays.
    if (auto path = TeskSupportedFiles::pathFromFileURL(*url); path && *path == pagePath)
        return LocalPageNavigation::allow;
    if (!userActivatedLink) return LocalPageNavigation::allow;
    return LocalPageNavigation::openExternally;
}

LocalPageNavigation changelogNavigation(std::optional<std::string_view> url) {
    if (!url) return LocalPageNavigation::allow;
    // A text without a scheme, such as "notes.html", goes out too.
    return urlScheme(*url) == "file" ? LocalPageNavigation::allow : LocalPageNavigation::openExternally;
}
