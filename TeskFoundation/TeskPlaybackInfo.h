#pragma once

// The notifications a song's playback controller (TeskAudio) posts on the
// default notification centre, declared here so that views which see only the
// document model (the timeline lanes) can follow playback.
//
// Each is posted on the main thread with the controller as its object (the
// pointer its notificationSender() answers) and a PlaybackInfoUserInfo:
//   PlaybackInfoPlaybackWillBeginNotification   first step of every start
//   PlaybackInfoPlaybackDidBeginNotification    after the player started
//   PlaybackInfoPlaybackDidEndNotification      when playback stops (also at the end of the song)
//   PlaybackInfoDidUpdateCurrentFrameNotification after every seek that moved the playhead
// The playing position during playback is not posted: it is published 120
// times a second to the controller's observers of "currentFrame".

#include <cstdint>

inline constexpr const char* PlaybackInfoPlaybackWillBeginNotification = "PlaybackInfoPlaybackWillBeginNotification";
inline constexpr const char* PlaybackInfoPlaybackDidBeginNotification = "PlaybackInfoPlaybackDidBeginNotification";
inline constexpr const char* PlaybackInfoPlaybackDidEndNotification = "PlaybackInfoPlaybackDidEndNotification";
inline constexpr const char* PlaybackInfoDidUpdateCurrentFrameNotification =
    "PlaybackInfoDidUpdateCurrentFrameNotification";

// What the four notifications carry (read with userInfoAs<PlaybackInfoUserInfo>()):
// the controller's playhead and whether its player plays, at the moment of posting.
struct PlaybackInfoUserInfo {
    std::int64_t currentFrame = 0;
    bool playing = false;
    friend bool operator==(const PlaybackInfoUserInfo&, const PlaybackInfoUserInfo&) = default;
};
