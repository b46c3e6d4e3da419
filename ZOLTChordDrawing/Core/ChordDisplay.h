#pragma once

#include <variant>

#include "ZOLTChordDrawing/Core/ChordDisplayModes.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"
#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTMusic/ZChord.h"

namespace ZOLTChordDrawing {

// One chord with the form it is shown in: its name only, a guitar chord box (a
// shape, drawn left- or right-handed) or a simple piano (a key mask). Equal when
// the form and every part of it are equal (key masks compare their flags).
class ChordDisplay {
public:
    struct Name {
        ZChord chord;
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Guitar {
        ZChord chord;
        ZOLTChordShape shape;
        bool isLeftHanded = false;
        friend bool operator==(const Guitar&, const Guitar&) = default;
    };
    struct SimplePiano {
        ZChord chord;
        PianoKeyMask keyMask;
        friend bool operator==(const SimplePiano&, const SimplePiano&) = default;
    };
    enum class Kind { name, guitar, simplePiano };

    static ChordDisplay name(ZChord chord) { return ChordDisplay(Name{std::move(chord)}); }
    static ChordDisplay guitar(ZChord chord, ZOLTChordShape shape, bool isLeftHanded) {
        return ChordDisplay(Guitar{std::move(chord), std::move(shape), isLeftHanded});
    }
    static ChordDisplay simplePiano(ZChord chord, PianoKeyMask keyMask) {
        return ChordDisplay(SimplePiano{std::move(chord), keyMask});
    }

    Kind kind() const { return Kind(value_.index()); }
    // The chord every form carries.
    const ZChord& chord() const;
    const Name* asName() const { return std::get_if<Name>(&value_); }
    const Guitar* asGuitar() const { return std::get_if<Guitar>(&value_); }
    const SimplePiano* asSimplePiano() const { return std::get_if<SimplePiano>(&value_); }

    friend bool operator==(const ChordDisplay&, const ChordDisplay&) = default;

private:
    template <class T>
    explicit ChordDisplay(T value) : value_(std::move(value)) {}
    std::variant<Name, Guitar, SimplePiano> value_;
};

}  // namespace ZOLTChordDrawing
