/*
 * Scores the 24 keys against the timed chords and lets the chroma's key compete with a bonus. The
 * overload with chroma evidence runs that contest first, and only where it moves the key does it
 * weigh the two keys' chroma scores. No state is kept between calls.
 */
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/KeyFromChords.h"

namespace ZOLTMIR {

namespace {

bool isTonicChord(const ChordSpan& chord, std::int64_t key) {
    return chord.root == int(key % 12) && chord.minor == (key >= 12);
}

}  // namespace

bool chordIsInKey(int root, bool minor, std::int64_t key) {
    // C++'s % keeps the dividend's sign, hence the added 12: root 0 in key 7 gives -7, then degree
    // 5, the major IV.
    const int degree = ((root - int(key % 12)) % 12 + 12) % 12;
    if (key < 12) {
        switch (degree) {
            case 0: case 5: case 7: return !minor;
            case 2: case 4: case 9: case 11: return minor;  // ii, iii, vi, the diminished vii
            default: return false;
        }
    }
    switch (degree) {
        case 0: case 2: case 5: return minor;  // i, the diminished ii, iv
        case 3: case 8: case 10: return !minor;
        case 7: return true;                   // the dominant, major or minor
        default: return false;
    }
}

std::int64_t keyFromChords(std::int64_t chromaKey, const std::vector<ChordSpan>& chords) {
    if (chromaKey < 0 || chromaKey > 23 || chords.empty()) return chromaKey;
    double total = 0;
    for (const ChordSpan& chord : chords) {
        if (chord.seconds > 0) total += chord.seconds;
    }
    // Spans without a positive length count for nothing; if none is left, the shares below would
    // divide by zero.
    if (!(total > 0)) return chromaKey;
    std::int64_t best = chromaKey;
    double bestScore = -1;
    // The chroma's key first, so that it keeps a tie.
    for (std::int64_t step = 0; step < 24; ++step) {
        const std::int64_t key = (chromaKey + step) % 24;
        double inScale = 0, onTonic = 0;
        for (const ChordSpan& chord : chords) {
            if (!(chord.seconds > 0)) continue;
            if (chordIsInKey(chord.root, chord.minor, key)) inScale += chord.seconds;
            if (isTonicChord(chord, key)) onTonic += chord.seconds;
        }
        // Chroma key 0 with Am 4 s, F 2 s, C 2 s, Am 2 s: C major gets 2.0 + 0.2 + 0.2 = 2.4, A
        // minor (21) 2.0 + 0.6 + 0.5 = 3.1 and wins.
        double score = scaleWeight * inScale / total + tonicWeight * onTonic / total;
        // The edges count whatever their length, and a lone chord is both first and last, earning
        // 0.5.
        if (isTonicChord(chords.front(), key)) score += edgeWeight;
        if (isTonicChord(chords.back(), key)) score += edgeWeight;
        if (key == chromaKey) score += chromaWeight;
        if (score > bestScore) {
            bestScore = score;
            best = key;
        }
    }
    return best;
}

std::int64_t keyFromChords(std::int64_t chromaKey, const std::vector<ChordSpan>& chords,
                           const ChromaKeyEvidence& chroma) {
    const std::int64_t fromChords = keyFromChords(chromaKey, chords);
    // The range check must precede the lookup in scores, which chromaKey indexes.
    if (fromChords == chromaKey || chromaKey < 0 || chromaKey > 23) return fromChords;
    const double lead = double(chroma.scores[std::size_t(chromaKey)]) - double(chroma.scores[std::size_t(fromChords)]);
    return lead > chromaLead && chroma.pitchClassesAtOnce <= thinTexture ? chromaKey : fromChords;
}

}  // namespace ZOLTMIR
