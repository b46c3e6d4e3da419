#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"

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
    return std::make_shared<TuningEstimationOperation>(std::move(*file));
}

TuningEstimationOperation::TuningEstimationOperation(std::shared_ptr<AudioBufferDataSource> fileSource)
    : _progress(makeOperationProgress(ProgressText::estimatingTuningFrequency)) {
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(
        std::move(fileSource), *ZOLTAudio::AudioFormat::standardFormat(sampleRate, 1));
    _dataSource = std::make_shared<CachingAudioBufferDataSource>(std::move(converted), cacheSize);
}

void TuningEstimationOperation::main() {
    if (isCancelled()) return;
    if (auto delegate = _delegate.lock(); !delegate || !delegate->requiresTuningEstimationFor(*this)) {
        _progress->setCompletedUnitCount(1);
        return;
    }
    if (auto delegate = _delegate.lock()) delegate->tuningEstimationOperationDidBegin(*this);
    _progress->setTotalUnitCount(1);
    auto stft = std::make_shared<STFTDataSource>(_dataSource, 4096, 8192, 8192);
    auto estimate = SpectralTuningFrequencyEstimator(stft, Frequency(_dataSource->frameRate())).runEstimation();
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
