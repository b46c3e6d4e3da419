#pragma once

// Builds the waveform cache of a recording as an analysis operation (see
// MusicInformationRetrievalOperation.h for what all operations share).
//
// main(): waveformOperationDidBegin; waveformOperationRequiresProcessing (no
// delegate counts as no) — on no, progress 1 of 0 and waveformOperationDidEnd;
// otherwise waveformOperationDidBeginProcessing, total 3, preProcess (1), one
// block at a time while blocks are read, cancellation checked before each (2),
// finishProcessing unless cancelled — a cancelled scan leaves no cache file —
// (3), waveformOperationDidEndProcessing, waveformOperationDidEnd. Without a
// waveform (it could not be opened) the same calls are made over no blocks.
//
// Threads: main() and the delegate calls on the operation's thread.

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/Waveform.h"

namespace ZOLTMIR {

class ZOLTWaveformOperation;

class ZOLTWaveformOperationDelegate {
public:
    virtual ~ZOLTWaveformOperationDelegate() = default;
    virtual void waveformOperationDidBegin(ZOLTWaveformOperation& operation) = 0;
    virtual bool waveformOperationRequiresProcessing(ZOLTWaveformOperation& operation) = 0;
    virtual void waveformOperationDidBeginProcessing(ZOLTWaveformOperation& operation) = 0;
    virtual void waveformOperationDidEndProcessing(ZOLTWaveformOperation& operation) = 0;
    virtual void waveformOperationDidEnd(ZOLTWaveformOperation& operation) = 0;
};

class ZOLTWaveformOperation : public Platform::Operation {
public:
    // Always made; waveform() is null when neither the cache nor the audio file
    // could be opened.
    static std::shared_ptr<ZOLTWaveformOperation> initWithAudioFileAtURL(const std::filesystem::path& audioFileURL,
                                                                         const std::filesystem::path& cacheFileURL);

    const std::shared_ptr<Waveform>& waveform() const { return _waveform; }
    std::shared_ptr<ZOLTWaveformOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZOLTWaveformOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }
    // The song's identifier, kept for the caller.
    const std::string& songUUID() const { return _songUUID; }
    void setSongUUID(std::string uuid) { _songUUID = std::move(uuid); }

    explicit ZOLTWaveformOperation(std::shared_ptr<Waveform> waveform);

protected:
    void main() override;

private:
    std::shared_ptr<Waveform> _waveform;
    std::weak_ptr<ZOLTWaveformOperationDelegate> _delegate;
    std::string _songUUID;
    std::shared_ptr<Platform::Progress> _progress;
};

}  // namespace ZOLTMIR
