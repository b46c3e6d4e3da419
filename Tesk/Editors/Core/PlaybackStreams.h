#pragma once

// The playback signals the editor feeds share: whether the song plays, where the
// playhead was moved to, and ticks at every move of the playhead while the song
// plays and once whenever it stops.
//
// Main thread: the playback controller posts and announces on it.

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

namespace TeskEditors {

// `isPlaying` at observation, then true at every begin and false at every end
// of the control's playback.
Platform::Signal<bool> playingStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                     Platform::NotificationCenter& center);

// The control's playhead after every move it announces.
Platform::Signal<std::int64_t> currentFrameStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                                  Platform::NotificationCenter& center);

// For each value of `playing`: true starts a tick at every move of the playhead
// the control announces (its frame timer's, once a buffer of the device while
// the frame moves), false ticks once at once. A tick of their own timer would
// wake the process apart from the frame timer's, and read no other frame.
Platform::Signal<std::int64_t> playheadTicks(Platform::Signal<bool> playing,
                                             const std::shared_ptr<TeskAudio::TeskPlaybackObservable>& control);

}  // namespace TeskEditors
