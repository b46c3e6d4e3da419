/*
 * Builds each web link as text when it is asked for, so a changed base page or guide version shows
 * in the next link made from it. The links under the product page read the shared state through
 * its locking getters and extend the result one path component at a time.
 */
#include "TeskFoundation/TeskURLFactory.h"

namespace {

constexpr const char* makerSite = "https://www.quorvane.com";
constexpr const char* communitySite = "https://community.quorvane.com/";

// `url` with one path component appended, a folder ending with a slash.
std::string appending(std::string url, const std::string& component, bool isDirectory) {
    // The slash is added only where it is missing, so "a" and "a/" both give "a/b" for component
    // "b". An empty url becomes "/b".
    if (url.empty() || url.back() != '/') url += '/';
    url += component;
    if (isDirectory) url += '/';
    return url;
}

}  // namespace

TeskURLFactory& TeskURLFactory::sharedInstance() {
    static TeskURLFactory factory;  // made once, thread-safe
    return factory;
}

TeskURLFactory::TeskURLFactory() : baseURL_(std::string(makerSite) + "/products/tesk"), helpVersion_("4.7") {}

std::string TeskURLFactory::baseURL() const {
    std::lock_guard lock(mutex_);
    return baseURL_;
}

void TeskURLFactory::setBaseURL(std::string url) {
    std::lock_guard lock(mutex_);
    baseURL_ = std::move(url);
}

std::string TeskURLFactory::helpVersion() const {
    std::lock_guard lock(mutex_);
    return helpVersion_;
}

void TeskURLFactory::setHelpVersion(std::string version) {
    std::lock_guard lock(mutex_);
    helpVersion_ = std::move(version);
}

std::string TeskURLFactory::helpURL() const {
    // The getters take mutex_ themselves and std::mutex is not recursive, so this must not run
    // with the lock held.
    return appending(appending(baseURL(), "user-guide", true), helpVersion(), true);
}

std::string TeskURLFactory::helpFirstProjectTutorialURL() const {
    return appending(appending(helpURL(), "tutorials", true), "your-first-project.html", false);
}

std::string TeskURLFactory::videosURL() const { return appending(baseURL(), "videos", false); }

std::string TeskURLFactory::supportURL() const { return appending(baseURL(), "support", false); }

// Starts from the fixed site, so setBaseURL does not move this link; the newsletter and community
// links behave the same way.
std::string TeskURLFactory::blogURL() const { return std::string(makerSite) + "/archive"; }

std::string TeskURLFactory::newsletterURL() const { return std::string(makerSite) + "/newsletter"; }

std::string TeskURLFactory::communityURL() const { return communitySite; }

std::string TeskURLFactory::updateFeedURL() const {
    return appending(appending(appending(baseURL(), "appcast", true), "v4", true), "index.xml", false);
}
