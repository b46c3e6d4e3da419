#pragma once

// Estimates the A4 reference a recording is tuned to, as an analysis operation
// (see MusicInformationRetrievalOperation.h): the spectral tuning estimator over
// an STFT (8192-sample windows every 4096) of the file as 11025 Hz mono.
//
// main(): without a delegate, or when requiresTuningEstimationFor answers no, the
// progress becomes 1 of 0 and nothing else happens; otherwise
// tuningEstimationOperationDidBegin, total 1, the estimate, completed 1,
// tuningEstimationOperationDidFinish. tuningEstimate() stays 440 Hz when the
// estimate fails or lies outside ZOLTStandardPitchReference's usable range (a
// recording without pitched sound, or shorter than one window, answers 440). The two ...Processing members of
// the delegate are never called.
//
// Threads: main() and the delegate calls on the operation's thread; read
// tuningEstimate() after tuningEstimationOperationDidFinish. An operation over a
// file (AudioFileDataSource) opens more readers of it, inside the analysis's shared
// decode it was made in, that convert sections of it ahead on threads of their own;
// the peaks of a batch of frames are found on the work pool.

#include <filesystem>
#include <memory>
#include <vector>

#include "Platform/OperationQueue.h"
#include "Platform/Progress.h"
#include "ZOLTAudio/SharedAudioDecode.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBufferDataSource.h"

namespace ZOLTMIR {

class TuningEstimationOperation;

class TuningEstimationOperationDelegate {
public:
    virtual ~TuningEstimationOperationDelegate() = default;
    virtual bool requiresTuningEstimationFor(TuningEstimationOperation& operation) = 0;
    virtual void tuningEstimationOperationDidBegin(TuningEstimationOperation& operation) = 0;
    virtual void tuningEstimationOperationDidBeginProcessing(TuningEstimationOperation& operation) = 0;
    virtual void tuningEstimationOperationDidFinishProcessing(TuningEstimationOperation& operation) = 0;
    virtual void tuningEstimationOperationDidFinish(TuningEstimationOperation& operation) = 0;
};

class TuningEstimationOperation : public Platform::Operation {
public:
    static constexpr double sampleRate = 11025;
    static constexpr std::int64_t cacheSize = 12800;

    // Null when the file cannot be opened.
    static std::shared_ptr<TuningEstimationOperation> initWithAudioFileAtURL(const std::filesystem::path& url);
    // The analysis of any source (converted to 11025 Hz mono and cached here).
    explicit TuningEstimationOperation(std::shared_ptr<AudioBufferDataSource> fileSource);

    double tuningEstimate() const { return _tuningEstimate; }
    void setTuningEstimate(double tuningEstimate) { _tuningEstimate = tuningEstimate; }
    const std::shared_ptr<AudioBufferDataSource>& dataSource() const { return _dataSource; }
    // The analysis's source over readers of one recording: readers[0] converted to
    // 11025 Hz mono and cached, with the conversion's chunks converted ahead on the
    // other readers (FormatConvertingAudioBufferDataSource); the values are those of
    // readers[0] alone.
    static std::shared_ptr<AudioBufferDataSource> analysisSource(
        std::vector<std::shared_ptr<AudioBufferDataSource>> readers);

    std::shared_ptr<TuningEstimationOperationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TuningEstimationOperationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<Platform::Progress>& progress() const { return _progress; }

protected:
    void main() override;

private:
    double _tuningEstimate = 440.0;
    std::shared_ptr<AudioBufferDataSource> _fileSource;
    std::shared_ptr<AudioBufferDataSource> _dataSource;
    // The analysis's shared decode the operation was made in, for its readers.
    std::shared_ptr<ZOLTAudio::SharedAudioDecode> _sharedDecode;
    std::weak_ptr<TuningEstimationOperationDelegate> _delegate;
    std::shared_ptr<Platform::Progress> _progress;
};

}  // namespace ZOLTMIR
