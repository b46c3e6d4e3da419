#pragma once

// A page of the application's own (changelog, acknowledgments) in a text
// browser: links that stay on the page navigate in place, the rest go to the
// desktop's handler and the page stays where it was.

#include <QTextBrowser>
#include <QUrl>

#include <functional>

#include "LocalPagePolicy.h"

class LocalPageBrowser : public QTextBrowser {
public:
    using Policy = std::function<LocalPageNavigation(const QUrl& url)>;
    // Opens an address outside the application; the desktop's handler unless a test replaces it.
    using Opener = std::function<void(const QUrl& url)>;

    LocalPageBrowser(Policy policy, QWidget* parent = nullptr);

    // Loads the page; an unreadable one leaves the browser empty.
    void loadPage(const QString& path);

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    // What a click on `url` does (also used by the click handler).
    void followLink(const QUrl& url);

protected:
    // Links take the new palette's colour.
    void changeEvent(QEvent* event) override;

private:
    Policy policy_;
    Opener opener_;
};
