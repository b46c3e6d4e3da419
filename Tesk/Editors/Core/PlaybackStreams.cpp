/*
 * Turns the playback control's notifications and key changes into signals that start listening
 * only when someone observes them. The closures hold the control weakly, so observing does not
 * keep it alive, and cancelling the returned subscription ends the listening. The ticks take a
 * playing signal from the caller, whose values open and close a gate in front of the control's
 * current-frame changes.
 */
#include "Tesk/Editors/Core/PlaybackStreams.h"

#include "TeskFoundation/TeskPlaybackInfo.h"

namespace TeskEditors {

Platform::Signal<bool> playingStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                     Platform::NotificationCenter& center) {
    std::weak_ptr<TeskAudio::PlaybackInfoManager> weak = control;
    // Read now, while the control is certainly there; it limits the observers below to this
    // control's notifications.
    const void* sender = control->notificationSender();
    return Platform::Signal<bool>([weak, sender, &center](Platform::Signal<bool>::Observer observer) {
        auto strong = weak.lock();
        if (!strong) return Platform::Subscription();
        auto began = std::make_shared<Platform::Subscription>(
            center.addObserver(PlaybackInfoPlaybackDidBeginNotification, sender,
                               [observer](const Platform::Notification&) { observer(true); }));
        auto ended = std::make_shared<Platform::Subscription>(
            center.addObserver(PlaybackInfoPlaybackDidEndNotification, sender,
                               [observer](const Platform::Notification&) { observer(false); }));
        // Sent after both observers are in place, so the first value arrives at once even if
        // playback never changes afterwards.
        observer(strong->isPlaying());
        return Platform::Subscription([began, ended] {
            began->cancel();
            ended->cancel();
        });
    });
}

Platform::Signal<std::int64_t> currentFrameStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                                  Platform::NotificationCenter& center) {
    std::weak_ptr<TeskAudio::PlaybackInfoManager> weak = control;
    const void* sender = control->notificationSender();
    return Platform::Signal<std::int64_t>([weak, sender, &center](Platform::Signal<std::int64_t>::Observer observer) {
        return center.addObserver(PlaybackInfoDidUpdateCurrentFrameNotification, sender,
                                  [weak, observer](const Platform::Notification&) {
                                      auto strong = weak.lock();
                                      // Frame 0 stands in when the control is gone by the time the
                                      // notification arrives.
                                      observer(strong ? strong->currentFrame() : 0);
                                  });
    });
}

Platform::Signal<std::int64_t> playheadTicks(Platform::Signal<bool> playing,
                                             const std::shared_ptr<TeskAudio::TeskPlaybackObservable>& control) {
    std::weak_ptr<TeskAudio::TeskPlaybackObservable> weak = control;
    return Platform::Signal<std::int64_t>([playing, weak](Platform::Signal<std::int64_t>::Observer observer) {
        auto strong = weak.lock();
        if (!strong) return Platform::Subscription();
        // Shared by the two subscriptions below: one sets the gate, both raise the count. The
        // count numbers the ticks and carries no position: true, three moves and then false give
        // 1, 2, 3, 4.
        struct State {
            bool playing = false;
            std::int64_t count = 0;
        };
        auto state = std::make_shared<State>();
        auto moves = std::make_shared<Platform::Subscription>(
            strong->keyChanges().observe([state, observer](const TeskAudio::TeskPlaybackKey& key) {
                if (key == TeskAudio::TeskPlaybackKey::currentFrame && state->playing) observer(++state->count);
            }));
        // Observed last, so a value that comes during this call finds the move subscription
        // already in place.
        auto plays = std::make_shared<Platform::Subscription>(playing.observe([state, observer](const bool& isPlaying) {
            state->playing = isPlaying;
            if (!isPlaying) observer(++state->count);
        }));
        return Platform::Subscription([moves, plays] {
            plays->cancel();
            moves->cancel();
        });
    });
}

}  // namespace TeskEditors
