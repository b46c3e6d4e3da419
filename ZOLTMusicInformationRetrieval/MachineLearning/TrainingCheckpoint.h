#pragma once

// Checkpoints of a training run, so that a stopped run resumes where it was: a directory
// holding the network's weights (in its own weight files, under "weights/"), the state of
// every optimiser of its optimisation context ("optimizer.state"), the trainer's progress
// and whatever else the caller needs to continue exactly (its data order, its random
// generators: "progress.json").
//
// A checkpoint is written whole into a new directory beside the old one and then put in its
// place; should the process stop half-way, read() finds the previous checkpoint (it also
// looks at "<directory>.previous", which holds the old one during the swap).
//
// Use: call write() from the trainee's persistProgress with the progress it is handed,
// after synchronising the weights (a command buffer with synchronizeResources, waited for);
// at start, if exists(), read() the checkpoint into the freshly built network and call the
// trainer's resume with the progress read, else run.
//
// Not kept: the stream of a dropout's masks (a resumed run draws other masks) and work in
// flight. Threads: the caller's; no work may run on the network meanwhile.

#include <filesystem>
#include <functional>
#include <optional>

#include "Platform/Error.h"
#include "Platform/JSON.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Trainer.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/WeightsOptimization.h"

namespace ZOLTMIR {

struct TrainingCheckpoint {
    using WeightsOperation = std::function<Platform::Status(const std::filesystem::path& weightsDirectory)>;

    TrainerProgress progress;
    nlohmann::json extra;  // the caller's own state (null when none was written)

    static bool exists(const std::filesystem::path& directory);
    static Platform::Status write(const std::filesystem::path& directory, const WeightsOperation& saveWeights,
                                  const WeightsOptimizationContext& context, const TrainerProgress& progress,
                                  const nlohmann::json& extra = nullptr);
    // Loads the weights and the optimisers' state and answers the progress; on an error
    // the network may hold some of the loaded weights.
    static Platform::Result<TrainingCheckpoint> read(const std::filesystem::path& directory,
                                                     const WeightsOperation& loadWeights,
                                                     WeightsOptimizationContext& context);
};

}  // namespace ZOLTMIR
