#pragma once

// The application's delegate: the launch sequence (run counter, terms gate,
// menu removals; then the launch-complete flag), the application menu's
// commands and the menu bar every window of the application carries.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class ZOLTAcknowledgmentsWindowController;

namespace Platform {
class UserDefaults;
}

inline constexpr const char* TeskRunCountKey = "TeskRunCount";
inline constexpr const char* TeskShowIntroWindowKey = "TeskShowIntroWindow";
inline constexpr const char* TeskShowDebugMenuKey = "TeskShowDebugMenu";
inline constexpr const char* NSShowAppCentricOpenPanelInsteadOfUntitledFileKey =
    "NSShowAppCentricOpenPanelInsteadOfUntitledFile";
// A non-empty value replaces the software-update feed's address.
inline constexpr const char* TeskUpdateFeedURLEnvironmentVariable = "TESK_UPDATE_FEED_URL";
// Where feedback e-mails go.
inline constexpr const char* TeskSupportEmailAddress = "support@quorvane.com";

class TeskAppController : public QObject {
public:
    // What the controller asks of the rest of the application; each member
    // has a live value, and tests replace them.
    struct Environment {
        // The terms gate: already accepted, and the modal window (true: agreed).
        std::function<bool()> termsAccepted;
        std::function<bool()> presentTerms;
        // Opens an address with the desktop's handler (browser, mail program).
        std::function<void(const QString& url)> openURL;
        // Tells the user that no update is available.
        std::function<void()> showNoUpdateAvailable;

        static Environment live(std::shared_ptr<Platform::UserDefaults> defaults);
    };

    // Counts the run and registers the defaults, once per controller.
    TeskAppController(std::shared_ptr<Platform::UserDefaults> defaults, Environment environment);
    ~TeskAppController() override;

    // Before the first window: the terms gate, then the menu removals. False
    // when the user declined: the caller quits and nothing else runs.
    bool applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    bool didFinishLaunchInitialization() const { return didFinishLaunchInitialization_; }

    // Adds the application's menus to a window's menu bar. Every window shares
    // the same actions, so a removal or a change shows in all of them.
    void populateMenuBar(QMenuBar* menuBar);

    // The application menu's commands.
    void showAcknowledgments();
    void sendFeedback();
    void showHelp();
    void openKnowledgeBase();
    void openZOLTNewsletter();
    void checkForUpdates();

    // The feed the software-update layer would read (no updater runs here).
    std::string updateFeedURL() const;
    // "0.1.0 (0.1.0)": the short version and the build version.
    static QString applicationVersionText();

    // Named actions of the menus, for the windows that enable or trigger them.
    QAction* action(const QString& name) const;
    QMenu* debugMenu() const { return debugMenu_; }
    QMenu* controlMenu() const { return controlMenu_; }
    QAction* debugMenuItem() const { return debugMenuItem_; }
    QAction* controlStripMenuItem() const { return controlStripMenuItem_; }

    // Document commands that the document layer answers (New, Open, ...).
    void setDocumentCommand(const QString& name, std::function<void()> command);
    // Application commands that need the running application (the welcome
    // window, the remote-control configuration); disabled until set.
    void setApplicationCommand(const QString& name, std::function<void()> command) { setDocumentCommand(name, std::move(command)); }

private:
    QAction* makeAction(const QString& name, const QString& title, const char* shortcutName,
                        std::function<void()> handler);
    void buildMenus();

    std::shared_ptr<Platform::UserDefaults> defaults_;
    Environment environment_;
    bool didFinishLaunchInitialization_ = false;
    std::unique_ptr<ZOLTAcknowledgmentsWindowController> acknowledgments_;

    std::vector<QMenu*> menus_;  // owned, in menu-bar order
    QMenu* debugMenu_ = nullptr;
    QMenu* controlMenu_ = nullptr;
    QAction* debugMenuItem_ = nullptr;
    QAction* controlStripMenuItem_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::map<QString, std::function<void()>> documentCommands_;
};
