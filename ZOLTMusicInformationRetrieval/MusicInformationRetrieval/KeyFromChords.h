#pragma once

// The key a song's chords name. The key detection reads the whole song's chroma and its
// opening and close; a natural-minor song whose chords sound as often as those of its
// relative major, a song that dwells on its dominant, or a recording whose chords lie in
// a key the chroma passed over can read as another key. The chords tell: a song's key is
// the one whose scale its chords keep to, whose tonic chord it dwells on, and which it
// begins with and ends on.
//
// Threads: none of its own.

#include <array>
#include <cstdint>
#include <vector>

namespace ZOLTMIR {

struct ChordSpan {
    // Pitch class of the chord's root, 0 (C) to 11.
    int root = 0;
    // A minor third above the root (minor, diminished, half-diminished chords).
    bool minor = false;
    double seconds = 0;
};

// Whether a chord of this root and third is one of the key's scale (0-11 major, 12-23
// minor): the triads of the major scale; in minor, those of the natural minor scale and
// the major and minor dominant.
bool chordIsInKey(int root, bool minor, std::int64_t key);

// Each of the 24 keys scores scaleWeight × the share of the chords' time on chords of its
// scale, tonicWeight × the share on its tonic chord, and edgeWeight for each of the first
// and the last chord that is its tonic; the key the chroma found (0-23) adds chromaWeight.
// The best score wins, the chroma's key on a tie. The chroma's key itself without chords
// or out of range.
inline constexpr double scaleWeight = 2.0;
inline constexpr double tonicWeight = 1.0;
inline constexpr double edgeWeight = 0.25;
inline constexpr double chromaWeight = 0.2;
std::int64_t keyFromChords(std::int64_t chromaKey, const std::vector<ChordSpan>& chords);

// What the key detection read besides its key.
struct ChromaKeyEvidence {
    // Its score of every key (the profile correlations), by key index.
    std::array<float, 24> scores{};
    // How many pitch classes a frame sounds at once: the median over the song's frames
    // of the sum of the twelve over the loudest.
    double pitchClassesAtOnce = 0;
};

// The same where the key detection's evidence is known: the chords' key stands unless the
// chroma scores its own key more than chromaLead above it in a song that sounds at most
// thinTexture pitch classes at once. The chords a chord step hears in a tune alone follow
// its notes, not a harmony, and such a tune's chroma names its key plainly; in a song, the
// chroma leaves its relative and its dominant close behind, and in a dense ensemble (an
// orchestra's doublings) its lead says little.
inline constexpr double chromaLead = 0.4;
inline constexpr double thinTexture = 7.5;
std::int64_t keyFromChords(std::int64_t chromaKey, const std::vector<ChordSpan>& chords,
                           const ChromaKeyEvidence& chroma);

}  // namespace ZOLTMIR
