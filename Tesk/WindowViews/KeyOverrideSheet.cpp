/*
 * Joins the chord chooser library's key override controller to the window's panel interface. One
 * session object owns the controller and its view controller, hands both callbacks of the window's
 * output to the controller and gives out the view's widget.
 */
#include "Tesk/WindowViews/KeyOverrideSheet.h"

#include "TeskUIKit/ChordChooser/SmallPanelViews.h"

namespace TeskWindowViews {
namespace {

// Keeps the session and its view controller for as long as the sheet shows.
class KeyOverrideSession final : public TeskWindow::KeyOverridePanel {
public:
    KeyOverrideSession(const ZKey& key, TeskWindow::KeyOverridePanelOutput output)
        : controller_(TeskKeyOverrideController::make(key)) {
        // The callbacks are moved, not copied, into the output object the controller works with;
        // `output` came by value, so the caller's own copy is untouched. They are in place before
        // the view controller is made.
        auto sessionOutput = std::make_shared<TeskKeyOverrideControllerOutput>();
        sessionOutput->userDidChooseKey = std::move(output.userDidChooseKey);
        sessionOutput->sessionDidComplete = std::move(output.sessionDidComplete);
        controller_->setOutput(sessionOutput);
        viewController_ = controller_->makeViewController();
    }
    QWidget* view() override { return viewController_->view(); }

private:
    std::shared_ptr<TeskKeyOverrideController> controller_;
    std::shared_ptr<KeyOverrideViewController> viewController_;
};

}  // namespace

std::unique_ptr<TeskWindow::KeyOverridePanel> makeKeyOverridePanel(const ZKey& shownKey,
                                                                    TeskWindow::KeyOverridePanelOutput output) {
    return std::make_unique<KeyOverrideSession>(shownKey, std::move(output));
}

}  // namespace TeskWindowViews
