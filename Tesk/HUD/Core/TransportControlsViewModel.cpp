/*
 * Derives the play button's look from the playback control and region info, and carries out its
 * press and long press. The look follows signals, while the two actions read the current property
 * values when called.
 */
#include "TransportControlsViewModel.h"

#include <tuple>

Platform::Signal<TransportControlsViewModel::Button> TransportControlsViewModel::playbackButton() const {
    auto playing = latestControl(playbackControl, [](const std::shared_ptr<TeskAudio::PlaybackControl>& control) {
        return playingProducer(control);
    });
    auto looping = latestControl(regionInfo, [](const std::shared_ptr<TeskAudio::RegionInfo>& info) {
        return hasActiveRegionProducer(info);
    });
    return Platform::combineLatest(playing, looping).map([](const std::tuple<bool, bool>& state) {
        // Playing is tested first, so an active region shows loop only while playback is stopped.
        if (std::get<0>(state)) return Button::pause;
        return std::get<1>(state) ? Button::loop : Button::play;
    });
}

void TransportControlsViewModel::play() {
    auto control = playbackControl.get();
    if (!control) return;
    if (control->isPlaying()) control->stopFilePlaying();
    else control->startFilePlaying();
}

std::shared_ptr<TeskAudio::TeskRegionPlaybackControl> TransportControlsViewModel::regionPlaybackControlForLongPress() const {
    auto info = regionInfo.get();
    auto control = playbackControl.get();
    if (!info || !info->hasActiveRegion() || !control) return nullptr;
    // The cast gives null for a control without region playback, the same answer as for no active
    // region.
    return std::dynamic_pointer_cast<TeskAudio::TeskRegionPlaybackControl>(control);
}
