#pragma once

// The library's small panels for the application: the key override sheet, the
// region playback settings popover and the frequency range band of the
// isolation panel. Their models are in Core/ChordChooser/SmallPanels.h.
//
// Main thread.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <functional>
#include <memory>

#include "Tavrin/ViewController.h"
#include "TeskUIKit/Core/ChordChooser/SmallPanels.h"

// ---- key override ----

// Two tabs, major and minor, each with the twelve keys of its mode in
// circle-of-fifths order; switching tabs moves the other list to the relative
// key; "Change Key" applies the key of the visible tab.
class KeyOverrideViewController final : public Tavrin::ViewController {
public:
    KeyOverrideViewController(ZKey initialKeySelection, std::function<void(const ZKey&)> onChangeKey,
                              std::function<void()> onCancel)
        : initialKeySelection_(std::move(initialKeySelection)),
          onChangeKey_(std::move(onChangeKey)),
          onCancel_(std::move(onCancel)) {}

    QTabWidget* tabView() const { return tabView_; }
    QComboBox* majorKeySelectionPopup() const { return major_; }
    QComboBox* minorKeySelectionPopup() const { return minor_; }
    QPushButton* changeKeyButton() const { return change_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The key of the visible tab's list.
    std::optional<ZKey> selectedKey() const;

    void changeKey();
    void cancel();

protected:
    QWidget* loadView() override;

private:
    void tabWillChange(int index);

    ZKey initialKeySelection_;
    std::function<void(const ZKey&)> onChangeKey_;
    std::function<void()> onCancel_;
    QTabWidget* tabView_ = nullptr;
    QComboBox* major_ = nullptr;
    QComboBox* minor_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int shownTab_ = 0;
};

// One key override session; the application keeps it until the session completes.
class TeskKeyOverrideController final : public std::enable_shared_from_this<TeskKeyOverrideController> {
public:
    static std::shared_ptr<TeskKeyOverrideController> make(ZKey currentKey) {
        return std::shared_ptr<TeskKeyOverrideController>(new TeskKeyOverrideController(std::move(currentKey)));
    }
    const ZKey& currentKey() const { return currentKey_; }
    const std::shared_ptr<TeskKeyOverrideControllerOutput>& output() const { return output_; }
    void setOutput(std::shared_ptr<TeskKeyOverrideControllerOutput> output) { output_ = std::move(output); }
    // Apply reports the key, then the session's end; cancel only the end.
    std::shared_ptr<KeyOverrideViewController> makeViewController();

private:
    explicit TeskKeyOverrideController(ZKey key) : currentKey_(std::move(key)) {}
    ZKey currentKey_;
    std::shared_ptr<TeskKeyOverrideControllerOutput> output_;
};

// ---- region playback ----

// The chooser's own panel; the heads-up display has one of the same name.
namespace TeskUIKit {

// Call and response: a checkbox, the quiet level (slider at level × 200 and its
// number), and how note entries take part. Every change goes straight to the
// control object, held weakly; the panel shows its values when it is assigned.
class RegionPlaybackSettingsViewController final : public Tavrin::ViewController {
public:
    static std::shared_ptr<RegionPlaybackSettingsViewController> makeViewController() {
        return std::make_shared<RegionPlaybackSettingsViewController>();
    }
    std::shared_ptr<TeskRegionPlaybackControl> regionPlaybackControl() const { return control_.lock(); }
    void setRegionPlaybackControl(std::weak_ptr<TeskRegionPlaybackControl> control);

    QCheckBox* callAndResponseModeCheckbox() const { return checkbox_; }
    QSlider* quietLevelSlider() const { return slider_; }
    QLabel* quietLevelLabel() const { return label_; }
    QComboBox* notesPlaybackPopUpButton() const { return notes_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override { refresh(); }

private:
    void refresh();
    void showLevel(double level);

    std::weak_ptr<TeskRegionPlaybackControl> control_;
    QCheckBox* checkbox_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* label_ = nullptr;
    QComboBox* notes_ = nullptr;
};

}  // namespace TeskUIKit

// ---- frequency range ----

// The selected band of the isolation panel's frequency editor: a translucent
// band in an accent frame with a handle at each end. The editor sizes the view
// to the band and hit-tests the handles with handleWidth.
class FrequencyRangeView final : public QWidget {
public:
    static constexpr double handleWidth = TeskUIKit::FrequencyRangeGeometry::handleWidth;
    explicit FrequencyRangeView(QWidget* parent = nullptr);
    // Draws the band into a rectangle of any painter.
    static void drawFrequencyRange(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};
