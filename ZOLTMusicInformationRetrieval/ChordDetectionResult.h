#pragma once

// The two results of chord detection: the song's chords, each where it begins
// (ChordDetectionResult), and scored candidates for the chord at a position, from
// which the user picks alternatives (ZOLTChordDetectionResult, served by a
// ZOLTChordDetectionResultsProvider).
//
// ZOLTChordDetectionResult's keyed archive (class "ZOLTChordDetectionResult"):
// "DetectionResultChord" (a ZChord) and "DetectionResultScore" (a float).
// Decoding is secure: the chord must be a ZChord. Without a chord the result has
// none and a score of 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZOLTMusic/ZChord.h"

namespace Platform {
class ArchiveClass;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace Platform

namespace ZOLTMIR {

class ChordDetectionResult {
public:
    // location: the sample frame of the audio file (at its own rate) where the chord begins.
    ChordDetectionResult(std::int64_t location, ZChord chord) : _location(location), _chord(std::move(chord)) {}

    std::int64_t location() const { return _location; }
    const ZChord& chord() const { return _chord; }

    friend bool operator==(const ChordDetectionResult&, const ChordDetectionResult&) = default;

private:
    std::int64_t _location;
    ZChord _chord;
};

class ZOLTChordDetectionResult {
public:
    ZOLTChordDetectionResult() = default;
    static ZOLTChordDetectionResult resultForChord(ZChord chord, float score);

    const std::optional<ZChord>& chord() const { return _chord; }
    void setChord(std::optional<ZChord> chord) { _chord = std::move(chord); }
    // Higher is better; the scale is the detecting operation's.
    float score() const { return _score; }
    void setScore(float score) { _score = score; }

    // "Score: 0.750000, C" (the chord's description).
    std::string description() const;
    // Equal chords (isEqualToChord), whatever the scores; hash() agrees.
    bool isEqual(const ZOLTChordDetectionResult& other) const;
    std::uint64_t hash() const;
    // The chords print the same name.
    bool isTextualDuplicateOf(const ZOLTChordDetectionResult& other) const;

    friend bool operator==(const ZOLTChordDetectionResult& a, const ZOLTChordDetectionResult& b) {
        return a.isEqual(b);
    }

    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::optional<ZOLTChordDetectionResult> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    std::optional<ZChord> _chord;
    float _score = 0;
};

class ZOLTChordDetectionResultsProvider {
public:
    virtual ~ZOLTChordDetectionResultsProvider() = default;
    // The scored candidates at the sample frame, best first.
    virtual std::vector<ZOLTChordDetectionResult> chordResultsAtSample(std::int64_t sample) const = 0;
};

}  // namespace ZOLTMIR

template <>
struct std::hash<ZOLTMIR::ZOLTChordDetectionResult> {
    std::size_t operator()(const ZOLTMIR::ZOLTChordDetectionResult& result) const { return result.hash(); }
};
