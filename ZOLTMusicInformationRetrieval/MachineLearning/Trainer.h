#pragma once

// The outer training loop: how many steps run, when the validation error is measured,
// when the parameters are stored or marked as the best, when the learning rate changes and
// when training stops. The thing being trained is reached only through callbacks.
//
// Two families do the same loops:
// - the strategies (BasicTrainingStrategy, EarlyStoppingTrainingStrategy) drive a
//   TrainingContext and report to an optional TrainingStatusOutput;
// - Trainer (Trainer::basic, Trainer::earlyStopping) drives a Trainee and reports to an
//   optional Trainer::Output; only it sets and adjusts the learning rate, and only it can
//   resume: it hands its loop state (TrainerProgress) to the trainee at the end of every
//   cycle, and `resume` continues a run from such a state (see TrainingCheckpoint.h).
//
// Early stopping: each cycle runs `trainingSteps` steps, stores the parameters and
// measures the validation error; an error strictly below the best marks the parameters as
// best; after `patience` cycles without that, training stops. A learning-rate rule, when
// given, changes the rate after every (lrPatience + 1)-th cycle without improvement.
//
// Everything runs on the caller's thread; callbacks are called one at a time in the
// orders above.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Error.h"
#include "Platform/JSON.h"

namespace ZOLTMIR {

class TrainingContext {
public:
    virtual ~TrainingContext() = default;
    virtual void updateParameters(std::int64_t step) = 0;
    // Lower is better.
    virtual double validationSetError(std::int64_t step) = 0;
    virtual void loadParameters() = 0;
    virtual void persistParameters(std::int64_t step) = 0;
    virtual void markParametersAsBest(std::int64_t step) = 0;
};

class TrainingStatusOutput {
public:
    virtual ~TrainingStatusOutput() = default;
    // `total`: the number of epochs, or the step at which training ends without a further
    // improvement.
    virtual void didBeginEpoch(std::int64_t index, std::int64_t total) = 0;
    virtual void didAdjustLearningRate(double) {}
    virtual void didCompleteTraining(double, std::int64_t) {}
    virtual void reportValidationSetError(std::int64_t index, bool improved, double error) = 0;
};

class TrainingStrategy {
public:
    virtual ~TrainingStrategy() = default;
    virtual void run() = 0;
    const std::shared_ptr<TrainingStatusOutput>& output() const { return output_; }
    void setOutput(std::shared_ptr<TrainingStatusOutput> output) { output_ = std::move(output); }

private:
    std::shared_ptr<TrainingStatusOutput> output_;
};

class BasicTrainingStrategy final : public TrainingStrategy {
public:
    BasicTrainingStrategy(std::shared_ptr<TrainingContext> context, std::int64_t numberOfEpochs);
    void run() override;
    std::int64_t numberOfEpochs() const { return numberOfEpochs_; }
    bool shouldValidate() const { return shouldValidate_; }
    void setShouldValidate(bool value) { shouldValidate_ = value; }

private:
    std::int64_t numberOfEpochs_;
    std::shared_ptr<TrainingContext> context_;
    bool shouldValidate_ = false;
};

class EarlyStoppingTrainingStrategy final : public TrainingStrategy {
public:
    EarlyStoppingTrainingStrategy(std::shared_ptr<TrainingContext> context, std::int64_t trainingSteps,
                                  std::int64_t patience);
    // Ends by writing "Reached the best result <percent> with <step> training steps" to
    // standard output.
    void run() override;

private:
    std::shared_ptr<TrainingContext> context_;
    std::int64_t trainingSteps_, patience_;
};

// The percent text of the strategies' closing line: the value × 100 with at most two
// fraction digits (trailing zeros dropped) and the locale's decimal separator, then "%";
// "∞%" and "-∞%" for infinities, "NaN%" for not a number.
std::string percentText(double value);

// Where a Trainer's loop stands between two cycles (or epochs).
struct TrainerProgress {
    std::int64_t step = 0;      // the next step (early stopping) or epoch (basic) to run
    double rate = 0.0;          // the learning rate in force
    double best = 0.0;          // the best validation error so far (+∞ before any)
    std::int64_t bestStep = 0;  // where it was reached
    std::int64_t waited = 0;    // cycles without improvement
    std::int64_t lrWaited = 0;  // of them, since the last change of the rate
    double previous = 0.0;      // the last validation error (basic; −∞ before any)
    bool finished = false;      // nothing is left to run

    nlohmann::json encode() const;
    static Platform::Result<TrainerProgress> decode(const nlohmann::json& object);
    friend bool operator==(const TrainerProgress&, const TrainerProgress&) = default;
};

struct Trainee {
    std::function<void()> loadParameters;
    std::function<void(std::int64_t)> updateParameters;
    std::function<void(std::int64_t)> markParametersAsBest;
    std::function<void(double)> setLearningRate;
    std::function<double(std::int64_t)> validationSetError;
    std::function<void(std::int64_t)> persistParameters;
    // Optional: the loop state after each cycle, for checkpoints.
    std::function<void(const TrainerProgress&)> persistProgress;

    // The same trainee; every callback runs in a scope of its own, so that what it leaves
    // for later release (none on this platform) goes with it.
    Trainee autoreleasing() const { return *this; }
};

struct Trainer {
    struct Output {
        std::function<void(std::int64_t index, std::int64_t total)> didBeginEpoch;
        std::function<void(double error, std::int64_t index, bool improved)> reportValidationSetError;
        std::function<void(double rate)> didAdjustLearningRate;
        std::function<void(double error, std::int64_t index)> didCompleteTraining;
    };
    struct LearningRateUpdate {
        std::int64_t patience = 0;
        std::function<double(double)> update;
    };

    std::function<void(const Trainee&, const std::optional<Output>&)> run;
    // Continues a run from the progress a trainee was handed (after the caller restored
    // its parameters and optimiser state); loadParameters is not called again.
    std::function<void(const Trainee&, const std::optional<Output>&, const TrainerProgress&)> resume;

    static Trainer basic(double learningRate, std::int64_t numberOfEpochs, bool validateEveryEpoch);
    static Trainer earlyStopping(double learningRate, std::int64_t trainingSteps, std::int64_t patience,
                                 std::optional<LearningRateUpdate> updateLearningRate = std::nullopt);
};

}  // namespace ZOLTMIR
