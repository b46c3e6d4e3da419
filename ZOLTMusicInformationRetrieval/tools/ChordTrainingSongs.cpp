/*
 * Reads tab-separated chord truth and moves whole training songs to and from one binary file.
 * writeSong and readSong mirror each other field by field through put and get, so a change to the
 * order or width of a field in one has to be made in the other. Failures to open, parse or rename
 * come back as error values that carry the path concerned.
 */
#include "ChordTrainingSongs.h"

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ZOLTMusicInformationRetrieval/MachineLearning/ImageConversions.h"

namespace ZOLTMIR::tools {

namespace {

constexpr char magic[4] = {'T', 'K', 'C', 'S'};
// readSong accepts this number alone, so raising it makes files already on disk unreadable until
// they are written again.
constexpr std::uint32_t version = 1;
// A song of a few hours at most; anything larger is a damaged file.
constexpr std::uint64_t maximumValues = std::uint64_t(1) << 28;

Platform::Error fileError(const std::filesystem::path& path, const std::string& what) {
    return Platform::Error("ZOLTMIR.ChordTrainingSongs", 1, path.string() + ": " + what);
}

// Copies the value's bytes as they lie in memory, so the file's byte order is the machine's. T has
// to be a plain fixed-width type, which is why callers cast counts and ints first.
template <class T>
void put(std::ostream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// False on a short read, so calls can be chained with && and stop at the first missing field.
template <class T>
bool get(std::istream& in, T& value) {
    return bool(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

}  // namespace

const TruthSegment* TrainingSong::segmentAtFrame(std::int64_t frame) const {
    const double t = double(frame) / frameRate;
    for (const TruthSegment& s : truth) {
        // Half-open: with segments 0-2 and 2-4, a frame at exactly 2 s belongs to the second. A
        // segment of zero length matches no frame, and where segments overlap the earlier in the
        // list wins.
        if (t >= s.start && t < s.end) return &s;
    }
    return nullptr;
}

Platform::Result<std::vector<TruthSegment>> readTruth(const std::filesystem::path& tsv) {
    std::ifstream in(tsv);
    if (!in) return fileError(tsv, "cannot be read");
    std::vector<TruthSegment> segments;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        // Keeps the decimal point a point whatever global locale the program has set.
        fields.imbue(std::locale::classic());
        TruthSegment s;
        if (!(fields >> s.start >> s.end >> s.root >> s.quality >> s.bassTone) || s.end < s.start || s.root < -1 ||
            s.root > 11 || s.bassTone < 0) {
            return fileError(tsv, "bad line: " + line);
        }
        // A no-chord line still needs some word in the quality column to parse. It is dropped here
        // so that all no-chord segments carry the same empty quality.
        if (s.root < 0) s.quality.clear();
        segments.push_back(std::move(s));
    }
    return segments;
}

Platform::Status writeSong(const TrainingSong& song, const std::filesystem::path& path) {
    // Written under a neighbouring name and renamed at the end, so a write that fails midway
    // leaves an existing song file as it was.
    const auto temporary = std::filesystem::path(path.string() + ".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return fileError(temporary, "cannot be written");
        out.write(magic, 4);
        put(out, version);
        put(out, std::uint32_t(song.frames));
        put(out, std::uint32_t(song.bins));
        put(out, song.frameRate);
        put(out, std::uint32_t(song.truth.size()));
        for (const TruthSegment& s : song.truth) {
            put(out, s.start);
            put(out, s.end);
            put(out, std::int32_t(s.root));
            put(out, std::uint32_t(s.quality.size()));
            out.write(s.quality.data(), std::streamsize(s.quality.size()));
            put(out, std::int32_t(s.bassTone));
        }
        // readSong expects exactly frames x bins values here, so the spectrogram's size must equal
        // that product.
        const auto half = float32to16(song.spectrogram.data(), song.spectrogram.size());
        out.write(reinterpret_cast<const char*>(half.data()), std::streamsize(half.size() * sizeof(std::uint16_t)));
        // Flushing brings out errors of buffered writes before the rename can put the file in
        // place.
        if (!out.flush()) return fileError(temporary, "cannot be written");
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) return fileError(path, error.message());
    return {};
}

Platform::Result<TrainingSong> readSong(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fileError(path, "cannot be read");
    char head[4];
    std::uint32_t fileVersion = 0, frames = 0, bins = 0, segments = 0;
    TrainingSong song;
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass the
    // limit. The negated comparison also turns away a NaN frame rate, which segmentAtFrame would
    // divide by.
    if (!in.read(head, 4) || std::memcmp(head, magic, 4) != 0 || !get(in, fileVersion) || fileVersion != version ||
        !get(in, frames) || !get(in, bins) || !get(in, song.frameRate) || !get(in, segments) ||
        std::uint64_t(frames) * bins > maximumValues || segments > 100000 || !(song.frameRate > 0)) {
        return fileError(path, "not a training song");
    }
    song.id = path.stem().string();
    song.frames = frames;
    song.bins = bins;
    for (std::uint32_t i = 0; i < segments; ++i) {
        TruthSegment s;
        std::int32_t root = 0, bass = 0;
        std::uint32_t length = 0;
        // The length is checked before the resize, so a damaged count cannot ask for a huge
        // string.
        if (!get(in, s.start) || !get(in, s.end) || !get(in, root) || !get(in, length) || length > 64) {
            return fileError(path, "damaged truth");
        }
        s.quality.resize(length);
        if (!in.read(s.quality.data(), length) || !get(in, bass)) return fileError(path, "damaged truth");
        s.root = root;
        s.bassTone = bass;
        song.truth.push_back(std::move(s));
    }
    std::vector<std::uint16_t> half(std::size_t(frames) * bins);
    if (!in.read(reinterpret_cast<char*>(half.data()), std::streamsize(half.size() * sizeof(std::uint16_t)))) {
        return fileError(path, "damaged spectrogram");
    }
    song.spectrogram = float16to32(half.data(), half.size());
    return song;
}

}  // namespace ZOLTMIR::tools
