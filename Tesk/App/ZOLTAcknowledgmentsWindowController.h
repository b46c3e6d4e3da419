#pragma once

// The acknowledgments window: the licences of every library the application
// ships with, a local page; clicked links to anywhere else open outside.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class LocalPageBrowser;

class ZOLTAcknowledgmentsWindowController {
public:
    explicit ZOLTAcknowledgmentsWindowController(QString htmlPath);
    ~ZOLTAcknowledgmentsWindowController();

    // Shows the window, made on first use, and brings it to the front.
    void present();

    QWidget* window() const { return window_.get(); }
    LocalPageBrowser* browser() const { return browser_; }
    const QString& htmlPath() const { return htmlPath_; }

private:
    QString htmlPath_;
    std::unique_ptr<QWidget> window_;
    LocalPageBrowser* browser_ = nullptr;
};
