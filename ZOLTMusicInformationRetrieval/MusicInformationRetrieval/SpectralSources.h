#pragma once

// The spectral stages of the frame-source pipelines: the short-time Fourier transform
// of windowed vectors, the magnitudes of its packed spectra, mel bands in decibels,
// and the fixed onset-envelope chain that feeds beat tracking. The numbers are those
// of STFTDataSource and MelFrequencySpectrogramDataSource.
//
// Threads: none; a chain is read by one thread at a time (see DataSource.h).

#include <cstdint>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/AudioBlockSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/DataSource.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"
#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"

namespace ZOLTMIR {

struct STFTContext {
    std::int64_t hopSize = 0;
    double frameRate = 0;
    std::int64_t fftSize = 0;
};

struct MelSpectrumContext {
    std::int64_t bands = 0;
    double frameRate = 0;
    // Of the audio the bands were computed for.
    double sampleRate = 0;
};

using WindowVectorSource = VectorSource<Hopping<AudioFileContext, std::int64_t>>;
// Frames of fftSize / 2 packed elements: element 0 holds 2 X_0 and 2 X_(N/2) (real and
// imaginary part), element k >= 1 holds 2 X_k.
using STFTSource = DataSource<STFTContext, std::int64_t, std::int64_t, ComplexVector<float>>;
using MagnitudeSource = VectorSource<STFTContext>;
using MelSpectrumSource = VectorSource<MelSpectrumContext>;

// The real DFT of each window (of fftSize = the window length, which is even), without
// windowing of its own: apply hannWindowed() first.
STFTSource stft(const WindowVectorSource& source);

// |X_0|, |X_1| ... |X_(N/2 - 1)|: the DC magnitude first, the Nyquist term left out.
MagnitudeSource abs(const STFTSource& source);

// Sets the Nyquist term (the imaginary part of element 0) to 0, then writes 0.5 x the
// magnitude of every element into `into`, which holds at least as many.
void copyDFTAbsoluteValues(ComplexVector<float>& spectrum, Vector<float>& into);

// The magnitudes folded into `bands` mel bands of the filter bank for the STFT's size
// and sampleRate, as 20 log10(max(value, 1e-10)).
MelSpectrumSource melFrequencySpectrogram(const MagnitudeSource& source, std::int64_t bands, double sampleRate);

struct OnsetEnvelope {
    // Envelope values per second.
    Frequency frameRate;
    Vector<float> envelope;
};

// Reads every mel frame in order when run and delivers the onset envelope of the whole
// stream (see onsetEnvelope(Matrix, bool): value t is the rise from frame t to t + 1),
// or the failure "Failed to flatten mel frequency spectrogram" when a frame cannot be
// read.
Deferred<OnsetEnvelope> onsetEnvelope(const MelSpectrumSource& source, bool medianOnsets);

// The onset chain of a file's blocks: 8000 Hz mono in blocks of 4096, 128 frames of
// silence before and after, windows of 256 every 32 frames, Hann window, STFT,
// magnitudes, 40 mel bands, mean onset strength: 250 envelope values per second,
// value i at i / 250 s, moved 5 frames later so that an onset's peak falls on its own
// frame (see delayedOnsetEnvelope). Each run reads the audio again from the start.
Deferred<OnsetEnvelope> onsetEnvelope(const AudioBlockSource& source);
// The same from readers of one file, the others converting the resampler's chunks
// ahead (converted() of several readers): the same values.
Deferred<OnsetEnvelope> onsetEnvelope(const std::vector<AudioBlockSource>& readers);

// The envelope of onsetEnvelope(readers) and, from the same bands, the beat network's input
// (beatNetworkFeatures, BeatNetwork.h).
struct OnsetAnalysis;
Deferred<OnsetAnalysis> onsetAnalysis(const std::vector<AudioBlockSource>& readers);

// The onset chain's mel bands in decibels, as the envelope reads them: frame i (at i / 250 s
// of the padded stream, so 4 frames before its window's sound reaches the envelope's
// frame), `bands` values a frame, row after row, and their largest value.
struct OnsetBands {
    Frequency frameRate;
    std::int64_t bands = 0;
    float peak = 0;
    std::vector<float> values;
};
Deferred<OnsetBands> onsetBands(const std::vector<AudioBlockSource>& readers);

}  // namespace ZOLTMIR
