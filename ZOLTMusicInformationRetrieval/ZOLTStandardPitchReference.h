#pragma once

// The frequency of a MIDI note for a chosen A4, and the range of A4 references
// the analyses accept from outside (a delegate, an estimate, a stored entry).

#include <cmath>

namespace ZOLTMIR {

class ZOLTStandardPitchReference {
public:
    // A4 references outside this range (and values that are not finite) are not
    // a tuning: the analyses use 440 Hz instead. It holds baroque (415 Hz) to
    // Chorton (466 Hz) pitch.
    static constexpr double lowestStandardPitch = 400.0;
    static constexpr double highestStandardPitch = 480.0;
    static constexpr double defaultStandardPitch = 440.0;

    static bool isUsableStandardPitch(double frequency) {
        return std::isfinite(frequency) && frequency >= lowestStandardPitch && frequency <= highestStandardPitch;
    }
    // The frequency when it is usable, else 440 Hz.
    static double usableStandardPitch(double frequency) {
        return isUsableStandardPitch(frequency) ? frequency : defaultStandardPitch;
    }

    static ZOLTStandardPitchReference standardPitchReference() { return ZOLTStandardPitchReference(440.0f); }
    explicit ZOLTStandardPitchReference(float standardPitch) : _standardPitch(standardPitch) {}

    float standardPitch() const { return _standardPitch; }

    // standardPitch x 2^((note - 69) / 12), computed in double precision.
    float frequencyForMIDINote(float note) const {
        return static_cast<float>(double(_standardPitch) * std::exp2((double(note) - 69.0) / 12.0));
    }

private:
    float _standardPitch;
};

}  // namespace ZOLTMIR
