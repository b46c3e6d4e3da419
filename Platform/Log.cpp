/*
 * Log calls pass two gates, the logger's own on/off switch and then its spdlog level, before
 * reaching one stderr sink shared by the whole process. Both are settled from the environment at
 * construction, so changing a variable later does not affect an existing logger. Signposts are
 * trace lines paired by a numeric id.
 */
#include "Platform/Log.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace Platform {

namespace {

std::shared_ptr<spdlog::sinks::sink> sharedSink() {
    static std::shared_ptr<spdlog::sinks::sink> sink = [] {
        auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        s->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %^%l%$: %v");
        return s;
    }();
    return sink;
}

// Unset or empty gives info. spdlog maps an unknown name to off, so a misspelt level silences the
// logger.
spdlog::level::level_enum levelFromEnvironment() {
    const char* value = std::getenv("TESK_LOG_LEVEL");
    if (!value || !*value) return spdlog::level::info;
    return spdlog::level::from_str(value);
}

std::atomic<std::uint64_t> nextSignpostId{1};

}  // namespace

// Only presence counts: a variable set to "0" or to nothing still turns the flag on.
bool environmentFlag(const char* name) { return name && std::getenv(name) != nullptr; }

struct Logger::Impl {
    spdlog::logger logger;
};

// The name is built from the members because the parameters have already been moved from. With a
// switch variable, TESK_LOG_LEVEL is ignored.
Logger::Logger(std::string subsystem, std::string category, const char* enablingEnvironmentVariable)
    : subsystem_(std::move(subsystem)), category_(std::move(category)),
      enabled_(enablingEnvironmentVariable == nullptr || environmentFlag(enablingEnvironmentVariable)),
      impl_(new Impl{spdlog::logger(subsystem_ + ":" + category_, sharedSink())}) {
    // An explicitly switched logger writes its debug lines once switched on.
    impl_->logger.set_level(enablingEnvironmentVariable ? spdlog::level::trace : levelFromEnvironment());
}

Logger::~Logger() = default;

void Logger::trace(std::string_view message) const {
    // Passing the message as an argument keeps braces in it from being parsed as a format.
    if (enabled_) impl_->logger.trace("{}", message);
}
void Logger::debug(std::string_view message) const {
    if (enabled_) impl_->logger.debug("{}", message);
}
void Logger::info(std::string_view message) const {
    if (enabled_) impl_->logger.info("{}", message);
}
void Logger::warning(std::string_view message) const {
    if (enabled_) impl_->logger.warn("{}", message);
}
void Logger::error(std::string_view message) const {
    if (enabled_) impl_->logger.error("{}", message);
}

std::uint64_t Logger::signpostBegin(std::string_view name) const {
    // An id is consumed even when disabled. Relaxed order suffices, as only uniqueness matters.
    auto id = nextSignpostId.fetch_add(1, std::memory_order_relaxed);
    if (enabled_) impl_->logger.trace("signpost begin {} #{}", name, id);
    return id;
}

void Logger::signpostEvent(std::uint64_t id, std::string_view name, std::string_view message) const {
    if (enabled_) impl_->logger.trace("signpost event {} #{} {}", name, id, message);
}

void Logger::signpostEnd(std::uint64_t id, std::string_view name) const {
    if (enabled_) impl_->logger.trace("signpost end {} #{}", name, id);
}

// The begin line reads name_, so name_ must be initialised before id_.
SignpostInterval::SignpostInterval(const Logger& logger, std::string name)
    : logger_(logger), name_(std::move(name)), id_(logger.signpostBegin(name_)) {}

SignpostInterval::~SignpostInterval() { logger_.signpostEnd(id_, name_); }

}  // namespace Platform
