/*
 * Turns a recording into timed chord labels in two steps on one queue: a data source prepares the
 * input frames and streams them through the features generator, and the context decodes the
 * resulting feature matrix with the CRF. Both classes are built by make, which stops at the first
 * error, and hold their collaborators in shared pointers so that queued work can outlive the
 * caller. Frames that cannot be prepared reach the caller as an empty result, with the cause in
 * the log.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CRFChordDetectionContext.h"

#include "Platform/Log.h"

namespace ZOLTMIR {

namespace {
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.MusicInformationRetrieval", "CRFChordDetectionContext");
    return logger;
}
}  // namespace

CRFInputSequenceDataSource::CRFInputSequenceDataSource(std::shared_ptr<CRFInputFeaturesGenerator> featuresGenerator,
                                                       std::shared_ptr<SpectralInputFramesDataSource> inputFrames)
    : featuresGenerator_(std::move(featuresGenerator)), inputFrames_(std::move(inputFrames)) {}

Platform::Result<std::shared_ptr<CRFInputSequenceDataSource>> CRFInputSequenceDataSource::make(
    const std::filesystem::path& audioFileURL, std::shared_ptr<CRFInputFeaturesGenerator> featuresGenerator) {
    auto frames = SpectralInputFramesDataSource::make(audioFileURL, FrameMetrics::defaultMetrics());
    if (!frames) return frames.error();
    return std::make_shared<CRFInputSequenceDataSource>(std::move(featuresGenerator), std::move(*frames));
}

void CRFInputSequenceDataSource::calculateSequence(const std::shared_ptr<Platform::DispatchQueue>& queue,
                                                   std::function<void(Matrix<float>)> completion) {
    // The task owns the source through shared_from_this, so the object must be held by a
    // shared_ptr, as make returns it; callers may then release it while the work is pending.
    queue->async([self = shared_from_this(), queue, completion = std::move(completion)]() mutable {
        if (auto prepared = self->inputFrames_->prepare(); !prepared) {
            log().error("The input frames cannot be read: " + prepared.error().debugDescription());
            completion(Matrix<float>(0, 0, 0.0f));
            return;
        }
        // The iterator advances as it is read, and std::function needs a copyable callable.
        // Holding it by shared_ptr lets copies of the lambda continue at the same position.
        auto iterator = std::make_shared<SpectralInputFramesDataSource::Iterator>(self->inputFrames_->makeIterator());
        self->featuresGenerator_->generateCRFInputSequence([iterator] { return iterator->next(); }, queue,
                                                           std::move(completion));
    });
}

double CRFInputSequenceDataSource::timeForSequenceIndex(std::int64_t index) const {
    const FrameMetrics& metrics = inputFrames_->metrics();
    std::int64_t samples = 0;
    // Stops on an overflowing product instead of returning a wrong time. With a skip of 2048 at
    // 22050 Hz, index 10 gives 20480 samples, about 0.929 s.
    if (__builtin_mul_overflow(index, metrics.skipLength, &samples)) PLATFORM_FATAL("sequence index out of range");
    return double(samples) / metrics.sampleRate;
}

CRFChordDetectionContext::CRFChordDetectionContext(std::shared_ptr<LinearChainCRF> crf,
                                                   std::shared_ptr<CRFInputSequenceDataSource> source)
    : crf_(std::move(crf)), dataSource_(std::move(source)) {}

Platform::Result<std::shared_ptr<CRFChordDetectionContext>> CRFChordDetectionContext::make(
    const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
    std::shared_ptr<ComputeDevice> device) {
    auto crf = LinearChainCRF::make(weightsDirectoryURL / "crf.dat");
    if (!crf) return crf.error();
    if (!device) device = ComputeDevice::systemDefault();
    auto generator = CRFInputFeaturesGenerator::make(weightsDirectoryURL, **crf, device);
    if (!generator) return generator.error();
    auto source = CRFInputSequenceDataSource::make(audioFileURL, *generator);
    if (!source) return source.error();
    return std::make_shared<CRFChordDetectionContext>(std::move(*crf), std::move(*source));
}

void CRFChordDetectionContext::detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue,
                                            std::function<void(Labels)> completion) {
    // Captures the CRF and the source rather than the context, which may be gone when the features
    // arrive.
    dataSource_->calculateSequence(
        queue, [crf = crf_, source = dataSource_, completion = std::move(completion)](Matrix<float> features) {
            Labels labels;
            // A matrix without rows skips the decoding; the completion still runs, with an empty
            // list.
            if (features.rows() > 0) {
                const Matrix<float> path = crf->viterbiDecode(features);
                labels.reserve(std::size_t(path.rows()));
                for (std::ptrdiff_t r = 0; r < path.rows(); ++r) {
                    // Takes the column with the largest value in the row. The strict comparison
                    // keeps the lowest index on a tie, so 0, 1, 1 gives label 1.
                    std::int64_t best = 0;
                    for (std::ptrdiff_t c = 1; c < path.columns(); ++c)
                        if (path(r, c) > path(r, best)) best = c;
                    labels.emplace_back(source->timeForSequenceIndex(r), best);
                }
            }
            completion(std::move(labels));
        });
}

}  // namespace ZOLTMIR
