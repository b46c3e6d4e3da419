#pragma once

// How the process gives freed memory back to the system. The C library keeps what a
// program frees: free heap pages stay with the process, in an arena for each thread
// that allocated (up to eight per processor), and a large block freed raises the size
// under which later blocks come from the heap instead of a mapping of their own. A
// long song's analysis grows and frees hundreds of megabytes of working buffers on
// many threads, which would then stay resident for as long as the song is open.
//
// Threads: configureAllocator() once at start-up, before any other thread;
// releaseFreedMemory() from any thread.

namespace Platform {

// Threads that allocate at once share this many arenas. Four cost the analysis 8 % more
// processor time (its threads waited on each other's arenas); eight cost nothing.
inline constexpr int allocatorArenaCount = 8;

// Bounds the arenas. Settings given to the C library in GLIBC_TUNABLES are left as
// they are. False when the library refused the setting.
bool configureAllocator();

// Gives the free pages of every arena back to the system, wherever they lie in
// the heap; takes milliseconds on a large heap, so it is for the end of a large
// piece of work.
void releaseFreedMemory();

}  // namespace Platform
