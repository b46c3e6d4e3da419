/*
 * Saves and restores a training run as a directory, which counts as complete once it holds both
 * progress.json and optimizer.state. Writing fills a sibling directory first and touches the
 * existing checkpoint only after the weights, the optimiser state and the JSON have all been
 * written, then swaps the two by renaming. Reading and the existence test share one completeness
 * check and fall back to the ".previous" sibling. The filesystem calls report through error codes,
 * which become error results where they matter.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/TrainingCheckpoint.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

namespace {

// Appends to the path's text instead of adding a child, so "run" and ".previous" give
// "run.previous" beside "run", and the later renames stay within one parent directory.
std::filesystem::path sibling(const std::filesystem::path& directory, const std::string& suffix) {
    auto path = directory;
    path += suffix;
    return path;
}

Platform::Error fileError(const std::filesystem::path& path, const std::string& what, const std::error_code& code) {
    return machineLearningError(MachineLearningErrorCode::writeFailed,
                                "\"" + path.string() + "\": " + what + " (" + code.message() + ").");
}

// The error-code overloads make a missing or unreachable path count as not complete instead of
// throwing.
bool complete(const std::filesystem::path& directory) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(directory / "progress.json", ignored) &&
           std::filesystem::is_regular_file(directory / "optimizer.state", ignored);
}

}  // namespace

bool TrainingCheckpoint::exists(const std::filesystem::path& directory) {
    return complete(directory) || complete(sibling(directory, ".previous"));
}

Platform::Status TrainingCheckpoint::write(const std::filesystem::path& directory, const WeightsOperation& saveWeights,
                                           const WeightsOptimizationContext& context, const TrainerProgress& progress,
                                           const nlohmann::json& extra) {
    std::error_code error;
    // The process id keeps two processes from filling the same directory: process 41 writes
    // "run.partial-41". A leftover under that name is removed before use.
    const auto partial = sibling(directory, ".partial-" + std::to_string(::getpid()));
    std::filesystem::remove_all(partial, error);
    if (!std::filesystem::create_directories(partial / "weights", error))
        return fileError(partial, "the checkpoint could not be made", error);
    auto cleanUp = [&] { std::filesystem::remove_all(partial, error); };
    if (auto status = saveWeights(partial / "weights"); !status) {
        cleanUp();
        return status;
    }
    if (auto status = context.saveState(partial / "optimizer.state"); !status) {
        cleanUp();
        return status;
    }
    // The caller's state gets a key of its own, so its field names cannot collide with those of
    // the progress.
    nlohmann::json json = {{"progress", progress.encode()}, {"extra", extra}};
    if (auto status = Platform::writeJSONObjectToFile(json, partial / "progress.json"); !status) {
        cleanUp();
        return status;
    }
    // Swap: the old checkpoint stays readable as ".previous" until the new one is in place.
    const auto previous = sibling(directory, ".previous");
    std::filesystem::remove_all(previous, error);
    // The first write of a run finds no old checkpoint and goes straight to the final rename.
    if (std::filesystem::exists(directory, error)) {
        std::filesystem::rename(directory, previous, error);
        if (error) {
            cleanUp();
            return fileError(directory, "the old checkpoint could not be moved aside", error);
        }
    }
    std::filesystem::rename(partial, directory, error);
    // An old checkpoint moved aside above still bears the ".previous" name at this point, so read
    // can find it.
    if (error) return fileError(directory, "the checkpoint could not be put in place", error);
    std::filesystem::remove_all(previous, error);
    return {};
}

Platform::Result<TrainingCheckpoint> TrainingCheckpoint::read(const std::filesystem::path& directory,
                                                              const WeightsOperation& loadWeights,
                                                              WeightsOptimizationContext& context) {
    const auto from = complete(directory) ? directory : sibling(directory, ".previous");
    auto json = Platform::JSONObjectWithContentsOfFile(from / "progress.json");
    if (!json) return json.error();
    if (!json->is_object() || !json->contains("progress"))
        return machineLearningError(MachineLearningErrorCode::malformedFile,
                                    "\"" + (from / "progress.json").string() + "\" holds no training progress.");
    // Progress is decoded before anything is loaded, so a malformed one is reported with the
    // network and the optimisers unchanged.
    auto progress = TrainerProgress::decode((*json)["progress"]);
    if (!progress) return progress.error();
    if (auto status = loadWeights(from / "weights"); !status) return status.error();
    if (auto status = context.loadState(from / "optimizer.state"); !status) return status.error();
    return TrainingCheckpoint{*progress, json->value("extra", nlohmann::json())};
}

}  // namespace ZOLTMIR
