/*
 * Turns a song's chord truth into one learning target per frame and moves finished targets to
 * other keys. frameTargets looks up the segment of each frame and targetOf translates it through
 * the quality table and the recogniser's labeling. transposed works on the finished target alone,
 * so it depends on chord labels being laid out as 1 + 12 * quality + root.
 */
#include "ChordTrainingTargets.h"

#include <map>

namespace ZOLTMIR::tools {

namespace {

Platform::Error targetError(const std::string& what) {
    return Platform::Error("ZOLTMIR.ChordTrainingTargets", 1, what);
}

}  // namespace

const QualityChordLabeling& recogniserLabeling() {
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held.
    static const QualityChordLabeling labeling(ChordVocabulary::vesko(), "Vesko");
    return labeling;
}

// The match is exact and case-sensitive; targetOf turns an empty result into an error.
std::optional<ChordQuality> qualityNamed(const std::string& name) {
    using Q = ChordQuality;
    static const std::map<std::string, ChordQuality> names = {
        {"power", Q::power},          {"major", Q::major},
        {"minor", Q::minor},          {"augmented", Q::augmented},
        {"diminished", Q::diminished}, {"add9", Q::add9},
        {"major4", Q::major4},        {"minorAdd9", Q::minorAdd9},
        {"minor4", Q::minor4},        {"diminished7", Q::diminished7},
        {"halfDiminished7", Q::halfDiminished7}, {"minor7", Q::minor7},
        {"minorMajor7", Q::minorMajor7}, {"dominant7", Q::dominant7},
        {"major7", Q::major7},        {"augmented7", Q::augmented7},
        {"augmentedMajor7", Q::augmentedMajor7}, {"major9", Q::major9},
        {"minor9", Q::minor9},        {"dominant9", Q::dominant9},
        {"major11", Q::major11},      {"minor11", Q::minor11},
        {"dominant11", Q::dominant11}, {"major13", Q::major13},
        {"minor13", Q::minor13},      {"dominant13", Q::dominant13},
        {"major6", Q::major6},        {"minor6", Q::minor6},
        {"sus2", Q::sus2},            {"sus4", Q::sus4},
    };
    const auto found = names.find(name);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

Platform::Result<FrameTarget> targetOf(const TruthSegment* segment) {
    FrameTarget target;
    // A missing segment and a no-chord segment give the same default target: label 0, root and
    // bass 12, all pitch entries 0.
    if (segment == nullptr || segment->root < 0) return target;
    const auto quality = qualityNamed(segment->quality);
    if (!quality) return targetError("unknown quality " + segment->quality);
    const auto& intervals = quality->intervals();
    // The bass tone is a position in the quality's interval list, not a number of semitones, so
    // its upper limit differs with the quality.
    if (segment->bassTone < 0 || std::size_t(segment->bassTone) >= intervals.size()) {
        return targetError("bass tone " + std::to_string(segment->bassTone) + " of " + segment->quality);
    }
    const auto root = PitchClass::fromValue(segment->root, false);
    if (!root) return targetError("root " + std::to_string(segment->root));
    const Chord chord(*root, *quality, intervals[std::size_t(segment->bassTone)]);
    target.chord = std::int32_t(recogniserLabeling().labelIndex(ChordLabel::chord(chord)));
    target.root = segment->root;
    target.bass = (segment->root + intervals[std::size_t(segment->bassTone)].semitones()) % 12;
    // Tones beyond the octave fold back: 14 semitones above root 0 sets entry 2.
    for (const Interval interval : intervals) target.pitch[std::size_t((segment->root + interval.semitones()) % 12)] = 1;
    target.pitch[std::size_t(12 + target.bass)] = 1;
    return target;
}

Platform::Result<std::vector<FrameTarget>> frameTargets(const TrainingSong& song) {
    std::vector<FrameTarget> targets;
    targets.reserve(std::size_t(song.frames));
    // Each segment is translated once and reused for its other frames. The key is the segment's
    // address, which holds because the song is not changed here; nullptr is a key too, for frames
    // outside the truth.
    std::map<const TruthSegment*, FrameTarget> known;
    for (std::int64_t r = 0; r < song.frames; ++r) {
        const TruthSegment* segment = song.segmentAtFrame(r);
        auto found = known.find(segment);
        if (found == known.end()) {
            auto target = targetOf(segment);
            if (!target) return targetError(song.id + ": " + target.error().localizedDescription);
            found = known.emplace(segment, *target).first;
        }
        targets.push_back(found->second);
    }
    return targets;
}

FrameTarget transposed(const FrameTarget& target, int semitones) {
    // C++ keeps the sign in %, so 12 is added before the second %: -14 gives -2, then 10.
    const int shift = ((semitones % 12) + 12) % 12;
    if (shift == 0) return target;
    FrameTarget moved = target;
    const auto labelCount = std::int32_t(recogniserLabeling().labelCount());
    // Label 0 and the last label have no root and stay as they are. For the others, label 30 is
    // quality 2, root 5; a shift of 9 gives root 2 and label 1 + 24 + 2 = 27.
    if (target.chord >= 1 && target.chord <= labelCount - 2) {
        const std::int32_t quality = (target.chord - 1) / 12, root = (target.chord - 1) % 12;
        moved.chord = 1 + 12 * quality + (root + shift) % 12;
    }
    // Without this test "none" would become a real pitch class: (12 + 3) % 12 is 3.
    if (target.root != noPitchClass) moved.root = (target.root + shift) % 12;
    if (target.bass != noPitchClass) moved.bass = (target.bass + shift) % 12;
    // Tones and bass rotate separately within their own 12 entries. Reading from target while
    // writing to moved keeps entries from being overwritten before they are read.
    for (int set = 0; set < 2; ++set) {
        for (int pc = 0; pc < 12; ++pc) {
            moved.pitch[std::size_t(12 * set + (pc + shift) % 12)] = target.pitch[std::size_t(12 * set + pc)];
        }
    }
    return moved;
}

}  // namespace ZOLTMIR::tools
