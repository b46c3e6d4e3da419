// The render thread's cost of playing one song: the output unit as a whole,
// and its parts wired by hand (the decoded-buffer queue, the stretcher at
// 0.75× speed, the metronome and note samplers with their events, the loop
// automation and the limiter), for buffers of 512 frames at 44.1 kHz.
// "core_share" is the share of one core that keeps up with real time (the
// goal for the whole song is at most 0.15); the parts are measured alone too.
//
// Peer: the output unit's render path (isolation bypassed, no clicks) against
// Rubber Band alone, with the engine and options the unit's stretcher uses,
// on the same song at the same speed, buffer by buffer in one run; the
// counter "ratio" is the unit's CPU time over Rubber Band's (goal: at most
// 1.1 away from the song's own speed, where the unit passes the song by
// and its goal is at most 0.05 of a core). The same pair practising (the
// isolation effect at work, two semitones up, clicks, a loop) at speeds from
// 25 % to 150 %: the unit must keep well within one core at every speed.
// And Rubber Band alone paced as a device asks against itself flat out (as
// the `rubberband` tool runs): what real time costs the library, whoever
// calls it; and the player's stretcher alone against the library shifting
// the pitch itself (the tool's way), at the same speeds and pitches.

#include <benchmark/benchmark.h>

#include <rubberband/RubberBandStretcher.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/Bundle.h"
#include "TeskAudio/AudioEngine/AudioRangeTracker.h"
#include "TeskAudio/AudioEngine/LoopVolumeAutomation.h"
#include "TeskAudio/AudioEngine/PeakLimiter.h"
#include "TeskAudio/AudioEngine/TeskNoteEntryPlaybackStorage.h"
#include "TeskAudio/AudioEngine/TeskOutputAudioUnit.h"
#include "TeskAudio/AudioEngine/TimeStretcher.h"
#include "TeskAudio/Samplers/NoteSampler.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioOutput.h"
#include "ZOLTAudio/ZOLTAudioFileReader.h"

using namespace TeskAudio;

namespace {

constexpr double rate = 44100;
constexpr std::uint32_t bufferFrames = 512;
constexpr double speed = 0.75;

// A minute of a stereo song made here: a chord on a bass line with noise hits.
const std::vector<std::vector<float>>& songSamples() {
    static const std::vector<std::vector<float>> samples = [] {
        const auto frames = std::size_t(60 * rate);
        std::vector<std::vector<float>> song(2, std::vector<float>(frames));
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double chord = std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) + std::sin(2 * M_PI * 329.6 * t);
            const double bass = std::sin(2 * M_PI * (std::fmod(t, 2.0) < 1 ? 55 : 73.4) * t);
            seed = seed * 1664525u + 1013904223u;
            const double hit = std::fmod(t, 0.5) < 0.03 ? (double(seed >> 8) / 8388608.0 - 1.0) * std::exp(-std::fmod(t, 0.5) * 80) : 0;
            song[0][i] = float(0.15 * chord + 0.3 * bass + 0.4 * hit);
            song[1][i] = float(0.12 * chord + 0.3 * bass + 0.3 * hit);
        }
        return song;
    }();
    return samples;
}

std::filesystem::path songFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("tesk-render-bench-" + std::to_string(::getpid()) + ".wav");
        ZOLTAudio::AudioFileSettings settings;
        auto writer = ZOLTAudio::AudioFileWriter::forWriting(file, settings);
        if (!writer) std::abort();
        const auto format = (*writer)->processingFormat();
        auto block = ZOLTAudio::AudioPCMBuffer::create(format, 4410);
        const auto& song = songSamples();
        for (std::size_t start = 0; start < song[0].size(); start += 4410) {
            for (int c = 0; c < 2; ++c) std::copy_n(song[std::size_t(c)].data() + start, 4410, block->channelData(std::uint32_t(c)));
            block->setFrameLength(4410);
            if (!(*writer)->writeFromBuffer(*block)) std::abort();
        }
        if (!(*writer)->close()) std::abort();
        return file;
    }();
    return path;
}

// The parts of one song's render, wired as the render path wires them.
class SongRender {
public:
    SongRender(bool stretching, bool samplers, bool limiting) : stretching_(stretching), samplers_(samplers), limiting_(limiting) {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(songFile());
        if (!file) std::abort();
        reader_ = std::make_unique<ZOLTAudio::ZOLTAudioFileReader>(5, 16384, (*file)->streamDescription());
        reader_->setAudioFile(*file);
        reader_->enableLoopingInRange({0, std::int64_t(50 * rate)});
        reader_->start();
        stretcher_ = TimeStretcher::create(206, 303, 2, float(rate), &SongRender::pull, this);
        stretcher_->setTimeFactor(1.0 / speed);
        list_.buffers = {{1, 0, nullptr}, {1, 0, nullptr}};

        // A note every 250 ms and a click every beat of 120 bpm, over the loop.
        std::vector<NoteEvent> notes;
        std::vector<BeatMark> beats;
        for (std::uint64_t i = 0; i < 200; ++i) notes.push_back({std::int64_t(i * 11025), 8000, i, std::uint8_t(48 + i % 24), 0});
        for (std::uint64_t i = 0; i < 100; ++i) beats.push_back({std::int64_t(i * 22050), i, i % 4 == 0});
        storage_.updateNoteEntries(notes);
        storage_.updateBeatMarks(beats);
        metronome_ = makeMetronomeClickPlayer(rate);
        auto guitar = SamplerPreset::named("Guitar");
        if (!guitar) std::abort();
        auto notesSampler = makeFluidSynthSampler(*guitar, rate);
        if (!notesSampler) std::abort();
        notes_ = std::move(*notesSampler);
        automation_.setLoopRange(0, std::int64_t(50 * rate));
        automation_.setDuckingVolume(0.3f);
        automation_.setEnabled(true);
    }

    ~SongRender() { reader_->stop(); }

    void render() {
        const SlowedAudioRangeMapping mapping{stretching_ ? speed : 1.0};
        const std::int64_t start = tracker_.currentSourceFrame();
        const auto length = std::int64_t(std::floor(bufferFrames * mapping.rate + tracker_.fraction()));
        if (samplers_) schedule(start, length, mapping);
        automation_.scheduleForBuffer(mapping, mapping.snapped(start), bufferFrames, 0);

        float* music[] = {musicLeft_, musicRight_};
        if (stretching_) {
            stretcher_->process(music, bufferFrames);
        } else {
            pull(music, bufferFrames, this);
        }
        tracker_.consumeOutputFrames(bufferFrames, mapping.rate);
        automation_.apply(music, 2, bufferFrames);

        for (std::uint32_t i = 0; i < bufferFrames; ++i) {
            mixLeft_[i] = musicLeft_[i];
            mixRight_[i] = musicRight_[i];
        }
        if (samplers_) {
            metronome_->render(samplerLeft_, samplerRight_, bufferFrames);
            add();
            notes_->render(samplerLeft_, samplerRight_, bufferFrames);
            add();
        }
        if (limiting_) {
            float* mix[] = {mixLeft_, mixRight_};
            limiter_.process(mix, 2, bufferFrames);
        }
        benchmark::DoNotOptimize(mixLeft_[0]);
    }

private:
    static std::int64_t pull(float* const* channels, std::int64_t frames, void* data) {
        auto* self = static_cast<SongRender*>(data);
        for (int c = 0; c < 2; ++c) {
            self->list_.buffers[c].data = channels[c];
            self->list_.buffers[c].dataByteSize = std::uint32_t(frames) * 4;
        }
        std::uint32_t n = std::uint32_t(frames);
        ZOLTAudio::PlayedSegments segments;
        self->reader_->copyInto(self->list_, n, &segments);
        for (std::uint32_t s = 0; s < segments.count; ++s) self->tracker_.pushSegment(segments.items[s]);
        if (n < frames) self->tracker_.pushHold(self->reader_->currentFrame(), frames - n);
        for (int c = 0; c < 2; ++c) std::fill(channels[c] + n, channels[c] + frames, 0.0f);
        return frames;
    }

    void schedule(std::int64_t start, std::int64_t length, const SlowedAudioRangeMapping& mapping) {
        std::uint64_t count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetNoteEntriesStartingInRange(storage_, start, length, &count, entries_);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto offset = std::uint32_t(mapping.outputFrame(entries_[i].location) - mapping.outputFrame(start));
            const auto id = notes_->startNote(entries_[i].note, entries_[i].velocity, entries_[i].channel, offset, std::uint32_t(entries_[i].eventId));
            TeskNoteEntryPlaybackStorageAddActiveEntryToBuffer(id, active_.data(), activeNoteTableSize, entries_[i]);
        }
        count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetNoteEntriesEndingInRange(storage_, start, length, &count, entries_);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t id = 0;
            if (!TeskNoteEntryPlaybackStoragePopInstanceForId(entries_[i].eventId, &id, active_.data(), activeNoteTableSize)) continue;
            const auto end = entries_[i].location + std::int64_t(entries_[i].length);
            notes_->stopNote(entries_[i].channel, id, std::uint32_t(mapping.outputFrame(end) - mapping.outputFrame(start)));
        }
        count = maximumPlaybackEntriesPerRead;
        TeskNoteEntryPlaybackStorageGetBeatEntriesStartingInRange(storage_, start, length, &count, entries_);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto offset = std::uint32_t(mapping.outputFrame(entries_[i].location) - mapping.outputFrame(start));
            metronome_->startNote(entries_[i].note, entries_[i].velocity, 0, offset, std::uint32_t(entries_[i].eventId));
        }
    }

    void add() {
        for (std::uint32_t i = 0; i < bufferFrames; ++i) {
            mixLeft_[i] += 0.7f * samplerLeft_[i];
            mixRight_[i] += 0.7f * samplerRight_[i];
        }
    }

    bool stretching_, samplers_, limiting_;
    std::unique_ptr<ZOLTAudio::ZOLTAudioFileReader> reader_;
    std::unique_ptr<TimeStretcher> stretcher_;
    ZOLTAudio::AudioBufferList list_;
    AudioRangeTracker tracker_{16};
    TeskNoteEntryPlaybackStorage storage_;
    PlaybackEntry entries_[maximumPlaybackEntriesPerRead];
    ActiveNoteTable active_{};
    std::unique_ptr<NoteSampler> metronome_, notes_;
    LoopVolumeAutomation automation_;
    PeakLimiter limiter_{2, rate};
    float musicLeft_[bufferFrames], musicRight_[bufferFrames];
    float samplerLeft_[bufferFrames], samplerRight_[bufferFrames];
    float mixLeft_[bufferFrames], mixRight_[bufferFrames];
};

void run(benchmark::State& state, bool stretching, bool samplers, bool limiting) {
    SongRender song(stretching, samplers, limiting);
    for (int i = 0; i < 200; ++i) song.render();  // past the stretcher's start
    for (auto _ : state) song.render();
    // Seconds of work per second of audio: CPU time ÷ audio time.
    state.counters["core_share"] =
        benchmark::Counter(double(state.iterations()) * bufferFrames / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SongAtThreeQuartersSpeedWithSamplersAndLimiter(benchmark::State& state) { run(state, true, true, true); }
void StretchingOnly(benchmark::State& state) { run(state, true, false, false); }
void SamplersAndLimiterWithoutStretching(benchmark::State& state) { run(state, false, true, true); }

// The song's output unit itself, as the device pulls it: the same song,
// speed, events and loop with call-and-response, and the isolation effect
// at work (not bypassed); or, as most playing is, at the song's own speed
// and pitch with the isolation bypassed and no clicks (goal: at most 0.05 of
// a core).
// The song's decoded-buffer queue and an output unit over it, pulled offline.
struct UnitOnSong {
    std::shared_ptr<ZOLTAudio::ZOLTAudioFileReader> reader;
    std::shared_ptr<TeskOutputAudioUnit> unit;
};

UnitOnSong unitOnSong() {
    auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(songFile());
    if (!file) std::abort();
    auto reader = std::make_shared<ZOLTAudio::ZOLTAudioFileReader>(5, 16384, (*file)->streamDescription());
    reader->setAudioFile(*file);
    reader->setWaitsForAudio(true);
    TeskOutputAudioUnit::Options options;
    options.output = ZOLTAudio::AudioOutput::makeNull(rate, bufferFrames, ZOLTAudio::AudioOutput::NullClock::manual);
    options.stretcher = StretcherSetting{};
    auto made = TeskOutputAudioUnit::create((*file)->streamDescription(), std::move(options));
    if (!made) std::abort();
    (*made)->setAudioBufferQueue(reader);
    return {reader, *made};
}

void outputUnit(benchmark::State& state, double unitSpeed, bool effects) {
    auto [reader, unit] = unitOnSong();
    std::vector<NoteEvent> notes;
    std::vector<BeatMark> beats;
    for (std::uint64_t i = 0; i < 200; ++i)
        notes.push_back({std::int64_t(i * 11025), 8000, i, std::uint8_t(48 + i % 24), 0});
    for (std::uint64_t i = 0; i < 100; ++i) beats.push_back({std::int64_t(i * 22050), i, i % 4 == 0});
    unit->noteEntryPlaybackStorage().updateNoteEntries(notes);
    unit->noteEntryPlaybackStorage().updateBeatMarks(beats);
    unit->readMetronomeSettings({.isMetronomeEnabled = effects});
    unit->setPlaybackRate(unitSpeed);
    MirethSetBypass(unit->mirethInstance(), effects ? 0 : 1);
    reader->enableLoopingInRange({0, std::int64_t(50 * rate)});
    unit->setLoopRange({0, std::int64_t(50 * rate)});
    unit->setLoopVolumeAutomationDuckingVolume(0.3f);
    unit->setLoopVolumeAutomationEnabled(true);
    reader->setCurrentFrame(0);
    reader->start();
    unit->setCurrentTrackedReadFrame(0);
    std::vector<float> left(bufferFrames), right(bufferFrames);
    for (int i = 0; i < 200; ++i) unit->renderOffline(left.data(), right.data(), bufferFrames);
    for (auto _ : state) {
        unit->renderOffline(left.data(), right.data(), bufferFrames);
        benchmark::DoNotOptimize(left[0]);
    }
    reader->stop();
    state.counters["core_share"] = benchmark::Counter(double(state.iterations()) * bufferFrames / rate,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The song as the unit hears it: decoded from its file.
const std::vector<std::vector<float>>& decodedSong() {
    static const std::vector<std::vector<float>> samples = [] {
        auto file = ZOLTAudio::ZOLTExtendedAudioFile::forPlayback(songFile());
        if (!file) std::abort();
        std::vector<std::vector<float>> song(2, std::vector<float>(songSamples()[0].size()));
        ZOLTAudio::AudioBufferList list;
        list.buffers = {{1, 0, nullptr}, {1, 0, nullptr}};
        for (std::size_t done = 0; done < song[0].size();) {
            std::uint32_t n = std::uint32_t(std::min<std::size_t>(16384, song[0].size() - done));
            for (std::size_t c = 0; c < 2; ++c) {
                list.buffers[c].data = song[c].data() + done;
                list.buffers[c].dataByteSize = n * 4;
            }
            if (!(*file)->readIntoAudioBufferList(list, std::int64_t(done), n) || n == 0) std::abort();
            done += n;
        }
        return song;
    }();
    return samples;
}

// Rubber Band as the unit's stretcher makes it (best quality: the finer
// engine), fed the song's loop from memory, 512 frames at a time.
class RubberBandAlone {
public:
    explicit RubberBandAlone(double songSpeed, int semitones = 0)
        : stretcher_(std::size_t(rate), 2, std::make_shared<Quiet>(),
                     RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionThreadingNever |
                         RubberBand::RubberBandStretcher::OptionChannelsTogether | RubberBand::RubberBandStretcher::OptionEngineFiner,
                     1.0 / songSpeed, std::exp2(semitones / 12.0)) {
        stretcher_.setMaxProcessSize(8192);
    }

    void render(float* left, float* right) {
        const auto& song = decodedSong();
        const auto loop = std::size_t(50 * rate);
        float* out[] = {left, right};
        std::size_t produced = 0;
        while (produced < bufferFrames) {
            if (stretcher_.available() > 0) {
                float* at[] = {out[0] + produced, out[1] + produced};
                produced += stretcher_.retrieve(at, std::min<std::size_t>(std::size_t(stretcher_.available()), bufferFrames - produced));
                continue;
            }
            const std::size_t wanted = std::min<std::size_t>(std::max<std::size_t>(stretcher_.getSamplesRequired(), 1), loop - read_);
            const float* in[] = {song[0].data() + read_, song[1].data() + read_};
            stretcher_.process(in, wanted, false);
            read_ = (read_ + wanted) % loop;
        }
    }

private:
    struct Quiet final : RubberBand::RubberBandStretcher::Logger {
        void log(const char*) override {}
        void log(const char*, double) override {}
        void log(const char*, double, double) override {}
    };
    RubberBand::RubberBandStretcher stretcher_;
    std::size_t read_ = 0;
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The unit and Rubber Band alone at the same speed and pitch, one buffer each
// in turn, each timed on this thread's clock. Plain: isolation bypassed, no
// clicks. Practising: the isolation effect at work, two semitones up, the
// metronome clicking (as through a count-in) over the looped song.
void againstRubberBandAlone(benchmark::State& state, bool practising) {
    const double songSpeed = double(state.range(0)) / 100.0;
    const int semitones = practising ? 2 : 0;
    auto [reader, unit] = unitOnSong();
    unit->setPlaybackRate(songSpeed);
    unit->setTranspositionInterval(semitones);
    MirethSetBypass(unit->mirethInstance(), practising ? 0 : 1);
    if (practising) {
        std::vector<BeatMark> beats;
        for (std::uint64_t i = 0; i < 100; ++i) beats.push_back({std::int64_t(i * 22050), i, i % 4 == 0});
        unit->noteEntryPlaybackStorage().updateBeatMarks(beats);
        unit->readMetronomeSettings({.isMetronomeEnabled = true});
        unit->setLoopRange({0, std::int64_t(50 * rate)});
    }
    reader->enableLoopingInRange({0, std::int64_t(50 * rate)});
    reader->setCurrentFrame(0);
    reader->start();
    unit->setCurrentTrackedReadFrame(0);
    decodedSong();
    RubberBandAlone peer(songSpeed, semitones);
    std::vector<float> left(bufferFrames), right(bufferFrames);
    for (int i = 0; i < 200; ++i) {
        unit->renderOffline(left.data(), right.data(), bufferFrames);
        peer.render(left.data(), right.data());
    }
    double unitSeconds = 0, peerSeconds = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        unit->renderOffline(left.data(), right.data(), bufferFrames);
        benchmark::DoNotOptimize(left[0]);
        const double t1 = threadSeconds();
        peer.render(left.data(), right.data());
        benchmark::DoNotOptimize(left[0]);
        unitSeconds += t1 - t0;
        peerSeconds += threadSeconds() - t1;
    }
    reader->stop();
    const double audioSeconds = double(state.iterations()) * bufferFrames / rate;
    state.counters["unit_core_share"] = unitSeconds / audioSeconds;
    state.counters["rubberband_core_share"] = peerSeconds / audioSeconds;
    state.counters["ratio"] = unitSeconds / peerSeconds;
}

// Rubber Band alone, fed as a device asks (a buffer, then this thread sleeps
// until the next buffer is due) against the same library run flat out over the
// same song, as the `rubberband` tool runs: each ten seconds of sound in turn,
// on this thread's clock. What the paced run costs above the flat one is the
// library's own price of real time, whoever calls it; "paced_over_flat" is it.
// Speeds in hundredths; the second number is semitones up.
void RubberBandPacedAgainstFlat(benchmark::State& state) {
    const double songSpeed = double(state.range(0)) / 100.0;
    const auto semitones = int(state.range(1));
    decodedSong();
    const int buffers = int(10 * rate / bufferFrames);
    const auto period = std::chrono::nanoseconds(std::int64_t(1e9 * bufferFrames / rate));
    std::vector<float> left(bufferFrames), right(bufferFrames);
    double flatSeconds = 0, pacedSeconds = 0, audioSeconds = 0;
    for (auto _ : state) {
        RubberBandAlone flat(songSpeed, semitones), paced(songSpeed, semitones);
        for (int i = 0; i < 200; ++i) {
            flat.render(left.data(), right.data());
            paced.render(left.data(), right.data());
        }
        const double t0 = threadSeconds();
        for (int i = 0; i < buffers; ++i) flat.render(left.data(), right.data());
        flatSeconds += threadSeconds() - t0;
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < buffers; ++i) {
            const double t1 = threadSeconds();
            paced.render(left.data(), right.data());
            pacedSeconds += threadSeconds() - t1;
            due += period;
            std::this_thread::sleep_until(due);
        }
        benchmark::DoNotOptimize(left[0]);
        audioSeconds += double(buffers) * bufferFrames / rate;
    }
    state.counters["flat_core_share"] = flatSeconds / audioSeconds;
    state.counters["paced_core_share"] = pacedSeconds / audioSeconds;
    state.counters["paced_over_flat"] = pacedSeconds / flatSeconds;
}

// The player's stretcher alone (stretching by speed × pitch, then resampling
// by the pitch) against Rubber Band shifting the pitch itself, as the
// `rubberband` tool does, on the same song at the same speed and pitch, one
// buffer each in turn on this thread's clock; "ratio" is the stretcher's CPU
// time over the library's. Speeds in hundredths; the second number is
// semitones up.
void StretcherAgainstTheLibrarysOwnPitch(benchmark::State& state) {
    const double songSpeed = double(state.range(0)) / 100.0;
    const auto semitones = int(state.range(1));
    struct Song {
        std::size_t read = 0;
        static std::int64_t pull(float* const* channels, std::int64_t frames, void* data) {
            auto* song = static_cast<Song*>(data);
            const auto& samples = decodedSong();
            const auto loop = std::size_t(50 * rate);
            for (std::int64_t i = 0; i < frames; ++i) {
                channels[0][i] = samples[0][song->read];
                channels[1][i] = samples[1][song->read];
                song->read = (song->read + 1) % loop;
            }
            return frames;
        }
    } song;
    decodedSong();
    auto stretcher = TimeStretcher::create(206, 303, 2, float(rate), &Song::pull, &song);
    stretcher->setTimeFactor(1.0 / songSpeed);
    stretcher->setPitchFactor(std::exp2(semitones / 12.0));
    RubberBandAlone peer(songSpeed, semitones);
    std::vector<float> left(bufferFrames), right(bufferFrames);
    float* channels[] = {left.data(), right.data()};
    for (int i = 0; i < 200; ++i) {
        stretcher->process(channels, bufferFrames);
        peer.render(left.data(), right.data());
    }
    double ours = 0, library = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        stretcher->process(channels, bufferFrames);
        benchmark::DoNotOptimize(left[0]);
        const double t1 = threadSeconds();
        peer.render(left.data(), right.data());
        benchmark::DoNotOptimize(left[0]);
        ours += t1 - t0;
        library += threadSeconds() - t1;
    }
    const double audioSeconds = double(state.iterations()) * bufferFrames / rate;
    state.counters["stretcher_core_share"] = ours / audioSeconds;
    state.counters["rubberband_core_share"] = library / audioSeconds;
    state.counters["ratio"] = ours / library;
}

// Where drop-outs come from on a machine shared with other work: a null device
// clocked by its own thread, as tesk plays without a sound card, ten seconds
// with a source that renders nothing and ten with the song practised (70 %, two
// semitones up, isolating, clicking, looped). Equal counts put the drop-outs on
// the device's clock thread waiting for a core, not on the render.
class SilentSource final : public ZOLTAudio::AudioOutputSource {
public:
    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
};

class PractisedSong final : public ZOLTAudio::AudioOutputSource {
public:
    PractisedSong() : song_(unitOnSong()) {
        auto& unit = *song_.unit;
        unit.setPlaybackRate(0.7);
        unit.setTranspositionInterval(2);
        MirethSetBypass(unit.mirethInstance(), 0);
        std::vector<BeatMark> beats;
        for (std::uint64_t i = 0; i < 100; ++i) beats.push_back({std::int64_t(i * 22050), i, i % 4 == 0});
        unit.noteEntryPlaybackStorage().updateBeatMarks(beats);
        unit.readMetronomeSettings({.isMetronomeEnabled = true});
        unit.setLoopRange({0, std::int64_t(50 * rate)});
        song_.reader->enableLoopingInRange({0, std::int64_t(50 * rate)});
        song_.reader->setCurrentFrame(0);
        song_.reader->start();
        unit.setCurrentTrackedReadFrame(0);
    }
    ~PractisedSong() override { song_.reader->stop(); }
    void renderOutput(float* left, float* right, std::uint32_t frames) override {
        song_.unit->renderOffline(left, right, frames);
    }

private:
    UnitOnSong song_;
};

void DropOutsOnTheNullDevice(benchmark::State& state) {
    int realtime = -2;
    auto count = [&](std::shared_ptr<ZOLTAudio::AudioOutputSource> source) {
        auto output = ZOLTAudio::AudioOutput::makeNull(rate, bufferFrames, ZOLTAudio::AudioOutput::NullClock::realTime);
        auto connection = output->connect(std::move(source), rate);
        connection->start();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        connection->stop();
        realtime = output->realtimeSchedulingResult().value_or(-1);
        return double(output->dropOutCount());
    };
    for (auto _ : state) {
        state.counters["drop_outs_silent"] = count(std::make_shared<SilentSource>());
        state.counters["drop_outs_practising"] = count(std::make_shared<PractisedSong>());
    }
    state.counters["realtime_refused"] = realtime != 0;
}

void AgainstRubberBandAlone(benchmark::State& state) { againstRubberBandAlone(state, false); }
void PractisingAgainstRubberBandAlone(benchmark::State& state) { againstRubberBandAlone(state, true); }

void OutputUnitAtThreeQuartersSpeed(benchmark::State& state) { outputUnit(state, speed, true); }
void OutputUnitAsRecorded(benchmark::State& state) { outputUnit(state, 1.0, false); }

// Speeds in hundredths.
BENCHMARK(AgainstRubberBandAlone)->Arg(25)->Arg(50)->Arg(75)->Arg(100)->Arg(125)->Arg(150)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(RubberBandPacedAgainstFlat)->Args({50, 0})->Args({75, 0})->Args({100, 2})->Args({75, 2})->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(StretcherAgainstTheLibrarysOwnPitch)->Args({50, 0})->Args({75, 0})->Args({75, 2})->Args({50, 2})->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(DropOutsOnTheNullDevice)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PractisingAgainstRubberBandAlone)->Arg(25)->Arg(50)->Arg(70)->Arg(100)->Arg(125)->Arg(150)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(OutputUnitAsRecorded)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(OutputUnitAtThreeQuartersSpeed)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(SongAtThreeQuartersSpeedWithSamplersAndLimiter)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(StretchingOnly)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(SamplersAndLimiterWithoutStretching)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // Resources beside the libraries of the build tree, unless told otherwise.
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    setenv("TESK_RESOURCE_PATH", (here.parent_path() / "lib" / "resources").c_str(), 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(songFile());
    return 0;
}
