/*
 * Runs chord detection for one recording on an operation queue and hands the outcome to a
 * completion handler, as chord entries or as an error. run() makes the operation, sets this object
 * as its delegate and queues it. The operation asks the delegate for tuning, beats and key, which
 * come from the note entry storage, and reports its results back here. The mutex guards the
 * current operation and the pending handler.
 */
#include "TeskFoundation/Analysis/ChordDetectionOperationController.h"

#include <thread>

#include "ZOLTMusic/ZChord.h"

using namespace ZOLTMIR;

// Creation goes through a shared_ptr because run() calls shared_from_this(), which throws on an
// object no shared_ptr owns.
std::shared_ptr<ChordDetectionOperationController> ChordDetectionOperationController::make(
    std::filesystem::path audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    std::filesystem::path weightsDirectory) {
    return std::make_shared<ChordDetectionOperationController>(std::move(audioFileURL), std::move(noteEntryStorage),
                                                               std::move(weightsDirectory));
}

ChordDetectionOperationController::ChordDetectionOperationController(
    std::filesystem::path audioFileURL, std::shared_ptr<TeskNoteEntryStorage> noteEntryStorage,
    std::filesystem::path weightsDirectory)
    : _noteEntryStorage(std::move(noteEntryStorage)),
      _audioFileURL(std::move(audioFileURL)),
      _weightsDirectory(std::move(weightsDirectory)),
      _operationQueue(std::make_unique<Platform::OperationQueue>("Chord detection")) {}

ChordDetectionOperationController::~ChordDetectionOperationController() {
    _operationQueue->cancelAllOperations();
    // With nothing left on the queue, it is simply destroyed along with the other members.
    if (_operationQueue->operationCount() == 0) return;
    // The last reference may go inside the handler, on the queue's own worker.
    Platform::OperationQueue::releaseOnAnotherThread(std::move(_operationQueue));
}

std::shared_ptr<DetectChordsOperation> ChordDetectionOperationController::operation() const {
    std::lock_guard lock(_mutex);
    return _operation;
}

// If the operation cannot be made, the handler is called on the caller's thread before run()
// returns; otherwise it is called when the operation reports its results.
void ChordDetectionOperationController::run(CompletionHandler completionHandler) {
    auto made = DetectChordsOperation::make(_audioFileURL, _weightsDirectory);
    if (!made) {
        {
            std::lock_guard lock(_mutex);
            // Keeps operation() from returning the operation of an earlier run after this one
            // failed to start.
            _operation.reset();
        }
        if (completionHandler)
            completionHandler(Platform::Error(TeskChordDetectionErrorDomain, std::int64_t(ErrorCode::cannotStart),
                                              "The chords could not be detected.",
                                              "The chord recogniser could not be started for this recording.")
                                  .causedBy(made.error()));
        return;
    }
    std::shared_ptr<DetectChordsOperation> operation = *made;
    operation->setDelegate(shared_from_this());
    {
        std::lock_guard lock(_mutex);
        _operation = operation;
        _completionHandler = std::move(completionHandler);
    }
    // Queued last, since a worker may start at once: the delegate and handler must already be in
    // place, or a quick finish would find no handler and its results would be dropped.
    _operationQueue->addOperation(operation);
}

double ChordDetectionOperationController::tuningEstimationForChordDetectionOperation(ChordDetectionOperation&) {
    const auto entries = _noteEntryStorage->standardPitchEntries();
    // The first standard pitch entry decides; without one, A is taken as 440 Hz.
    return entries.empty() ? 440.0 : entries.front()->frequency();
}

std::vector<std::int64_t> ChordDetectionOperationController::beatLocationsForChordDetectionOperation(
    ChordDetectionOperation&) {
    std::vector<std::int64_t> locations;
    for (const auto& entry : _noteEntryStorage->beatEntries()) locations.push_back(entry->location());
    return locations;
}

ZKey ChordDetectionOperationController::keyForChordDetectionOperation(ChordDetectionOperation&) {
    const auto keys = _noteEntryStorage->keyEntries();
    // A key entry without a tonic chord counts as no key.
    if (!keys.empty() && keys.front()->tonicChord()) return ZKey(*keys.front()->tonicChord());
    // With no usable key entry the answer is C.
    return ZKey(*ZChord::chordWithString("C"));
}

void ChordDetectionOperationController::chordDetectionDidFinishProcessingWithResults(
    const std::vector<ChordDetectionResult>& results, ChordDetectionOperation& in) {
    CompletionHandler handler;
    {
        std::lock_guard lock(_mutex);
        // Taking the handler out under the lock means a repeated finish finds null and returns. It
        // is called after the lock is released, so a handler may call run() or operation() without
        // meeting a mutex its own thread holds.
        handler = std::exchange(_completionHandler, nullptr);
    }
    if (!handler) return;
    // Every frame of a readable recording is scored, silence included.
    auto* network = dynamic_cast<DetectChordsOperation*>(&in);
    // Tells a failed analysis from a recording without chords: no scored frames is an error, while
    // scored frames with empty results reach the handler as an empty list. An operation of another
    // type skips this check.
    if (network && network->topKResults().empty()) {
        handler(Platform::Error(TeskChordDetectionErrorDomain, std::int64_t(ErrorCode::noFramesScored),
                                "The chords could not be detected.",
                                "The recording could not be analysed; it may have been moved, damaged or be too short."));
        return;
    }
    Entries entries;
    entries.reserve(results.size());
    for (const ChordDetectionResult& result : results) {
        auto entry = _noteEntryStorage->newChordEntry();
        entry->setChord(result.chord());
        entry->setLocation(result.location());
        entries.push_back(std::move(entry));
    }
    handler(std::move(entries));
}
