#pragma once

#include <string_view>

namespace Platform {

// Stops the process with the message, file and line on standard error.
// For broken programming contracts only, never for bad input.
[[noreturn]] void fatalError(std::string_view message, const char* file, int line);

}  // namespace Platform

#define PLATFORM_FATAL(message) ::Platform::fatalError((message), __FILE__, __LINE__)

// Checked in every build: the condition is a contract of the caller.
#define PLATFORM_ASSERT(condition)                                                   \
    do {                                                                             \
        if (!(condition)) ::Platform::fatalError("assertion failed: " #condition,     \
                                                 __FILE__, __LINE__);                \
    } while (false)

// Checked in debug builds; release builds take the safe path the caller wrote.
#ifdef NDEBUG
#define PLATFORM_DEBUG_ASSERT(condition) ((void)0)
#else
#define PLATFORM_DEBUG_ASSERT(condition) PLATFORM_ASSERT(condition)
#endif
