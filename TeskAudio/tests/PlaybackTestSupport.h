#pragma once

// Songs and engines for the playback tests: a song written to a file, its
// decoded-buffer queue, an output unit pulled offline, and the onsets of what
// it rendered.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "FreezerTestSupport.h"
#include "SignalTestSupport.h"
#include "TeskAudio/AudioEngine/TeskNoteEntryPlaybackStorage.h"
#include "TeskAudio/AudioEngine/TeskOutputAudioUnit.h"
#include "ZOLTAudio/ZOLTAudioFileReader.h"

namespace TeskAudioTests {

// Frames where the signal starts after at least `gap` frames below `threshold`.
inline std::vector<std::int64_t> onsets(const std::vector<float>& x, float threshold, std::size_t gap = 2000) {
    std::vector<std::int64_t> found;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= threshold) {
            if (quiet >= gap) found.push_back(std::int64_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

inline double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// A stereo (or mono) stretch of output.
struct Rendered {
    std::vector<float> left, right;
};

// An output unit over a song's decoded-buffer queue, pulled offline. The queue
// waits for its worker, so what is rendered does not depend on timing.
struct OfflineEngine {
    std::shared_ptr<ZOLTAudio::ZOLTExtendedAudioFile> file;
    std::shared_ptr<ZOLTAudio::ZOLTAudioFileReader> reader;
    std::shared_ptr<TeskAudio::TeskOutputAudioUnit> unit;

    OfflineEngine(const SongFile& song, TeskAudio::TeskOutputAudioUnit::Options options = {}) : file(song.open()) {
        reader = std::make_shared<ZOLTAudio::ZOLTAudioFileReader>(5, 16384, file->streamDescription());
        reader->setAudioFile(file);
        reader->setWaitsForAudio(true);
        if (!options.output)
            options.output = ZOLTAudio::AudioOutput::makeNull(file->streamDescription().sampleRate(), 512,
                                                              ZOLTAudio::AudioOutput::NullClock::manual);
        if (!options.stretcher) options.stretcher = TeskAudio::StretcherSetting{};
        auto made = TeskAudio::TeskOutputAudioUnit::create(file->streamDescription(), std::move(options));
        EXPECT_TRUE(made) << made.error().debugDescription();
        unit = *made;
        unit->setAudioBufferQueue(reader);
    }
    ~OfflineEngine() { reader->stop(); }

    // Positions the queue and the unit at `frame`, as the player does at a start.
    void startAt(std::int64_t frame) {
        reader->stop();
        reader->setCurrentFrame(frame);
        reader->start();
        unit->setCurrentTrackedReadFrame(frame);
    }

    Rendered render(std::size_t frames, std::uint32_t block = 512) {
        Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
        for (std::size_t done = 0; done < frames; done += block) {
            const auto n = std::uint32_t(std::min<std::size_t>(block, frames - done));
            unit->renderOffline(out.left.data() + done, out.right.data() + done, n);
        }
        return out;
    }
};

// Beats every `spacing` frames from `first`, `count` of them, the first a downbeat.
inline std::vector<TeskAudio::BeatMark> beatsEvery(std::int64_t first, std::int64_t spacing, int count) {
    std::vector<TeskAudio::BeatMark> beats;
    for (int i = 0; i < count; ++i) beats.push_back({first + i * spacing, std::uint64_t(i), i == 0});
    return beats;
}

}  // namespace TeskAudioTests
