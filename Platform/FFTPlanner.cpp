/*
 * Hands out a single mutex, built thread-safely on first use.
 */
#include "Platform/FFTPlanner.h"

namespace Platform {

std::mutex& fftPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace Platform
