// Writes the beat network's input features of audio files, as the beat step computes them
// from the onset chain's mel bands, for the tool that trains the network
// (tools/train_beat_network.py).
//
// Usage: ZOLTMusicInformationRetrievalWriteBeatFeatures [--weights DIR] OUT FILE...
//   OUT/<file name without extension>.features: frames (int64), values a frame (int64),
//   frame rate (float64), then frames x values float32, row after row
//   (beatNetworkFeatures, BeatNetwork.h).
//   With --weights, also OUT/<name>.activation: frames (int64), then per frame the beat
//   and the downbeat activation (float32) of the network of those weights.
// Files are written in parallel, one per processor; a file that cannot be read is named
// on standard error and the tool ends with status 1 after the others.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

namespace fs = std::filesystem;
using namespace ZOLTMIR;

namespace {

bool writeFeatures(const fs::path& audio, const fs::path& to, const BeatNetwork* network) {
    auto source = audioFile(audio, 8192);
    if (!source) return false;
    bool written = false;
    onsetBands(std::vector<AudioBlockSource>{*source}).run([&](Platform::Result<OnsetBands> bands) {
        if (!bands) return;
        const std::int64_t frames = bands->bands ? std::int64_t(bands->values.size()) / bands->bands : 0;
        const auto features = beatNetworkFeatures(frames, bands->peak, [&](std::int64_t first, std::span<float> into) {
            std::copy_n(bands->values.begin() + first * bands->bands, into.size(), into.begin());
            return true;
        });
        if (!features) return;
        std::ofstream out(to, std::ios::binary);
        const std::int64_t width = beatNetworkInputs;
        const double rate = features->frameRate.value;
        out.write(reinterpret_cast<const char*>(&features->frames), sizeof features->frames);
        out.write(reinterpret_cast<const char*>(&width), sizeof width);
        out.write(reinterpret_cast<const char*>(&rate), sizeof rate);
        out.write(reinterpret_cast<const char*>(features->values.data()),
                  std::streamsize(features->values.size() * sizeof(float)));
        written = bool(out);
        if (!network || !written) return;
        const BeatActivation activation = network->activation(*features);
        std::ofstream act(fs::path(to).replace_extension(".activation"), std::ios::binary);
        act.write(reinterpret_cast<const char*>(&features->frames), sizeof features->frames);
        for (std::int64_t t = 0; t < features->frames; ++t) {
            act.write(reinterpret_cast<const char*>(&activation.beat[std::size_t(t)]), sizeof(float));
            act.write(reinterpret_cast<const char*>(&activation.downbeat[std::size_t(t)]), sizeof(float));
        }
        written = bool(act);
    });
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::shared_ptr<const BeatNetwork> network;
    if (args.size() >= 2 && args[0] == "--weights") {
        auto loaded = BeatNetwork::load(args[1]);
        if (!loaded) {
            std::cerr << loaded.error().debugDescription() << "\n";
            return 2;
        }
        network = *loaded;
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) {
        std::cerr << "usage: " << argv[0] << " [--weights DIR] OUT FILE...\n";
        return 2;
    }
    const fs::path out = args[0];
    fs::create_directories(out);
    std::vector<fs::path> files(args.begin() + 1, args.end());
    std::atomic<bool> failed{false};
    std::mutex printing;
    Platform::concurrentPerform(files.size(), [&](std::size_t i) {
        if (writeFeatures(files[i], out / (files[i].stem().string() + ".features"), network.get())) return;
        failed = true;
        std::lock_guard lock(printing);
        std::cerr << "not read: " << files[i] << "\n";
    });
    return failed ? 1 : 0;
}
