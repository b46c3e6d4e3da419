#pragma once

#include <memory>

#include "Tavrin/ViewController.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

// The region playback settings: call and response, its quiet level and what
// the notes do meanwhile, written straight to the playback control.
class RegionPlaybackSettingsViewController : public Tavrin::ViewController {
public:
    explicit RegionPlaybackSettingsViewController(std::shared_ptr<TeskAudio::TeskRegionPlaybackControl> control)
        : control_(std::move(control)) {}

protected:
    QWidget* loadView() override;

private:
    std::shared_ptr<TeskAudio::TeskRegionPlaybackControl> control_;
};
