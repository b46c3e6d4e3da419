#pragma once

// The song information header's progress line, fed from the analysis: every
// change of the analysis's progress (fraction, step text, finished) is read on
// the reporting thread and applied to the display on the main queue. The
// header's "Tempo: … in …, Key: …" line is written here too.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch.h"
#include "Platform/Progress.h"

namespace TeskWindow {

// A display of progress.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual double progress() const = 0;
    virtual void setProgress(double progress) = 0;
    virtual std::string message() const = 0;
    virtual void setMessage(const std::string& message) = 0;
    virtual bool complete() const = 0;
    virtual void setComplete(bool complete) = 0;
};

class MIRProgressController : public std::enable_shared_from_this<MIRProgressController> {
public:
    // Observes the progress at once; a progress already finished completes the
    // display on the main queue. `executor` is the main queue unless given.
    static std::shared_ptr<MIRProgressController> make(std::shared_ptr<Platform::Progress> progress,
                                                       Platform::Executor executor = {});
    ~MIRProgressController();
    MIRProgressController(const MIRProgressController&) = delete;
    MIRProgressController& operator=(const MIRProgressController&) = delete;

    void setProgressDisplay(std::weak_ptr<ProgressDisplay> display);
    std::shared_ptr<ProgressDisplay> progressDisplay() const { return display_.lock(); }

    explicit MIRProgressController(std::shared_ptr<Platform::Progress> progress, Platform::Executor executor);

private:
    void start();
    void changed(const Platform::Progress& progress);
    void apply(std::function<void(ProgressDisplay&)> change);

    std::weak_ptr<Platform::Progress> progress_;
    Platform::Executor executor_;
    std::uint64_t token_ = 0;
    std::weak_ptr<ProgressDisplay> display_;
    // What was last reported, to pass on changes only.
    std::mutex mutex_;
    std::optional<double> lastFraction_;
    std::optional<std::string> lastDescription_;
    bool finishedReported_ = false;
};

// "120" for 120.0, "97.5" for 97.46: at most one fraction digit.
std::string formatTempo(double bpm);

// What the header's line tells of the song.
struct SongTempoKey {
    // Beats per minute heard, in the beat the time signature counts.
    double bpm = 0;
    // "6/8"; empty while the song has none.
    std::string timeSignature;
    std::string tonicChord;
    // The analysis heard no beat in the recording; it assumed the meter rather than heard it.
    bool heardNoBeat = false;
    bool meterAssumed = false;
};
// "Tempo: 120 in 4/4, Key: C", "Tempo: 80 in 6/8 (assumed), Key: D", "No beat found, Key: C";
// without a time signature "Tempo: 120, Key: C".
std::string tempoKeyString(const SongTempoKey& song);

}  // namespace TeskWindow
