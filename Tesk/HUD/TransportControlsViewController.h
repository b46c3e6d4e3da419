#pragma once

// The play button: starts and stops the document's playback, shows whether it
// plays and whether a region is active (the next start loops it), and opens
// the region playback settings on a long press while a region is active.

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "HeadsUpDisplayStyle.h"
#include "Tavrin/Observation.h"
#include "Tavrin/Popover.h"
#include "Tavrin/ViewController.h"
#include "TransportControlsViewModel.h"

class TransportButton : public QAbstractButton {
public:
    explicit TransportButton(QWidget* parent = nullptr);
    void setImages(QPixmap image, QPixmap alternate);
    const QPixmap& image() const { return image_; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap image_, alternate_;
};

class TransportControlsViewController : public Tavrin::ViewController {
public:
    TransportControlsViewController();
    ~TransportControlsViewController() override;

    TransportControlsViewModel& viewModel() { return viewModel_; }
    TransportButton* playPauseButton() const { return button_; }
    // The look shown now; none until both inputs have reported.
    std::optional<TransportControlsViewModel::Button> look() const { return look_; }
    // The region playback settings opened by the last long press.
    Tavrin::Popover* regionPlaybackPopover() const { return popover_.get(); }
    static constexpr int kLongPressMilliseconds = 500;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showLook(TransportControlsViewModel::Button look);
    void longPressBegan();

    TransportControlsViewModel viewModel_;
    HeadsUpDisplay::Style style_;
    QPointer<TransportButton> button_;
    QTimer longPress_;
    bool longPressed_ = false;
    std::optional<TransportControlsViewModel::Button> look_;
    std::unique_ptr<Tavrin::Popover> popover_;
    Tavrin::Observation lookBinding_, enabledBinding_;
};
