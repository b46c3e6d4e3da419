/*
 * Rates a shape in two stages: a lookup among known fingerings, then, when that yields 0, a sum of
 * penalties over the shape's position and its indicators. The lookup table is filled from kShapes
 * when sharedInstance() is first called and is not changed afterwards. It is keyed by indicator
 * list, so a query must present its indicators in the form shapeFromIndicatorArray() gives them.
 */
#include "ZOLTGuitar/ZOLTChordShapeScorer.h"

#include <algorithm>
#include <unordered_map>

#include "ZOLTGuitar/internal/StandardShapeTable.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace {

// Equal lists must hash alike, so this feeds only the indicators' own hash and kind, in list
// order. Lists that collide are still told apart by the map's comparison of the vectors.
struct IndicatorListHash {
    std::size_t operator()(const std::vector<ZOLTFretIndicator>& list) const {
        ZOLTHasher hasher = ZOLTHasherCreate();
        for (const auto& indicator : list) {
            ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(indicator.hash()));
            ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(indicator.kind()));
        }
        return static_cast<std::size_t>(ZOLTHasherGetResult(&hasher));
    }
};

constexpr std::int64_t kMutedPenalty = 2;
constexpr std::int64_t kGapPenalty = 109;

}  // namespace

struct ZOLTStandardChordShapes::Impl {
    std::unordered_map<std::vector<ZOLTFretIndicator>, std::uint64_t, IndicatorListHash> standardScores;
};

ZOLTStandardChordShapes::ZOLTStandardChordShapes() : mImpl(std::make_unique<Impl>()) {
    auto& scores = mImpl->standardScores;
    for (const auto& entry : ZOLTGuitar::detail::kShapes) {
        std::vector<ZOLTFretIndicator> indicators;
        for (std::uint8_t string = 0; string < entry.frets.size(); ++string) {
            indicators.push_back(ZOLTFretIndicator::indicatorAtFret(entry.frets[string], string));
        }
        // Later entries replace earlier ones with the same fingering.
        scores[ZOLTChordShape::shapeFromIndicatorArray(indicators, 0).indicators()] = entry.score;
        // A movable entry can be stored twice, under its list built at base fret 0 and its list
        // built at 2. With an entry score of 10, a shape matching the second list at base fret 5
        // scores 10 + 3 + 5 = 18.
        if (entry.movable) {
            // Away from the nut a fret-0 finger stays a finger and may become a barre.
            scores[ZOLTChordShape::shapeFromIndicatorArray(indicators, 2).indicators()] = entry.score + 3;
        }
    }
}

ZOLTStandardChordShapes::~ZOLTStandardChordShapes() = default;

const ZOLTStandardChordShapes& ZOLTStandardChordShapes::sharedInstance() {
    static const ZOLTStandardChordShapes instance;
    return instance;
}

// Zero means not found, and scoreForShape() relies on that to fall through to the penalties.
std::uint64_t ZOLTStandardChordShapes::standardScoreForChordShape(const ZOLTChordShape& shape) const {
    const auto it = mImpl->standardScores.find(shape.indicators());
    if (it == mImpl->standardScores.end()) return 0;
    return it->second + shape.baseFret();
}

std::size_t ZOLTStandardChordShapes::count() const {
    return mImpl->standardScores.size();
}

std::uint64_t ZOLTChordShapeScorer::scoreForShape(const ZOLTChordShape& shape, std::int64_t stringCount) {
    if (const auto standard = ZOLTStandardChordShapes::sharedInstance().standardScoreForChordShape(shape))
        return standard;

    const std::int64_t baseFret = shape.baseFret();
    // With six strings, base fret 3, a reach of 2 and base string 4, the start is 20 + 9 + 76 + 40
    // = 145. A base string of stringCount - 1 adds nothing for unplayed bass strings.
    std::int64_t score = 20 + 3 * baseFret + 38 * static_cast<std::int64_t>(shape.reach()) +
                         40 * (stringCount - 1 - static_cast<std::int64_t>(shape.baseString()));

    // The list is kept sorted by string, so it is already in string order.
    const auto& indicators = shape.indicators();
    const std::size_t n = indicators.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& indicator = indicators[i];
        score += 3;
        switch (indicator.kind()) {
            case ZOLTFretIndicator::Kind::muted: {
                score += kMutedPenalty;
                // The first and last indicators cannot lie between played strings, so the search
                // is skipped for them.
                if (i > 0 && i + 1 < n) {
                    const auto played = [](const ZOLTFretIndicator& other) { return !other.isMuted(); };
                    const bool playedBefore = std::any_of(indicators.begin(), indicators.begin() + i, played);
                    const bool playedAfter = std::any_of(indicators.begin() + i + 1, indicators.end(), played);
                    if (playedBefore && playedAfter) score += kGapPenalty;
                }
                break;
            }
            case ZOLTFretIndicator::Kind::barre:
                // The charge grows with the square: 1 at base fret 1, 49 at base fret 7, for each
                // barre.
                score += baseFret * baseFret;
                break;
            case ZOLTFretIndicator::Kind::open:
                score += 1;
                break;
            case ZOLTFretIndicator::Kind::plain:
                break;
        }
    }
    // The two top strings left unplayed.
    if (n >= 2 && indicators[0].isMuted() && indicators[1].isMuted()) score += kGapPenalty;
    return static_cast<std::uint64_t>(score);
}
