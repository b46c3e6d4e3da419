#pragma once

// The list of changes of this version, a local page shown in a sheet of the
// document window; "Done" dismisses it.

#include <QWidget>

#include <functional>

class LocalPageBrowser;
class QPushButton;

class TeskChangelogViewController : public QWidget {
public:
    explicit TeskChangelogViewController(QWidget* parent = nullptr);

    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    void dismissChangelog();

    LocalPageBrowser* webView() const { return webView_; }
    QPushButton* dismissButton() const { return dismiss_; }

private:
    LocalPageBrowser* webView_;
    QPushButton* dismiss_;
    std::function<void()> onDismiss_ = [] {};
};
