#pragma once

// Beats placed on an onset envelope by dynamic programming, given a tempo: every frame
// scores its own (smoothed) onset strength plus the best score of a predecessor one
// half to two beat periods earlier, weighted by how far that distance is from one
// period on a log scale; the best chain is traced back from a strong frame near the
// end.
//
// Frame i's own score is the envelope around frame i, smoothed by a Gaussian of a
// thirty-second of a period, so the beats fall on the envelope's peaks and the last
// periods of the recording get beats too. A beat at frame f is reported at f divided
// by the frame rate: align the envelope to the sound, not the tracker.
//
// Threads: immutable; process() touches only its own arrays, so one tracker may serve
// calls from several threads.

#include <cstdint>
#include <vector>

#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Frequency.h"
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

class DynamicBeatTracker {
public:
    // initialBPM: the tempo whose period drives every window. tightness: how sharply a
    // predecessor is penalised away from one period (6 in every caller). alpha: the
    // weight of the predecessor's score against the frame's own strength, 0 ... 1
    // (0.8 in every caller).
    DynamicBeatTracker(double initialBPM, double tightness, double alpha);

    double initialBPM() const { return _initialBPM; }
    double tightness() const { return _tightness; }
    double alpha() const { return _alpha; }

    // The period in frames at the frame rate, ⌊60 x frameRate ÷ initialBPM⌋, or 0 when
    // that is not a whole number of frames from 1 up to 2^31.
    std::int64_t period(Frequency frameRate) const;

    // Beat times in seconds, ascending, each a frame index ÷ frameRate, never at frame
    // 0. Empty when the period is 0 (an infinite, zero, negative or NaN tempo, or one
    // above 60 x frameRate), longer than the envelope, or when the frame rate is not
    // finite and positive.
    std::vector<double> process(const Vector<float>& onsetEnvelope, Frequency sampleRate) const;

private:
    double _initialBPM;
    double _tightness;
    double _alpha;
};

}  // namespace ZOLTMIR
