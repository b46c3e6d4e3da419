#pragma once

// The application's delegate: the launch sequence (run counter, terms gate,
// menu removals; then the launch-complete flag), the application menu's
// commands and the menu bar every window of the application carries.
//
// Main thread only.

#include <QObject>
#include <QString>

#include "Tavrin/Responder.h"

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

class TeskAppController : public QObject, public Tavrin::Responder {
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
    // the same actions, so a removal or a change shows in all of them. Each
    // item sends its action along the responder chain from the focused widget
    // of the active window (the window, then the application's commands) and
    // reads what that responder says of it before it shows and before its
    // shortcut is matched: nobody handling it means disabled.
    void populateMenuBar(QMenuBar* menuBar);
    // Validates every item for the active window now.
    void validateMenuItems();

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
    QMenu* notesMenu() const { return notesMenu_; }
    QMenu* windowMenu() const { return windowMenu_; }
    QAction* stringPositionMenuItem() const { return stringPositionMenuItem_; }
    QAction* debugMenuItem() const { return debugMenuItem_; }
    QAction* controlStripMenuItem() const { return controlStripMenuItem_; }

    // The last responder of every chain: commands of the running application
    // (New, Open, the front document's actions ...). An item whose command is
    // unset, or whose validation says so, is disabled.
    using Validation = std::function<Tavrin::ActionValidation()>;
    void setCommand(const QString& name, std::function<void()> command, Validation validation = {});
    void setDocumentCommand(const QString& name, std::function<void()> command, Validation validation = {}) {
        setCommand(name, std::move(command), std::move(validation));
    }
    void setApplicationCommand(const QString& name, std::function<void()> command) { setCommand(name, std::move(command)); }
    // Where the items' actions start when no window is active.
    void setFrontWindowProvider(std::function<QWidget*()> provider) { frontWindow_ = std::move(provider); }
    // The string-position submenu is rebuilt by this, as it opens.
    void setStringPositionMenuUpdater(std::function<void(QMenu*)> updater) { stringPositionUpdater_ = std::move(updater); }
    // The Window menu lists these (title, checked: the front one) after its own items.
    struct WindowEntry {
        QString title;
        bool front = false;
        std::function<void()> show;
    };
    void setWindowListProvider(std::function<std::vector<WindowEntry>()> provider) { windowList_ = std::move(provider); }

    // ---- Tavrin::Responder: the commands above ----
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, const Tavrin::ActionSender& sender) override;
    Tavrin::ActionValidation validateAction(std::string_view action) const override;

private:
    QAction* makeAction(const QString& name, const QString& title, const char* shortcutName,
                        std::function<void()> handler);
    // An item that sends its action along the responder chain.
    QAction* chainAction(QMenu* menu, const QString& name, const QString& title, const char* shortcutName = nullptr,
                         bool checkable = false);
    void buildMenus();
    void fillWindowMenu();
    QWidget* fullScreenCandidate() const;
    void toggleFullScreen();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<Platform::UserDefaults> defaults_;
    Environment environment_;
    bool didFinishLaunchInitialization_ = false;
    std::unique_ptr<ZOLTAcknowledgmentsWindowController> acknowledgments_;

    std::vector<QMenu*> menus_;  // owned, in menu-bar order
    QMenu* debugMenu_ = nullptr;
    QMenu* controlMenu_ = nullptr;
    QAction* debugMenuItem_ = nullptr;
    QAction* controlStripMenuItem_ = nullptr;
    QMenu* notesMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QAction* stringPositionMenuItem_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::vector<QAction*> chainActions_;
    struct Command {
        std::function<void()> perform;
        Validation validate;
    };
    std::map<std::string, Command, std::less<>> commands_;
    std::function<void(QMenu*)> stringPositionUpdater_;
    std::function<QWidget*()> frontWindow_;
    QWidget* chainStart() const;
    std::function<std::vector<WindowEntry>()> windowList_;
    std::vector<QAction*> windowEntries_;
};
