/*
 * Replaces the global allocation functions and, without sanitizers, the C library's lock and wait
 * functions with versions that count and then do the real work. Counting happens only on a thread
 * whose armed flag is set, into counters that belong to that thread. RealtimeScope sets the flag
 * and notes the counters at its start; counts() gives the difference since then. In sanitizer
 * builds the C functions are left alone and operator new does the counting itself.
 */
#include "RealtimeChecks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by macro, Clang through __has_feature. The second test is nested
// because a preprocessor without __has_feature could not parse its use on the same line.
#define TESK_REALTIME_CHECKS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESK_REALTIME_CHECKS_SANITIZED 1
#endif
#endif

namespace {

// Plain thread-locals of the executable: reading them allocates nothing.
thread_local bool armed = false;
// The counters only ever go up; no scope sets them back to zero, so nested scopes can each measure
// from their own start.
thread_local long allocationCount = 0;
thread_local long lockCount = 0;
thread_local long waitCount = 0;

#ifdef TESK_REALTIME_CHECKS_SANITIZED
// Only operator new can be seen: count it.
inline void countNew() {
    // Counted by hand here, since malloc is not replaced in this build. Counting in both places
    // would count each new twice.
    if (armed) ++allocationCount;
}
#else
// malloc() itself counts (below), and operator new goes through it.
inline void countNew() {}
#endif

// A size of 0 asks for one byte, because malloc(0) may return null, which would be taken for a
// failure, while operator new must return a pointer.
void* allocate(std::size_t size) {
    countNew();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    countNew();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 16 become (20 +
    // 15) / 16 * 16 = 32.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

#ifndef TESK_REALTIME_CHECKS_SANITIZED
// glibc's allocator under its internal names; free() needs no wrapper.
extern "C" {
// Calling these directly needs no dlsym, which may itself allocate and so come back into malloc
// before a real one was found.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

// The allocation functions count when armed.
void* malloc(std::size_t size) {
    if (armed) ++allocationCount;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (armed) ++allocationCount;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    if (armed) ++allocationCount;
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    if (armed) ++allocationCount;
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (armed) ++allocationCount;
    return __libc_memalign(alignment, size);
}
// Reports failure by its return value, as POSIX has it, and leaves *result untouched then.
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (armed) ++allocationCount;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *result = p;
    return 0;
}

}  // extern "C"

namespace {

using MutexLock = int (*)(pthread_mutex_t*);
using SemaphoreWait = int (*)(sem_t*);
using SemaphoreTimedWait = int (*)(sem_t*, const struct timespec*);
using ConditionWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using ConditionTimedWait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using ConditionClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);

MutexLock realMutexLock = nullptr;
SemaphoreWait realSemaphoreWait = nullptr;
SemaphoreTimedWait realSemaphoreTimedWait = nullptr;
ConditionWait realConditionWait = nullptr;
ConditionTimedWait realConditionTimedWait = nullptr;
ConditionClockWait realConditionClockWait = nullptr;

// Asks for the given version first and falls back to the plain name when there is none. RTLD_NEXT
// skips this executable's own definition, which would otherwise call itself without end.
template <typename F>
void lookUp(F& function, const char* name, const char* version = nullptr) {
    void* symbol = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : nullptr;
    if (symbol == nullptr) symbol = dlsym(RTLD_NEXT, name);
    function = reinterpret_cast<F>(symbol);
}

// The real functions, looked up before any test arms a scope (and again by the
// first call that comes earlier than that).
bool lookUpAll() {
    lookUp(realMutexLock, "pthread_mutex_lock");
    lookUp(realSemaphoreWait, "sem_wait");
    lookUp(realSemaphoreTimedWait, "sem_timedwait");
    // The unversioned look-up can find the compatibility versions of these.
    lookUp(realConditionWait, "pthread_cond_wait", "GLIBC_2.3.2");
    lookUp(realConditionTimedWait, "pthread_cond_timedwait", "GLIBC_2.3.2");
    lookUp(realConditionClockWait, "pthread_cond_clockwait");
    return true;
}

// Its initialiser is what runs the look-up at start-up. Code that runs earlier finds the pointers
// still null, which is why each wrapper below checks its own first.
[[maybe_unused]] const bool lookedUp = lookUpAll();

}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (realMutexLock == nullptr) lookUpAll();
    if (armed) ++lockCount;
    return realMutexLock(mutex);
}
int sem_wait(sem_t* semaphore) {
    if (realSemaphoreWait == nullptr) lookUpAll();
    if (armed) ++waitCount;
    return realSemaphoreWait(semaphore);
}
int sem_timedwait(sem_t* semaphore, const struct timespec* until) {
    if (realSemaphoreTimedWait == nullptr) lookUpAll();
    if (armed) ++waitCount;
    return realSemaphoreTimedWait(semaphore, until);
}
// Counts as one wait, however long it blocks; the timed forms count in the same way even when they
// time out.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    if (realConditionWait == nullptr) lookUpAll();
    if (armed) ++waitCount;
    return realConditionWait(condition, mutex);
}
int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until) {
    if (realConditionTimedWait == nullptr) lookUpAll();
    if (armed) ++waitCount;
    return realConditionTimedWait(condition, mutex, until);
}
int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* until) {
    if (realConditionClockWait == nullptr) lookUpAll();
    if (armed) ++waitCount;
    return realConditionClockWait(condition, mutex, clock, until);
}
}
#endif

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Counts like the throwing form, then turns its exception into the null that nothrow callers
// expect.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
// Every form can end in free(), because malloc and aligned_alloc both give memory that free()
// takes; size and alignment are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace TestSupport {

// The old flag and the counters are read before the flag is set. All of them are the calling
// thread's, so a scope must be made, read and ended on one thread.
RealtimeScope::RealtimeScope() : wasArmed_(armed), start_{allocationCount, lockCount, waitCount} { armed = true; }

// Puts back the earlier flag rather than clearing it, so that the end of an inner scope leaves an
// outer one counting.
RealtimeScope::~RealtimeScope() { armed = wasArmed_; }

// With 5 allocations noted at the start and 7 now, the answer is 2. What an inner scope counted is
// part of the outer one's count too.
RealtimeCounts RealtimeScope::counts() const {
    return {allocationCount - start_.allocations, lockCount - start_.locks, waitCount - start_.waits};
}

bool realtimeChecksSeeMallocAndLocks() {
#ifdef TESK_REALTIME_CHECKS_SANITIZED
    return false;
#else
    return true;
#endif
}

}  // namespace TestSupport
