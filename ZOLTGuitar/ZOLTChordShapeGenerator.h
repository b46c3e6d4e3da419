#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"
#include "ZOLTMusic/ZChord.h"

class ZOLTChordShapeCache;

// Up to 20 fingerings of a chord in a tuning, best first. The cache is asked first;
// only when it knows nothing of the chord (or generation is forced) are shapes
// generated: a five-fret window slides along the neck, the bass note goes on each
// candidate bass string, every combination of chord tones or muted strings above
// it is tried, and the playable shapes that sound the chord are scored.
//
// The capo is never applied: callers that show shapes relative to a capo pass the
// chord transposed down by it. All work happens in the constructor; afterwards the
// object is read only. Generators on different threads may run at once.
class ZOLTChordShapeGenerator {
public:
    // Generation grows exponentially with the strings; longer tunings get no shapes.
    static constexpr std::uint8_t kMaximumStringCount = 8;
    static constexpr std::size_t kMaximumShapeCount = 20;

    // With the shared cache.
    static ZOLTChordShapeGenerator generatorWithChord(const ZChord& chord, const ZStringedInstrumentTuning& tuning);
    ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning, bool forceGeneration);
    ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning, ZOLTChordShapeCache& cache,
                            bool forceGeneration);
    // Generates without any cache.
    static ZOLTChordShapeGenerator uncachedWithChord(const ZChord& chord, const ZStringedInstrumentTuning& tuning);

    // Best first. After a forced generation the cache's whole merged entry, which
    // may hold more than 20 shapes; empty when neither cache nor build has any.
    const std::vector<ZOLTChordShape>& shapes() const { return mShapes; }
    const ZChord& chord() const { return mChord; }
    const ZStringedInstrumentTuning& tuning() const { return mTuning; }
    // For each generator string, the frets below the fret count where a chord
    // note sounds, ascending.
    const std::vector<std::vector<std::int8_t>>& stringFretLists() const { return mStringFretLists; }
    // The valid shapes the last build collected, in the order they were found.
    const std::vector<ZOLTChordShape>& shapeSet() const { return mShapeSet; }

    // At most four fingers, the bass note on the lowest sounding string, and every
    // characteristic note of the chord sounding.
    bool isValidChordShape(const ZOLTChordShape& shape) const;

    // Plain fretted strings, except one on the last string, plus one per barre.
    static std::uint64_t fingersRequiredToPlay(const ZOLTChordShape& shape, std::uint8_t stringCount);

private:
    ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning);
    std::vector<ZOLTChordShape> build();

    ZChord mChord;
    ZStringedInstrumentTuning mTuning;
    std::vector<ZOLTChordShape> mShapes;
    std::vector<std::vector<std::int8_t>> mStringFretLists;
    std::vector<ZOLTChordShape> mShapeSet;
};
