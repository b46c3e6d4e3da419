#pragma once

// The application's web links (user guide, tutorial, videos, support, blog,
// newsletter, community, update feed), built from the product page and the
// user guide's version at the moment of each call. One shared factory; its
// properties may be read and changed from any thread.

#include <memory>
#include <mutex>
#include <string>

class TeskURLFactory {
public:
    // Made on first use.
    static TeskURLFactory& sharedInstance();

    // The product's page: "https://www.quorvane.com/products/tesk".
    std::string baseURL() const;
    void setBaseURL(std::string url);
    // The version folder of the online user guide: "4.7".
    std::string helpVersion() const;
    void setHelpVersion(std::string version);

    // baseURL/user-guide/<version>/ (folders end with a slash).
    std::string helpURL() const;
    // helpURL + tutorials/your-first-project.html
    std::string helpFirstProjectTutorialURL() const;
    std::string videosURL() const;   // baseURL/videos
    std::string supportURL() const;  // baseURL/support
    std::string blogURL() const;        // the maker's site, /archive
    std::string newsletterURL() const;  // the maker's site, /newsletter
    std::string communityURL() const;   // the community forum's root
    // baseURL/appcast/v4/index.xml: what the software-update controller reads.
    std::string updateFeedURL() const;

    TeskURLFactory();

private:
    mutable std::mutex mutex_;
    std::string baseURL_;
    std::string helpVersion_;
};
