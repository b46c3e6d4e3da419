#pragma once

// The beat analysis of an audio file in one call: the file's onset envelope (250
// values per second), its tempo estimate, and the dynamic-programming tracker driven
// by the tatum (the faster of the two tempos) with tightness 6 and alpha 0.8.
//
// The beats come back as a grid of eighth notes, with the quarter-note tempo as the
// tactus, as the song's storage keeps them. The estimate's pair is usually (quarter,
// eighth), but for music without an eighth-note pulse it is (half, quarter). The
// recording tells the two apart: the tatum is read as the quarter note when only that
// reading gives a quarter note of a tempo a musician counts in, and otherwise when the
// slower pulse is the weaker periodicity of the pair and the tracked beats carry even
// accents (a grid of eighth notes alternates strong on-beats with weak off-beats). The grid
// then gets a beat halfway between each two tracked ones, the tactus becomes the tatum
// and the tatum twice that.
//
// Beat times are moved earlier by onsetToBeatLatency: the envelope peaks on a click's
// own frame, but instruments whose attacks take a few milliseconds to build peak
// later, and a beat is where the note begins.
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
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/TempoEstimation.h"

namespace ZOLTMIR {
struct MeterEvidence;
}

namespace ZOLTMIR {

// Seconds between the onset envelope's peak and the beginning of the note that makes
// it, for the drums, bass and keyboards of a band (see the decision on beat alignment).
inline constexpr double onsetToBeatLatency = 0.016;

// The beat times of a tracker moved earlier by onsetToBeatLatency; none below 0.
std::vector<double> alignedBeatTimes(const std::vector<double>& trackerTimes);

// How much stronger the onsets on the stronger half of a grid are than on the other
// half before the grid reads as alternating on-beats and off-beats.
inline constexpr double offBeatAccentRatio = 2.0;

// The quarter-note tempi a musician counts a song in, and how closely a tempo is read:
// a tempo within 4 % of the range is in it (the tracker's period is a whole number of
// envelope frames, and a song drifts).
inline constexpr double slowestCountedQuarterNote = 60.0;
inline constexpr double fastestCountedQuarterNote = 180.0;
inline constexpr double tempoPrecision = 1.04;

// The fastest quarter note the analysis believes: a pulse whose eighths would give a
// faster one is taken an octave lower, and so on, before it is tracked (an estimate of
// hundreds of beats a minute from a ride cymbal's or a reverb's shimmer).
inline constexpr double fastestBelievableQuarterNote = 240.0;
TempoEstimate withBelievablePulse(const TempoEstimate& estimate);

// Whether a quarter note of this tempo lies in the counted range.
bool isCountableQuarterNote(double beatsPerMinute);

// Whether the estimate's tatum is the quarter note rather than the eighth. Where only
// one of the two readings (the tatum a quarter note, or half of it) is a countable
// quarter note, that one; otherwise the slower pulse holds less than half of the pair's
// periodicity and the grid tracked at the tatum does not alternate (accentRatio, the
// stronger half's onset strength over the weaker's, below offBeatAccentRatio). False
// for tempos that are not finite and positive.
bool tatumIsTheQuarterNote(const TempoEstimate& estimate, double accentRatio);

// The mean onset strength on the grid's even beats and on its odd beats, the larger
// over the smaller (at least 1; infinite when the weaker half has none, 1 when neither
// has). Each beat's strength is the envelope's largest value within two frames of it.
double accentRatio(const std::vector<double>& grid, const OnsetEnvelope& onsets);

// The quarter-note and eighth-note tempos of the grid tracked at the estimate's tatum:
// (tatum, twice the tatum) when the tatum is the quarter note; otherwise the tactus and
// the tatum, or half the tatum and the tatum where the pair is not about an octave
// apart (a tactus of a third of the tatum is no quarter note of its eighths).
TempoEstimate gridTempos(const TempoEstimate& estimate, bool tatumIsTheQuarterNote);

// The onset strength at a time (seconds): the envelope's largest value within two frames
// of the time moved back by onsetToBeatLatency (as accentRatio reads the tracked grid);
// 0 for a time that is not a number or lies past the envelope.
double onsetStrengthNear(double time, const OnsetEnvelope& onsets);

// Each beat's onsetStrengthNear.
std::vector<double> beatStrengths(const std::vector<double>& beats, const OnsetEnvelope& onsets);

// The beats with one more halfway between each two.
std::vector<double> withHalfwayBeats(const std::vector<double>& beats);

class BeatTracker {
public:
    static constexpr std::int64_t blockSize = 8192;
    static constexpr double tightness = 6.0;
    static constexpr double alpha = 0.8;

    // Opens the file (it learns its length and format); reads no audio. The audio
    // layer's error when the file cannot be opened.
    static Platform::Result<std::shared_ptr<BeatTracker>> make(const std::filesystem::path& audioFileURL);

    // Beat times in seconds from the start of the file, ascending and never negative.
    // Reads the file again at every call. Empty when the file cannot be read or has no
    // onset (silence): tactus and tatum then keep their values.
    std::vector<double> process();
    // Why the last process() had no onset envelope: the recording could not be read,
    // or its bands could not be read back from where they waited. None when it had
    // one (silence included).
    const std::optional<Platform::Error>& envelopeError() const { return _envelopeError; }

    // Beats per minute of the latest estimate, as read for the grid (the tactus the
    // quarter note, the tatum the eighth); 0 until a call of process() has one.
    double tactus() const { return _tactus; }
    double tatum() const { return _tatum; }
    // The onset strength of each beat process() answered last (as many as the beats).
    const std::vector<double>& strengths() const { return _strengths; }
    // The accent ratio of the latest grid as tracked; 0 until process() has one.
    double accentRatio() const { return _accentRatio; }
    // Whether the latest grid was tracked at the quarter note and filled in halfway:
    // then its beats 0, 2, 4 ... are the quarter notes. Otherwise the grid was tracked
    // at the eighth note and which half holds the quarter notes is not known here.
    bool trackedQuarterNotes() const { return _trackedQuarterNotes; }

    // What the bar step reads the grid of the latest process() with (MeterChoice.h):
    // null until a call of process() had beats.
    const std::shared_ptr<const MeterEvidence>& meterEvidence() const { return _meterEvidence; }

    // The envelope computation that process() runs.
    const Deferred<OnsetEnvelope>& calculateOnsetEnvelope() const { return _calculateOnsetEnvelope; }

    explicit BeatTracker(Deferred<OnsetEnvelope> calculateOnsetEnvelope);

private:
    Deferred<OnsetEnvelope> _calculateOnsetEnvelope;
    double _tactus = 0;
    double _tatum = 0;
    bool _trackedQuarterNotes = false;
    double _accentRatio = 0;
    std::vector<double> _strengths;
    std::optional<Platform::Error> _envelopeError;
    std::shared_ptr<const MeterEvidence> _meterEvidence;
};

}  // namespace ZOLTMIR
