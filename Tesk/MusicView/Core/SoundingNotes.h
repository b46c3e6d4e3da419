#pragma once

// Where a song's notes sound, read from its spectrogram: for each note row, in
// how many frames that note stands out (it is loud enough to show, and at
// least a tenth of the frame's loudest note). The music view opens the note
// lane on the rows that hold the most of them, where a song's lowest rows
// (from A#0) mostly hold nothing but the bass's rumble.
//
// Measured a segment at a time, as the analysis delivers them; a segment
// measured again replaces its counts. Every eighth frame is read (about a
// tenth of a second apart at the analysis's hop): enough to tell where notes
// lie, little work. A whole song measured at once reads at most about 16000
// frames, spread over it, so that a long song's cached spectrogram is not read
// whole; each frame read counts for the frames it stands for.
//
// Main thread: a segment is read once its notification has been posted.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ZOLTMIR {
class Spectrogram;
}

namespace TeskMusicView {

class SoundingNotes {
public:
    static constexpr std::uint64_t frameStep = 8;
    static constexpr std::uint64_t framesReadAtOnce = 16384;
    // A note shows from this value of the spectrogram's (scaled power, 0 ... 1).
    static constexpr double audibleValue = 4.0 / 255.0;
    static constexpr double shareOfLoudest = 0.1;

    void measureSegment(const ZOLTMIR::Spectrogram& spectrogram, std::uint64_t index);
    // Every segment, the trailing part of one too.
    void measureAll(const ZOLTMIR::Spectrogram& spectrogram);
    void clear() {
        segments_.clear();
        total_.clear();
    }

    // Frames counted per note row, from the spectrogram's start note up.
    const std::vector<std::uint64_t>& counts() const { return total_; }
    // The lowest of the `rows` neighbouring rows that hold the most frames
    // (of neighbouring spans that hold as many, the middle one; 0 when every
    // row fits); none before anything sounds.
    std::optional<int> busiestRows(int rows) const;

private:
    void measureRows(const ZOLTMIR::Spectrogram& spectrogram, std::uint64_t index, std::uint64_t step);

    // A segment's counts replace what it counted before, in the total too.
    void replaceSegment(std::uint64_t index, std::vector<std::uint64_t> counts);

    std::map<std::uint64_t, std::vector<std::uint64_t>> segments_;
    std::vector<std::uint64_t> total_;
};

}  // namespace TeskMusicView
