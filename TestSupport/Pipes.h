#pragma once

// A named pipe that nobody writes to, as one may lie among a user's files: a
// reader that opens it the plain way waits for ever. readsWithoutWaiting runs
// the reader on the calling thread while a watchdog waits; when the reader still
// runs after the limit, the watchdog opens the pipe for writing and closes it,
// which lets the reader go, and the answer is false, so that a test fails
// instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace TestSupport {

inline bool makePipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

inline bool readsWithoutWaiting(const std::filesystem::path& pipe, const std::function<void()>& reader,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false, waited = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        auto wait = limit;
        while (!changed.wait_for(lock, wait, [&] { return finished; })) {
            waited = true;
            // A writer that comes and goes: the reader's open returns, its read ends.
            if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
            wait = std::chrono::milliseconds(100);
        }
    });
    reader();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    watchdog.join();
    return !waited;
}

}  // namespace TestSupport
