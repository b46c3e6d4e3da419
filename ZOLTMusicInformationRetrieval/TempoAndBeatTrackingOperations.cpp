/*
 * Turns an audio file into tempo values or beat positions through chains of deferred stages. Each
 * factory opens the file, narrows it to the requested range, converts it to the analysis format,
 * puts a cache in front and stores a task on the new operation. That task computes an onset
 * envelope, feeds it to the tempo or beat stage and writes the result back through setters. The
 * two factories differ in where they cut the range: the tempo one cuts in file frames before
 * conversion, the beat one in converted frames after it.
 */
#include "ZOLTMusicInformationRetrieval/TempoAndBeatTrackingOperations.h"

#include <algorithm>
#include <cmath>

#include "Platform/Assert.h"
#include "ZOLTMusicInformationRetrieval/BeatDetectionOperation.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/CachingAudioFileDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DynamicBeatTracker.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/Spectrogram/AudioFileIO/RangedAudioBufferDataSource.h"

namespace ZOLTMIR {

namespace {

// Built on the first call and shared by both factories afterwards.
const ZOLTAudio::AudioFormat& analysisFormat() {
    static const ZOLTAudio::AudioFormat format = *ZOLTAudio::AudioFormat::standardFormat(MIROperations::sampleRate, 1);
    return format;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Addition overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// x truncated toward zero into the 64-bit range.
std::int64_t truncated(double x) {
    // The negated comparison also catches NaN, which therefore becomes the minimum. The bounds are
    // -2^63 and 2^63, both exact as doubles; the upper one no longer fits 64 bits, and casting it
    // would be undefined.
    if (!(x > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
    if (!(x < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(x);
}

}  // namespace

namespace MIROperations {

MIROperation<OnsetEnvelope> calculateOnsetEnvelope(std::shared_ptr<AudioBufferDataSource> audioInput) {
    // The lambda shares ownership of the source, so the deferred stage can run after the caller
    // has let go of it.
    return MIROperation<OnsetEnvelope>([audioInput](MIROperation<OnsetEnvelope>::Completion completion) {
        auto stft = std::make_shared<STFTDataSource>(audioInput, 32, 256, 256);
        auto mel = std::make_shared<MelFrequencySpectrogramDataSource>(stft, 40);
        OnsetEnvelopeDataSource envelope(mel, false);
        PLATFORM_ASSERT(envelope.frameCount() >= 0);
        auto frames = envelope.readAllFrames();
        if (!frames) {
            completion(frames.error());
            return;
        }
        const auto count = static_cast<std::ptrdiff_t>(frames->rows());
        // Only column 0 of each row is read: the envelope source gives one value per frame.
        Vector<float> values(count, [&](std::ptrdiff_t i) { return (*frames)(i, 0); });
        completion(OnsetEnvelope{Frequency(envelope.frameRate()), std::move(values)});
    });
}

MIROperation<TempoEstimate> estimateTempo(const OnsetEnvelope& input) {
    // The envelope is captured by copy, since the reference passed in may be gone by the time the
    // stage runs.
    return MIROperation<TempoEstimate>([input](MIROperation<TempoEstimate>::Completion completion) {
        const TempoEstimationCalculator calculator(input.envelope, input.frameRate, defaultTempoMean,
                                                   defaultTempoSpread, defaultMaxDurationSeconds);
        auto estimate = calculator.process();
        if (!estimate) {
            completion(estimate.error());
            return;
        }
        TempoEstimate ordered = *estimate;
        // Both lines read the untouched estimate, not the copy being changed. With tactus 120 and
        // tatum 60 this gives 60 and 120; taking the maximum from the copy would see 60 twice and
        // lose the 120.
        ordered.tactus = std::min(estimate->tactus, estimate->tatum);
        ordered.tatum = std::max(estimate->tactus, estimate->tatum);
        // Number of envelope values over values per second: 500 values at 250 per second are 2
        // seconds. The slower tempo is the one tested, because its beats lie furthest apart.
        const double seconds = double(input.envelope.count()) / input.frameRate.value;
        if (!holdsTwoBeats(seconds, ordered.tactus)) {
            completion(Platform::Error(TempoEstimationErrorDomain, std::int64_t(TempoEstimationErrorKind::badInputData),
                                       "The audio is too short to hold two beats of a tempo."));
            return;
        }
        completion(ordered);
    });
}

MIROperation<std::vector<double>> detectBeatLocations(const OnsetEnvelope& input, double initialBPM) {
    return MIROperation<std::vector<double>>([input, initialBPM](MIROperation<std::vector<double>>::Completion completion) {
        const DynamicBeatTracker tracker(initialBPM, BeatTracker::tightness, BeatTracker::alpha);
        completion(alignedBeatTimes(tracker.process(input.envelope, input.frameRate)));
    });
}

}  // namespace MIROperations

TempoEstimationOperation::TempoEstimationOperation()
    : MusicInformationRetrievalOperation(ProgressText::detectingBeatLocations) {}

std::shared_ptr<TempoEstimationOperation> TempoEstimationOperation::initWithAudioFileAtURL(
    const std::filesystem::path& url, SampleRange inRange) {
    auto file = AudioFileDataSource::make(url);
    if (!file) return nullptr;
    std::shared_ptr<AudioBufferDataSource> source = *file;
    if (inRange.length != 0) {
        // NotFound is the largest 64-bit integer, so it has to be caught before it is used as a
        // position.
        if (inRange.location == NotFound) return nullptr;
        // The range is in the file's own frames, so it is applied before the rate changes. A sum
        // too large for 64 bits stops at the maximum instead of wrapping to a negative end.
        auto ranged = RangedAudioBufferDataSource::make(
            source, FrameRange{inRange.location, saturatingAdd(inRange.location, inRange.length)});
        if (!ranged) return nullptr;
        source = std::move(ranged);
    }
    auto converted = std::make_shared<FormatConvertingAudioBufferDataSource>(std::move(source), analysisFormat());
    auto cached = std::make_shared<CachingAudioBufferDataSource>(std::move(converted), MIROperations::cacheSize);
    auto operation = std::make_shared<TempoEstimationOperation>();
    // The operation holds this task, so a strong pointer to itself here would form a cycle and it
    // would never be freed. The cached source is held strongly and lives as long as the task.
    operation->setExecuteMIRTask([weak = std::weak_ptr<TempoEstimationOperation>(operation), cached] {
        MIROperations::calculateOnsetEnvelope(cached)
            .flatMap([](const OnsetEnvelope& envelope) { return MIROperations::estimateTempo(envelope); })
            .run([weak](Platform::Result<TempoEstimate> estimate) {
                auto operation = weak.lock();
                // Nothing is written when the operation is already gone or a stage failed.
                if (!operation || !estimate) return;
                operation->setTactus(estimate->tactus);
                operation->setTatum(estimate->tatum);
            });
    });
    return operation;
}

BeatTrackingOperation::BeatTrackingOperation()
    : MusicInformationRetrievalOperation(ProgressText::detectingBeatLocations) {}

std::shared_ptr<BeatTrackingOperation> BeatTrackingOperation::initWithAudioFileAtURL(const std::filesystem::path& url,
                                                                                     SampleRange inRange,
                                                                                     double initialBPM) {
    auto file = AudioFileDataSource::make(url);
    if (!file) return nullptr;
    // Taken from the file itself, because the source built next reports the converted rate; it is
    // needed for scaling the range and again for the results.
    const double fileRate = (*file)->frameRate();
    std::shared_ptr<AudioBufferDataSource> source =
        std::make_shared<FormatConvertingAudioBufferDataSource>(*file, analysisFormat());
    if (inRange.length != 0) {
        // Scales file frames to converted frames. For a 16000 Hz file the ratio is 0.5, so
        // location 16000 with length 32000 becomes frames 8000 to 24000.
        const double ratio = source->frameRate() / fileRate;
        const std::int64_t start = std::max<std::int64_t>(0, truncated(double(inRange.location) * ratio));
        // Location and length are added as doubles, which cannot wrap as 64-bit integers would,
        // and the end is held to the source's length.
        const std::int64_t end = std::min<std::int64_t>(
            source->frameCount(), truncated((double(inRange.location) + double(inRange.length)) * ratio));
        // A range can also become empty through truncation: one frame at location 0 of a 16000 Hz
        // file ends at 0.5, cut to 0, and gives no operation.
        if (start >= end) return nullptr;
        auto ranged = RangedAudioBufferDataSource::make(source, FrameRange{start, end});
        if (!ranged) return nullptr;
        source = std::move(ranged);
    }
    auto cached = std::make_shared<CachingAudioBufferDataSource>(std::move(source), MIROperations::cacheSize);
    auto operation = std::make_shared<BeatTrackingOperation>();
    operation->setExecuteMIRTask([weak = std::weak_ptr<BeatTrackingOperation>(operation), cached, initialBPM,
                                  fileRate] {
        MIROperations::calculateOnsetEnvelope(cached)
            .flatMap([initialBPM](const OnsetEnvelope& envelope) {
                return MIROperations::detectBeatLocations(envelope, initialBPM);
            })
            .run([weak, fileRate](Platform::Result<std::vector<double>> times) {
                auto operation = weak.lock();
                if (!operation || !times) return;
                // Beat times are in seconds, so the file's rate turns them into file frames
                // although the analysis ran at another rate.
                operation->setBeatLocations(sampleFramesOfTimes(*times, fileRate));
            });
    });
    return operation;
}

}  // namespace ZOLTMIR
