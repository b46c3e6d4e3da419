#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace Platform {

// One logger per subsystem and category, as in "com.quorvane.MusicInformationRetrieval"
// / "ConstantQ". Lines go to standard error. A logger made with an environment
// switch (such as "ZOLT_GUITAR_SHAPE_CACHE_DEBUG") writes nothing unless that
// variable is set; TESK_LOG_LEVEL (trace, debug, info, warn, error, off) sets the
// threshold of every logger and defaults to "info".
//
// Thread-safe: any thread may log through any logger.
class Logger {
public:
    Logger(std::string subsystem, std::string category, const char* enablingEnvironmentVariable = nullptr);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }
    bool isEnabled() const { return enabled_; }

    void trace(std::string_view message) const;
    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void warning(std::string_view message) const;
    void error(std::string_view message) const;

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled_) debug(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled_) info(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled_) warning(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled_) error(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }

    // Signposts mark the phases of long work as trace lines with an id that ties
    // the beginning to the end.
    std::uint64_t signpostBegin(std::string_view name) const;
    void signpostEvent(std::uint64_t id, std::string_view name, std::string_view message = {}) const;
    void signpostEnd(std::uint64_t id, std::string_view name) const;

private:
    struct Impl;
    std::string subsystem_;
    std::string category_;
    bool enabled_;
    std::unique_ptr<Impl> impl_;
};

// A signpost interval that ends when the object goes out of scope.
class SignpostInterval {
public:
    SignpostInterval(const Logger& logger, std::string name);
    ~SignpostInterval();
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;

private:
    const Logger& logger_;
    std::string name_;
    std::uint64_t id_;
};

// True when the environment variable is present (whatever its value).
bool environmentFlag(const char* name);

}  // namespace Platform
