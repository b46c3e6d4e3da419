#pragma once

// The chord-score cache: the neural-network recogniser's best candidates of every
// frame, kept in a small binary file so that the next analysis of the same song
// need not run the recogniser again.
//
// Layout (little-endian, no padding): "ChRE", "100a", the labeling identifier
// (one byte, 1), the frame count (unsigned 32-bit), then the frames up to the end
// of the file, each: location (unsigned 64-bit), n (one byte), n labels (one byte
// each), n scores (32-bit floats). A file whose frames are not in strictly
// increasing order of location, or that holds a score that is not a finite number,
// is damaged.

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Error.h"
#include "ZOLTMusicInformationRetrieval/MusicInformationRetrieval/StructuredChordDetectionResults.h"

inline constexpr const char* TeskChordResultsErrorDomain = "TeskChordResultsErrorDomain";

enum class TeskChordResultsErrorCode : std::int64_t {
    // The input ends inside the header or a frame.
    missingBytes = 1,
    // A field holds a value the format does not have.
    dataCorrupted = 2,
    // A value cannot be written in the format (negative location, label above
    // 255, more than 255 candidates, more than 2^32 - 1 frames).
    unencodable = 3,
};

struct TeskChordResults {
    enum class LabelingId : std::uint8_t { veskoQualityChordLabeling = 1 };

    struct Frame {
        std::uint64_t location = 0;
        std::vector<std::uint8_t> labels;
        std::vector<float> scores;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    struct Header {
        enum class Version { version1 };  // "100a"
        Version version = Version::version1;
        LabelingId labelingId = LabelingId::veskoQualityChordLabeling;
        std::uint32_t frameCount = 0;
    };

    LabelingId labelingId = LabelingId::veskoQualityChordLabeling;
    std::vector<Frame> frames;

    friend bool operator==(const TeskChordResults&, const TeskChordResults&) = default;

    // The recogniser's best candidates of every frame, in order; an unencodable error
    // for a negative location or a label outside 0-255.
    static Platform::Result<TeskChordResults> fromTopK(const std::vector<ZOLTMIR::LocatedTopK>& results);
    // Back to the recogniser's form: as many candidates per frame as the shorter of
    // labels and scores.
    std::vector<ZOLTMIR::LocatedTopK> topK() const;

    Platform::Result<std::vector<std::uint8_t>> encoded() const;
    static Platform::Result<TeskChordResults> decode(std::span<const std::uint8_t> bytes);
};
