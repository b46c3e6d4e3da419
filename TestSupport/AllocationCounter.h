/*
 * Counts allocations through a thread-local pointer to the innermost live counter, which the
 * replaced allocation functions increment by way of note(). A counter installs itself on
 * construction and puts its predecessor back on destruction, so counters must end in reverse
 * order, on the thread that created them. The replacements are compiled only in the source file
 * that defines the macro; other files see just the class.
 */
#pragma once

// Counts the heap allocations that the current thread makes while a counter
// is alive, to show that real-time code allocates nothing.
//
// One source file of a test executable defines TESK_ALLOCATION_COUNTER_DEFINE
// before including this header: it replaces the global operator new and, in
// builds without address or thread sanitizer, malloc and its relatives
// (forwarding to glibc), so that allocations inside C libraries count too.

#include <cstddef>
#include <cstdint>

namespace TestSupport {

namespace allocationCounting {
// Null means that nobody is counting on this thread, and note() then does nothing.
inline thread_local std::uint64_t* active = nullptr;
inline void note() {
    if (active) ++*active;
}
}  // namespace allocationCounting

// Nested counters do not add up: if the outer sees 3 allocations, an inner one 2, and then 1 more
// follows, the outer reads 4 and the inner 2.
class AllocationCounter {
public:
    AllocationCounter() : previous_(allocationCounting::active) { allocationCounting::active = &count_; }
    ~AllocationCounter() { allocationCounting::active = previous_; }
    // The thread's pointer refers to this object's own count_, so a copy would not be the one
    // counted into.
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::uint64_t count() const { return count_; }
    // True when C allocations (malloc) count as well as C++ ones.
    static bool countsMalloc();

private:
    std::uint64_t count_ = 0;
    std::uint64_t* previous_;
};

}  // namespace TestSupport

#ifdef TESK_ALLOCATION_COUNTER_DEFINE

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers bring their own malloc, which must stay in place. GCC announces them by these
// macros, Clang by __has_feature below.
#define TESK_ALLOCATION_COUNTER_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESK_ALLOCATION_COUNTER_MALLOC 0
#endif
#endif
#ifndef TESK_ALLOCATION_COUNTER_MALLOC
#define TESK_ALLOCATION_COUNTER_MALLOC 1
#endif

bool TestSupport::AllocationCounter::countsMalloc() { return TESK_ALLOCATION_COUNTER_MALLOC; }

#if TESK_ALLOCATION_COUNTER_MALLOC
extern "C" {
// glibc's own entry points. Calling these avoids recursion into the replacements.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    TestSupport::allocationCounting::note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    TestSupport::allocationCounting::note();
    return __libc_calloc(count, size);
}
// Counts a call even if the block can grow in place.
void* realloc(void* pointer, std::size_t size) {
    TestSupport::allocationCounting::note();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    TestSupport::allocationCounting::note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    TestSupport::allocationCounting::note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
    TestSupport::allocationCounting::note();
    *pointer = __libc_memalign(alignment, size);
    return *pointer ? 0 : ENOMEM;
}
// Releasing is not counted.
void free(void* pointer) { __libc_free(pointer); }
}
#endif

// With malloc replaced too, one new adds two, here and in malloc, so the count suits a test for
// zero better than an exact tally.
void* operator new(std::size_t size) {
    TestSupport::allocationCounting::note();
    // malloc(0) may return null, which would look like a failure, so one byte is requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    TestSupport::allocationCounting::note();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    TestSupport::allocationCounting::note();
    void* p = nullptr;
    // posix_memalign needs at least pointer alignment: a request for 4 becomes 8 on a 64-bit
    // platform.
    const std::size_t a = std::max<std::size_t>(std::size_t(alignment), sizeof(void*));
    if (::posix_memalign(&p, a, size ? size : 1) == 0) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
// The operators above obtain memory from malloc or posix_memalign, so free() suits every form of
// delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
