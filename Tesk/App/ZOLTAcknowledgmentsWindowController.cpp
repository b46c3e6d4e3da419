/*
 * Builds the acknowledgments window on the first request and keeps it, so later requests show the
 * same window again with its page already loaded.
 */
#include "ZOLTAcknowledgmentsWindowController.h"

#include <QVBoxLayout>

#include "LocalPageBrowser.h"
#include "Tavrin/Resources.h"

ZOLTAcknowledgmentsWindowController::ZOLTAcknowledgmentsWindowController(QString htmlPath)
    : htmlPath_(std::move(htmlPath)) {}

ZOLTAcknowledgmentsWindowController::~ZOLTAcknowledgmentsWindowController() = default;

void ZOLTAcknowledgmentsWindowController::present() {
    if (!window_) {
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        window_->setWindowTitle(Tavrin::localizedQString("TeskApp", "Acknowledgments"));
        window_->resize(560, 480);
        window_->setMinimumSize(360, 300);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        const std::filesystem::path page = htmlPath_.toStdString();
        // The window owns the browser as its parent; browser_ only points to it. The callback
        // holds its own copy of the page path and passes an empty URL on as nullopt, not as empty
        // text.
        browser_ = new LocalPageBrowser(
            [page](const QUrl& url) {
                std::string text = url.toString(QUrl::FullyEncoded).toStdString();
                return acknowledgmentsNavigation(url.isEmpty() ? std::nullopt : std::optional<std::string_view>(text),
                                                 page, true);
            },
            window_.get());
        browser_->document()->setDocumentMargin(16);
        layout->addWidget(browser_);
        browser_->loadPage(htmlPath_);
    }
    // Runs on every call: show() alone would not bring forward a window already open behind
    // others.
    window_->show();
    window_->raise();
    window_->activateWindow();
}
