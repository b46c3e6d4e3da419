/*
 * Shows a local HTML page and decides what each clicked link does. The browser's own link handling
 * is switched off, so a click arrives only as anchorClicked and goes to followLink, which asks the
 * policy about the resolved address and then scrolls, loads or hands it to the opener.
 */
#include "LocalPageBrowser.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

LocalPageBrowser::LocalPageBrowser(Policy policy, QWidget* parent)
    : QTextBrowser(parent), policy_(std::move(policy)), opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { followLink(url); });
}

void LocalPageBrowser::loadPage(const QString& path) {
    if (!QFileInfo(path).isReadable()) {
        clear();
        return;
    }
    setSearchPaths({QFileInfo(path).absolutePath()});
    document()->setDefaultStyleSheet(QString("a { color: %1; }").arg(palette().color(QPalette::Link).name()));
    setSource(QUrl::fromLocalFile(path));
}

void LocalPageBrowser::followLink(const QUrl& link) {
    // Anchors and relative links resolve against the page shown.
    QUrl url = source().isValid() ? source().resolved(link) : link;
    if (policy_(url) == LocalPageNavigation::allow) {
        // A fragment of the page already shown needs only a scroll, not a new load.
        if (url.isLocalFile() && url.toLocalFile() == source().toLocalFile() && url.hasFragment())
            scrollToAnchor(url.fragment());
        else
            setSource(url);
        return;
    }
    opener_(url);
}

void LocalPageBrowser::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // A default style sheet affects only HTML set after it, so the page is reloaded to
        // recolour its links.
        document()->setDefaultStyleSheet(QString("a { color: %1; }").arg(palette().color(QPalette::Link).name()));
        if (source().isValid()) reload();
    }
    QTextBrowser::changeEvent(event);
}
