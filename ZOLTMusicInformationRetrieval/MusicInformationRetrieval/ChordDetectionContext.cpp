/*
 * Computes a recording's dB spectrogram and runs it through a recurrent chord network, giving
 * frame-wise scores for chord, root, bass and pitch. make loads the network, tries it on one block
 * of zeros and takes the decoder tables if they are there; detectChords then moves the work to the
 * caller's queue. The spectrogram is cut into chunks that are encoded in order, one command buffer
 * each, while an assembly queue reads their outputs back for joining. A failed spectrogram or
 * chunk yields a result with no rows.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ChordDetectionContext.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/ConstantQBlockSource.h"

namespace ZOLTMIR {

namespace {

// One frame every 2048 samples at 22050 Hz is one about every 93 ms. Notes 24 to 96 span 72
// semitones, or six octaves, with three bins to the semitone.
constexpr std::int64_t analysisRate = 22050;
constexpr std::int64_t skipLength = 2048;
constexpr std::int64_t lowestNote = 24;
constexpr std::int64_t highestNote = 96;
constexpr std::int64_t binsPerOctave = 36;

// Equal temperament with note 69 at 440 Hz: note 24 lies 45 semitones lower, at 440 × 2^(−3.75),
// about 32.7 Hz, and note 96 at about 2093 Hz.
double noteFrequency(std::int64_t note) {
    return 440.0 * std::exp2(double(note - 69) / 12.0);
}

std::shared_ptr<NNImage> framesImage(const Matrix<float>& frames, const std::shared_ptr<ComputeDevice>& device) {
    return image(frames, device, {frames.columns(), frames.rows(), 1}, DataLayout::featureChannelsHeightWidth);
}

// Relies on row-major storage: rows are contiguous, so row 2 of a matrix with 3 columns starts at
// element 6. The caller must keep first + count within m.rows().
Matrix<float> rowsOf(const Matrix<float>& m, std::int64_t first, std::int64_t count) {
    Matrix<float> rows;
    m.withUnsafeBufferPointer([&](std::span<const float> values) {
        rows = Matrix<float>(values.data() + first * m.columns(), count, m.columns());
    });
    return rows;
}

// The chunk's four heads, read from image 0 of each stream.
FloatChordResults readBack(const StructuredBatches& batches, double frameRate) {
    // Needs a completed command buffer: encoding hands over the images, but their contents are
    // there only once the device has run.
    const auto head = [](const ImageBatch& batch) {
        PLATFORM_ASSERT(!batch.empty());
        return matrix(*batch.front(), DataLayout::heightWidthFeatureChannels);
    };
    FloatChordResults results;
    results.frameRate = frameRate;
    results.chord = head(batches.chord);
    results.root = head(batches.root);
    results.bass = head(batches.bass);
    results.pitch = head(batches.pitch);
    return results;
}

// Encodes one input through the network on a fresh buffer and waits for its outputs.
Platform::Result<StructuredBatches> runOnce(const StructuredChordDetectorInferenceRNN& detector, CommandQueue& queue,
                                            const Matrix<float>& frames) {
    auto buffer = queue.makeContinuableCommandBuffer();
    auto outputs = std::make_shared<StructuredBatches>();
    // The completed handler signals this semaphore, and the wait holds the function until then.
    // The wait also keeps the semaphore, captured by reference, alive for the handler, which has
    // to be registered before the commit.
    Platform::DispatchSemaphore done;
    detector.encodeInference(*buffer, {framesImage(frames, detector.device())},
                             [outputs](const StructuredBatches& r) { *outputs = r; });
    buffer->addCompletedHandler([&done](CommandBuffer&) { done.signal(); });
    buffer->commit();
    done.wait();
    if (auto error = buffer->error()) return *error;
    return *outputs;
}

}  // namespace

const std::shared_ptr<const ConstantQPlan>& ChordDetectionContext::constantQPlan() {
    // Made once, on the first call, and shared by all callers; concurrent first calls wait for the
    // one construction. The number of working sets follows the processors within 4 to 16: 2
    // processors give 4, 10 give 10 and 32 give 16.
    static const std::shared_ptr<const ConstantQPlan> plan = [] {
        // A working set for every processor: the spectrogram transforms many blocks at once.
        const auto workingSets = std::int64_t(std::clamp(Platform::activeProcessorCount(), 4u, 16u));
        auto made = makeMultirateConstantQPlan(analysisRate, skipLength, lowestNote, noteFrequency(lowestNote),
                                               noteFrequency(highestNote), binsPerOctave, workingSets);
        if (!made) PLATFORM_FATAL("The chord network's constant-Q plan cannot be made.");
        PLATFORM_ASSERT((*made)->binCount() == spectralBins);
        return *made;
    }();
    return plan;
}

Platform::Result<Matrix<float>> ChordDetectionContext::spectrogram(const std::filesystem::path& audioFileURL) {
    return dBSpectrogram(audioFileURL, constantQPlan(), blockFrames);
}

ChordDetectionContext::ChordDetectionContext(std::shared_ptr<StructuredChordDetectorInferenceRNN> detector,
                                             QualityChordLabeling labeling, std::shared_ptr<ComputeDevice> device,
                                             std::int64_t sequenceBlockLength,
                                             std::filesystem::path weightsDirectoryURL,
                                             std::filesystem::path audioFileURL)
    : detector_(std::move(detector)),
      labeling_(std::move(labeling)),
      device_(std::move(device)),
      queue_(device_->makeCommandQueue()),
      sequenceBlockLength_(sequenceBlockLength),
      weightsDirectoryURL_(std::move(weightsDirectoryURL)),
      audioFileURL_(std::move(audioFileURL)),
      sharedDecode_(ZOLTAudio::SharedAudioDecode::current()) {
    // queue_ is made from the device_ member, as the parameter has been moved from by then;
    // device_ therefore has to stay declared ahead of queue_.
    PLATFORM_ASSERT(detector_ != nullptr && queue_ != nullptr);
    queue_->setLabel("com.quorvane.ChordDetectionContext");
}

Platform::Result<std::shared_ptr<ChordDetectionContext>> ChordDetectionContext::make(
    const std::filesystem::path& audioFileURL, const std::filesystem::path& weightsDirectoryURL,
    const QualityChordLabeling& labeling, std::int64_t sequenceBlockLength, std::shared_ptr<ComputeDevice> device) {
    PLATFORM_ASSERT(sequenceBlockLength >= 1 && blockFrames % sequenceBlockLength == 0);
    if (!device) device = ComputeDevice::systemDefault();
    auto detector = StructuredChordDetectorInferenceRNN::make(
        device, labeling.labelCount(), batchSize, sequenceBlockLength, gatePnorm, spectralBins, weightsDirectoryURL);
    if (!detector) return detector.error();
    auto context = std::make_shared<ChordDetectionContext>(std::move(*detector), labeling, device, sequenceBlockLength,
                                                           weightsDirectoryURL, audioFileURL);
    if (auto checked = context->checkNetwork(); !checked) return checked.error();
    auto transitions = matrixFromProtobuf(weightsDirectoryURL / "transitions.dat");
    auto priors = vectorFromProtobuf(weightsDirectoryURL / "priors.dat");
    // Decoder files of another label count would stop the decoding (more labels) or
    // leave labels it can never reach (fewer): the folder is damaged.
    const std::int64_t labels = labeling.labelCount();
    const auto refuse = [&](const std::string& file, const std::string& shape) {
        return machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                    "\"" + file + "\" holds " + shape + " where the chord network scores " +
                                        std::to_string(labels) + " labels.");
    };
    // A table that did not load is no error here; one that loaded with the wrong shape is, even if
    // the other is absent.
    if (transitions && (transitions->rows() != labels || transitions->columns() != labels))
        return refuse("transitions.dat", std::to_string(transitions->rows()) + " × " +
                                             std::to_string(transitions->columns()) + " transitions");
    if (priors && priors->count() != labels) return refuse("priors.dat", std::to_string(priors->count()) + " priors");
    // Both tables or neither: when only one has loaded, it is not kept.
    if (transitions && priors) {
        context->transitions_ = std::move(*transitions);
        context->priors_ = std::move(*priors);
    }
    return context;
}

// The recurrent layers read their files on their first run, so a directory that lacks
// one only shows when a block is run; so does a chord head of another vocabulary.
Platform::Status ChordDetectionContext::checkNetwork() {
    detector_->resetState();
    auto outputs = runOnce(*detector_, *queue_, Matrix<float>::zeros(blockFrames, spectralBins));
    // Reset before the result is looked at, so that the block of zeros leaves no recurrent state
    // behind, even on failure.
    detector_->resetState();
    if (!outputs) return outputs.error();
    const FloatChordResults heads = readBack(*outputs, frameRate);
    for (const Matrix<float>* head : {&heads.chord, &heads.root, &heads.bass, &heads.pitch}) {
        if (head->rows() != blockFrames) {
            return machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                        "The chord network gives " + std::to_string(head->rows()) + " frames for " +
                                            std::to_string(blockFrames) + ".");
        }
    }
    if (heads.chord.columns() != labeling_.labelCount()) {
        return machineLearningError(MachineLearningErrorCode::shapeMismatch,
                                    "The chord network scores " + std::to_string(heads.chord.columns()) +
                                        " chord labels where the labeling has " +
                                        std::to_string(labeling_.labelCount()) + ".");
    }
    widths_ = {heads.chord.columns(), heads.root.columns(), heads.bass.columns(), heads.pitch.columns()};
    return {};
}

// Zero rows but the usual column counts, so a caller can read the widths of a failed or empty
// detection as it would those of a full one. The widths come from checkNetwork(), which has to
// have succeeded.
FloatChordResults ChordDetectionContext::noRows() const {
    FloatChordResults results;
    results.frameRate = frameRate;
    results.chord = Matrix<float>::zeros(0, widths_.chord);
    results.root = Matrix<float>::zeros(0, widths_.root);
    results.bass = Matrix<float>::zeros(0, widths_.bass);
    results.pitch = Matrix<float>::zeros(0, widths_.pitch);
    return results;
}

void ChordDetectionContext::detectChords(const std::shared_ptr<Platform::DispatchQueue>& queue, Completion completion) {
    PLATFORM_ASSERT(queue != nullptr && completion != nullptr);
    // Needs a context owned by a shared_ptr, as make gives; the task keeps the context, queue and
    // completion until run returns.
    queue->async(
        [self = shared_from_this(), queue, completion = std::move(completion)] { self->run(queue, completion); });
}

void ChordDetectionContext::run(const std::shared_ptr<Platform::DispatchQueue>& queue, const Completion& completion) {
    auto spectrum = [&] {
        // This runs on the queue, so the shared decode that was current when the context was built
        // is put in scope again, just for the spectrogram.
        const ZOLTAudio::SharedAudioDecode::Scope scope(sharedDecode_.lock());
        return spectrogram(audioFileURL_);
    }();
    if (!spectrum || spectrum->rows() == 0) {
        completion(noRows());
        return;
    }
    const Matrix<float>& frames = *spectrum;
    // Reset once per recording and not between chunks, so the recurrent state carries over from
    // one chunk to the next; the chunks have to be encoded in order.
    detector_->resetState();

    // What the chunks' read-backs share; the last owner may be the assembly queue's own
    // task, which the queue allows.
    struct Assembly {
        Platform::DispatchQueue queue{"com.quorvane.ChordDetectionContext.assembly"};
        Platform::DispatchGroup group;
        // parts and failed have no lock: they are touched by tasks on the assembly queue and, once
        // the group has emptied, by the final step.
        std::vector<FloatChordResults> parts;
        bool failed = false;
    };
    auto assembly = std::make_shared<Assembly>();
    auto slots = std::make_shared<DoubleBuffer<std::shared_ptr<CommandBuffer>>>(
        [commandQueue = queue_] { return commandQueue->makeContinuableCommandBuffer(); });

    const std::int64_t rows = frames.rows();
    for (std::int64_t first = 0; first < rows; first += chunkFrames) {
        // The last chunk may be shorter: if chunks were 400 frames, 1000 rows would give 400, 400
        // and 200.
        const std::int64_t count = std::min(chunkFrames, rows - first);
        auto buffer = slots->getNextItem();
        const std::int64_t inFlight = ++inFlight_;
        std::int64_t largest = largestInFlight_.load();
        // Raises the recorded maximum. A failed exchange reloads largest, so the loop ends once
        // this count is stored or another thread has stored one at least as high.
        while (inFlight > largest && !largestInFlight_.compare_exchange_weak(largest, inFlight)) {
        }
        auto outputs = std::make_shared<StructuredBatches>();
        // Entered before the commit and left only after the read-back is stored, so the group
        // cannot empty while a chunk is outstanding.
        assembly->group.enter();
        detector_->encodeInference(*buffer, {framesImage(rowsOf(frames, first, count), device_)},
                                   [outputs](const StructuredBatches& r) { *outputs = r; });
        buffer->addCompletedHandler([self = shared_from_this(), assembly, slots, outputs](CommandBuffer& done) {
            const bool failed = done.error().has_value();
            // Reading back happens outside the completed handler, so the slot is given back
            // without waiting for it. The parts are not sorted afterwards: they are joined in the
            // order these tasks run, which has to be the chunk order.
            assembly->queue.async([assembly, outputs, failed] {
                if (failed) {
                    assembly->failed = true;
                } else {
                    assembly->parts.push_back(readBack(*outputs, frameRate));
                }
                assembly->group.leave();
            });
            // Done for failed chunks too, or the count and the slot would stay taken.
            --self->inFlight_;
            slots->signalNextItem();
        });
        buffer->commit();
    }

    assembly->group.notify(*queue, [self = shared_from_this(), queue, assembly, completion] {
        (void)queue;  // kept alive until the completion has run on it
        std::optional<FloatChordResults> joined;
        // One failed chunk discards the others, since joining around the gap would shift the
        // frames after it to earlier times.
        if (!assembly->failed) joined = concatenated(assembly->parts);
        completion(joined ? std::move(*joined) : self->noRows());
    });
}

}  // namespace ZOLTMIR
