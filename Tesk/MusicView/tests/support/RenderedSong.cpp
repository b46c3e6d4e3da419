/*
 * Synthesizes a list of notes into a mono 32-bit float WAV file in a temporary folder, then runs
 * the analysis or a playback controller over that file. The constructor mixes the samples and
 * closes the file before it returns; analyse() and play() open it again by its path, so neither
 * depends on the other having run. Failures to write or open it end the process through fail(),
 * and the destructor removes the folder, so the file lasts as long as the object.
 */
#include "support/RenderedSong.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskSelectedItemsController.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTAudio/AudioPCMBuffer.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"

namespace MusicViewTests {

namespace fs = std::filesystem;

namespace {

// Being noreturn, it lets callers use a result right after checking it. The abort runs no
// destructors, so a song's folder stays on disk after a failure.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "rendered song: %s\n", what.c_str());
    std::abort();
}

// Makes the operation process the file and use a fixed A4 in place of an estimated one.
class Tuning final : public ZOLTMIR::ZOLTSpectrogramOperationDelegate {
public:
    explicit Tuning(double a4) : a4_(a4) {}
    void spectrogramOperationDidBegin(ZOLTMIR::ZOLTSpectrogramOperation&) override {}
    bool spectrogramOperationRequiresProcessing(ZOLTMIR::ZOLTSpectrogramOperation&) override { return true; }
    void spectrogramOperationDidBeginProcessing(ZOLTMIR::ZOLTSpectrogramOperation&) override {}
    double tuningFrequencyForSpectrogramOperation(ZOLTMIR::ZOLTSpectrogramOperation&) override { return a4_; }
    void spectrogramOperationDidEndProcessing(ZOLTMIR::ZOLTSpectrogramOperation&) override {}
    void spectrogramOperationDidEnd(ZOLTMIR::ZOLTSpectrogramOperation&) override {}

private:
    double a4_;
};

}  // namespace

double noteFrequency(int midi, double tuning) { return tuning * std::exp2((midi - 69) / 12.0); }

std::vector<SongNote> sampleTune(double seconds) {
    // C, A minor, F, G; two seconds each, bass, a chord and a melody of eighths.
    const int roots[4] = {36, 33, 41, 43};
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {59, 62, 67}};
    const int melody[16] = {72, 74, 76, 79, 76, 74, 72, 69, 72, 77, 76, 74, 71, 74, 79, 77};
    std::vector<SongNote> notes;
    // A bar is added whole if it starts before `seconds`, so notes may run past the end: 3 seconds
    // give two bars, the second lasting until about 4. RenderedSong cuts the excess.
    for (int bar = 0; bar * 2.0 < seconds; ++bar) {
        const int c = bar % 4;
        const double t = bar * 2.0;
        notes.push_back({t, 1.9, noteFrequency(roots[c]), 0.22, 5});
        // The chord's notes enter 20 ms apart, like a quick strum.
        for (int k = 0; k < 3; ++k) notes.push_back({t + 0.02 * k, 1.8, noteFrequency(chords[c][k]), 0.07, 4});
        // Each bar takes four melody notes, so the sixteen repeat every four bars, together with
        // the chords.
        for (int e = 0; e < 4; ++e)
            notes.push_back({t + 0.5 * e, 0.45, noteFrequency(melody[(bar * 4 + e) % 16]), 0.12, 3});
    }
    return notes;
}

RenderedSong::RenderedSong(const std::string& name, double seconds, const std::vector<SongNote>& notes) {
    folder_ = fs::temp_directory_path() / ("teskmusicview-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    path_ = folder_ / "song.wav";
    frames_ = std::int64_t(seconds * sampleRate);
    std::vector<float> samples(std::size_t(frames_), 0.0f);
    for (const SongNote& note : notes) {
        const auto first = std::int64_t(note.start * sampleRate);
        const auto count = std::int64_t(note.duration * sampleRate);
        // The second condition drops the part of a note beyond the end of the file.
        for (std::int64_t i = 0; i < count && first + i < frames_; ++i) {
            // Time counts from the note's own start. The smallest of the three terms shapes the
            // edges: 5 ms in, the attack gives 0.5; 10 ms before the end, the release gives 0.5 as
            // well.
            const double t = double(i) / sampleRate;
            // A short attack and release, a gentle decay between.
            const double envelope = std::min({1.0, t / 0.01, (note.duration - t) / 0.02}) * std::exp(-note.decay * t);
            // Harmonic h is added at 1/h of the fundamental's strength, so more harmonics also
            // raise the peak above `level`.
            double value = 0;
            for (int h = 1; h <= note.harmonics; ++h)
                value += std::sin(2 * std::numbers::pi * note.frequency * h * t) / h;
            // Overlapping notes add up without clamping; the float sample format chosen below can
            // hold sums beyond 1.
            samples[std::size_t(first + i)] += float(note.level * envelope * value);
        }
    }
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = sampleRate;
    settings.channelCount = 1;
    settings.bitDepth = 32;
    settings.floatingPoint = true;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path_, settings);
    if (!writer) fail(writer.error().debugDescription());
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), std::uint32_t(samples.size()));
    std::copy(samples.begin(), samples.end(), block->channelData(0));
    block->setFrameLength(std::uint32_t(samples.size()));
    // The result of close() counts as part of the write, as later calls read the finished file.
    if (!(*writer)->writeFromBuffer(*block) || !(*writer)->close()) fail("cannot write " + path_.string());
}

RenderedSong::~RenderedSong() {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::shared_ptr<ZOLTMIR::Spectrogram> RenderedSong::analyse(double tuning) const {
    auto operation = ZOLTMIR::ZOLTSpectrogramOperation::initWithAudioFileAtURL(path_);
    if (!operation) fail("cannot open " + path_.string());
    // This local pointer keeps the delegate alive through start() and the drain.
    auto delegate = std::make_shared<Tuning>(tuning);
    operation->setDelegate(delegate);
    operation->start();
    Platform::drainMainQueue();
    return operation->spectrogram();
}

RenderedSong::Playback RenderedSong::play() const {
    Playback playback;
    playback.clock = Platform::TestClock::make();
    playback.device = ZOLTAudio::AudioOutput::makeNull(sampleRate, 512, ZOLTAudio::AudioOutput::NullClock::manual);
    TeskAudio::TeskPlaybackController::Options options;
    options.output = playback.device;
    options.stretcher = TeskAudio::StretcherSetting{};
    options.scheduler = Platform::Scheduler{playback.clock, Platform::immediateExecutor()};
    options.userDefaults = Platform::UserDefaults::inMemory();
    // Each call gets its own empty storage, with a selection over that same storage, so two
    // playbacks share no notes.
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    auto selection = std::make_shared<TeskSelectedItemsController>(storage);
    auto made = TeskAudio::TeskPlaybackController::create(path_, storage, selection, std::move(options));
    if (!made) fail(made.error().debugDescription());
    playback.controller = *made;
    return playback;
}

}  // namespace MusicViewTests
