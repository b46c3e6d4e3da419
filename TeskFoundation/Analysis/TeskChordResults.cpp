/*
 * Converts the recogniser's candidates to and from a small byte format, checking values in both
 * directions. On the way out fromTopK narrows locations and labels to the stored widths and
 * encoded writes them through RecordWriter; on the way in decode reads header and frames through
 * RecordReader and topK widens them again. Each read checks the remaining length first and hands
 * its error up through Result, so decoding stops at the first damaged field and never returns a
 * partial list.
 */
#include "TeskFoundation/Analysis/TeskChordResults.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "ChRE";
constexpr std::string_view kVersion1 = "100a";
// Four bytes of magic, four of version, one of labeling and four of frame count: 4 + 4 + 1 + 4 =
// 13.
constexpr std::size_t kHeaderSize = 13;
// Eight bytes of location and one of candidate count, which is also the least a frame can take,
// when it has no candidates.
constexpr std::size_t kFrameFixedSize = 9;

Platform::Error chordResultsError(TeskChordResultsErrorCode code, std::string description) {
    return Platform::Error(TeskChordResultsErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// Appends values in order: integers by their little-endian bytes, floats by their
// IEEE bytes, text by its bytes alone.
class RecordWriter {
public:
    // The argument's type sets how many bytes are written, so callers cast first: frames.size()
    // passed as it is would take the width of size_t instead of four bytes. Shifting instead of
    // copying memory gives the same order on every machine; a 16-bit 0x0102 goes out as 02 01.
    template <class Integer>
    void append(Integer value) {
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            _bytes.push_back(static_cast<std::uint8_t>(static_cast<std::make_unsigned_t<Integer>>(value) >> (8 * i)));
        }
    }
    void append(float value) { append(std::bit_cast<std::uint32_t>(value)); }
    void append(std::string_view text) { _bytes.insert(_bytes.end(), text.begin(), text.end()); }

    // Moves the bytes out, so it is the last call on a writer.
    std::vector<std::uint8_t> take() { return std::move(_bytes); }

private:
    std::vector<std::uint8_t> _bytes;
};

// Reads values in the order they were written; a sub-reader sees at most a given
// number of bytes.
class RecordReader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader and its sub-readers.
    explicit RecordReader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

    bool atEnd() const { return _offset == _bytes.size(); }
    std::size_t remaining() const { return _bytes.size() - _offset; }

    // The parent steps over the whole part at once, however much of it the sub-reader then reads.
    // On failure the offset stays where it was.
    Platform::Result<RecordReader> subReader(std::size_t limit) {
        if (remaining() < limit) return missing(limit);
        RecordReader sub(_bytes.subspan(_offset, limit));
        _offset += limit;
        return sub;
    }

    template <class Integer>
    Platform::Result<Integer> read() {
        if (remaining() < sizeof(Integer)) return missing(sizeof(Integer));
        std::make_unsigned_t<Integer> value = 0;
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            value |= static_cast<std::make_unsigned_t<Integer>>(_bytes[_offset + i]) << (8 * i);
        }
        _offset += sizeof(Integer);
        return static_cast<Integer>(value);
    }

    Platform::Result<float> readFloat() {
        auto bits = read<std::uint32_t>();
        if (!bits) return bits.error();
        return std::bit_cast<float>(*bits);
    }

    Platform::Result<std::span<const std::uint8_t>> readBytes(std::size_t count) {
        if (remaining() < count) return missing(count);
        auto bytes = _bytes.subspan(_offset, count);
        _offset += count;
        return bytes;
    }

    // The rest of the input as text.
    std::string readText() {
        std::string text(reinterpret_cast<const char*>(_bytes.data() + _offset), remaining());
        _offset = _bytes.size();
        return text;
    }

private:
    // The offset counts from the start of this reader's own span, so in a sub-reader it is not the
    // place in the file.
    Platform::Error missing(std::size_t wanted) const {
        return chordResultsError(TeskChordResultsErrorCode::missingBytes,
                                 "Expected " + std::to_string(wanted) + " more bytes at offset " +
                                     std::to_string(_offset) + ", found " + std::to_string(remaining()));
    }

    std::span<const std::uint8_t> _bytes;
    std::size_t _offset = 0;
};

Platform::Result<TeskChordResults::Header> readHeader(RecordReader& input) {
    // A file with another magic is no chord results, however short it is.
    if (input.remaining() >= kMagic.size()) {
        // A copied reader moves its own offset, which leaves the input at its start for the real
        // read. Five bytes beginning with another magic are thus reported as a corrupt file, while
        // five bytes beginning with "ChRE" give missingBytes: 13 wanted, 5 found.
        RecordReader peek = input;
        auto magic = peek.readBytes(kMagic.size());
        if (!magic || std::memcmp(magic->data(), kMagic.data(), kMagic.size()) != 0) {
            return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, "Missing chord results header");
        }
    }
    auto headerReader = input.subReader(kHeaderSize);
    if (!headerReader) return headerReader.error();
    RecordReader& header = *headerReader;

    auto magic = header.readBytes(kMagic.size());
    if (!magic || std::memcmp(magic->data(), kMagic.data(), kMagic.size()) != 0) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, "Missing chord results header");
    }
    auto versionReader = header.subReader(kVersion1.size());
    if (!versionReader) return versionReader.error();
    // readText takes all that is left, which the sub-reader has limited to the four version bytes.
    if (versionReader->readText() != kVersion1) {
        return chordResultsError(TeskChordResultsErrorCode::dataCorrupted, "Unknown chord results version");
    }
    auto labeling = header.read<std::uint8_t>();
    if (!labeling) return labeling.error();
    if (*labeling != static_cast<std::uint8_t>(TeskChordResults::LabelingId::veskoQualityChordLabeling)) {
        return chordResultsError(TeskChordResultsErrorCode::dataCorrupted,
                                 "Unknown chord labeling " + std::to_string(*labeling));
    }
    auto frameCount = header.read<std::uint32_t>();
    if (!frameCount) return frameCount.error();
    return TeskChordResults::Header{TeskChordResults::Header::Version::version1,
                                    TeskChordResults::LabelingId::veskoQualityChordLabeling, *frameCount};
}

// Labels come as one block before the scores, so a frame with five candidates takes 9 + 5 + 5 × 4
// = 34 bytes.
Platform::Result<TeskChordResults::Frame> readFrame(RecordReader& input) {
    TeskChordResults::Frame frame;
    auto location = input.read<std::uint64_t>();
    if (!location) return location.error();
    frame.location = *location;
    auto count = input.read<std::uint8_t>();
    if (!count) return count.error();
    auto labels = input.readBytes(*count);
    if (!labels) return labels.error();
    frame.labels.assign(labels->begin(), labels->end());
    frame.scores.reserve(*count);
    // The counter has the count's own type; at a count of 255 it stops on reaching 255, before it
    // could wrap.
    for (std::uint8_t i = 0; i < *count; ++i) {
        auto score = input.readFloat();
        if (!score) return score.error();
        frame.scores.push_back(*score);
    }
    return frame;
}

}  // namespace

Platform::Result<std::vector<std::uint8_t>> TeskChordResults::encoded() const {
    // Checked before the cast below, which would otherwise drop the high bits and write a wrong
    // count.
    if (frames.size() > std::numeric_limits<std::uint32_t>::max()) {
        return chordResultsError(TeskChordResultsErrorCode::unencodable, "Too many chord result frames");
    }
    RecordWriter output;
    output.append(kMagic);
    output.append(kVersion1);
    output.append(static_cast<std::uint8_t>(labelingId));
    output.append(static_cast<std::uint32_t>(frames.size()));
    for (const Frame& frame : frames) {
        // One count byte serves both lists, so lists of unequal length would shift every byte a
        // reader takes afterwards.
        if (frame.labels.size() > 255 || frame.scores.size() != frame.labels.size()) {
            return chordResultsError(TeskChordResultsErrorCode::unencodable,
                                     "A chord result frame needs one score per label and at most 255 labels");
        }
        output.append(frame.location);
        output.append(static_cast<std::uint8_t>(frame.labels.size()));
        for (std::uint8_t label : frame.labels) output.append(label);
        for (float score : frame.scores) output.append(score);
    }
    return output.take();
}

Platform::Result<TeskChordResults> TeskChordResults::decode(std::span<const std::uint8_t> bytes) {
    RecordReader input(bytes);
    auto header = readHeader(input);
    if (!header) return header.error();

    TeskChordResults results;
    results.labelingId = header->labelingId;
    // The count is only trusted as far as the bytes could hold that many frames.
    results.frames.reserve(std::min<std::size_t>(header->frameCount, input.remaining() / kFrameFixedSize));
    // Runs to the end of the bytes, not to the header's count: surplus bytes are read as frames
    // and fail there or in the count comparison below.
    while (!input.atEnd()) {
        auto frame = readFrame(input);
        if (!frame) return frame.error();
        // The recogniser writes one frame per place, in the song's order, with
        // probabilities: anything else is a damaged file, made again.
        if (!results.frames.empty() && frame->location <= results.frames.back().location) {
            return chordResultsError(TeskChordResultsErrorCode::dataCorrupted, "Chord result frames out of order");
        }
        if (!std::all_of(frame->scores.begin(), frame->scores.end(), [](float score) { return std::isfinite(score); })) {
            return chordResultsError(TeskChordResultsErrorCode::dataCorrupted, "A chord result score is not a number");
        }
        results.frames.push_back(std::move(*frame));
    }
    // Catches a file cut exactly between two frames, which no single read would notice.
    if (results.frames.size() != header->frameCount) {
        return Platform::cocoaError(Platform::CocoaErrorCode::FileReadCorruptFile, "Mismatched results count");
    }
    return results;
}

// Does not limit the number of candidates: a frame with more than 255 converts here and is refused
// by encoded().
Platform::Result<TeskChordResults> TeskChordResults::fromTopK(const std::vector<ZOLTMIR::LocatedTopK>& results) {
    TeskChordResults converted;
    converted.frames.reserve(results.size());
    for (const ZOLTMIR::LocatedTopK& result : results) {
        if (result.location < 0) {
            return chordResultsError(TeskChordResultsErrorCode::unencodable, "A chord result frame lies before the song");
        }
        Frame frame;
        frame.location = static_cast<std::uint64_t>(result.location);
        for (const ZOLTMIR::LabelScore& candidate : result.candidates) {
            if (candidate.label < 0 || candidate.label > 255) {
                return chordResultsError(TeskChordResultsErrorCode::unencodable, "A chord label lies outside 0-255");
            }
            frame.labels.push_back(static_cast<std::uint8_t>(candidate.label));
            frame.scores.push_back(candidate.score);
        }
        converted.frames.push_back(std::move(frame));
    }
    return converted;
}

std::vector<ZOLTMIR::LocatedTopK> TeskChordResults::topK() const {
    std::vector<ZOLTMIR::LocatedTopK> results;
    results.reserve(frames.size());
    for (const Frame& frame : frames) {
        // A location past 2^63 - 1 comes from no song: the frame is dropped.
        if (frame.location > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
        ZOLTMIR::LocatedTopK result;
        result.location = static_cast<std::int64_t>(frame.location);
        const std::size_t count = std::min(frame.labels.size(), frame.scores.size());
        // Label and score are paired by index, so the candidates keep their order.
        for (std::size_t i = 0; i < count; ++i) result.candidates.push_back({frame.labels[i], frame.scores[i]});
        results.push_back(std::move(result));
    }
    return results;
}
