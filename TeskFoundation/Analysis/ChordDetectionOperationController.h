#pragma once

// Detects a song's chords anew with the chord network, once per run, and hands the
// chords back as new chord entries that are not in the storage: the document
// replaces its chords with them (with or without undo). It neither reads nor writes
// the chord-score cache and never changes the storage.
//
// Threads: the recogniser runs on the controller's own queue; the delegate answers
// and the completion handler run on its worker thread, so the handler hops to the
// main queue before it touches the storage. A run whose operation is cancelled or
// never reports results never calls the handler. One run at a time per controller.
//
// A run that cannot start, or whose network scored no frame (the recording could no
// longer be read, was too short for one block, or the network's work failed), hands
// back an error: no chords is then no answer, unlike a silent song's empty list.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Error.h"
#include "Platform/OperationQueue.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "ZOLTMusicInformationRetrieval/DetectChordsOperation.h"

inline constexpr const char* TeskChordDetectionErrorDomain = "TeskChordDetectionErrorDomain";

class ChordDetectionOperationController final
    : public std::enable_shared_from_this<ChordDetectionOperationController>,
      public ZOLTMIR::ChordDetectionOperationDelegate {
public:
    using Entries = std::vector<std::shared_ptr<TeskChordEntry>>;
    using CompletionHandler = std::function<void(Platform::Result<Entries>)>;

    // The codes of the errors handed back, in TeskChordDetectionErrorDomain.
    enum class ErrorCode : std::int64_t { cannotStart = 1, noFramesScored = 2 };

    // The network's weights are the library's own unless given.
    static std::shared_ptr<ChordDetectionOperationController> make(
        std::filesystem::path audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
        std::filesystem::path weightsDirectory = ZOLTMIR::DetectChordsOperation::defaultWeightsDirectory());
    ~ChordDetectionOperationController() override;

    const std::shared_ptr<TeskNoteEntryStorage>& noteEntryStorage() const { return _noteEntryStorage; }
    const std::filesystem::path& audioFileURL() const { return _audioFileURL; }
    // The recogniser of the last run; null before the first and when it could not be made.
    std::shared_ptr<ZOLTMIR::DetectChordsOperation> operation() const;
    Platform::OperationQueue& operationQueue() { return *_operationQueue; }

    // Starts a detection. When the recogniser cannot be made (no weights, an
    // unreadable file), the handler is called at once, on this thread, with the error.
    void run(CompletionHandler completionHandler);

    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation&) override { return true; }
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation& operation) override;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& results,
                                                      ZOLTMIR::ChordDetectionOperation& in) override;
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}

    // Use make().
    ChordDetectionOperationController(std::filesystem::path audioFileURL,
                                      std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
                                      std::filesystem::path weightsDirectory);

private:
    std::shared_ptr<TeskNoteEntryStorage> _noteEntryStorage;
    std::filesystem::path _audioFileURL;
    std::filesystem::path _weightsDirectory;
    mutable std::mutex _mutex;
    CompletionHandler _completionHandler;
    std::shared_ptr<ZOLTMIR::DetectChordsOperation> _operation;
    std::unique_ptr<Platform::OperationQueue> _operationQueue;
};
