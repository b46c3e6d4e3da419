#include "Platform/Memory.h"

#include <malloc.h>

#include <cstdlib>

// Under a sanitizer malloc and free are the sanitizer's; the C library's own heap is
// never set up, and two threads trimming it at once race on setting it up (one walks
// bins the other has not filled yet).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLATFORM_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define PLATFORM_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace Platform {

bool configureAllocator() {
#ifdef PLATFORM_SANITIZED_ALLOCATOR
    return true;
#else
    if (std::getenv("GLIBC_TUNABLES")) return true;
    return ::mallopt(M_ARENA_MAX, allocatorArenaCount) == 1;
#endif
}

void releaseFreedMemory() {
#ifndef PLATFORM_SANITIZED_ALLOCATOR
    ::malloc_trim(0);
#endif
}

}  // namespace Platform
