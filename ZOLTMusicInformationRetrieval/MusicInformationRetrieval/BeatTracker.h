#pragma once

// The beat analysis of an audio file in one call: the file's onset envelope (250 values
// per second) and, from the same mel bands, the beat network's activation (BeatNetwork.h),
// decoded into the beats a musician counts by the beat model of BeatStateModel.h; where
// that model counted a slow song's eighths, BeatLevel.h keeps every other beat, and where
// it counted a 6/8's quarters, three to a bar, their dotted quarters.
//
// The beats come back as a grid of eighth notes, as the song's storage keeps them: each
// counted beat divided into two equal eighths, or three in a compound meter (the network
// and the onsets between the beats tell which); the tactus is half the eighths' tempo (the quarter note), the tatum the
// eighths'. The counted beats, their downbeat shares, the compound reading and the onsets
// at the beats' thirds go to the bar step as meterEvidence(). A recording that starts on a
// beat (a loop, a render) whose first beat the network hardly hears, having heard no silence
// before it, has its start heard again after a second of silence; a beat found there one
// beat before the first goes to the bar step apart, to be counted once the bars are chosen.
//
// A recording in which the network hears no beat (silence, dither, room tone, noise, a
// drone: the beat model decodes fewer than two beats) has none: process() answers an
// empty grid and heardNoBeat() is true.
//
// Threads: process() runs on the caller's thread and writes tactus and tatum without
// a lock: calls on one tracker must not overlap.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/Deferred.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/SpectralSources.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/BeatNetwork.h"

namespace ZOLTMIR {
struct MeterEvidence;
}

namespace ZOLTMIR {

// Seconds between the onset envelope's peak and the beginning of the note that makes
// it, for the drums, bass and keyboards of a band (see the decision on beat alignment).
// The tracking operations on the dynamic-programming tracker move their beats by it.
inline constexpr double onsetToBeatLatency = 0.016;

// The beat times of a tracker moved earlier by onsetToBeatLatency; none below 0.
std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes);

// The onset strength at a time (seconds): the envelope's largest value within two frames
// of the time moved back by onsetToBeatLatency; 0 for a time that is not a number or lies
// past the envelope.
double onsetStrengthNear(double time, const OnsetEnvelope& onsets);

// Each beat's onsetStrengthNear.
std::vector<double> beatStrengths(const std::vector<double>& beats, const OnsetEnvelope& onsets);

// How loud each beat is struck: the largest mean level of the network's bands (decibels
// above the features' floor, 80 dB below the recording's peak) within two network frames
// of the beat. What an accent is in a click or a kit the network reads no downbeat in.
std::vector<double> beatLevels(const std::vector<double>& beats, const BeatNetworkFeatures& features);

// Whether the counted beats are of three eighths. Either the network and the onsets agree:
// the network's compound reading (its mean from the first beat to the last) above one half
// with threesOverTwos (the onsets at the thirds of each beat over those at its half) above
// 1.5, or above a quarter with threesOverTwos above 3; a click or a kit in straight eighths
// holds no threes, however the network leans. Or the onsets alone, where the network does
// not hear the meter: evenThirds (evenThirdsOverHalves) above compoundThirdsOverHalves at
// a counted beat no faster than slowestCompoundBeat. A beat of three eighths strikes both
// of its thirds; a swung or dotted eighth only the second, and a reel or a hornpipe whose
// dotted eighths look like threes is counted faster than a jig's dotted quarter.
inline constexpr double compoundThirdsOverHalves = 3;
inline constexpr double slowestCompoundBeat = 100;
// The share of the beats' own onsets each third must hold to count.
inline constexpr double compoundThirdsShare = 0.03;
bool isCompound(double compoundActivation, double threesOverTwos, double evenThirds, double beatsPerMinute);

// How much more the onsets between the beats divide them in three than in two: the
// onsets at the thirds of each beat over those at its half; 0 where the thirds hold
// less than a hundredth of the beats' own onsets (a click track: nothing between).
double thirdsOverHalves(const std::vector<double>& beats, const OnsetEnvelope& onsets);

// The onsets (the envelope's positive part: its filter leaves it below zero between onsets)
// at the first third of each counted
// beat and at its second, the smaller of the two sums over those at the beats' halves;
// infinite where the halves hold none, 0 where either third holds less than
// compoundThirdsShare of the beats' own onsets.
double evenThirdsOverHalves(const std::vector<double>& beats, const OnsetEnvelope& onsets);

class BeatTracker {
public:
    static constexpr std::int64_t blockSize = 8192;
    // The dynamic-programming tracker's settings, for the tracking operations that use it.
    static constexpr double tightness = 6.0;
    static constexpr double alpha = 0.8;

    // Opens the file (it learns its length and format); reads no audio. The audio
    // layer's error when the file cannot be opened.
    static Platform::Result<std::shared_ptr<BeatTracker>> make(const std::filesystem::path& audioFileURL);

    // The eighth-note grid in seconds from the start of the file, ascending and never
    // negative. Reads the file again at every call. Empty when the file cannot be read,
    // the beat network cannot be loaded, or no beat is heard: tactus and tatum are then 0.
    std::vector<double> process();
    // Why the last process() had no beats to find: the recording could not be read,
    // its bands could not be read back from where they waited, or the network's weights
    // could not be read. None otherwise (silence included).
    const std::optional<Platform::Error>& envelopeError() const { return _envelopeError; }
    // Whether the last process() read the whole recording and heard no beat in it.
    bool heardNoBeat() const { return _heardNoBeat; }

    // Beats per minute of the latest grid: the quarter note and the eighth; 0 without one.
    double tactus() const { return _tactus; }
    double tatum() const { return _tatum; }
    // The onset strength of each eighth process() answered last (as many as the eighths).
    const std::vector<double>& strengths() const { return _strengths; }

    // What the bar step reads the latest beats with (MeterChoice.h): null until a call of
    // process() had beats.
    const std::shared_ptr<const MeterEvidence>& meterEvidence() const { return _meterEvidence; }

    explicit BeatTracker(Deferred<OnsetAnalysis> analyseOnsets);

private:
    Deferred<OnsetAnalysis> _analyseOnsets;
    double _tactus = 0;
    double _tatum = 0;
    bool _heardNoBeat = false;
    std::vector<double> _strengths;
    std::optional<Platform::Error> _envelopeError;
    std::shared_ptr<const MeterEvidence> _meterEvidence;
};

}  // namespace ZOLTMIR
