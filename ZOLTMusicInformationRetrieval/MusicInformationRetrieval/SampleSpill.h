#pragma once

// Samples kept on disk while they wait: an analysis that must see a whole signal
// before it can use any of it (a normalisation) writes the signal here as it is
// rendered and reads it back piece by piece, so that its memory does not grow with
// the recording. The file is anonymous (gone when the spill goes, also after a crash)
// and lives in the temporary folder; where no such file can be made, or the disk
// refuses a write, the samples are held in memory instead. Values the disk took but
// would not give back when they moved into memory are lost: every read fails from
// then on, rather than handing out silence.
//
// Threads: one writer; reads may come from any thread once writing has ended.

#include <cstddef>
#include <span>
#include <vector>

namespace ZOLTMIR {

class SampleSpill {
public:
    SampleSpill();
    ~SampleSpill();
    SampleSpill(const SampleSpill&) = delete;
    SampleSpill& operator=(const SampleSpill&) = delete;

    // Adds the values after those appended so far.
    void append(std::span<const float> values);
    std::size_t size() const { return _size; }
    // Copies values first ..< first + into.size() (all appended) into `into`. False
    // when the disk could not give them back.
    bool read(std::size_t first, std::span<float> into) const;
    // True while the values are on disk rather than in memory.
    bool isOnDisk() const { return _fd >= 0; }

private:
    bool write(std::span<const float> values);
    void moveIntoMemory();

    int _fd = -1;
    std::size_t _size = 0;
    bool _lost = false;
    std::vector<float> _memory;
};

}  // namespace ZOLTMIR
