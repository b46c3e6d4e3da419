#pragma once

// The playback signals the editor feeds share: whether the song plays, where the
// playhead was moved to, and a poll of the playhead that ticks 60 times a second
// while the song plays and once whenever it stops.
//
// Main thread: the playback controller posts on it, the poll's timer fires on it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "TeskAudio/PlaybackController/TeskPlaybackControlProtocols.h"

namespace TeskEditors {

// The playhead poll's period while playing.
inline constexpr Platform::Clock::Duration kPlayheadPollInterval = std::chrono::nanoseconds(16'666'667);

// `isPlaying` at observation, then true at every begin and false at every end
// of the control's playback.
Platform::Signal<bool> playingStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                     Platform::NotificationCenter& center);

// The control's playhead after every move it announces.
Platform::Signal<std::int64_t> currentFrameStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                                  Platform::NotificationCenter& center);

// For each value of `playing`: true starts a repeating tick every poll interval
// on the scheduler (the first one interval later), false ticks once at once.
// A new value ends the ticks of the one before.
Platform::Signal<std::int64_t> pollTicks(Platform::Signal<bool> playing, Platform::Scheduler scheduler);

}  // namespace TeskEditors
