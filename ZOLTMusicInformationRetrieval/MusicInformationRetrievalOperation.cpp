/*
 * Runs an operation's task synchronously between its notifications, unless the delegate declines
 * it. The progress object is made with the operation, so it can be observed before main() runs.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"

#include "Platform/Bundle.h"
#include "Platform/NotificationCenter.h"

namespace ZOLTMIR {

std::shared_ptr<Platform::Progress> makeOperationProgress(std::string_view text) {
    auto progress = Platform::Progress::make(0);
    progress->setLocalizedDescription(Platform::Bundle("ZOLTMusicInformationRetrieval").localizedString(text));
    return progress;
}

MusicInformationRetrievalOperation::MusicInformationRetrievalOperation(std::string_view progressText)
    : _progress(makeOperationProgress(progressText)) {}

void MusicInformationRetrievalOperation::main() {
    if (isCancelled()) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    // The address is taken from the base class pointer, so it is the same value observers get from
    // a MusicInformationRetrievalOperation pointer, whatever the subclass's layout.
    const void* object = static_cast<const MusicInformationRetrievalOperation*>(this);
    _progress->setTotalUnitCount(_unitsOfMIRWork);
    center.post(ZOLTMusicInformationRetrievalOperationDidBegin, object);
    bool requiresProcessing = true;
    // The locked pointer keeps the delegate alive during the call.
    if (auto delegate = _delegate.lock()) {
        requiresProcessing = delegate->musicInformationRetrievalOperationRequiresProcessing(*this);
    }
    if (requiresProcessing) {
        center.post(ZOLTMusicInformationRetrievalOperationDidBeginProcessing, object);
        if (_executeMIRTask) _executeMIRTask();
        center.post(ZOLTMusicInformationRetrievalOperationDidFinishProcessing, object);
    }
    // Also reached when the delegate declined, so the progress completes either way.
    _progress->setCompletedUnitCount(_unitsOfMIRWork);
    center.post(ZOLTMusicInformationRetrievalOperationDidFinish, object);
}

}  // namespace ZOLTMIR
