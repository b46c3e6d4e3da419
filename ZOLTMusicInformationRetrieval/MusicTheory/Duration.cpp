/*
 * Turns note values into fractions of a whole note and, through a time signature's beat, into
 * seconds. The numeric order of the kinds carries the arithmetic: eight plain kinds, then the same
 * eight dotted, so a remainder by eight recovers the plain value. Time signatures use these
 * durations as their beats, and one process-wide signature sits behind a lock.
 */
#include "ZOLTMusicInformationRetrieval/MusicTheory/Duration.h"

#include <cmath>
#include <mutex>

#include "Platform/Assert.h"

namespace ZOLTMIR {

namespace {

constexpr int kPlainCount = 8;

// The plain value of a plain or dotted kind: a whole note is 1.
double plainValue(Duration::Kind kind) {
    // Quarter is 3 and dotted quarter 11, so both give position 3 and 2 × 2^-3 = 0.25. An absolute
    // length would land on position 0, so callers must rule it out first.
    const int position = int(kind) % kPlainCount;
    return std::ldexp(2.0, -position);
}

bool isDotted(Duration::Kind kind) { return int(kind) >= kPlainCount && kind != Duration::Kind::absolute; }

std::mutex& commonTimeLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Duration Duration::dotted(Kind plain, std::int64_t dots) {
    PLATFORM_ASSERT(int(plain) < kPlainCount);
    return Duration(static_cast<Kind>(int(plain) + kPlainCount), dots);
}

Duration Duration::absolute(double seconds) { return Duration(Kind::absolute, 0, seconds); }

double Duration::fractionalValue() const {
    if (_kind == Kind::absolute) return 0.0;
    const double v = plainValue(_kind);
    if (!isDotted(_kind)) return v;
    PLATFORM_ASSERT(_dots >= 0);
    // Each dot adds half of what the previous one added: v (1 + 1/2 + ... + 1/2^n).
    return v * (2.0 - std::ldexp(1.0, -int(std::min<std::int64_t>(_dots, 1100))));
}

double Duration::timeIntervalWithTempo(double tempo, const TimeSignature& timeSignature) const {
    const double beats = fractionalValue() / timeSignature.beatValue().fractionalValue();
    return beats * 60.0 / tempo;
}

bool operator==(const Duration& a, const Duration& b) {
    return a._kind == b._kind && a._dots == b._dots && a._seconds == b._seconds;
}

std::size_t Duration::hash() const {
    // 0 and -0 are equal and must hash alike.
    const double seconds = _seconds == 0 ? 0.0 : _seconds;
    return (std::size_t(_kind) * 1000003u) ^ (std::hash<std::int64_t>()(_dots) * 31u) ^ std::hash<double>()(seconds);
}

std::optional<TimeSignature> TimeSignature::make(std::int64_t beatCount, Duration beatValue) {
    if (beatValue != Duration::quarter() && beatValue != Duration::eighth()) return std::nullopt;
    return TimeSignature(beatCount, beatValue);
}

namespace {
// Callers hold commonTimeLock() while they use this reference; the getter copies the value out
// before the lock is released.
TimeSignature& commonTimeValue() {
    static TimeSignature value = *TimeSignature::make(4, Duration::quarter());
    return value;
}
}  // namespace

TimeSignature TimeSignature::commonTime() {
    std::lock_guard lock(commonTimeLock());
    return commonTimeValue();
}

void TimeSignature::setCommonTime(const TimeSignature& timeSignature) {
    std::lock_guard lock(commonTimeLock());
    commonTimeValue() = timeSignature;
}

// Built with the private constructor because make() refuses a half-note beat.
TimeSignature TimeSignature::cutTime() { return TimeSignature(2, Duration::half()); }

std::int64_t TimeSignature::denominator() const {
    if (_beatValue == Duration::eighth()) return 8;
    if (_beatValue == Duration::half()) return 2;
    return 4;
}

}  // namespace ZOLTMIR
