#pragma once

// Note values as fractions of a whole note, notes (a pitch with a duration), rests and
// time signatures. Values, except TimeSignature::commonTime(), a process-wide setting
// guarded by a lock.

#include <cstdint>
#include <functional>
#include <optional>

#include "ZOLTMusicInformationRetrieval/MusicTheory/PitchClass.h"

namespace ZOLTMIR {

class TimeSignature;

class Duration {
public:
    // The plain note values, the dotted ones (carrying a dot count) and an absolute
    // length (carrying seconds), in this order.
    enum class Kind {
        doubleWhole, whole, half, quarter, eighth, sixteenth, thirtySecond, sixtyFourth,
        dottedDoubleWhole, dottedWhole, dottedHalf, dottedQuarter, dottedEighth, dottedSixteenth,
        dottedThirtySecond, dottedSixtyFourth,
        absolute,
    };

    static Duration doubleWhole() { return Duration(Kind::doubleWhole); }
    static Duration whole() { return Duration(Kind::whole); }
    static Duration half() { return Duration(Kind::half); }
    static Duration quarter() { return Duration(Kind::quarter); }
    static Duration eighth() { return Duration(Kind::eighth); }
    static Duration sixteenth() { return Duration(Kind::sixteenth); }
    static Duration thirtySecond() { return Duration(Kind::thirtySecond); }
    static Duration sixtyFourth() { return Duration(Kind::sixtyFourth); }
    // A dotted value: `plain` is one of the eight plain kinds, `dots` the dot count.
    static Duration dotted(Kind plain, std::int64_t dots);
    static Duration absolute(double seconds);

    Kind kind() const { return _kind; }
    // The dot count of a dotted value, 0 otherwise.
    std::int64_t dots() const { return _dots; }
    // The seconds of an absolute length, 0 otherwise.
    double seconds() const { return _seconds; }

    // The length as a fraction of a whole note: 0.25 for a quarter, v × (2 - 2^-n) for a
    // value v with n dots (a dotted half 0.75, with two dots 0.875), 0 for an absolute
    // length. A negative dot count is a programming error.
    double fractionalValue() const;

    // Its length in seconds at `tempo` beats per minute, a beat being the time
    // signature's beat value: a quarter at 120 with a quarter-note beat is 0.5 s.
    double timeIntervalWithTempo(double tempo, const TimeSignature& timeSignature) const;

    // Same kind and equal payload (seconds compared as numbers: NaN is never equal).
    friend bool operator==(const Duration& a, const Duration& b);
    std::size_t hash() const;

private:
    explicit Duration(Kind kind, std::int64_t dots = 0, double seconds = 0) : _kind(kind), _dots(dots), _seconds(seconds) {}

    Kind _kind;
    std::int64_t _dots;
    double _seconds;
};

class Note {
public:
    Note(Pitch pitch, Duration duration) : _pitch(pitch), _duration(duration) {}
    const Pitch& pitch() const { return _pitch; }
    const Duration& duration() const { return _duration; }
    // Equal durations and the same MIDI note number.
    friend bool operator==(const Note& a, const Note& b) {
        return a._duration == b._duration && a._pitch == b._pitch;
    }

private:
    Pitch _pitch;
    Duration _duration;
};

class Rest {
public:
    explicit Rest(Duration duration) : _duration(duration) {}
    const Duration& duration() const { return _duration; }
    friend bool operator==(const Rest& a, const Rest& b) { return a._duration == b._duration; }

private:
    Duration _duration;
};

class TimeSignature {
public:
    // Beats of a quarter or an eighth; none for any other beat value. The count is
    // taken as it comes.
    static std::optional<TimeSignature> make(std::int64_t beatCount, Duration beatValue);

    // 4/4 until set; the setting is shared by the whole process.
    static TimeSignature commonTime();
    static void setCommonTime(const TimeSignature& timeSignature);
    // 2/2: two half-note beats.
    static TimeSignature cutTime();

    std::int64_t beatCount() const { return _beatCount; }
    const Duration& beatValue() const { return _beatValue; }
    // 8 for an eighth-note beat, 2 for a half-note beat (cut time), 4 otherwise.
    std::int64_t denominator() const;

    friend bool operator==(const TimeSignature& a, const TimeSignature& b) {
        return a._beatCount == b._beatCount && a._beatValue == b._beatValue;
    }

private:
    TimeSignature(std::int64_t beatCount, Duration beatValue) : _beatCount(beatCount), _beatValue(beatValue) {}

    std::int64_t _beatCount;
    Duration _beatValue;
};

}  // namespace ZOLTMIR

template <>
struct std::hash<ZOLTMIR::Duration> {
    std::size_t operator()(const ZOLTMIR::Duration& d) const { return d.hash(); }
};
template <>
struct std::hash<ZOLTMIR::Note> {
    std::size_t operator()(const ZOLTMIR::Note& n) const {
        return n.duration().hash() * 31 + std::hash<ZOLTMIR::Pitch>()(n.pitch());
    }
};
template <>
struct std::hash<ZOLTMIR::Rest> {
    std::size_t operator()(const ZOLTMIR::Rest& r) const { return r.duration().hash(); }
};
template <>
struct std::hash<ZOLTMIR::TimeSignature> {
    std::size_t operator()(const ZOLTMIR::TimeSignature& t) const {
        return std::hash<std::int64_t>()(t.beatCount()) * 31 + t.beatValue().hash();
    }
};
