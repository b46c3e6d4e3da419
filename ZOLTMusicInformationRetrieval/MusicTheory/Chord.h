#pragma once

// Chords as a spelled root with a set of spelled intervals, the named chord qualities
// with their interval lists, major and natural-minor scales, and key signatures from a
// tonic and a mode. Values; any thread.
//
// Where a tone would land on a spelling code that names no pitch class (a chord on
// css holding an augmented second), the lists of pitch classes, pitches and notes are
// none as a whole: a chord is never answered with a tone missing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/Duration.h"
#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"

namespace ZOLTMIR {

class ChordQuality {
public:
    enum Case : std::int8_t {
        power, major, minor, augmented, diminished, add9, major4, minorAdd9, minor4, diminished7,
        halfDiminished7, minor7, minorMajor7, dominant7, major7, augmented7, augmentedMajor7, major9, minor9,
        dominant9, major11, minor11, dominant11, major13, minor13, dominant13, major6, minor6, sus2, sus4,
    };
    static constexpr int caseCount = 30;

    constexpr ChordQuality(Case quality) : _case(quality) {}
    static const std::array<ChordQuality, caseCount>& allCases();

    constexpr Case quality() const { return _case; }
    // The quality's intervals as listed, the root first; major4 and minor4 list the
    // fourth after the fifth.
    const std::vector<Interval>& intervals() const;
    // root + each interval, in the list's order.
    std::optional<std::vector<PitchClass>> pitchClasses(PitchClass root) const;

    friend constexpr bool operator==(ChordQuality a, ChordQuality b) { return a._case == b._case; }

private:
    Case _case;
};

class Chord {
public:
    // The intervals as a set with perfectUnison and the inversion interval added, sorted
    // by size. inversionInterval: from the root up to the bass; perfectUnison in root
    // position.
    Chord(PitchClass root, const std::vector<Interval>& intervals, Interval inversionInterval);
    Chord(PitchClass root, ChordQuality quality, Interval inversionInterval);

    PitchClass root() const { return _root; }
    const std::vector<Interval>& intervals() const { return _intervals; }
    Interval inversionInterval() const { return _inversionInterval; }
    bool isInverted() const { return _inversionInterval != Interval::perfectUnison; }

    // root + each interval, in the chord's sorted order.
    std::optional<std::vector<PitchClass>> pitchClasses() const;
    // Each tone as a pitch above the root in the octave: root A in octave 4 with a minor
    // third gives C5.
    std::optional<std::vector<Pitch>> pitchesAtOctave(std::int64_t octave) const;
    std::optional<std::vector<Note>> notesAtOctave(std::int64_t octave, Duration withDuration) const;

    // The root's display string and a suffix for the triads, the four sevenths and the
    // two suspended chords ("", "m", "7", "maj7", "min7", "sus4", "sus2"); "<unknown>"
    // for any other interval set. The inversion is not shown.
    std::string description() const;

    // Same root spelling, same intervals, same inversion.
    friend bool operator==(const Chord& a, const Chord& b) = default;
    std::size_t hash() const;

private:
    PitchClass _root;
    std::vector<Interval> _intervals;
    Interval _inversionInterval;
};

enum class ScaleIntervalPattern { major, minor };

// The six steps between successive degrees (the step back to the octave is not listed).
const std::vector<Interval>& intervals(ScaleIntervalPattern pattern);
// "Major" or "Minor".
std::string description(ScaleIntervalPattern pattern);

class Scale {
public:
    Scale(PitchClass tonic, ScaleIntervalPattern intervalPattern) : _tonic(tonic), _intervalPattern(intervalPattern) {}

    PitchClass tonic() const { return _tonic; }
    ScaleIntervalPattern intervalPattern() const { return _intervalPattern; }
    // The tonic, then each degree a step above the one before: C major is C D E F G A B.
    std::optional<std::vector<PitchClass>> pitchClasses() const;
    // The seven pitch classes, all in the given octave (B to C does not raise it).
    std::optional<std::vector<Pitch>> pitchesAtOctave(std::int64_t octave) const;
    // "C♯ Major".
    std::string description() const;

    friend bool operator==(const Scale& a, const Scale& b) = default;

private:
    PitchClass _tonic;
    ScaleIntervalPattern _intervalPattern;
};

inline constexpr const char* KeySignatureErrorDomain = "ZOLTMIR.KeySignatureError";
enum class KeySignatureError : std::int64_t { UnknownKeySignature = 1 };

class KeySignature {
public:
    // The signature of the key: for major C♭ ... C♯, for minor A♭ ... A♯ (the spelling
    // must be one of the fifteen of the mode); UnknownKeySignature for any other tonic.
    static Platform::Result<KeySignature> make(PitchClass pitchClass, ScaleIntervalPattern intervalPattern);

    // The letters that carry the accidental, as natural spellings, in the order they are
    // written (F C G ... for sharps, B E A ... for flats).
    const std::vector<PitchClass>& pitchClasses() const { return _pitchClasses; }
    // sharp, flat, or none without accidentals.
    Modifier modifier() const { return _modifier; }

    friend bool operator==(const KeySignature& a, const KeySignature& b) = default;

private:
    KeySignature(std::vector<PitchClass> pitchClasses, Modifier modifier)
        : _pitchClasses(std::move(pitchClasses)), _modifier(modifier) {}

    std::vector<PitchClass> _pitchClasses;
    Modifier _modifier;
};

}  // namespace ZOLTMIR

template <>
struct std::hash<ZOLTMIR::Chord> {
    std::size_t operator()(const ZOLTMIR::Chord& c) const { return c.hash(); }
};
template <>
struct std::hash<ZOLTMIR::Scale> {
    std::size_t operator()(const ZOLTMIR::Scale& s) const {
        return std::size_t(s.tonic().rawValue()) * 2 + std::size_t(s.intervalPattern());
    }
};
template <>
struct std::hash<ZOLTMIR::KeySignature> {
    std::size_t operator()(const ZOLTMIR::KeySignature& k) const {
        std::size_t h = k.pitchClasses().size();
        for (auto p : k.pitchClasses()) h = h * 41 + std::size_t(p.rawValue());
        return h * 7 + std::size_t(k.modifier());
    }
};
