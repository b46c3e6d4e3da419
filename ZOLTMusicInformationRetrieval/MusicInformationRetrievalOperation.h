#pragma once

// What the analysis operations share. An analysis operation is a
// Platform::Operation that analyses one recording: the song's analysis
// controller makes it, becomes its delegate (held weakly, loaded afresh for every
// call, a call to a delegate that is gone skipped), adds it to its queue and reads
// its results once the result call or the end call has arrived.
//
// Every operation exposes a progress (total 0 until it runs) whose description is
// its step, in English unless the library's string table translates it. A
// cancelled operation that has not started runs nothing: no delegate call, no
// notification, no progress change.
//
// MusicInformationRetrievalOperation is the base of the tempo and beat-tracking
// operations: main() sets the progress total to unitsOfMIRWork(), posts
// ...DidBegin, asks its delegate whether to process (yes without a delegate),
// then posts ...DidBeginProcessing, runs executeMIRTask and posts
// ...DidFinishProcessing, and ends with the progress complete and ...DidFinish.
// The notifications go to the default centre, object = the operation (as a
// MusicInformationRetrievalOperation*), without user info.
//
// Threads: main(), the delegate calls, the notifications and the progress
// changes all happen on the thread that runs the operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"

namespace ZOLTMIR {

inline constexpr const char* ZOLTMusicInformationRetrievalOperationDidBegin =
    "ZOLTMusicInformationRetrievalOperationDidBegin";
inline constexpr const char* ZOLTMusicInformationRetrievalOperationDidBeginProcessing =
    "ZOLTMusicInformationRetrievalOperationDidBeginProcessing";
inline constexpr const char* ZOLTMusicInformationRetrievalOperationDidFinishProcessing =
    "ZOLTMusicInformationRetrievalOperationDidFinishProcessing";
inline constexpr const char* ZOLTMusicInformationRetrievalOperationDidFinish =
    "ZOLTMusicInformationRetrievalOperationDidFinish";

// The progress texts of the operations (keys of the library's string table).
namespace ProgressText {
inline constexpr const char* calculatingSpectrogram = "Calculating spectrogram";
inline constexpr const char* buildingWaveform = "Building waveform";
inline constexpr const char* estimatingTuningFrequency = "Estimating tuning frequency";
inline constexpr const char* detectingBeatLocations = "Detecting beat locations";
inline constexpr const char* estimatingDownbeat = "Estimating downbeat";
inline constexpr const char* detectingChords = "Detecting chords";
inline constexpr const char* detectingKey = "Detecting key";
}  // namespace ProgressText

// A new discrete progress with a total of 0 and the text, translated by the
// library's string table where it has the text.
std::shared_ptr<Platform::Progress> makeOperationProgress(std::string_view text);

class MusicInformationRetrievalOperation;

class MusicInformationRetrievalOperationDelegate {
public:
    virtual ~MusicInformationRetrievalOperationDelegate() = default;
    virtual bool musicInformationRetrievalOperationRequiresProcessing(MusicInformationRetrievalOperation& operation) = 0;
};

class MusicInformationRetrievalOperation : public Platform::Operation {
public:
    std::shared_ptr<MusicInformationRetrievalOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<MusicInformationRetrievalOperationDelegate>& delegate) {
        _delegate = delegate;
    }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }

    // The whole analysis, run synchronously by main(); subclasses set it when they
    // are made. None: the operation only reports.
    const std::function<void()>& executeMIRTask() const { return _executeMIRTask; }
    void setExecuteMIRTask(std::function<void()> task) { _executeMIRTask = std::move(task); }

    // The progress's total, and its completed count at the end; 1 by default.
    std::int64_t unitsOfMIRWork() const { return _unitsOfMIRWork; }
    void setUnitsOfMIRWork(std::int64_t units) { _unitsOfMIRWork = units; }

protected:
    explicit MusicInformationRetrievalOperation(std::string_view progressText);
    void main() override;

private:
    std::weak_ptr<MusicInformationRetrievalOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
    std::function<void()> _executeMIRTask;
    std::int64_t _unitsOfMIRWork = 1;
};

}  // namespace ZOLTMIR
