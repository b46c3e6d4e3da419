#include "Tesk/Editors/Core/PlaybackStreams.h"

#include "TeskFoundation/TeskPlaybackInfo.h"

namespace TeskEditors {

Platform::Signal<bool> playingStream(const std::shared_ptr<TeskAudio::PlaybackInfoManager>& control,
                                     Platform::NotificationCenter& center) {
    std::weak_ptr<TeskAudio::PlaybackInfoManager> weak = control;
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
                                      observer(strong ? strong->currentFrame() : 0);
                                  });
    });
}

Platform::Signal<std::int64_t> pollTicks(Platform::Signal<bool> playing, Platform::Scheduler scheduler) {
    return Platform::Signal<std::int64_t>([playing, scheduler](Platform::Signal<std::int64_t>::Observer observer) {
        struct State {
            Platform::Timer timer;
            std::int64_t count = 0;
        };
        auto state = std::make_shared<State>();
        std::weak_ptr<State> weakState = state;
        auto subscription = std::make_shared<Platform::Subscription>(
            playing.observe([weakState, observer, scheduler](const bool& isPlaying) {
                auto state = weakState.lock();
                if (!state) return;
                state->timer.cancel();
                if (isPlaying) {
                    state->timer = Platform::Timer::repeating(scheduler, kPlayheadPollInterval, [weakState, observer] {
                        if (auto s = weakState.lock()) observer(++s->count);
                    });
                } else {
                    observer(++state->count);
                }
            }));
        return Platform::Subscription([state, subscription] {
            subscription->cancel();
            state->timer.cancel();
        });
    });
}

}  // namespace TeskEditors
