#include "ZOLTMusicInformationRetrieval/ChordDetectionOperation.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"

namespace ZOLTMIR {

ChordDetectionOperation::ChordDetectionOperation() : _progress(makeOperationProgress(ProgressText::detectingChords)) {}

}  // namespace ZOLTMIR
