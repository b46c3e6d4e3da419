#pragma once

// How the process gives freed memory back to the system. The C library keeps what a
// program frees: a large block freed raises the size under which later blocks come
// from the heap (up to 32 MiB), and free heap pages stay with the process, in an
// arena for each thread that allocated. A long song's analysis grows and frees
// hundreds of megabytes of working buffers on many threads, which would then stay
// resident for as long as the song is open.
//
// Threads: configureAllocator() once at start-up, before any other thread;
// releaseFreedMemory() from any thread.

#include <cstddef>

namespace Platform {

// Blocks of this many bytes or more are mapped on their own and unmapped when freed.
inline constexpr std::size_t separatelyMappedBlockSize = std::size_t(256) << 10;
// Threads that allocate at once share this many arenas.
inline constexpr int allocatorArenaCount = 4;

// Fixes the size from which blocks are mapped on their own (it no longer rises
// when a large block is freed) and bounds the arenas. Settings given to the C
// library in GLIBC_TUNABLES are left as they are. False when the library refused
// a setting.
bool configureAllocator();

// Gives the free pages of every arena back to the system; takes milliseconds on a
// large heap, so it is for the end of a large piece of work.
void releaseFreedMemory();

}  // namespace Platform
