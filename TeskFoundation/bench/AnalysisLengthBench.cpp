#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tests/ProgressionSong.h"

// The whole analysis of songs of 1, 10 and 60 minutes (MP3, a 4-minute FluidSynth
// render looped by the ffmpeg tool), through the application's path: the song
// analysis tool (`TeskFoundationAnalyseSongs`, the controller as a song's document
// runs it) in a process of its own, and `aubio beat` then `aubio tempo` on the same
// file, in the same run. Each process's wall time, CPU seconds and peak resident
// memory come from wait4().
//
// Counters: analysis_s, analysis_cpu_s, aubio_s, aubio_cpu_s; wall_ratio and
// cpu_ratio (ours ÷ aubio's; the goals: wall at most 0.5 on 16 cores, CPU at most
// 1.5 under `taskset -c N`); peak_MiB (the goal: at most 400 at 60 minutes) and
// MiB_per_minute (the growth of the peak per minute beyond the 1-minute song's,
// given once that song has run).

namespace fs = std::filesystem;

namespace {

struct Usage {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};

// Runs the command with its output thrown away and measures it.
Usage run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Usage usage;
    if (spawned != 0) return usage;
    int status = 0;
    rusage resources{};
    if (::wait4(pid, &status, 0, &resources) != pid) return usage;
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu = double(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                double(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
    usage.peakMiB = double(resources.ru_maxrss) / 1024.0;  // KiB on Linux
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

struct Songs {
    fs::path folder;
    fs::path render;
    bool ready = false;

    Songs() {
        folder = fs::temp_directory_path() / ("tesk-analysis-length-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        render = folder / "render.wav";
        ready = TeskTest::renderProgressionSong(240, "/usr/share/sounds/sf2/TimGM6mb.sf2", render);
    }
    ~Songs() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A folder holding the one song of `minutes` minutes; empty when ffmpeg failed.
    fs::path songOf(int minutes) {
        const fs::path in = folder / ("in-" + std::to_string(minutes));
        fs::create_directories(in);
        const fs::path song = in / "song.mp3";
        if (fs::exists(song)) return in;
        const Usage made = run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-stream_loop", "-1", "-i", render.string(),
                                "-t", std::to_string(minutes * 60), "-c:a", "libmp3lame", "-b:a", "192k",
                                song.string()});
        return made.ok ? in : fs::path();
    }
};

Songs& songs() {
    static Songs s;
    return s;
}

fs::path analysisTool() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path() / "TeskFoundationAnalyseSongs";
}

// The peak of each length's fastest round, for the growth per minute.
std::map<int, double>& peaks() {
    static std::map<int, double> p;
    return p;
}

void BM_AnalysisAtLength(benchmark::State& state) {
    const int minutes = int(state.range(0));
    if (!songs().ready) return state.SkipWithError("FluidSynth could not render the song");
    const fs::path in = songs().songOf(minutes);
    if (in.empty()) return state.SkipWithError("ffmpeg could not make the long song");
    const fs::path tool = analysisTool();
    if (!fs::exists(tool)) return state.SkipWithError("build TeskFoundationAnalyseSongs first");
    const fs::path out = songs().folder / ("out-" + std::to_string(minutes));
    const int rounds = minutes >= 30 ? 1 : 2;
    Usage best{false, 1e300, 0, 0}, aubioBest{false, 1e300, 0, 0};
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const Usage analysis = run({tool.string(), in.string(), out.string()});
            if (!analysis.ok) return state.SkipWithError("the analysis failed");
            if (analysis.wall < best.wall) best = analysis;
            Usage aubio{true, 0, 0, 0};
            for (const char* command : {"beat", "tempo"}) {
                const Usage part = run({"aubio", command, (in / "song.mp3").string()});
                if (!part.ok) return state.SkipWithError("aubio did not run (install aubio-tools)");
                aubio.wall += part.wall;
                aubio.cpu += part.cpu;
                aubio.peakMiB = std::max(aubio.peakMiB, part.peakMiB);
            }
            if (aubio.wall < aubioBest.wall) aubioBest = aubio;
        }
    }
    peaks()[minutes] = best.peakMiB;
    state.counters["analysis_s"] = best.wall;
    state.counters["analysis_cpu_s"] = best.cpu;
    state.counters["aubio_s"] = aubioBest.wall;
    state.counters["aubio_cpu_s"] = aubioBest.cpu;
    state.counters["wall_ratio"] = best.wall / aubioBest.wall;
    state.counters["cpu_ratio"] = best.cpu / aubioBest.cpu;
    state.counters["peak_MiB"] = best.peakMiB;
    state.counters["aubio_peak_MiB"] = aubioBest.peakMiB;
    if (const auto shortest = peaks().find(1); shortest != peaks().end() && minutes > 1) {
        state.counters["MiB_per_minute"] = (best.peakMiB - shortest->second) / double(minutes - 1);
    }
}
BENCHMARK(BM_AnalysisAtLength)->Arg(1)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
