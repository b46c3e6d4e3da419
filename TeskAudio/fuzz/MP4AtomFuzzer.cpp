// MPEG-4 atoms read from any bytes: the tags read as values or none, and the
// rewritten 'moov' walks again with the new item in it; never a crash, a hang
// or an allocation beyond the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "TeskAudio/SongTags/MP4/MP4Tags.h"
#include "TeskAudio/SongTags/internal/TagFile.h"

using namespace TeskAudio;

// The bytes go through a real file because both the tag reader and the atom reader open a path.
// The tags are read first, then a 'moov' atom is edited in memory; the file itself is never
// rewritten. An early return of 0 means the input holds nothing to rewrite, while a trap means a
// broken promise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process and reused by each run; the process id keeps fuzzers running side by
    // side from overwriting each other's input.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tesk-mp4-fuzz-" + std::to_string(::getpid()) + ".m4a");
    {
        // The inner block closes the stream, which flushes the bytes before the path is opened for
        // reading. Truncation drops the tail of a longer earlier input.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto tags = MP4Tags::withMP4File(path, O_RDONLY);
    if (!tags) __builtin_trap();
    (void)(*tags)->title(), (void)(*tags)->artist(), (void)(*tags)->album(), (void)(*tags)->lyrics();
    (void)(*tags)->comment(), (void)(*tags)->releaseDate(), (void)(*tags)->coverArt();
    std::array<std::uint8_t, 16> identifier{};
    (void)(*tags)->readUUIDAtom(identifier);

    // The rewrite, in memory.
    auto file = internal::TagFile::open(path, O_RDONLY);
    if (!file) __builtin_trap();
    auto shared = std::make_shared<const internal::TagFile>(std::move(*file));
    auto moov = MP4FileAtom::fileAtomWithType(MP4AtomTypes::moov, shared);
    // The shift binds before the comparison, so a 'moov' of exactly 1048576 bytes is still
    // rewritten and one byte more ends the run.
    if (!moov || !*moov || (*moov)->length() > 1 << 20) return 0;
    auto bytes = (*moov)->data();
    if (!bytes) return 0;
    auto tree = MP4MemoryAtom::parse(*bytes);
    if (!tree) return 0;
    const MP4TagItem item{MP4TagCodes::title, 1, {'T', 'i', 't', 'l', 'e'}};
    auto delta = MP4Tags::addItems(**tree, std::span(&item, 1));
    // The comparison is signed, so a negative delta would be compared correctly too. With 100
    // bytes parsed and a delta of 40, the tree must report 140.
    if (!delta || std::int64_t((*tree)->length()) != std::int64_t(bytes->size()) + *delta) __builtin_trap();
    (void)MP4Tags::fixStco(**tree, *delta, (*moov)->offset() + (*moov)->length());
    auto rewritten = (*tree)->data();
    if (!rewritten || rewritten->size() != (*tree)->length()) __builtin_trap();
    auto again = MP4MemoryAtom::parse(*rewritten);
    if (!again) __builtin_trap();
    auto list = (*again)->childAtomWithType(MP4AtomTypes::udta);
    if (list) list = list->childAtomWithType(MP4AtomTypes::meta);
    if (list) list = list->childAtomWithType(MP4AtomTypes::ilst);
    // A missing link leaves the pointer null, skips the later steps and ends in this trap.
    if (!list || !list->childAtomWithType(MP4TagCodes::title)) __builtin_trap();
    return 0;
}
