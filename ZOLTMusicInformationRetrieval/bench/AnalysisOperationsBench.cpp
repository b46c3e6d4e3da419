// The analysis operations over one 4-minute song (44.1 kHz stereo, 16-bit WAV, a
// drum kit, a bass and chords at 120 beats per minute), against aubio: `aubio beat`
// then `aubio tempo` (Debian aubio-tools) on the same file, in the same run.
//
// Each operation runs alone first (its wall time: spectrogram, waveform, tuning,
// beats, downbeat, tempo, beat tracking), then the five that the song's analysis
// runs together as its controller does (an operation queue of 2 at a time, the
// spectrogram after the tuning, the downbeat after the beats), then all seven at
// once (a queue without limit). The counters give seconds; "ratio" is the
// controller's graph ÷ aubio's two commands (the fastest of 3 rounds of each;
// below 1 is faster, which is the goal).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "Platform/Dispatch.h"
#include "TestSupport/AubioPeer.h"
#include "Platform/OperationQueue.h"
#include "ZOLTAudio/AudioFileWriter.h"
#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/TempoAndBeatTrackingOperations.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"
#include "ZOLTMusicInformationRetrieval/tools/StandInAnalysisController.h"

namespace {

namespace fs = std::filesystem;
using namespace ZOLTMIR;

// 240 s at 44100 Hz is 10,584,000 frames, and a bar of four beats lasts 2 s.
constexpr double rate = 44100;
constexpr double seconds = 240;
constexpr double beat = 0.5;  // 120 beats per minute

// Writes the song: kick on beats 1 and 3, snare on 2 and 4, hi-hat on eighths, a bass
// on the root and a sustained triad per bar over I-V-vi-IV in C.
fs::path writeSong() {
    // The process id keeps benchmarks running at the same time from writing over each other's
    // file.
    const fs::path path = fs::temp_directory_path() / ("operations-bench-" + std::to_string(::getpid()) + ".wav");
    ZOLTAudio::AudioFileSettings settings;
    settings.sampleRate = rate;
    settings.channelCount = 2;
    auto writer = ZOLTAudio::AudioFileWriter::forWriting(path, settings);
    if (!writer) std::abort();
    auto block = ZOLTAudio::AudioPCMBuffer::create((*writer)->processingFormat(), 44100);
    // The fixed seed gives the same noise sequence on each run with the same standard library,
    // which keeps timings comparable.
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int roots[4] = {48, 55, 57, 53};  // C, G, A, F (MIDI)
    const bool minor[4] = {false, false, true, false};
    auto hz = [](double midi) { return 440.0 * std::exp2((midi - 69) / 12); };
    const auto total = std::int64_t(seconds * rate);
    // Writes one second at a time. The total is a whole number of such blocks (240), so the last
    // one does not run past the end.
    for (std::int64_t start = 0; start < total; start += 44100) {
        for (std::uint32_t i = 0; i < 44100; ++i) {
            const double t = double(start + i) / rate;
            // Time since the last beat or eighth drives the decays, so each hit starts at full
            // level and fades.
            const double inBeat = std::fmod(t, beat);
            const double inEighth = std::fmod(t, beat / 2);
            // At t = 5 s, t / beat is 10, so beatIndex is 2 (a kick), and 5 / 2 truncates to bar
            // 2, the minor chord on A.
            const int beatIndex = int(t / beat) % 4;
            const int bar = int(t / (4 * beat)) % 4;
            // The hi-hat starts at no more than 0.5 x 0.3 = 0.15 and falls to about 5% after 50
            // ms.
            double drums = 0.5 * std::exp(-inEighth * 60) * noise(generator) * 0.3;
            // The sine runs on inBeat rather than t, so each kick starts at phase 0 and has the
            // same shape.
            if (beatIndex % 2 == 0) drums += 0.8 * std::exp(-inBeat * 25) * std::sin(2 * std::numbers::pi * 55 * inBeat);
            else drums += 0.5 * std::exp(-inBeat * 30) * noise(generator);
            const double root = roots[bar];
            // Three semitones make a minor third, four a major one. Root 48 gives the notes 60, 64
            // and 67; root 57 gives 69, 72 and 76.
            const double third = root + (minor[bar] ? 3 : 4);
            double chord = 0;
            for (double note : {root + 12, third + 12, root + 19}) chord += std::sin(2 * std::numbers::pi * hz(note) * t);
            // The phase follows absolute time while the envelope restarts on each beat, so the
            // bass pulses on an unbroken tone.
            const double bass = std::exp(-inBeat * 4) * std::sin(2 * std::numbers::pi * hz(root - 12) * t);
            // Both channels carry the same parts at different gains, so the file is not just a
            // doubled mono signal.
            block->channelData(0)[i] = float(0.5 * drums + 0.08 * chord + 0.3 * bass);
            block->channelData(1)[i] = float(0.45 * drums + 0.1 * chord + 0.3 * bass);
        }
        block->setFrameLength(44100);
        if (!(*writer)->writeFromBuffer(*block)) std::abort();
    }
    // A failed close is fatal as well, since the measurements need a complete file.
    if (!(*writer)->close()) std::abort();
    return path;
}

// Writes the song on the first call and removes it at program exit. The first Operations object
// triggers this while it is being built, outside the timed calls.
const fs::path& song() {
    static const struct Made {
        fs::path path = writeSong();
        ~Made() { fs::remove(path); }
    } made;
    return made.path;
}

// Uses the steady clock, which changes to the system time do not disturb.
double secondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One fresh set of operations for each measurement, so that none starts with results of an earlier
// one. It must own the controller, because the spectrogram and waveform operations hold their
// delegate only weakly. Members are initialised in declaration order, before the constructor's
// body.
struct Operations {
    std::shared_ptr<StandInAnalysisController> delegate = std::make_shared<StandInAnalysisController>();
    fs::path cache = fs::temp_directory_path() / ("operations-bench-" + std::to_string(::getpid()) + ".waveform");
    std::shared_ptr<ZOLTSpectrogramOperation> spectrogram = ZOLTSpectrogramOperation::initWithAudioFileAtURL(song());
    std::shared_ptr<ZOLTWaveformOperation> waveform;
    std::shared_ptr<TuningEstimationOperation> tuning = TuningEstimationOperation::initWithAudioFileAtURL(song());
    std::shared_ptr<BeatDetectionOperation> beats = BeatDetectionOperation::initWithAudioFileAtURL(song());
    std::shared_ptr<BeatAlignmentOperation> downbeat = std::make_shared<BeatAlignmentOperation>();
    std::shared_ptr<TempoEstimationOperation> tempo = TempoEstimationOperation::initWithAudioFileAtURL(song(), {0, 0});
    std::shared_ptr<BeatTrackingOperation> tracking = BeatTrackingOperation::initWithAudioFileAtURL(song(), {0, 0}, 120);

    Operations() {
        // Any cache left under this name must go before the waveform is opened, or the scan might
        // find its work already done.
        fs::remove(cache);
        // A chord change every bar, as the analysis controller would find.
        for (double t = 0; t < seconds; t += 4 * beat) delegate->chordChanges.push_back(std::int64_t(t * rate));
        waveform = ZOLTWaveformOperation::initWithAudioFileAtURL(song(), cache);
        // The waveform operation itself is always made, so the check looks at the waveform inside
        // it. Aborting prevents a partial set from being timed.
        if (!spectrogram || !tuning || !beats || !tempo || !tracking || !waveform->waveform()) std::abort();
        spectrogram->setDelegate(delegate);
        waveform->setDelegate(delegate);
        tuning->setDelegate(delegate);
        beats->setDelegate(delegate);
        downbeat->setDelegate(delegate);
    }
    // Removes the cache written by this set, so the next one scans again.
    ~Operations() { fs::remove(cache); }
};

void BM_AnalysisOperationsAgainstAubio(benchmark::State& state) {
    // The starting values are far above any real duration, so the first round replaces them.
    double spectrogram = 1e300, waveform = 1e300, tuning = 1e300, beats = 1e300, downbeat = 1e300, tempo = 1e300,
           tracking = 1e300, graph = 1e300, allAtOnce = 1e300, aubio = 1e300;
    bool aubioRan = true;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            {
                Operations alone;
                spectrogram = std::min(spectrogram, secondsOf([&] { alone.spectrogram->start(); }));
                waveform = std::min(waveform, secondsOf([&] { alone.waveform->start(); }));
                tuning = std::min(tuning, secondsOf([&] { alone.tuning->start(); }));
                // Beats are started before the downbeat here, the same order that the dependencies
                // impose in the queued runs.
                beats = std::min(beats, secondsOf([&] { alone.beats->start(); }));
                downbeat = std::min(downbeat, secondsOf([&] { alone.downbeat->start(); }));
                tempo = std::min(tempo, secondsOf([&] { alone.tempo->start(); }));
                tracking = std::min(tracking, secondsOf([&] { alone.tracking->start(); }));
                // Delivers the spectrogram's pending block notifications outside the timed calls
                // and while the operations still exist, so they do not spill into the next
                // measurement.
                Platform::drainMainQueue();
            }
            {
                Operations together;
                // The spectrogram asks the delegate for its tuning while it runs, so the estimate
                // has to be finished first.
                together.spectrogram->addDependency(together.tuning);
                together.downbeat->addDependency(together.beats);
                graph = std::min(graph, secondsOf([&] {
                    Platform::OperationQueue queue("analysis", 2);
                    // Naming the base type in the list converts the different operation pointers
                    // to one type, so a single loop can add them.
                    for (std::shared_ptr<Platform::Operation> o :
                         std::initializer_list<std::shared_ptr<Platform::Operation>>{
                             together.waveform, together.tuning, together.spectrogram, together.beats,
                             together.downbeat}) {
                        queue.addOperation(o);
                    }
                    // Waiting inside the timed body makes the measurement cover the work and not
                    // just the queueing.
                    queue.waitUntilAllOperationsAreFinished();
                }));
                Platform::drainMainQueue();
            }
            {
                Operations together;
                // Only the downbeat waits here. The spectrogram is free to start without the
                // tuning result, so it competes with the others from the outset.
                together.downbeat->addDependency(together.beats);
                allAtOnce = std::min(allAtOnce, secondsOf([&] {
                    // A limit of 16 exceeds the seven operations, so the queue itself holds none
                    // back.
                    Platform::OperationQueue queue("analysis", 16);
                    for (std::shared_ptr<Platform::Operation> o :
                         std::initializer_list<std::shared_ptr<Platform::Operation>>{
                             together.waveform, together.tuning, together.spectrogram, together.beats,
                             together.downbeat, together.tempo, together.tracking}) {
                        queue.addOperation(o);
                    }
                    queue.waitUntilAllOperationsAreFinished();
                }));
                Platform::drainMainQueue();
            }
            // After one failure the && skips further aubio runs. The times measured then mean
            // nothing, and the check below returns before a counter is set.
            aubio = std::min(aubio, secondsOf([&] { aubioRan = aubioRan && TestSupport::aubioBeatAndTempo(song()); }));
        }
    }
    if (!aubioRan) {
        state.SkipWithError("aubio did not run (install aubio-tools)");
        return;
    }
    state.counters["spectrogram_s"] = spectrogram;
    state.counters["waveform_s"] = waveform;
    state.counters["tuning_s"] = tuning;
    state.counters["beats_s"] = beats;
    state.counters["downbeat_s"] = downbeat;
    state.counters["tempo_s"] = tempo;
    state.counters["beat_tracking_s"] = tracking;
    state.counters["graph_s"] = graph;
    state.counters["all_at_once_s"] = allAtOnce;
    state.counters["aubio_s"] = aubio;
    state.counters["ratio"] = graph / aubio;
}
// One iteration is enough, as the function repeats its rounds itself and keeps the minimum. Real
// time is reported because much of the work happens on other threads, which the calling thread's
// CPU time would miss.
BENCHMARK(BM_AnalysisOperationsAgainstAubio)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
