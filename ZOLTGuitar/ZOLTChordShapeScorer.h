#pragma once

#include <cstdint>
#include <memory>

#include "ZOLTGuitar/ZOLTChordShape.h"

// Badness of a chord shape: lower is better. Well-known fingerings get their fixed
// score; every other shape is charged for its position up the neck, its stretch,
// unplayed bass strings, muted strings between played ones, barres high up and
// muted top strings.
class ZOLTChordShapeScorer {
public:
    // `stringCount` is the instrument's string count (6 where none is known).
    static std::uint64_t scoreForShape(const ZOLTChordShape& shape, std::int64_t stringCount);
};

// The table of standard guitar fingerings, built once per process and read-only
// afterwards, so any thread may use it.
class ZOLTStandardChordShapes {
public:
    static const ZOLTStandardChordShapes& sharedInstance();

    // The table's score for the shape's indicators plus its base fret; 0 when the
    // fingering is not in the table.
    std::uint64_t standardScoreForChordShape(const ZOLTChordShape& shape) const;

    // How many distinct indicator lists the table holds.
    std::size_t count() const;

    ~ZOLTStandardChordShapes();

private:
    ZOLTStandardChordShapes();
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
