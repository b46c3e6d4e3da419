/*
 * Drives a waveform scan block by block and reports each stage to a weakly held delegate, which is
 * locked anew for each call so that it may vanish midway. A missing waveform skips the scanning
 * calls but not the progress steps or notifications.
 */
#include "ZOLTMusicInformationRetrieval/ZOLTWaveformOperation.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"

namespace ZOLTMIR {

std::shared_ptr<ZOLTWaveformOperation> ZOLTWaveformOperation::initWithAudioFileAtURL(
    const std::filesystem::path& audioFileURL, const std::filesystem::path& cacheFileURL) {
    return std::make_shared<ZOLTWaveformOperation>(Waveform::initWithFileURL(audioFileURL, cacheFileURL));
}

ZOLTWaveformOperation::ZOLTWaveformOperation(std::shared_ptr<Waveform> waveform)
    : _waveform(std::move(waveform)), _progress(makeOperationProgress(ProgressText::buildingWaveform)) {}

void ZOLTWaveformOperation::main() {
    if (isCancelled()) return;
    if (auto delegate = _delegate.lock()) delegate->waveformOperationDidBegin(*this);
    auto delegate = _delegate.lock();
    if (!delegate || !delegate->waveformOperationRequiresProcessing(*this)) {
        // Releases the strong reference before the final call locks again, so the operation does
        // not keep the delegate alive.
        delegate.reset();
        _progress->setCompletedUnitCount(1);
        if (auto current = _delegate.lock()) current->waveformOperationDidEnd(*this);
        return;
    }
    delegate.reset();
    if (auto current = _delegate.lock()) current->waveformOperationDidBeginProcessing(*this);
    _progress->setTotalUnitCount(3);
    if (_waveform) _waveform->preProcess();
    _progress->setCompletedUnitCount(1);
    // Ends when a block reports no more to read or on cancellation; the body is empty because the
    // call does the work.
    while (_waveform && !isCancelled() && _waveform->processAudioBlock()) {
    }
    _progress->setCompletedUnitCount(2);
    if (_waveform) {
        // Asked again after the loop, so a cancellation that arrives after the last block still
        // discards the scan.
        if (isCancelled()) _waveform->cancelProcessing();
        else _waveform->finishProcessing();
    }
    _progress->setCompletedUnitCount(3);
    if (auto current = _delegate.lock()) current->waveformOperationDidEndProcessing(*this);
    if (auto current = _delegate.lock()) current->waveformOperationDidEnd(*this);
}

}  // namespace ZOLTMIR
