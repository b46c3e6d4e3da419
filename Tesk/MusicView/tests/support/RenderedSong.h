#pragma once

// Songs made for the music view's tests, pictures and benchmark: notes with a
// few harmonics written to a WAV file, its spectrogram computed by the analysis's
// own operation (around a given A4), and a playback controller over the file on
// a null device with a clock the caller moves.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Clock.h"
#include "TeskAudio/PlaybackController/TeskPlaybackController.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Spectrogram.h"

namespace MusicViewTests {

struct SongNote {
    double start = 0, duration = 0;  // seconds
    double frequency = 0;            // Hz
    double level = 0.2;
    int harmonics = 1;               // 1: a pure tone
    double decay = 1.2;              // per second; 0 holds the level
};

// Frequency of a MIDI note with A4 at `tuning` Hz.
double noteFrequency(int midi, double tuning = 440);

// A little tune over a chord progression, bass, chords and melody, for `seconds`.
std::vector<SongNote> sampleTune(double seconds);

class RenderedSong {
public:
    static constexpr double sampleRate = 44100;

    // Writes the notes to <temp>/<name>-<pid>/song.wav. The folder goes with the song.
    RenderedSong(const std::string& name, double seconds, const std::vector<SongNote>& notes);
    ~RenderedSong();
    RenderedSong(const RenderedSong&) = delete;
    RenderedSong& operator=(const RenderedSong&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::int64_t frames() const { return frames_; }

    // The spectrogram, A4 at `tuning`; the main queue is drained after it.
    std::shared_ptr<ZOLTMIR::Spectrogram> analyse(double tuning = 440) const;

    struct Playback {
        std::shared_ptr<Platform::TestClock> clock;
        std::shared_ptr<ZOLTAudio::AudioOutput> device;
        std::shared_ptr<TeskAudio::TeskPlaybackController> controller;
    };
    Playback play() const;

private:
    std::filesystem::path folder_, path_;
    std::int64_t frames_ = 0;
};

}  // namespace MusicViewTests
