#pragma once

// Training songs of the chord recognisers as the tools keep them on disk: the chord
// network's input spectrogram of the whole song and its chord truth.
//
// The spectrogram is the one recognition computes from the file: constant-Q
// magnitudes at 22050 Hz mono (the analysis resampler and down-mix), MIDI notes 24 to
// 96 at 36 bins per octave, one frame every 2048 samples centred on its sample, in
// decibels floored 80 dB below the song's loudest value. It is stored as half floats.
//
// File "<id>.song", little-endian:
//   "TKCS", u32 version (1), u32 frames, u32 bins, f64 frame rate,
//   u32 segments, each: f64 start, f64 end, i32 root (-1: no chord), u32 length and
//   the quality's name, i32 bass tone (index in the quality's tone list),
//   frames x bins u16 half floats, row by row.
//
// The truth comes from the synthesiser's "<id>.chords.tsv" (start, end, root,
// quality, bass tone per line, tab-separated).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"

namespace ZOLTMIR::tools {

struct TruthSegment {
    double start = 0;
    double end = 0;
    int root = -1;  // 0 = C; -1 for no chord
    std::string quality;  // the recogniser's quality names ("major", "dominant7", "power", ...)
    int bassTone = 0;

    friend bool operator==(const TruthSegment&, const TruthSegment&) = default;
};

struct TrainingSong {
    std::string id;
    double frameRate = 22050.0 / 2048.0;
    std::int64_t frames = 0;
    std::int64_t bins = 0;
    std::vector<float> spectrogram;  // frames x bins, row-major
    std::vector<TruthSegment> truth;

    // The segment that holds frame r's centre (r / frameRate seconds); none past the
    // truth's end.
    const TruthSegment* segmentAtFrame(std::int64_t frame) const;
};

Platform::Result<std::vector<TruthSegment>> readTruth(const std::filesystem::path& tsv);
Platform::Status writeSong(const TrainingSong& song, const std::filesystem::path& path);
Platform::Result<TrainingSong> readSong(const std::filesystem::path& path);

}  // namespace ZOLTMIR::tools
