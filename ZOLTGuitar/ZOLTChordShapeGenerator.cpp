/*
 * Finds fingerings for a chord by sliding a short fret window along the neck and combining the
 * chord's notes on each string under each candidate bass string. Combinations are packed into
 * integer keys, so repeats from overlapping windows are dropped before any shape is built, checked
 * and scored. The caching constructors ask the cache first and build on a miss or when forced; new
 * shapes are merged into the cache and read back.
 */
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeScorer.h"
#include "ZOLTGuitar/ZOLTGuitarLog.h"

namespace {

constexpr int kWindowLength = 4;  // a window spans frets f ... f + 4
constexpr int kMaximumFingers = 4;

// A normalised combination packed into 32 bits: the base fret in the top byte and,
// for each tuning string t, 3 bits at 3t holding 0 for muted or relative fret + 1
// (relative frets stay within 0 ... 4). The shape builder is a function of the base
// fret and one fret per string, so equal keys are exactly equal shapes.
using ShapeKey = std::uint32_t;
constexpr int kBitsPerString = 3;
// Eight strings of 3 bits fill the low 24 bits exactly; a ninth would run into the base fret byte.
static_assert(ZOLTChordShapeGenerator::kMaximumStringCount * kBitsPerString <= 24);

// Sets one bit per note value, so repeated notes fold together: values 0, 4 and 7 give 0x91.
// Values must stay below 32 for the shift to be defined.
std::uint32_t pitchClassMask(const std::vector<ZNote>& notes) {
    std::uint32_t mask = 0;
    for (const auto& note : notes) mask |= 1u << note.noteValue();
    return mask;
}

ZOLTChordShape shapeFromKey(ShapeKey key, std::size_t stringCount) {
    std::vector<ZOLTFretIndicator> indicators;
    indicators.reserve(stringCount);
    for (std::size_t string = 0; string < stringCount; ++string) {
        // Undoes the bias of one: 0 becomes -1 for a muted string, 1 becomes the base fret itself
        // and 5 the fret four above it.
        const auto value = static_cast<int>((key >> (kBitsPerString * string)) & 7u);
        indicators.push_back(
            ZOLTFretIndicator::indicatorAtFret(static_cast<std::int8_t>(value - 1), static_cast<std::uint8_t>(string)));
    }
    return ZOLTChordShape::shapeFromIndicatorArray(indicators, static_cast<std::uint8_t>(key >> 24));
}

}  // namespace

// MARK: - Construction

ZOLTChordShapeGenerator::ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning)
    : mChord(chord), mTuning(tuning) {}

ZOLTChordShapeGenerator ZOLTChordShapeGenerator::generatorWithChord(const ZChord& chord,
                                                                    const ZStringedInstrumentTuning& tuning) {
    return ZOLTChordShapeGenerator(chord, tuning, ZOLTChordShapeCache::sharedInstance(), false);
}

ZOLTChordShapeGenerator::ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning,
                                                 bool forceGeneration)
    : ZOLTChordShapeGenerator(chord, tuning, ZOLTChordShapeCache::sharedInstance(), forceGeneration) {}

ZOLTChordShapeGenerator::ZOLTChordShapeGenerator(const ZChord& chord, const ZStringedInstrumentTuning& tuning,
                                                 ZOLTChordShapeCache& cache, bool forceGeneration)
    : mChord(chord), mTuning(tuning) {
    auto cached = cache.shapesForChord(chord, tuning);
    // Kept even when generation is forced, so a build that finds nothing still leaves the cached
    // shapes in place.
    if (cached) mShapes = std::move(*cached);
    // An empty cached list is an answer: the chord is known to have no shapes.
    if (!forceGeneration && cached) return;
    auto built = build();
    if (built.empty()) return;
    cache.addShapes(built, chord, tuning);
    // The merged entry is read back because it may also hold shapes from files or earlier builds,
    // and it is already in badness order.
    if (auto merged = cache.shapesForChord(chord, tuning)) mShapes = std::move(*merged);
}

// Neither reads nor changes the cache; the result is what one build gives.
ZOLTChordShapeGenerator ZOLTChordShapeGenerator::uncachedWithChord(const ZChord& chord,
                                                                   const ZStringedInstrumentTuning& tuning) {
    ZOLTChordShapeGenerator generator(chord, tuning);
    generator.mShapes = generator.build();
    return generator;
}

// MARK: - Validity

std::uint64_t ZOLTChordShapeGenerator::fingersRequiredToPlay(const ZOLTChordShape& shape, std::uint8_t stringCount) {
    std::uint64_t fingers = 0;
    for (const auto& indicator : shape.indicators()) {
        // A note on the last string is left to the thumb.
        if (indicator.isPlain() && indicator.string() != stringCount - 1) ++fingers;
        if (indicator.isBarre()) ++fingers;
    }
    return fingers;
}

bool ZOLTChordShapeGenerator::isValidChordShape(const ZOLTChordShape& shape) const {
    if (fingersRequiredToPlay(shape, mTuning.stringCount()) > kMaximumFingers) return false;
    const auto notes = shape.notesInTuning(mTuning);
    if (notes.empty()) return false;
    const ZNote& bass = mChord.addedBase() ? *mChord.addedBase() : mChord.root();
    // The notes come by ascending string, so the last one is the lowest-sounding string. An added
    // bass takes the place of the root in this test.
    if (!notes.back().isEnharmonicallyEquivalentToNote(bass)) return false;
    const auto characteristic = pitchClassMask(mChord.characteristicNotes());
    // Any bit left over is a required note that the shape lacks. Required values 4 and 10 give
    // 0x410; against notes 0, 4 and 7 (0x91) that leaves 0x400, so the shape is refused.
    return (characteristic & ~pitchClassMask(notes)) == 0;
}

// MARK: - The build

std::vector<ZOLTChordShape> ZOLTChordShapeGenerator::build() {
    // Cleared first so that a refused or empty build leaves nothing from an earlier one.
    mShapeSet.clear();
    mStringFretLists.clear();
    const std::size_t stringCount = mTuning.stringPitches().size();
    if (stringCount > kMaximumStringCount) {
        shapeCacheLog().error("Not generating shapes for {} strings; at most {} are supported", stringCount,
                              kMaximumStringCount);
        return {};
    }
    const int fretCount = mTuning.fretCount();
    const auto chordNotes = mChord.notes();

    // Where every chord note sounds on each string, then in generator-string order.
    std::vector<std::vector<std::int8_t>> tuningFretLists(stringCount);
    for (std::size_t string = 0; string < stringCount; ++string) {
        auto& frets = tuningFretLists[string];
        for (const auto& note : chordNotes) {
            const auto noteFrets = fretsForString(note, static_cast<std::uint8_t>(string), mTuning, false);
            frets.insert(frets.end(), noteFrets.begin(), noteFrets.end());
        }
        std::sort(frets.begin(), frets.end());
        // Two spellings of one pitch class give the same frets; one copy finds the same shapes.
        frets.erase(std::unique(frets.begin(), frets.end()), frets.end());
    }
    std::array<std::size_t, kMaximumStringCount> tuningString{};
    for (std::size_t i = 0; i < stringCount; ++i) {
        const auto& order = mTuning.stringOrderTransform();
        // The search runs in generator order, while keys and finished shapes use tuning order.
        // This table links the two and is the identity when the tuning has no transform.
        tuningString[i] = order ? static_cast<std::size_t>((*order)[i]) : i;
        mStringFretLists.push_back(tuningFretLists[tuningString[i]]);
    }
    // The bass loop counts down from the last string to string 1. With no strings at all, its
    // unsigned start value would wrap round to a huge index.
    if (stringCount < 2) return {};

    const ZNote bassNote = mChord.addedBase() ? *mChord.addedBase() : mChord.root();
    const bool twoNotes = chordNotes.size() == 2;
    std::vector<ZNote> openNotes;
    for (std::size_t i = 0; i < stringCount; ++i)
        openNotes.push_back(mTuning.pitchForString(static_cast<std::int64_t>(i))->note());

    std::unordered_set<ShapeKey> seen;
    std::vector<ShapeKey> found;
    std::array<std::vector<int>, kMaximumStringCount> options;  // relative frets, -1 muted
    std::array<std::size_t, kMaximumStringCount> choice{};
    std::array<int, kMaximumStringCount> relative{};

    for (int windowStart = 0; windowStart < fretCount; ++windowStart) {
        // The window shrinks at the end of the neck: with 22 frets, a start of 18 still spans 4,
        // but a start of 20 spans only 2.
        const int windowLength = windowStart + kWindowLength > fretCount ? fretCount - windowStart : kWindowLength;
        const int windowEnd = windowStart + windowLength;
        for (std::size_t s = 0; s < stringCount; ++s) {
            auto& list = options[s];
            list.clear();
            for (auto fret : mStringFretLists[s]) {
                if (fret >= windowStart && fret <= windowEnd) list.push_back(fret - windowStart);
            }
            // Muting is offered on string 0, in the first window, for two-note chords and where no
            // chord note is in reach. Elsewhere a string below the bass has to sound. No list is
            // left empty, so choice 0 is valid for each string.
            if (s == 0 || list.empty() || windowStart == 0 || twoNotes) list.insert(list.begin(), -1);
        }

        for (std::size_t bass = stringCount - 1; bass >= 1; --bass) {
            int bassFret = -1;
            // A window covers at most five neighbouring frets, fewer than the twelve of an octave,
            // so a string can hold the bass note only once and stopping at the first match misses
            // nothing.
            for (auto option : options[bass]) {
                if (option < 0) continue;
                const auto note = openNotes[bass].noteWithOffset(static_cast<std::int8_t>(windowStart + option));
                if (note.isEnharmonicallyEquivalentToNote(bassNote)) {
                    bassFret = option;
                    break;
                }
            }
            if (bassFret < 0) continue;

            // Every combination over the strings below the bass string, string 0
            // changing fastest; strings beyond the bass string stay muted.
            std::fill(choice.begin(), choice.end(), 0);
            std::fill(relative.begin(), relative.end(), -1);
            relative[bass] = bassFret;
            for (;;) {
                // The lowest sounding fret becomes the base fret, which makes overlapping windows
                // agree. Frets 3 and 5 are 1 and 3 in the window at 2, and 0 and 2 in the window
                // at 3; both come out as base 3 with 0 and 2.
                int offset = bassFret;
                for (std::size_t s = 0; s < bass; ++s) {
                    relative[s] = options[s][choice[s]];
                    if (relative[s] >= 0 && relative[s] < offset) offset = relative[s];
                }
                // Base fret 3 with relative frets 0 on string 0 and 2 on string 1 packs to
                // 0x03000019. Muted strings add nothing, as their field is 0.
                ShapeKey key = static_cast<ShapeKey>((windowStart + offset) & 0xFF) << 24;
                for (std::size_t s = 0; s <= bass; ++s) {
                    if (relative[s] < 0) continue;
                    key |= static_cast<ShapeKey>(relative[s] - offset + 1) << (kBitsPerString * tuningString[s]);
                }
                // The set only filters repeats; the vector keeps the order of discovery, so ties
                // in badness come out the same on each run.
                if (seen.insert(key).second) found.push_back(key);

                // Counts like an odometer: a string that runs out of options returns to its first
                // and carries to the next. Lists of 2 and 3 options give 6 combinations, and a
                // carry past the last string below the bass ends the loop.
                std::size_t s = 0;
                for (; s < bass; ++s) {
                    if (++choice[s] < options[s].size()) break;
                    choice[s] = 0;
                }
                if (s == bass) break;
            }
        }
    }

    for (const auto key : found) {
        auto shape = shapeFromKey(key, stringCount);
        if (!isValidChordShape(shape)) continue;
        // Scored for the tuning's own string count, unlike shapes loaded from files, which are
        // scored for six.
        shape.setBadness(ZOLTChordShapeScorer::scoreForShape(shape, static_cast<std::int64_t>(stringCount)));
        mShapeSet.push_back(std::move(shape));
    }
    // The full set stays in order of discovery; only the returned copy is sorted, and it is cut
    // after sorting so that the shapes with the lowest badness remain.
    std::vector<ZOLTChordShape> best = mShapeSet;
    std::stable_sort(best.begin(), best.end(),
                     [](const ZOLTChordShape& a, const ZOLTChordShape& b) { return a.badness() < b.badness(); });
    if (best.size() > kMaximumShapeCount) best.resize(kMaximumShapeCount);
    return best;
}
