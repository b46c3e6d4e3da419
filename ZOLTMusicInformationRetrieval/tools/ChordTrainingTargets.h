#pragma once

// What the structured chord network learns for each frame of a training song, from the
// song's truth through the recogniser's own labeling (the "Vesko" labeling of 170
// labels): the chord label, the root and the bass (12 pitch classes, 12 = none), and the
// pitch-class targets (the chord's tones, then its bass, as two sets of 12).
//
// Transposing moves every pitch class by the same number of semitones (the chord label
// keeps its quality), which is how the training tools make more keys out of a song.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ChordTrainingSongs.h"
#include "ZOLTMusicInformationRetrieval/ChordDetection/ChordLabeling.h"

namespace ZOLTMIR::tools {

inline constexpr int noPitchClass = 12;

struct FrameTarget {
    std::int32_t chord = 0;  // label index; 0 no chord, labelCount - 1 unknown
    std::int32_t root = noPitchClass;
    std::int32_t bass = noPitchClass;
    std::array<std::uint8_t, 24> pitch{};  // tones, then the bass

    friend bool operator==(const FrameTarget&, const FrameTarget&) = default;
};

// The recogniser's labeling.
const QualityChordLabeling& recogniserLabeling();

// The quality of a name of the truth files ("major", "halfDiminished7", ...).
std::optional<ChordQuality> qualityNamed(const std::string& name);

// The target of a truth segment (no chord for none); an error text for a quality name
// or bass tone the labeling cannot take.
Platform::Result<FrameTarget> targetOf(const TruthSegment* segment);

// One target per frame of the song (frames past the truth's end: no chord).
Platform::Result<std::vector<FrameTarget>> frameTargets(const TrainingSong& song);

// The target moved up by `semitones` (any integer).
FrameTarget transposed(const FrameTarget& target, int semitones);

}  // namespace ZOLTMIR::tools
