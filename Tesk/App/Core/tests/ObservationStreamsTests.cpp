/*
 * Checks how optional playback values turn into plain ones, how producers hand values to
 * observers, and how a ViewModel runs its reducer and effects. The streams test builds a playback
 * controller over a generated WAV file, changes two volumes and drains the main queue before it
 * reads what arrived. The view model test uses no queue: it sends three actions and reads the
 * state straight afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ObservationStreams.h"
#include "Platform/UserDefaults.h"
#include "ReducerViewModel.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "ZOLTAudio/AudioOutput.h"

namespace {

TEST(ObservedValues, AbsentValuesReadAsThePlainOnes) {
    EXPECT_EQ(ObservedValue::number(std::nullopt), 0);
    EXPECT_EQ(ObservedValue::number(0.5), 0.5);
    EXPECT_FALSE(ObservedValue::flag(std::nullopt));
    EXPECT_TRUE(ObservedValue::isPresent(std::make_shared<int>(1)));
    EXPECT_FALSE(ObservedValue::isPresent(std::shared_ptr<int>()));
    EXPECT_EQ(ObservedValue::barBeat(std::nullopt), (TeskBarBeatIndexPath{0, 0}));
    EXPECT_EQ(ObservedValue::chord(std::nullopt), *ZChord::chordWithString("C"));
    struct Case {
        std::any value;
        std::int64_t mode;
    };
    // The number and the type held in the any both count. A std::int64_t and a plain int are read,
    // while the string "2" and an empty any give 0. The integer 3 is not kept as a mode and gives
    // 0 as well.
    const Case cases[] = {{std::int64_t(2), 2}, {std::int64_t(3), 0}, {1, 1}, {std::string("2"), 0}, {std::any(), 0}};
    for (const auto& c : cases) EXPECT_EQ(ObservedValue::countInMode(c.value), c.mode);
}

TEST(ObservationStreams, SendTheCurrentValueThenEachChange) {
    // The process id keeps test runs that go on at the same time out of each other's folders.
    auto folder = std::filesystem::temp_directory_path() / ("tesk-streams-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto song = folder / "song.wav";
    // The single quotes keep the path one shell argument if the temporary folder's name has
    // spaces. Without sox there is no song to open, so the test stops here.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 '" + song.string() + "' synth 1 sine 440 vol 0.1").c_str()), 0);

    auto storage = std::make_shared<TeskNoteEntryStorage>();
    TeskAudio::TeskPlaybackController::Options options;
    options.output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    options.userDefaults = Platform::UserDefaults::inMemory();
    auto made = TeskAudio::TeskPlaybackController::create(song, storage, std::make_shared<TeskSelectedItemsController>(storage),
                                               std::move(options));
    ASSERT_TRUE(made) << made.error().debugDescription();
    std::shared_ptr<TeskAudio::TeskPlaybackController> controller = *made;

    std::vector<double> volumes, metronome;
    std::vector<bool> playing;
    auto a = playbackVolumeProducer(controller).observe([&](double v) { volumes.push_back(v); });
    auto b = metronomePlaybackVolumeProducer(controller).observe([&](double v) { metronome.push_back(v); });
    auto c = playingProducer(controller).observe([&](bool p) { playing.push_back(p); });
    // No drain has happened yet, so this one value shows that observe delivers the current value
    // itself before it returns.
    ASSERT_EQ(volumes.size(), 1u);
    ASSERT_EQ(playing, std::vector<bool>{false});
    controller->setPlaybackVolume(0.25);
    controller->setMetronomePlaybackVolume(0.5);
    Platform::drainMainQueue();
    // Looking at back() checks the latest value and leaves open how many deliveries led up to it.
    EXPECT_EQ(volumes.back(), 0.25);
    EXPECT_EQ(metronome.back(), 0.5);

    // A receiver that is gone sends nothing.
    std::vector<double> none;
    auto d = noteEntryPlaybackVolumeProducer(nullptr).observe([&](double v) { none.push_back(v); });
    EXPECT_TRUE(none.empty());
    controller.reset();
    std::filesystem::remove_all(folder);
}

TEST(ReducerViewModel, ReducesAnnouncesAndRunsEffects) {
    enum class Action { increment, incrementTwice, noop };
    // The state starts at 0, and the last argument, 2, reaches the reducer as step.
    ViewModel<int, Action, int> model(
        0,
        [](const int& step, int& state, const Action& action) -> std::vector<Effect<Action>> {
            switch (action) {
                case Action::increment: state += step; return {};
                case Action::incrementTwice:
                    state += step;
                    // The effect does not touch the state. It sends a second action, which goes
                    // through the reducer like one sent from outside.
                    return {Effect<Action>{[](const std::function<void(Action)>& send) { send(Action::increment); }}};
                case Action::noop: return {};
            }
            return {};
        },
        2);
    std::vector<int> changes;
    int willChange = 0;
    auto s1 = model.didChange().observe([&](int v) { changes.push_back(v); });
    auto s2 = model.willChange().observe([&](bool) { ++willChange; });
    model.send(Action::increment);
    model.send(Action::noop);
    model.send(Action::incrementTwice);
    EXPECT_EQ(model.value(), 6);
    // Traced: increment takes 0 to 2, noop announces nothing, incrementTwice takes 2 to 4 and its
    // effect takes 4 to 6. The list starts at 2, not 0, so didChange does not send the current
    // value on observing, unlike the playback producers above.
    EXPECT_EQ(changes, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(willChange, 3);
}

}  // namespace
