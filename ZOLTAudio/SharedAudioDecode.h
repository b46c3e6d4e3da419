#pragma once

// One decode of an audio file, shared by the readers an analysis opens. An analysis
// opens its recording once per step; with a share the file is opened (its packets
// indexed) once and decoded once, from the first read on, and every
// AudioFile::forReading() of the share's path made on a thread while a Scope of the
// share lives there reads those samples, each reader with its own position. The
// samples are those a reader of the file itself gives (a whole decode from the
// start), so results do not change. Readers opened elsewhere (the player's, opened
// while the song is analysed) are the file's own: they never wait for the decode.
//
// The song is decoded in sections at once, one worker per processor (at most 8),
// each block published as it is written, so that a reader waits only for the part
// it reads. The samples are kept in memory while they fit the share's memory
// limit; a longer song's go into an anonymous file in the temporary folder, from
// which each reader reads into its own buffer (the song is not held in memory).
// Where the disk refuses that file or its room, or the file reads otherwise than
// it opened, the readers read the file themselves, as without a share. An MP3 opened
// at the length its tag states ends, for the share as for a reader of the file, where
// its packets end once they are all indexed (a file that lost bytes holds fewer
// frames than its tag says). When the
// last share of a path goes, the decode stops where it is and its samples are let
// go; readers still open then read the file themselves from their position on.
//
// Threads: shares and readers may be made and used on any threads; each reader is
// still used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace ZOLTAudio {

class SharedAudioDecode {
public:
    // 128 MiB of samples: about 6 minutes of 44.1 kHz stereo. Longer songs are kept
    // on disk, as a kept decode of ten minutes would add 200 MB to the peak.
    static constexpr std::size_t defaultMemoryLimit = std::size_t(128) << 20;
    // A decode is made in sections of this many frames (about 24 s at
    // 44.1 kHz): enough to keep the workers' seeks rare, few enough that a reader
    // from the start is soon fed by all of them.
    static constexpr std::int64_t defaultSectionFrames = std::int64_t(1) << 20;

    // A share of the file at `path` (compared as an absolute, normalised path).
    // Shares of a path held at once share one decode; its memory limit and
    // sections are the first share's.
    static std::shared_ptr<SharedAudioDecode> make(const std::filesystem::path& path,
                                                   std::size_t memoryLimit = defaultMemoryLimit,
                                                   std::int64_t sectionFrames = defaultSectionFrames);
    // Another share of the decode held now for `path`, or null when none is: work
    // after an analysis reads what it decoded, and starts no decode of its own.
    static std::shared_ptr<SharedAudioDecode> join(const std::filesystem::path& path);
    ~SharedAudioDecode();
    SharedAudioDecode(const SharedAudioDecode&) = delete;
    SharedAudioDecode& operator=(const SharedAudioDecode&) = delete;

    // How often the file was opened and decoded through for the readers so far
    // (readers that read the file themselves count one opening each, no decode; a
    // decode counts once when its last section is written, its workers'
    // openings with it).
    int fileOpenCount() const;
    int decodeCount() const;
    // The room the decode takes on disk: 0 while it keeps none there.
    std::int64_t bytesOnDisk() const;

    struct State;

    // While it lives, AudioFile::forReading() of the share's path on this thread
    // answers readers over the share. Scopes nest; a null share opens none.
    class Scope {
    public:
        explicit Scope(const std::shared_ptr<SharedAudioDecode>& share);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<SharedAudioDecode> _previous;
    };
    // The share of this thread's innermost scope, or null: work that an analysis
    // step hands to another thread opens a scope of it there.
    static std::shared_ptr<SharedAudioDecode> current();

private:
    explicit SharedAudioDecode(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

}  // namespace ZOLTAudio
