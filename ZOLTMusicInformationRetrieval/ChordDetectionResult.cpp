/*
 * Builds, compares, prints and archives a scored chord candidate whose chord may be absent.
 * Equality and hash look at the chord alone, so a hash set keeps one result per chord whatever the
 * scores, while the textual comparison goes by the printed name. The archive marks an absent chord
 * by leaving its key out, which the decoder tells apart from a chord that is there but cannot be
 * read.
 */
#include "ZOLTMusicInformationRetrieval/ChordDetectionResult.h"

#include <cstdio>

#include "Platform/KeyedArchiver.h"

namespace ZOLTMIR {

ZOLTChordDetectionResult ZOLTChordDetectionResult::resultForChord(ZChord chord, float score) {
    ZOLTChordDetectionResult result;
    result._chord = std::move(chord);
    result._score = score;
    return result;
}

std::string ZOLTChordDetectionResult::description() const {
    // Room for any finite float: the largest prints 39 digits, a point and 6 decimals, 47
    // characters with a minus sign.
    char score[64];
    std::snprintf(score, sizeof score, "%f", double(_score));
    return std::string("Score: ") + score + ", " + (_chord ? _chord->description() : std::string("(null)"));
}

bool ZOLTChordDetectionResult::isEqual(const ZOLTChordDetectionResult& other) const {
    if (!_chord || !other._chord) return !_chord && !other._chord;
    return _chord->isEqualToChord(other._chord);
}

// Results without a chord equal each other, so they must share one hash value, here 0.
std::uint64_t ZOLTChordDetectionResult::hash() const { return _chord ? _chord->hash() : 0; }

bool ZOLTChordDetectionResult::isTextualDuplicateOf(const ZOLTChordDetectionResult& other) const {
    if (!_chord || !other._chord) return !_chord && !other._chord;
    return _chord->stringValue() == other._chord->stringValue();
}

const Platform::ArchiveClass& ZOLTChordDetectionResult::archiveClass() {
    static const auto& archiveClass =
        Platform::ArchiveClass::registerClass<ZOLTChordDetectionResult>("ZOLTChordDetectionResult");
    return archiveClass;
}

void ZOLTChordDetectionResult::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    if (_chord) coder.encodeObject(*_chord, "DetectionResultChord");
    coder.encodeFloat(_score, "DetectionResultScore");
}

std::optional<ZOLTChordDetectionResult> ZOLTChordDetectionResult::initWithCoder(Platform::KeyedUnarchiver& coder) {
    ZOLTChordDetectionResult result;
    if (!coder.containsValueForKey("DetectionResultChord")) return result;
    auto chord = coder.decodeObjectOfClass<ZChord>("DetectionResultChord");
    if (!chord) return std::nullopt;
    result._chord = std::move(*chord);
    // A missing score leaves the default 0; one that is present but cannot be decoded fails the
    // whole result.
    if (coder.containsValueForKey("DetectionResultScore")) {
        auto score = coder.decodeFloatForKey("DetectionResultScore");
        if (!score) return std::nullopt;
        result._score = *score;
    }
    return result;
}

}  // namespace ZOLTMIR
