#pragma once

// The play button's model: its look (play, pause, or loop when a region is
// active), whether it can be pressed, and what a press does.
//
// Main thread only.

#include <memory>

#include "ControlObservation.h"

class TransportControlsViewModel {
public:
    enum class Button : std::uint8_t { play, pause, loop };

    Platform::Property<std::shared_ptr<TeskAudio::PlaybackControl>> playbackControl;
    Platform::Property<std::shared_ptr<TeskAudio::RegionInfo>> regionInfo;

    // Pause while playing, else loop with an active region, else play; nothing
    // until both a playback control and a region info have reported.
    Platform::Signal<Button> playbackButton() const;
    // The play action is enabled while a playback control is present.
    Platform::Signal<bool> playActionEnabled() const { return presence(playbackControl); }
    bool isPlayActionEnabled() const { return playbackControl.get() != nullptr; }
    // Stops a playing control, starts a stopped one; nothing without one.
    void play();
    // The region playback settings a long press opens: present while a region
    // is active and the playback control answers for them.
    std::shared_ptr<TeskAudio::TeskRegionPlaybackControl> regionPlaybackControlForLongPress() const;
};
