#pragma once

// Test helper: counts what the calling thread does that a device callback must
// not do, while a RealtimeScope lives: heap allocations through operator new and,
// in builds without sanitizers, through malloc and its relatives; mutex locks
// (pthread_mutex_lock, which std::mutex uses) and waits on semaphores and
// condition variables, also only without sanitizers, whose runtimes own those
// functions. Other threads are not counted.
//
// Link RealtimeChecks.cpp into the test executable (it replaces the global
// allocation functions) and the dl library.

namespace TestSupport {

struct RealtimeCounts {
    long allocations = 0;
    long locks = 0;
    long waits = 0;
};

class RealtimeScope {
public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    RealtimeCounts counts() const;

private:
    bool wasArmed_;
    RealtimeCounts start_;
};

// False in sanitizer builds: only operator new is counted there.
bool realtimeChecksSeeMallocAndLocks();

}  // namespace TestSupport
