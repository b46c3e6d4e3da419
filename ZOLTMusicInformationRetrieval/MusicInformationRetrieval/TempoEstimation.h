#pragma once

// The tempo of an onset envelope: the envelope's autocorrelation over lags of up to
// four seconds, weighted by a log-normal prior around a mean tempo, gives a main
// period; of its related periods (1/3, 1/2, 2 and 3 times it) the strongest gives the
// second. The slower of the two is the tactus (the beat), the faster the tatum (the
// pulse the beat tracker follows).
//
// Element i of the autocorrelation is the lag of i frames, so a period of i frames
// is 60 x frameRate / i beats per minute with no bias of one frame.
//
// Threads: none of its own; every call works on its own arrays.

#include <cstdint>
#include <string>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

struct TempoEstimate {
    // Beats per minute of the slower pulse; never above tatum.
    double tactus = 0;
    // Beats per minute of the faster pulse.
    double tatum = 0;
    // The share of the slower periodicity in the pair, 0 ... 1 for ordinary input.
    double ratio = 0;

    friend bool operator==(const TempoEstimate&, const TempoEstimate&) = default;
};

inline constexpr const char* TempoEstimationErrorDomain = "ZOLTMIR.TempoEstimationError";
enum class TempoEstimationErrorKind : std::int64_t {
    badInputData = 1,
};

// The text of the failure for an envelope without a value above 0.0001 in magnitude.
inline constexpr const char* noNonQuietSampleDescription = "Could not find the first non-quiet sample.";

// Every caller passes these.
inline constexpr float defaultTempoMean = 180.0f;
inline constexpr float defaultTempoSpread = 0.7f;
inline constexpr float defaultMaxDurationSeconds = 90.0f;

// Marks the alternating extrema of x: +1 at each maximum that the values then fall
// more than delta below, -1 at each minimum that they then rise more than delta above,
// 0 elsewhere. Comparisons are strict; the first extremum looked for is a maximum.
Vector<float> peakValleyMarks(const Vector<float>& x, float delta);

class TempoEstimationCalculator {
public:
    // sampleRate: the envelope's frames per second, finite and positive (a programming
    // error otherwise). tempoSpread multiplies the prior's log2 distance here.
    TempoEstimationCalculator(Vector<float> onsetEnvelope, Frequency sampleRate, float tempoMean, float tempoSpread,
                              float maxDurationSeconds);

    Frequency sampleRate() const { return _sampleRate; }
    float tempoMean() const { return _tempoMean; }
    float tempoSpread() const { return _tempoSpread; }
    float maxDurationSeconds() const { return _maxDurationSeconds; }
    const Vector<float>& onsetEnvelope() const { return _onsetEnvelope; }

    // The estimate, or the error of domain TempoEstimationErrorDomain, code badInputData,
    // "Could not find the first non-quiet sample." when no value exceeds 0.0001 in
    // magnitude. A period of 0 frames gives an infinite tempo (see DynamicBeatTracker).
    Platform::Result<TempoEstimate> process() const;

private:
    Frequency _sampleRate;
    float _tempoMean;
    float _tempoSpread;
    float _maxDurationSeconds;
    Vector<float> _onsetEnvelope;
};

// The same estimate as a deferred value over an onset envelope, whose failure is the
// analysis error (MusicInformationRetrievalErrorDomain) with the same description. Here
// tempoSpread divides the log2 distance: it is the prior's standard deviation in
// octaves. Runs on the thread that runs it and completes before run() returns.
Deferred<TempoEstimate> estimateTempo(const OnsetEnvelope& input, float tempoMean, float tempoSpread,
                                      float maxDurationSeconds);

}  // namespace ZOLTMIR
