/*
 * Passes the changes of one observed progress on to a display, and words the header's tempo and
 * key line. An observer added in start leads to changed, which compares each reading with the last
 * one under a mutex, and apply then posts what differs to the executor. The progress and the
 * display are both held weakly, so either may go away first and the remaining steps do nothing.
 * The tempo functions at the end stand apart from the controller and share no state with it.
 */
#include "Tesk/Window/Core/AnalysisProgress.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "Platform/Bundle.h"

namespace TeskWindow {

std::shared_ptr<MIRProgressController> MIRProgressController::make(std::shared_ptr<Platform::Progress> progress,
                                                                   Platform::Executor executor) {
    auto controller = std::make_shared<MIRProgressController>(std::move(progress), std::move(executor));
    // Observing waits until the shared pointer exists, because weak_from_this gives an empty
    // pointer inside the constructor.
    controller->start();
    return controller;
}

MIRProgressController::MIRProgressController(std::shared_ptr<Platform::Progress> progress, Platform::Executor executor)
    : progress_(progress), executor_(executor ? std::move(executor) : Platform::mainQueueExecutor()) {}

MIRProgressController::~MIRProgressController() {
    if (auto progress = progress_.lock(); progress && token_) progress->removeObserver(token_);
}

void MIRProgressController::setProgressDisplay(std::weak_ptr<ProgressDisplay> display) {
    display_ = std::move(display);
    // The display learns the state as it stands, not only later changes.
    if (auto progress = progress_.lock()) {
        std::lock_guard lock(mutex_);
        // Forgetting the last values makes the next reading count as new, so a replaced display
        // receives the current step even when nothing has moved since.
        lastFraction_.reset();
        lastDescription_.reset();
        finishedReported_ = false;
    }
    if (auto progress = progress_.lock()) changed(*progress);
}

void MIRProgressController::start() {
    auto progress = progress_.lock();
    if (!progress) return;
    // A strong pointer held by the observer would keep the controller alive, and its destructor,
    // which removes the observer, would not run.
    std::weak_ptr<MIRProgressController> weak = weak_from_this();
    token_ = progress->addObserver([weak](const Platform::Progress& changed) {
        if (auto self = weak.lock()) self->changed(changed);
    });
    // Reading after the observer is in place leaves no gap for a change to slip through; a state
    // seen twice is dropped by the comparison in changed.
    changed(*progress);
}

void MIRProgressController::changed(const Platform::Progress& progress) {
    const double fraction = progress.fractionCompleted();
    const std::string description = progress.localizedDescription();
    const bool finished = progress.isFinished();
    bool sendFraction = false, sendDescription = false, sendFinished = false;
    {
        // The lock covers the comparison only. An executor that runs its work at once then calls
        // the display with the mutex free.
        std::lock_guard lock(mutex_);
        if (lastFraction_ != fraction) {
            // A first reading of zero is recorded but not sent: readings of 0, 0.25, 0.25, 0 send
            // 0.25 and then 0.
            sendFraction = lastFraction_.has_value() || fraction > 0;
            lastFraction_ = fraction;
        }
        if (lastDescription_ != description) {
            sendDescription = lastDescription_.has_value() || !description.empty();
            lastDescription_ = description;
        }
        if (finished && !finishedReported_) sendFinished = finishedReported_ = true;
    }
    if (sendFraction) apply([fraction](ProgressDisplay& display) { display.setProgress(fraction); });
    if (sendDescription) apply([description](ProgressDisplay& display) { display.setMessage(description); });
    if (sendFinished)
        apply([](ProgressDisplay& display) {
            // Posted after any fraction from the same reading, so the bar ends full even where the
            // last fraction fell short of 1.
            display.setProgress(1.0);
            display.setComplete(true);
        });
}

void MIRProgressController::apply(std::function<void(ProgressDisplay&)> change) {
    std::weak_ptr<MIRProgressController> weak = weak_from_this();
    executor_([weak, change = std::move(change)] {
        auto self = weak.lock();
        if (!self) return;
        // The display is looked up when the work runs, so a change still waiting when the display
        // is replaced reaches the new one.
        if (auto display = self->display_.lock()) change(*display);
    });
}

std::string formatTempo(double bpm) {
    if (!std::isfinite(bpm)) return "0";
    // Rounding comes before the whole-number test, so 119.96 reads "120" and not "120.0".
    const double rounded = std::round(bpm * 10.0) / 10.0;
    char buffer[64];
    if (rounded == std::floor(rounded))
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    return buffer;
}

std::string tempoKeyString(const SongTempoKey& song) {
    // Whole lines, so that a translation can order the parts as its language does.
    const auto line = [](std::string_view format, std::initializer_list<std::string_view> values) {
        std::string text = Platform::localizedString("TeskWindow", "Localizable", format);
        char mark[] = "%1";
        for (const auto value : values) {
            // A translation may leave a mark out; its value is then skipped and the following
            // values keep their own numbers.
            if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, 2, value);
            ++mark[1];
        }
        return text;
    };
    const std::string tempo = formatTempo(song.bpm);
    // Where there is no beat there is no tempo to show, and no bars.
    if (song.heardNoBeat)
        return song.tonicChord.empty() ? line("No beat found", {}) : line("No beat found, Key: %1", {song.tonicChord});
    // A song without a key (drums, a click) says nothing of one.
    if (song.tonicChord.empty()) {
        if (song.timeSignature.empty()) return line("Tempo: %1", {tempo});
        // The assumed meter is mentioned only beside a time signature, so meterAssumed has no
        // effect without one.
        return line(song.meterAssumed ? "Tempo: %1 in %2 (assumed)" : "Tempo: %1 in %2", {tempo, song.timeSignature});
    }
    if (song.timeSignature.empty()) return line("Tempo: %1, Key: %2", {tempo, song.tonicChord});
    return line(song.meterAssumed ? "Tempo: %1 in %2 (assumed), Key: %3" : "Tempo: %1 in %2, Key: %3",
                {tempo, song.timeSignature, song.tonicChord});
}

}  // namespace TeskWindow
