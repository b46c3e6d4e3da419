// The memory of analysing a one-hour recording: the spectrogram, waveform, tuning,
// beat and downbeat operations of this library run as the song's analysis runs
// them (a queue of 2 at a time, the spectrogram after the tuning, the downbeat
// after the beats), then the spectrogram is written to and read back from its
// cache file. After each phase it prints the process's peak resident memory; the
// goal is under 1.5 GB for the analysis.
//
// Usage: ZOLTMusicInformationRetrievalAnalysisMemory [AUDIO]
// Without AUDIO it makes a one-hour MP3 (a click track over chords) with ffmpeg in
// the temporary folder and removes it afterwards. Run by hand.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Dispatch.h"
#include "Platform/OperationQueue.h"
#include "ZOLTMusicInformationRetrieval/BeatAlignmentOperation.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTSpectrogramOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"
#include "ZOLTMusicInformationRetrieval/tools/StandInAnalysisController.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double currentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::temp_directory_path() / ("analysis-memory-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path audio;
    if (argc > 1) {
        audio = argv[1];
    } else {
        audio = folder / "one-hour.mp3";
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277.2*t)+0.2*sin(2*PI*329.6*t)"
            "+0.6*exp(-40*mod(t\\,0.5))*sin(2*PI*60*t):s=44100:d=3600' -ac 2 -b:a 128k '" +
            audio.string() + "'";
        std::printf("making a one-hour MP3...\n");
        if (std::system(make.c_str()) != 0) return 1;
    }
    std::printf("start: %.0f MB resident\n", peakMegabytes());

    const auto start = std::chrono::steady_clock::now();
    auto delegate = std::make_shared<StandInAnalysisController>();
    auto spectrogram = ZOLTSpectrogramOperation::initWithAudioFileAtURL(audio);
    auto waveform = ZOLTWaveformOperation::initWithAudioFileAtURL(audio, folder / "song.waveform");
    auto tuning = TuningEstimationOperation::initWithAudioFileAtURL(audio);
    auto beats = BeatDetectionOperation::initWithAudioFileAtURL(audio);
    auto downbeat = std::make_shared<BeatAlignmentOperation>();
    if (!spectrogram || !tuning || !beats) {
        std::fprintf(stderr, "cannot open %s\n", audio.c_str());
        return 1;
    }
    spectrogram->setDelegate(delegate);
    waveform->setDelegate(delegate);
    tuning->setDelegate(delegate);
    beats->setDelegate(delegate);
    downbeat->setDelegate(delegate);
    spectrogram->addDependency(tuning);
    downbeat->addDependency(beats);
    {
        Platform::OperationQueue queue("analysis", 2);
        queue.addOperation(waveform);
        queue.addOperation(tuning);
        queue.addOperation(spectrogram);
        queue.addOperation(beats);
        queue.addOperation(downbeat);
        queue.waitUntilAllOperationsAreFinished();
    }
    Platform::drainMainQueue();
    const double analysed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("analysed in %.1f s: %llu spectrogram frames, %zu beats, A4 = %.1f Hz\n", analysed,
                static_cast<unsigned long long>(spectrogram->spectrogram()->length()), delegate->beats.size(),
                delegate->tuning);
    const double analysisPeak = peakMegabytes();
    std::printf("after the analysis: peak %.0f MB resident, now %.0f MB (goal: under 1536 MB): %s\n", analysisPeak,
                currentMegabytes(), analysisPeak < 1536 ? "met" : "NOT MET");

    auto written = spectrogram->spectrogram()->writeCacheFile(folder / "song.spectrogram");
    std::printf("spectrogram cache written (%s, %.0f MB): peak %.0f MB resident\n",
                written ? "ok" : written.error().debugDescription().c_str(),
                written ? double(fs::file_size(folder / "song.spectrogram")) / (1024.0 * 1024.0) : 0.0,
                peakMegabytes());
    const std::shared_ptr<Spectrogram> kept = spectrogram->spectrogram();
    spectrogram.reset();
    auto read = Spectrogram::spectrogramWithCacheFile(folder / "song.spectrogram");
    std::printf("spectrogram cache read back (%s): peak %.0f MB resident\n",
                read ? "ok" : read.error().debugDescription().c_str(), peakMegabytes());
    fs::remove_all(folder);
    return analysisPeak < 1536 ? 0 : 2;
}
