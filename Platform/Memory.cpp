#include "Platform/Memory.h"

#include <malloc.h>

#include <cstdlib>

namespace Platform {

bool configureAllocator() {
    if (std::getenv("GLIBC_TUNABLES")) return true;
    return ::mallopt(M_ARENA_MAX, allocatorArenaCount) == 1;
}

void releaseFreedMemory() { ::malloc_trim(0); }

}  // namespace Platform
