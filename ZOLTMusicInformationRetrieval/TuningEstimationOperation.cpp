/*
 * Runs a spectral tuning estimate over one recording and keeps the result only when it is a usable
 * pitch reference. The constructor builds a converted and cached source; main() reads that one or,
 * when a file yields several readers, another built the same way for the run. The delegate is held
 * weakly, so main() locks it anew for each exchange and carries on if it has gone.
 */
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
    return std::make_shared<TuningEstimationOperation>(std::move(*file));
}

std::shared_ptr<AudioBufferDataSource> TuningEstimationOperation::analysisSource(
    std::vector<std::shared_ptr<AudioBufferDataSource>> readers) {
    // The cache sits on the converted side, so frames it still holds are not converted again.
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(
        std::move(readers), *ZOLTAudio::AudioFormat::standardFormat(sampleRate, 1));
    return std::make_shared<CachingAudioBufferDataSource>(std::move(converted), cacheSize);
}

// _fileSource is declared before _dataSource, so the parameter is copied before the next
// initializer moves it away; the other order would leave _fileSource null.
TuningEstimationOperation::TuningEstimationOperation(std::shared_ptr<AudioBufferDataSource> fileSource)
    : _fileSource(fileSource),
      _dataSource(analysisSource({std::move(fileSource)})),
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
    // A file's conversion is made ahead in sections on readers of their own; the
    // spectra still take the frames in order.
    std::shared_ptr<AudioBufferDataSource> source = _dataSource;
    if (const auto* file = dynamic_cast<const AudioFileDataSource*>(_fileSource.get())) {
        // Makes the decode captured at construction current while the extra readers are opened.
        const ZOLTAudio::SharedAudioDecode::Scope scope(_sharedDecode);
        const std::filesystem::path url = file->audioFile()->url();
        auto readers = recordingReaders(_fileSource, [&url] { return AudioFileDataSource::make(url); });
        // With a single reader _dataSource stays in use, as it already converts _fileSource.
        if (readers.size() > 1) source = analysisSource(std::move(readers));
    }
    // At 11025 Hz a window lasts 8192 / 11025 ≈ 0.74 s, and the next starts 0.37 s later.
    auto stft = std::make_shared<STFTDataSource>(source, 4096, 8192, 8192);
    auto estimate = SpectralTuningFrequencyEstimator(stft, Frequency(source->frameRate())).runEstimation();
    // A read error does not discard the result: the estimate from the frames before it still goes
    // through the check below.
    if (estimate && estimate->readError) {
        logs::analysisOperations().warning("Tuning: estimated from the first {} of {} frames, read before {}",
                                           estimate->framesRead, stft->frameCount(),
                                           estimate->readError->debugDescription());
    }
    if (!estimate) {
        logs::analysisOperations().debug("Tuning: {}", estimate.error().debugDescription());
    } else if (ZOLTStandardPitchReference::isUsableStandardPitch(estimate->estimation)) {
        _tuningEstimate = estimate->estimation;
    } else {
        logs::analysisOperations().debug("Tuning: no usable estimate ({} Hz)", estimate->estimation);
    }
    // Reached on failure too, and after _tuningEstimate is settled, so the delegate can read the
    // final value in its finish call.
    _progress->setCompletedUnitCount(1);
    if (auto delegate = _delegate.lock()) delegate->tuningEstimationOperationDidFinish(*this);
}

}  // namespace ZOLTMIR
