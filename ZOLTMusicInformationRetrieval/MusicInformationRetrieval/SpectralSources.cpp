#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"

#include <memory>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/MelFilterBank.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/OnsetEnvelopeDataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/STFTDataSource.h"
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

STFTSource stft(const WindowVectorSource& source) {
    const Hopping<AudioFileContext, std::int64_t> c = source.context();
    const std::int64_t fftSize = c.payload.blockSize;
    const STFTContext context{c.hopSize, c.payload.format.sampleRate() / double(c.hopSize), fftSize};
    auto setup = DFTSetup<float>::realDFTOfLength(fftSize);
    PLATFORM_ASSERT(setup != nullptr);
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
    auto weights = std::make_shared<const Matrix<float>>(fft2melMatrix(c.fftSize, bands, sampleRate, 1.0, 0.0));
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

Deferred<OnsetEnvelope> onsetEnvelope(const AudioBlockSource& source) {
    constexpr double rate = 8000.0;
    auto format = ZOLTAudio::AudioFormat::standardFormat(rate, 1);
    PLATFORM_ASSERT(format.has_value());
    const AudioBlockSource resampled = converted(source, *format, 4096);
    const AudioBlockSource padded = trailingSilence(leadingSilence(resampled, 128), 128);
    const WindowVectorSource windows = hannWindowed(toVectors(hopping(padded, 256, 32)));
    const MelSpectrumSource mel = melFrequencySpectrogram(abs(stft(windows)), 40, rate);
    // Frame i's window is centred on frame i's time, so a sound enters it half a window
    // (4 hops) before; one more for the rise into the next frame.
    constexpr std::int64_t alignment = 1 + 128 / 32;
    return onsetEnvelope(mel, false).map([](const OnsetEnvelope& raw) {
        return OnsetEnvelope{raw.frameRate, delayedOnsetEnvelope(raw.envelope, alignment)};
    });
}

}  // namespace ZOLTMIR
