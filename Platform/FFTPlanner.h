#pragma once

#include <mutex>

namespace Platform {

// FFTW keeps one planner and one store of wisdom per precision for the whole
// process, shared by every library that links it, and only its planner calls
// can be made thread-safe. Every library of ours that makes or destroys a plan,
// or reads or forgets wisdom, does so holding this lock.
std::mutex& fftPlannerMutex();

}  // namespace Platform
