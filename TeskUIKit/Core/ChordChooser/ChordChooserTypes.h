#pragma once

// The values the chord chooser's presenters, interactors, views and managers
// pass to each other. Every chord inside the chooser is in displayed form (moved
// by the transposition minus the capo); only the managers convert.

#include <variant>

#include "ZOLTChordDrawing/Core/PianoDrawing.h"
#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTMusic/ZChord.h"

// How shapes are offered: by name only (a label), as chord boxes, on a small keyboard.
enum class ChordShapeChooserDisplay { name = 0, chordBox = 1, simplePiano = 2 };

enum class Handedness { right = 0, left = 1 };

// One entry of the shape area.
struct ChordShapeChooserShape {
    struct ChordBox {
        ZOLTChordShape shape;
        Handedness handedness = Handedness::right;
        friend bool operator==(const ChordBox&, const ChordBox&) = default;
    };
    struct SimplePiano {
        ZOLTChordDrawing::PianoKeyMask keyMask;
        friend bool operator==(const SimplePiano& a, const SimplePiano& b) {
            return a.keyMask == b.keyMask && a.keyMask.rootIndex == b.keyMask.rootIndex;
        }
    };
    struct Label {
        friend bool operator==(const Label&, const Label&) = default;
    };
    std::variant<ChordBox, SimplePiano, Label> value;

    static ChordShapeChooserShape chordBox(ZOLTChordShape shape, Handedness handedness) {
        return {ChordBox{std::move(shape), handedness}};
    }
    static ChordShapeChooserShape simplePiano(ZOLTChordDrawing::PianoKeyMask mask) { return {SimplePiano{mask}}; }
    static ChordShapeChooserShape label() { return {Label{}}; }

    const ChordBox* asChordBox() const { return std::get_if<ChordBox>(&value); }
    const SimplePiano* asSimplePiano() const { return std::get_if<SimplePiano>(&value); }
    bool isLabel() const { return std::holds_alternative<Label>(value); }
    friend bool operator==(const ChordShapeChooserShape&, const ChordShapeChooserShape&) = default;
};

// One alternative of the result row: a displayed chord and the recogniser's score.
struct ScoredChordResult {
    ZChord chord;
    float score = 0;
    friend bool operator==(const ScoredChordResult& a, const ScoredChordResult& b) {
        return a.chord == b.chord && a.score == b.score;
    }
};
