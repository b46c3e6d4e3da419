#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Dispatch.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioPCMBufferExtensions.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SampleSpill.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

namespace {

// The STFT with a set-up of the window's length, which chains may share: a plan is
// made under the process's one planner lock, while executing one is thread-safe.
STFTSource stft(const WindowVectorSource& source, std::shared_ptr<const DFTSetup<float>> setup) {
    const Hopping<AudioFileContext, std::int64_t> c = source.context();
    const std::int64_t fftSize = c.payload.blockSize;
    const STFTContext context{c.hopSize, c.payload.format.sampleRate() / double(c.hopSize), fftSize};
    PLATFORM_ASSERT(setup != nullptr && setup->length() == fftSize);
    auto scratch = std::make_shared<Vector<float>>(source.allocateFrame());
    return STFTSource{
        [context] { return context; },
        source.frameCount,
        [fftSize] { return ComplexVector<float>(fftSize / 2, 0.0f); },
        [read = source.readFrame, scratch, setup](std::int64_t index, ComplexVector<float>& spectrum) -> Platform::Status {
            if (auto status = read(index, *scratch); !status) return status;
            spectrum.packRealValues(*scratch);
            spectrum.dft(*setup);
            return {};
        }};
}

MelSpectrumSource melFrequencySpectrogram(const MagnitudeSource& source, std::int64_t bands, double sampleRate,
                                          std::shared_ptr<const Matrix<float>> weights);

}  // namespace

STFTSource stft(const WindowVectorSource& source) {
    auto setup = DFTSetup<float>::realDFTOfLength(source.context().payload.blockSize);
    PLATFORM_ASSERT(setup != nullptr);
    return stft(source, std::move(setup));
}

void copyDFTAbsoluteValues(ComplexVector<float>& spectrum, Vector<float>& into) {
    PLATFORM_ASSERT(into.count() >= spectrum.count());
    if (spectrum.count() == 0) return;
    spectrum.withUnsafeMutableBufferPointerToImaginary([](std::span<float> imag) { imag[0] = 0.0f; });
    spectrum.copyAbsoluteValues(into);
    into.scale(0.5f, spectrum.count());
}

MagnitudeSource abs(const STFTSource& source) {
    auto scratch = std::make_shared<ComplexVector<float>>(source.allocateFrame());
    const std::int64_t count = scratch->count();
    return MagnitudeSource{source.context, source.frameCount, [count] { return Vector<float>::zeros(count); },
                           [read = source.readFrame, scratch](std::int64_t index, Vector<float>& magnitudes) -> Platform::Status {
                               if (auto status = read(index, *scratch); !status) return status;
                               copyDFTAbsoluteValues(*scratch, magnitudes);
                               return {};
                           }};
}

MelSpectrumSource melFrequencySpectrogram(const MagnitudeSource& source, std::int64_t bands, double sampleRate) {
    const STFTContext c = source.context();
    return melFrequencySpectrogram(source, bands, sampleRate,
                                   std::make_shared<const Matrix<float>>(fft2melMatrix(c.fftSize, bands, sampleRate, 1.0, 0.0)));
}

namespace {

MelSpectrumSource melFrequencySpectrogram(const MagnitudeSource& source, std::int64_t bands, double sampleRate,
                                          std::shared_ptr<const Matrix<float>> weights) {
    const STFTContext c = source.context();
    auto scratch = std::make_shared<Vector<float>>(source.allocateFrame());
    const MelSpectrumContext context{bands, c.frameRate, sampleRate};
    return MelSpectrumSource{
        [context] { return context; }, source.frameCount, [bands] { return Vector<float>::zeros(bands); },
        [read = source.readFrame, scratch, weights](std::int64_t index, Vector<float>& mel) -> Platform::Status {
            if (auto status = read(index, *scratch); !status) return status;
            weights->multiply(*scratch, mel);
            mel.withUnsafeMutableBufferPointer([](std::span<float> values) { amplitudeToDecibels(values); });
            return {};
        }};
}

}  // namespace

Deferred<OnsetEnvelope> onsetEnvelope(const MelSpectrumSource& source, bool medianOnsets) {
    return Deferred<OnsetEnvelope>([source, medianOnsets](Deferred<OnsetEnvelope>::Completion completion) {
        const auto failure = [] { return musicInformationRetrievalError("Failed to flatten mel frequency spectrogram"); };
        const std::int64_t frames = source.frameCount();
        Vector<float> scratch = source.allocateFrame();
        auto bands = makeFrameMatrix(frames, scratch.count());
        if (!bands) {
            completion(failure());
            return;
        }
        if (auto status = read(source, FrameRange{0, frames}, *bands, scratch); !status) {
            completion(failure());
            return;
        }
        completion(OnsetEnvelope{Frequency(source.context().frameRate), onsetEnvelope(*bands, medianOnsets)});
    });
}

namespace {

// The blocks of a stream kept in memory for a while, read by many chains at once:
// each chain copies a block into its own buffer. Every block a read asks for must be
// held then.
struct HeldBlocks {
    AudioFileContext context;
    std::int64_t capacity = 0;
    std::int64_t first = 0;
    std::vector<AudioBlock> blocks;
};

AudioBlockSource heldBlockSource(const std::shared_ptr<const HeldBlocks>& held) {
    return AudioBlockSource{
        [held] { return held->context; },
        [held] { return (held->context.totalFrames + held->capacity - 1) / held->capacity; },
        [held] {
            return ZOLTAudio::AudioPCMBuffer::create(held->context.format, static_cast<std::uint32_t>(held->capacity));
        },
        [held](std::int64_t index, AudioBlock& block) -> Platform::Status {
            const std::int64_t at = index - held->first;
            PLATFORM_ASSERT(at >= 0 && at < std::int64_t(held->blocks.size()));
            const AudioBlock& kept = held->blocks[std::size_t(at)];
            block->setFrameLength(0);
            copyFrames(*block, *kept, 0, 0, kept->frameLength(), kept->format().channelCount());
            return {};
        }};
}

// Frames of mel bands each task computes, and tasks per batch. Both fixed: which
// thread computes a frame never changes its value, and a batch holds at most about
// 2 minutes of audio.
constexpr std::int64_t framesPerTask = 1024;
constexpr std::int64_t tasksPerBatch = 32;
constexpr std::int64_t bandCount = 40;

// What every chain of the onset bands shares: the transform's set-up and the bands'
// weights, made once (a set-up a chain made the chains' makings wait on each other).
struct OnsetBandsShared {
    std::shared_ptr<const DFTSetup<float>> setup;
    std::shared_ptr<const Matrix<float>> weights;
};

OnsetBandsShared onsetBandsShared(double rate) {
    auto setup = DFTSetup<float>::realDFTOfLength(256);
    PLATFORM_ASSERT(setup != nullptr);
    return {std::move(setup), std::make_shared<const Matrix<float>>(fft2melMatrix(256, bandCount, rate, 1.0, 0.0))};
}

// The onset chain's mel bands from the padded stream: windows of 256 every 32 frames,
// Hann window, STFT, magnitudes, 40 bands in decibels.
MelSpectrumSource onsetBands(const AudioBlockSource& padded, double rate, const OnsetBandsShared& shared) {
    const WindowVectorSource windows = hannWindowed(toVectors(hopping(padded, 256, 32)));
    return melFrequencySpectrogram(abs(stft(windows, shared.setup)), bandCount, rate, shared.weights);
}

}  // namespace

Deferred<OnsetEnvelope> onsetEnvelope(const AudioBlockSource& source) {
    return onsetEnvelope(std::vector<AudioBlockSource>{source});
}

namespace {

constexpr double onsetRate = 8000.0;
constexpr std::int64_t onsetHop = 32, onsetWindow = 256;
// Frame i's window is centred on frame i's time, so a sound enters it half a window
// (4 hops) before; one more for the rise into the next frame.
constexpr std::int64_t onsetAlignment = 1 + 128 / 32;

AudioBlockSource paddedOnsetStream(const std::vector<AudioBlockSource>& readers) {
    auto format = ZOLTAudio::AudioFormat::standardFormat(onsetRate, 1);
    PLATFORM_ASSERT(format.has_value());
    const AudioBlockSource resampled = converted(readers, *format, 4096);
    return trailingSilence(leadingSilence(resampled, 128), 128);
}

// Computes the onset chain's bands of the whole padded stream and hands them to
// `append` in order, a batch of frames at a time (bandCount values a frame), and their
// largest value to `peak`. The stream is read in order on the calling thread, a batch
// of blocks at a time; the batch's frames are computed in parallel by chains of their
// own over the blocks held, each frame as the one chain over the file would compute it,
// while the calling thread reads the next batch. False when a block or frame could not
// be read.
bool computeOnsetBands(const AudioBlockSource& padded, const std::function<void(std::span<const float>)>& append,
                       float& peak) {
    const AudioFileContext context = padded.context();
    const std::int64_t frames = context.totalFrames / onsetHop;
    peak = -std::numeric_limits<float>::infinity();
    std::vector<float> rows(std::size_t(framesPerTask * tasksPerBatch * bandCount));
    const std::int64_t blockSize = padded.allocateFrame()->frameCapacity();
    auto held = std::make_shared<HeldBlocks>(HeldBlocks{context, blockSize, 0, {}});
    auto chains = std::vector<std::optional<MelSpectrumSource>>(std::size_t(tasksPerBatch));
    const OnsetBandsShared chainsShare = onsetBandsShared(onsetRate);
    // The batch being computed; its chains read `held`, which the calling thread
    // only reads until the batch is done. True when it was.
    std::future<bool> computing;
    const auto computed = [&computing] { return !computing.valid() || computing.get(); };
    std::int64_t nextBlock = 0;
    for (std::int64_t batch = 0; batch < frames; batch += framesPerTask * tasksPerBatch) {
        const std::int64_t last = std::min(frames, batch + framesPerTask * tasksPerBatch);
        // The blocks the batch's windows reach; those past the end of the stream
        // are never read (the windows see silence there).
        const std::int64_t firstBlock = batch * onsetHop / blockSize;
        const std::int64_t endBlock = std::min(((last - 1) * onsetHop + onsetWindow - 1) / blockSize + 1,
                                               (context.totalFrames + blockSize - 1) / blockSize);
        std::vector<AudioBlock> blocks;
        for (std::int64_t b = firstBlock; b < endBlock; ++b) {
            if (b < nextBlock && b - held->first < std::int64_t(held->blocks.size())) {
                blocks.push_back(held->blocks[std::size_t(b - held->first)]);
                continue;
            }
            AudioBlock block = padded.allocateFrame();
            if (auto status = padded.readFrame(b, block); !status) {
                computed();
                return false;
            }
            blocks.push_back(std::move(block));
            nextBlock = b + 1;
        }
        if (!computed()) return false;
        held->first = firstBlock;
        held->blocks = std::move(blocks);
        computing = std::async(std::launch::async, [&, held, batch, last] {
            const std::shared_ptr<const HeldBlocks> shared = held;
            const std::int64_t tasks = (last - batch + framesPerTask - 1) / framesPerTask;
            std::atomic<bool> failed{false};
            Platform::concurrentPerform(std::size_t(tasks), [&](std::size_t task) {
                auto& chain = chains[task];
                if (!chain) chain = onsetBands(heldBlockSource(shared), onsetRate, chainsShare);
                Vector<float> mel = chain->allocateFrame();
                const std::int64_t from = batch + std::int64_t(task) * framesPerTask;
                const std::int64_t to = std::min(last, from + framesPerTask);
                for (std::int64_t f = from; f < to; ++f) {
                    if (!chain->readFrame(f, mel)) {
                        failed = true;
                        return;
                    }
                    std::copy_n(mel.begin(), bandCount, rows.data() + (f - batch) * bandCount);
                }
            });
            if (failed) return false;
            const std::span<const float> made(rows.data(), std::size_t((last - batch) * bandCount));
            peak = peakDecibels(peak, made);
            append(made);
            return true;
        });
    }
    return computed();
}

}  // namespace

namespace {

// The envelope of the padded stream, and with `features` the beat network's input from the
// same bands.
Deferred<OnsetAnalysis> analyseOnsets(const AudioBlockSource& padded, bool features) {
    return Deferred<OnsetAnalysis>([padded, features](Deferred<OnsetAnalysis>::Completion completion) {
        const auto failure = [] { return musicInformationRetrievalError("Failed to flatten mel frequency spectrogram"); };
        const std::int64_t frames = padded.context().totalFrames / onsetHop;
        // The bands wait on disk for their peak, which the envelope needs first.
        SampleSpill bands;
        float peak = 0;
        if (!computeOnsetBands(padded, [&bands](std::span<const float> made) { bands.append(made); }, peak)) {
            completion(failure());
            return;
        }
        const auto readBands = [&bands](std::int64_t first, std::span<float> into) {
            return bands.read(std::size_t(first * bandCount), into);
        };
        auto envelope = onsetEnvelope(frames, bandCount, peak, readBands, false);
        if (!envelope) {
            completion(failure());
            return;
        }
        OnsetAnalysis analysis{
            OnsetEnvelope{Frequency(onsetRate / double(onsetHop)), delayedOnsetEnvelope(*envelope, onsetAlignment)}, {}};
        if (features) {
            auto made = beatNetworkFeatures(frames, peak, readBands);
            if (!made) {
                completion(failure());
                return;
            }
            analysis.features = std::move(*made);
        }
        completion(std::move(analysis));
    });
}

}  // namespace

Deferred<OnsetEnvelope> onsetEnvelope(const std::vector<AudioBlockSource>& readers) {
    return analyseOnsets(paddedOnsetStream(readers), false).map([](const OnsetAnalysis& analysis) { return analysis.onsets; });
}

Deferred<OnsetAnalysis> onsetAnalysis(const std::vector<AudioBlockSource>& readers) {
    return analyseOnsets(paddedOnsetStream(readers), true);
}

Deferred<OnsetBands> onsetBands(const std::vector<AudioBlockSource>& readers) {
    const AudioBlockSource padded = paddedOnsetStream(readers);
    return Deferred<OnsetBands>([padded](Deferred<OnsetBands>::Completion completion) {
        OnsetBands bands{Frequency(onsetRate / double(onsetHop)), bandCount, 0, {}};
        const auto append = [&bands](std::span<const float> made) {
            bands.values.insert(bands.values.end(), made.begin(), made.end());
        };
        if (!computeOnsetBands(padded, append, bands.peak)) {
            completion(musicInformationRetrievalError("Failed to flatten mel frequency spectrogram"));
            return;
        }
        completion(std::move(bands));
    });
}

}  // namespace ZOLTMIR
