/*
 * Creates the operation's progress and keeps an optional chords end that one mutex guards for both
 * reading and writing.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetectionOperation.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"

namespace ZOLTMIR {

ChordDetectionOperation::ChordDetectionOperation() : _progress(makeOperationProgress(ProgressText::detectingChords)) {}

std::optional<std::int64_t> ChordDetectionOperation::chordsEnd() const {
    std::lock_guard lock(_chordsEndMutex);
    // The returned copy is made before the lock is released.
    return _chordsEnd;
}

void ChordDetectionOperation::setChordsEnd(std::optional<std::int64_t> location) {
    std::lock_guard lock(_chordsEndMutex);
    // An empty location clears any earlier end.
    _chordsEnd = location;
}

}  // namespace ZOLTMIR
