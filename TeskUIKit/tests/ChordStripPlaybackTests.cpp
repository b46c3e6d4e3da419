// The strip with the real playback controller: a selected chord seeks the
// song to it and sounds it, and the controller's transposition redraws the
// strip's chords.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "../Core/tests/ChordStripFixtures.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "TeskAudio/AudioEngine/MIDIOutputUnit.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"
#include "ZOLTAudio/AudioFileWriter.h"

using namespace ChordStripTest;

namespace {

// The song file, the null output and the chord positions share this rate, so frame 44100 is one
// second in and the G at 132300 is three seconds in.
constexpr double rate = 44100;

// Ten seconds of a quiet tone as a float WAV file, removed afterwards.
struct Song {
    // The process id keeps test runs side by side from writing to, or removing, each other's
    // folder. path is built from folder, so folder has to be declared first.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tesk-chord-strip-" + std::to_string(::getpid()));
    std::filesystem::path path = folder / "song.wav";
    Song() {
        std::filesystem::create_directories(folder);
        ZOLTAudio::AudioFileSettings settings;
        settings.sampleRate = rate;
        settings.channelCount = 1;
        settings.bitDepth = 32;
        settings.floatingPoint = true;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
        EXPECT_TRUE(writer) << writer.error().debugDescription();
        const std::uint32_t frames = std::uint32_t(rate * 10);
        auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), frames);
        // 0.0627 radians a frame at 44100 frames a second is a tone of about 440 Hz.
        for (std::uint32_t i = 0; i < frames; ++i) block->channelData(0)[i] = 0.05f * float(std::sin(i * 0.0627));
        block->setFrameLength(frames);
        EXPECT_TRUE((*writer)->writeFromBuffer(*block));
        // Closed here because the playback controller later opens the finished file by its path.
        EXPECT_TRUE((*writer)->close());
    }
    // A test declares its Song first: locals are destroyed in reverse order, so the test lets go
    // of the playback before the file is removed.
    ~Song() { std::filesystem::remove_all(folder); }
};

// The music view's answers: seek the playback, sound the chord.
struct Player final : TeskChordEntryContainerViewControllerDelegate {
    std::shared_ptr<TeskAudio::TeskPlaybackController> playback;
    std::vector<std::string> strummed;
    void seekToChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>& e) override {
        playback->seekToFrame(e->location());
    }
    // The interactive output is started first, as the pointer from midiOutput() is followed at
    // once. The chord's text is kept so that the test can tell which chord was sounded, and that
    // it was sounded once.
    void playFeedbackForChordEntry(TeskChordEntryContainerViewController&,
                                   const std::shared_ptr<TeskChordEntry>& e) override {
        playback->startInteractiveMidiOutput();
        const auto pitches = e->chord()->pitchesAtOctave(3);
        playback->midiOutput()->strumNotes(pitches);
        strummed.push_back(e->chord()->stringValue());
    }
    void editChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>&,
                        QWidget*) override {}
};

}  // namespace

TEST(ChordStripPlayback, SelectingAChordSeeksThePlaybackAndSoundsIt) {
    Song song;
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto selection = std::make_shared<TeskSelectedItemsController>(storage);
    TeskAudio::TeskPlaybackController::Options options;
    // The null output needs no audio device. The test neither drives its manual clock nor starts
    // the song, so the seek alone accounts for the change in currentFrame.
    options.output = ZOLTAudio::AudioOutput::makeNull(rate, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    options.stretcher = TeskAudio::StretcherSetting{};
    options.scheduler = Platform::Scheduler{Platform::TestClock::make(), Platform::immediateExecutor()};
    options.userDefaults = Platform::UserDefaults::inMemory();
    auto made = TeskAudio::TeskPlaybackController::create(song.path, storage, selection, std::move(options));
    ASSERT_TRUE(made) << made.error().debugDescription();
    auto playback = *made;

    addChords(*storage, {{44100, "C"}, {132300, "G"}, {220500, "Am"}});
    auto chordManager = std::make_shared<ChordManager>(storage, playback);
    auto settings = std::make_shared<DisplaySettings>();
    settings->display = 1;
    auto viewport = std::make_shared<LaneViewportMapping>(playback->totalFrames(), playback->sampleRate(), 441);
    auto controller = TeskChordEntryContainerViewController::make(viewport);
    auto player = std::make_shared<Player>();
    player->playback = playback;
    controller->delegate = player;
    controller->view()->resize(900, 58);
    auto source = TeskChordEntryContainerDataSource::make(storage, chordManager, settings, playback);
    controller->setDataSource(source);
    source->setDelegate(controller);
    controller->view()->show();
    controller->collectionView()->layoutIfNeeded();

    // 132300 / 441 is 300 points and the strip's content begins 8 points in, so the click lands at
    // x 308, inside the 900-point view. No scroll offset is subtracted because the strip has not
    // been scrolled.
    const QPoint g(int(viewport->pointFromSample(132300)), 30);
    QTest::mouseClick(controller->collectionView()->viewport(), Qt::LeftButton, {}, g);
    EXPECT_EQ(playback->currentFrame(), 132300);
    // stringValue() gives the name in lower case, hence "g" for the chord added as "G".
    EXPECT_EQ(player->strummed, (std::vector<std::string>{"g"}));
    EXPECT_TRUE(playback->midiOutput() && playback->midiOutput()->isRunning());
    EXPECT_EQ(chordManager->selectedChordEntry()->location(), 132300);

    // The controller's transposition redraws the names.
    playback->setTranspositionInterval(2);
    controller->collectionView()->layoutIfNeeded();
    auto* item = dynamic_cast<TeskChordEntryItemView*>(controller->collectionView()->item({0, 1}));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->chordDisplay().chord(), chord("A"));
    // Ends the output that the click started, while the playback is still alive.
    playback->stopInteractiveMidiOutput();
}
