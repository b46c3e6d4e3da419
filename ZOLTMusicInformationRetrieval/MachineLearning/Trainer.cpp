/*
 * Holds the training loops: a fixed number of epochs, or rounds of steps until the validation
 * error has stopped improving for long enough. Both exist in two forms: strategy classes that
 * drive a TrainingContext, and Trainer values whose run and resume closures drive a Trainee. The
 * closures share runBasic and runEarlyStopping, which keep their whole state in a TrainerProgress
 * and offer it to the trainee after each round. encode and decode carry that state through JSON,
 * so training can go on from a saved point.
 */
#include "ZOLTMusicInformationRetrieval/MachineLearning/Trainer.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/Compute/CommandQueue.h"

namespace ZOLTMIR {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

// Takes a fraction and gives a percentage with at most two decimals: 0.1234 becomes "12.34%",
// 0.123 "12.3%" and 0.5 "50%".
std::string percentText(double value) {
    if (std::isnan(value)) return "NaN%";
    if (std::isinf(value)) return value > 0 ? "\u221e%" : "-\u221e%";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::round(value * 10000.0) / 100.0);
    std::string s(text);
    // %f wrote the C locale's point (the library never changes LC_NUMERIC).
    const auto point = s.find('.');
    // Zeros are trimmed only when there is a point to stop at, so "50.00" shrinks to "50" and not
    // to "5". The locale's separator goes in last, and only if the point survived the trimming.
    if (point != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        const char* separator = std::localeconv()->decimal_point;
        if (s.size() > point && separator && *separator) s.replace(point, 1, separator);
    }
    // A tiny negative value such as −0.00001 rounds to negative zero, which would otherwise show
    // its sign.
    if (s == "-0") s = "0";
    return s + "%";
}

BasicTrainingStrategy::BasicTrainingStrategy(std::shared_ptr<TrainingContext> context, std::int64_t numberOfEpochs)
    : numberOfEpochs_(numberOfEpochs), context_(std::move(context)) {
    PLATFORM_ASSERT(context_ != nullptr && numberOfEpochs >= 0);
}

void BasicTrainingStrategy::run() {
    context_->loadParameters();
    if (numberOfEpochs_ == 0) return;
    // Nothing is below −∞, so the first epoch is never reported as an improvement.
    double previous = -infinity;
    for (std::int64_t epoch = 0; epoch < numberOfEpochs_; ++epoch) {
        if (output()) output()->didBeginEpoch(epoch, numberOfEpochs_);
        context_->updateParameters(epoch);
        context_->persistParameters(epoch);
        if (shouldValidate_) {
            const double error = context_->validationSetError(epoch);
            // Compares with the epoch before, not with the best so far: errors 0.5, 0.4, 0.45,
            // 0.42 report false, true, false, true.
            if (output()) output()->reportValidationSetError(epoch, previous > error, error);
            previous = error;
        }
    }
}

EarlyStoppingTrainingStrategy::EarlyStoppingTrainingStrategy(std::shared_ptr<TrainingContext> context,
                                                             std::int64_t trainingSteps, std::int64_t patience)
    : context_(std::move(context)), trainingSteps_(trainingSteps), patience_(patience) {
    PLATFORM_ASSERT(context_ != nullptr && trainingSteps >= 0);
}

void EarlyStoppingTrainingStrategy::run() {
    context_->loadParameters();
    double best = infinity;
    std::int64_t bestStep = 0;
    // Without patience nothing is trained, and the closing line prints an infinite error at step
    // 0.
    if (patience_ > 0) {
        std::int64_t step = 0, waited = 0;
        while (true) {
            // The step at which training ends if no later check improves. With patience 3, 100
            // steps a round, step 200 and one wait used, that is 200 + 2 · 100 = 400.
            const std::int64_t total = step + (patience_ - waited) * trainingSteps_;
            for (std::int64_t i = 0; i < trainingSteps_; ++i) {
                if (output()) output()->didBeginEpoch(step + i, total);
                context_->updateParameters(step + i);
            }
            // Advanced before the calls below, so they receive the number of steps done, not the
            // index of the last one.
            step += trainingSteps_;
            context_->persistParameters(step);
            const double error = context_->validationSetError(step);
            if (output()) output()->reportValidationSetError(step, best > error, error);
            // An equal error or a NaN is not an improvement and uses up patience.
            if (best > error) {
                context_->markParametersAsBest(step);
                bestStep = step;
                best = error;
                waited = 0;
            } else if (++waited == patience_) {
                break;
            }
        }
    }
    std::printf("Reached the best result %s with %lld training steps\n", percentText(best).c_str(),
                static_cast<long long>(bestStep));
    std::fflush(stdout);
}

// The nulls lose the sign of an infinity, so decode restores a value by field: +∞ for best, −∞ for
// previous and NaN for rate.
nlohmann::json TrainerProgress::encode() const {
    // JSON has no infinities: they are written as null.
    auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
    return {{"step", step},     {"rate", number(rate)}, {"best", number(best)},         {"bestStep", bestStep},
            {"waited", waited}, {"lrWaited", lrWaited}, {"previous", number(previous)}, {"finished", finished}};
}

Platform::Result<TrainerProgress> TrainerProgress::decode(const nlohmann::json& object) {
    auto malformed = [](const std::string& why) {
        return machineLearningError(MachineLearningErrorCode::malformedFile, "Training progress: " + why);
    };
    if (!object.is_object()) return malformed("not an object.");
    TrainerProgress p;
    // Refuses negative numbers and ones written as reals, such as 3.0. The target may already be
    // written when this returns false, but decode then discards the whole object.
    auto integer = [&](const char* key, std::int64_t& into) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_number_integer()) return false;
        into = found->get<std::int64_t>();
        return into >= 0;
    };
    auto real = [&](const char* key, double& into, double whenNull) {
        const auto found = object.find(key);
        if (found == object.end()) return false;
        if (found->is_null()) {
            into = whenNull;
            return true;
        }
        if (!found->is_number()) return false;
        into = found->get<double>();
        return true;
    };
    const auto finished = object.find("finished");
    // The order matters for finished: its type is looked at only once it is known to exist.
    if (!integer("step", p.step) || !integer("bestStep", p.bestStep) || !integer("waited", p.waited) ||
        !integer("lrWaited", p.lrWaited) || !real("rate", p.rate, std::nan("")) || !real("best", p.best, infinity) ||
        !real("previous", p.previous, -infinity) || finished == object.end() || !finished->is_boolean())
        return malformed("a field is missing or not of its kind.");
    p.finished = finished->get<bool>();
    return p;
}

namespace {

// Starts at p.step, the first epoch not yet done, so the same loop serves a new run and a resumed
// one.
void runBasic(const Trainee& trainee, const std::optional<Trainer::Output>& output, TrainerProgress p,
              std::int64_t numberOfEpochs, bool validate) {
    for (std::int64_t epoch = p.step; epoch < numberOfEpochs; ++epoch) {
        if (output && output->didBeginEpoch) output->didBeginEpoch(epoch, numberOfEpochs);
        trainee.updateParameters(epoch);
        trainee.persistParameters(epoch);
        if (validate) {
            const double error = trainee.validationSetError(epoch);
            if (output && output->reportValidationSetError)
                output->reportValidationSetError(error, epoch, p.previous > error);
            p.previous = error;
        }
        // Stores the next epoch, not the one just done: after epoch 4 the step is 5, and resuming
        // neither repeats nor skips one. The parameters are handed over before the progress that
        // counts them.
        p.step = epoch + 1;
        p.finished = p.step >= numberOfEpochs;
        if (trainee.persistProgress) trainee.persistProgress(p);
    }
    // If no epoch was left to run, this reports the error carried in the progress.
    if (validate && output && output->didCompleteTraining) output->didCompleteTraining(p.previous, numberOfEpochs);
}

// Progress that is already finished skips the loop and just reports its best result.
void runEarlyStopping(const Trainee& trainee, const std::optional<Trainer::Output>& output, TrainerProgress p,
                      std::int64_t trainingSteps, std::int64_t patience,
                      const std::optional<Trainer::LearningRateUpdate>& rule) {
    while (!p.finished) {
        const std::int64_t total = p.step + (patience - p.waited) * trainingSteps;
        for (std::int64_t i = 0; i < trainingSteps; ++i) {
            // Set before each step, so a rate lowered after the last check, or one restored from
            // saved progress, reaches the trainee.
            trainee.setLearningRate(p.rate);
            if (output && output->didBeginEpoch) output->didBeginEpoch(p.step + i, total);
            trainee.updateParameters(p.step + i);
        }
        p.step += trainingSteps;
        trainee.persistParameters(p.step);
        const double error = trainee.validationSetError(p.step);
        const bool improved = p.best > error;
        if (output && output->reportValidationSetError) output->reportValidationSetError(error, p.step, improved);
        if (improved) {
            trainee.markParametersAsBest(p.step);
            p.bestStep = p.step;
            p.best = error;
            p.waited = 0;
            p.lrWaited = 0;
        } else {
            if (rule) {
                // With a rule patience of 2, the first two failed checks are counted and the third
                // changes the rate and restarts the count. That third check still uses up one unit
                // of the overall patience below.
                if (p.lrWaited < rule->patience) {
                    ++p.lrWaited;
                } else {
                    p.rate = rule->update(p.rate);
                    if (output && output->didAdjustLearningRate) output->didAdjustLearningRate(p.rate);
                    p.lrWaited = 0;
                }
            }
            if (++p.waited == patience) p.finished = true;
        }
        if (trainee.persistProgress) trainee.persistProgress(p);
    }
    if (output && output->didCompleteTraining) output->didCompleteTraining(p.best, p.bestStep);
}

}  // namespace

// The settings are captured by value, so the returned closures depend on nothing that ends with
// this call.
Trainer Trainer::basic(double learningRate, std::int64_t numberOfEpochs, bool validateEveryEpoch) {
    PLATFORM_ASSERT(numberOfEpochs >= 0);
    Trainer trainer;
    trainer.run = [=](const Trainee& trainee, const std::optional<Output>& output) {
        trainee.loadParameters();
        trainee.setLearningRate(learningRate);
        TrainerProgress start{0, learningRate, infinity, 0, 0, 0, -infinity, numberOfEpochs == 0};
        runBasic(trainee, output, start, numberOfEpochs, validateEveryEpoch);
    };
    // Unlike run, this does not call loadParameters, and it takes the rate from the progress and
    // not from learningRate.
    trainer.resume = [=](const Trainee& trainee, const std::optional<Output>& output, const TrainerProgress& from) {
        trainee.setLearningRate(from.rate);
        runBasic(trainee, output, from, numberOfEpochs, validateEveryEpoch);
    };
    return trainer;
}

Trainer Trainer::earlyStopping(double learningRate, std::int64_t trainingSteps, std::int64_t patience,
                               std::optional<LearningRateUpdate> updateLearningRate) {
    PLATFORM_ASSERT(trainingSteps >= 0);
    Trainer trainer;
    trainer.run = [=](const Trainee& trainee, const std::optional<Output>& output) {
        trainee.loadParameters();
        // The loop ends when the wait count, raised from zero, equals patience, which a patience
        // of zero or less would never meet; such a run is therefore completed here.
        if (patience <= 0) {
            if (output && output->didCompleteTraining) output->didCompleteTraining(infinity, 0);
            return;
        }
        TrainerProgress start{0, learningRate, infinity, 0, 0, 0, -infinity, false};
        runEarlyStopping(trainee, output, start, trainingSteps, patience, updateLearningRate);
    };
    trainer.resume = [=](const Trainee& trainee, const std::optional<Output>& output, const TrainerProgress& from) {
        // The same guard as in run, applied before the saved progress is looked at.
        if (patience <= 0) {
            if (output && output->didCompleteTraining) output->didCompleteTraining(infinity, 0);
            return;
        }
        runEarlyStopping(trainee, output, from, trainingSteps, patience, updateLearningRate);
    };
    return trainer;
}

}  // namespace ZOLTMIR
