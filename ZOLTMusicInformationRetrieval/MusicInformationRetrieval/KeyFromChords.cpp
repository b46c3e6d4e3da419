#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"

#include <array>

namespace ZOLTMIR {

namespace {

constexpr double edgeWeight = 0.5;
constexpr double margin = 0.2;

bool isTonicChord(const ChordSpan& chord, std::int64_t key) {
    return chord.root == int(key % 12) && chord.minor == (key >= 12);
}

double score(const std::vector<ChordSpan>& chords, std::int64_t key) {
    double total = 0, tonic = 0;
    for (const ChordSpan& chord : chords) {
        if (!(chord.seconds > 0)) continue;
        total += chord.seconds;
        if (isTonicChord(chord, key)) tonic += chord.seconds;
    }
    double result = total > 0 ? tonic / total : 0;
    if (isTonicChord(chords.front(), key)) result += edgeWeight;
    if (isTonicChord(chords.back(), key)) result += edgeWeight;
    return result;
}

}  // namespace

std::int64_t keyConfirmedByChords(std::int64_t key, const std::vector<ChordSpan>& chords) {
    if (key < 0 || key > 23 || chords.empty()) return key;
    const std::int64_t tonic = key % 12;
    const bool minor = key >= 12;
    const std::int64_t relative = minor ? (tonic + 3) % 12 : (tonic + 9) % 12 + 12;
    const std::array<std::int64_t, 4> others = {relative, (tonic + 7) % 12 + (minor ? 12 : 0),
                                                (tonic + 5) % 12 + (minor ? 12 : 0), minor ? tonic : tonic + 12};
    std::int64_t best = key;
    double bestScore = score(chords, key);
    for (std::int64_t other : others) {
        const double s = score(chords, other);
        if (s > bestScore + margin) {
            best = other;
            bestScore = s;
        }
    }
    return best;
}

}  // namespace ZOLTMIR
