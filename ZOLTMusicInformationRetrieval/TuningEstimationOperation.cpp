#include "ZOLTMusicInformationRetrieval/TuningEstimationOperation.h"

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TuningFrequencyEstimator.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrievalOperation.h"
#include "ZOLTMusicInformationRetrieval/ZOLTStandardPitchReference.h"
#include "ZOLTMusicInformationRetrieval/internal/OperationLogs.h"

namespace ZOLTMIR {

namespace {

// Frames each reader decodes ahead at once.
constexpr std::int64_t readAheadRunFrames = 65536;

}  // namespace

std::shared_ptr<TuningEstimationOperation> TuningEstimationOperation::initWithAudioFileAtURL(
    const std::filesystem::path& url) {
    auto file = AudioFileDataSource::make(url);
    if (!file) return nullptr;
    return std::make_shared<TuningEstimationOperation>(std::move(*file));
}

std::shared_ptr<AudioBufferDataSource> TuningEstimationOperation::analysisSource(
    std::shared_ptr<AudioBufferDataSource> fileSource) {
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(
        std::move(fileSource), *ZOLTAudio::AudioFormat::standardFormat(sampleRate, 1));
    return std::make_shared<CachingAudioBufferDataSource>(std::move(converted), cacheSize);
}

TuningEstimationOperation::TuningEstimationOperation(std::shared_ptr<AudioBufferDataSource> fileSource)
    : _fileSource(fileSource),
      _dataSource(analysisSource(std::move(fileSource))),
      _sharedDecode(ZOLTAudio::SharedAudioDecode::current()),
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
    // A file is read through readers of their own that decode runs of it ahead at
    // once; the conversion and the spectra still take the frames in order, from one
    // resampler: its values depend on the blocks it was fed before.
    std::shared_ptr<AudioBufferDataSource> source = _dataSource;
    if (const auto* file = dynamic_cast<const AudioFileDataSource*>(_fileSource.get())) {
        const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode);
        auto readers = recordingReaders(file->audioFile(), [file] { return ZOLTAudio::AudioFile::forReading(file->audioFile()->url()); });
        if (readers.size() > 1) {
            source = analysisSource(std::make_shared<ReadAheadAudioFileDataSource>(std::move(readers), readAheadRunFrames));
        }
    }
    auto stft = std::make_shared<STFTDataSource>(source, 4096, 8192, 8192);
    auto estimate = SpectralTuningFrequencyEstimator(stft, Frequency(source->frameRate())).runEstimation();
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
