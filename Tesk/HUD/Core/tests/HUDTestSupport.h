#pragma once

// A short song on disk and a real playback controller over it on the null
// audio device (its clock moved by the test), and a document stand-in whose
// song view and timeline setting the tests set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "HeadsUpDisplayViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "ZOLTAudio/AudioOutput.h"

namespace HUDTests {

class Song {
public:
    // `synth`: what sox synthesises after "synth <seconds>" (a 440 Hz sine by default).
    explicit Song(const std::string& name, double seconds = 2, const std::string& synth = "sine 440") {
        folder_ = std::filesystem::temp_directory_path() / ("tesk-hud-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = folder_ / "song.wav";
        const auto command = "sox -n -r 44100 -c 2 '" + path_.string() + "' synth " + std::to_string(seconds) +
                             " " + synth + " vol 0.1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    ~Song() { std::filesystem::remove_all(folder_); }
    const std::filesystem::path& path() const { return path_; }

    std::shared_ptr<TeskAudio::TeskPlaybackController> makeController() {
        storage = std::make_shared<TeskNoteEntryStorage>();
        TeskAudio::TeskPlaybackController::Options options;
        output = ZOLTAudio::AudioOutput::makeNull(44100, 512, ZOLTAudio::AudioOutput::NullClock::manual);
        options.output = output;
        options.userDefaults = Platform::UserDefaults::inMemory();
        auto made = TeskAudio::TeskPlaybackController::create(
            path_, storage, std::make_shared<TeskSelectedItemsController>(storage), std::move(options));
        EXPECT_TRUE(made) << (made ? "" : made.error().debugDescription());
        return made ? *made : nullptr;
    }
    std::shared_ptr<ZOLTAudio::AudioOutput> output;
    // The last controller's notes, beats and bars.
    std::shared_ptr<TeskNoteEntryStorage> storage;

private:
    std::filesystem::path folder_, path_;
};

// A document as the display sees it, with settings the test changes.
class TestDocument : public HeadsUpDisplayDocument {
public:
    Platform::Signal<std::shared_ptr<TeskAudio::TeskPlaybackController>> playbackControllerProducer() const override {
        return controller.producer();
    }
    Platform::Signal<std::int64_t> songViewModeProducer() const override { return songViewMode.producer(); }
    Platform::Signal<std::int64_t> timelineDisplayProducer() const override { return timelineDisplay.producer(); }
    void toggleTimelineDisplay() override { timelineDisplay.set(timelineDisplay.get() == 0 ? 1 : 0); }

    Platform::Property<std::shared_ptr<TeskAudio::TeskPlaybackController>> controller;
    Platform::Property<std::int64_t> songViewMode{0};
    Platform::Property<std::int64_t> timelineDisplay{1};
};

}  // namespace HUDTests
