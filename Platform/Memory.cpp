#include "Platform/Memory.h"

#include <malloc.h>

#include <cstdlib>

namespace Platform {

bool configureAllocator() {
    if (std::getenv("GLIBC_TUNABLES")) return true;
    bool ok = ::mallopt(M_MMAP_THRESHOLD, int(separatelyMappedBlockSize)) == 1;
    ok = ::mallopt(M_ARENA_MAX, allocatorArenaCount) == 1 && ok;
    return ok;
}

void releaseFreedMemory() { ::malloc_trim(0); }

}  // namespace Platform
