#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TuningFrequencyEstimator.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTStandardPitchReference.h"
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"

namespace ZOLTMIR {

std::shared_ptr<TuningEstimationOperation> TuningEstimationOperation::initWithAudioFileAtURL(
    const std::filesystem::path& url) {
    auto file = AudioFileDataSource::make(url);
    if (!file) return nullptr;
    auto operation = std::make_shared<TuningEstimationOperation>(std::move(*file));
    operation->_fileURL = url;
    operation->_sharedDecode = ZOLTAudio::SharedAudioDecode::current();
    return operation;
}

std::shared_ptr<AudioBufferDataSource> TuningEstimationOperation::analysisSource(
    std::shared_ptr<AudioBufferDataSource> fileSource) {
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(
        std::move(fileSource), *ZOLTAudio::AudioFormat::standardFormat(sampleRate, 1));
    return std::make_shared<CachingAudioBufferDataSource>(std::move(converted), cacheSize);
}

TuningEstimationOperation::TuningEstimationOperation(std::shared_ptr<AudioBufferDataSource> fileSource)
    : _dataSource(analysisSource(std::move(fileSource))),
      _progress(makeOperationProgress(ProgressText::estimatingTuningFrequency)) {}

void TuningEstimationOperation::main() {
    if (isCancelled()) return;
    if (auto delegate = _delegate.lock(); !delegate || !delegate->requiresTuningEstimationFor(*this)) {
        _progress->setCompletedUnitCount(1);
        return;
    }
    if (auto delegate = _delegate.lock()) delegate->tuningEstimationOperationDidBegin(*this);
    const Platform::SignpostInterval interval(logs::analysisOperations(), "tuningEstimation");
    _progress->setTotalUnitCount(1);
    std::vector<std::shared_ptr<STFTDataSource>> stfts{std::make_shared<STFTDataSource>(_dataSource, 4096, 8192, 8192)};
    // More readers of the file read runs of the frames at once: a frame's samples are
    // the same whichever reader reads them.
    if (!_fileURL.empty()) {
        const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode);
        for (std::int64_t r = 1; r < recordingReaderCount(); ++r) {
            auto file = AudioFileDataSource::make(_fileURL);
            if (!file) break;
            stfts.push_back(std::make_shared<STFTDataSource>(analysisSource(std::move(*file)), 4096, 8192, 8192));
        }
    }
    auto estimate = SpectralTuningFrequencyEstimator(std::move(stfts), Frequency(_dataSource->frameRate())).runEstimation();
    if (!estimate) {
        logs::analysisOperations().debug("Tuning: {}", estimate.error().debugDescription());
    } else if (ZOLTStandardPitchReference::isUsableStandardPitch(estimate->estimation)) {
        _tuningEstimate = estimate->estimation;
    } else {
        logs::analysisOperations().debug("Tuning: no usable estimate ({} Hz)", estimate->estimation);
    }
    _progress->setCompletedUnitCount(1);
    if (auto delegate = _delegate.lock()) delegate->tuningEstimationOperationDidFinish(*this);
}

}  // namespace ZOLTMIR
