#pragma once

// Which chord sounds at single points of a recording, without analysing the whole song:
// the input frame around the time (15 log-compressed constant-Q frames, MIDI notes 36 to
// 96 at 24 bins per octave, one frame every 2048 samples at 22050 Hz) goes once through
// the frame-wise chord classifier (ChordDetectorNN, labels of the moderate vocabulary).
//
// Results reach the caller on the queue it names, never inside the call: the score of
// every label, or the best label (the lowest of equal ones). A time at or past the
// recording's last frame fails with outOfBounds; a network run that fails with
// detectionFailed. Times before the recording are not errors: the frames there are
// silence.
//
// Threads: prepare() once before any detection; detections may then come from any
// thread (the frame reading is serialised; the network runs on the context's queue).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordDetectorNN.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralInputFramesDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

inline constexpr const char* FramewiseChordDetectionErrorDomain = "ZOLTMIR.FramewiseChordDetectionContext.Error";

class FramewiseChordDetectionContext {
public:
    enum class Error : std::int64_t {
        outOfBounds = 1,      // the time lies at or past the recording's last frame
        detectionFailed = 2,  // the network's run reported an error
    };

    // The classifier from the weights directory ("conv<k>.dat", "conv<k>norm.dat") and
    // the recording; the first error. No device: the system default one.
    static Platform::Result<std::shared_ptr<FramewiseChordDetectionContext>> make(
        const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
        std::shared_ptr<ComputeDevice> device = nullptr);

    const QualityChordLabeling& labeling() const { return labeling_; }
    const std::shared_ptr<ChordDetectorNN>& network() const { return network_; }
    const std::shared_ptr<SpectralInputFramesDataSource>& framesDataSource() const { return framesDataSource_; }
    const std::shared_ptr<NNGraph>& graph() const { return graph_; }
    const std::shared_ptr<ComputeDevice>& device() const { return device_; }

    // Opens the constant-Q source of the input frames.
    Platform::Status prepare();

    // The scores of labeling().labelCount() labels at `seconds` (finite, its frame index
    // within 64 bits; detecting before prepare() stops the process).
    void detectPossibleChordsAt(double seconds, const std::shared_ptr<Platform::DispatchQueue>& completionQueue,
                                std::function<void(Platform::Result<Vector<float>>)> completion);
    void detectChordAt(double seconds, const std::shared_ptr<Platform::DispatchQueue>& completionQueue,
                       std::function<void(Platform::Result<std::int64_t>)> completion);

    FramewiseChordDetectionContext(std::shared_ptr<ComputeDevice> device, std::shared_ptr<ChordDetectorNN> network,
                                   std::shared_ptr<NNGraph> graph,
                                   std::shared_ptr<SpectralInputFramesDataSource> framesDataSource);

    static Platform::Error error(Error code);
    // The code of an error of this context, none for others.
    static std::optional<Error> code(const Platform::Error& error);

private:
    QualityChordLabeling labeling_;
    std::shared_ptr<ChordDetectorNN> network_;
    std::shared_ptr<SpectralInputFramesDataSource> framesDataSource_;
    std::shared_ptr<NNGraph> graph_;
    std::shared_ptr<ComputeDevice> device_;
    std::shared_ptr<CommandQueue> queue_;
    std::mutex framesMutex_;
};

}  // namespace ZOLTMIR
