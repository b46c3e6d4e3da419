/*
 * Shows the changelog page that ships with the application, with a Done button beneath it. The
 * constructor sets up the page view with a rule for its links, then finds and loads the page; Done
 * runs a handler supplied from outside, and this view does not close itself.
 */
#include "TeskChangelogViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "LocalPageBrowser.h"
#include "Platform/Assert.h"
#include "Platform/Bundle.h"
#include "Tavrin/Resources.h"

TeskChangelogViewController::TeskChangelogViewController(QWidget* parent) : QWidget(parent) {
    resize(600, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    webView_ = new LocalPageBrowser(
        [](const QUrl& url) {
            std::string text = url.toString(QUrl::FullyEncoded).toStdString();
            // An empty URL goes on as no value rather than as empty text. Otherwise the view
            // passed points into the local string, which lasts until this call returns.
            return changelogNavigation(url.isEmpty() ? std::nullopt : std::optional<std::string_view>(text));
        },
        this);
    webView_->document()->setDocumentMargin(16);
    layout->addWidget(webView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->addStretch(1);
    dismiss_ = new QPushButton(Tavrin::localizedQString("TeskApp", "Done"), this);
    dismiss_->setDefault(true);
    buttons->addWidget(dismiss_);
    layout->addLayout(buttons);
    connect(dismiss_, &QPushButton::clicked, this, [this] { dismissChangelog(); });

    // The page ships with the application; without it the package is broken.
    auto page = Platform::Bundle("TeskApp").pathForResource("changelog", "html");
    if (!page) PLATFORM_FATAL("The changelog page is missing from the application's resources");
    webView_->loadPage(QString::fromStdString(page->string()));
}

// The handler starts as a function that does nothing, so Done has no effect until setOnDismiss
// supplies another.
void TeskChangelogViewController::dismissChangelog() { onDismiss_(); }
