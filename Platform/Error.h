#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Platform {

// An error as the user or a caller sees it: a domain per library, a code within
// it, a message for people and, where it helps, what to do about it.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    std::string recoverySuggestion;
    std::shared_ptr<const Error> underlyingError;

    Error() = default;
    Error(std::string domain, std::int64_t code, std::string localizedDescription,
          std::string recoverySuggestion = {}, std::shared_ptr<const Error> underlying = nullptr)
        : domain(std::move(domain)), code(code), localizedDescription(std::move(localizedDescription)),
          recoverySuggestion(std::move(recoverySuggestion)), underlyingError(std::move(underlying)) {}

    // The same error with `cause` recorded as its underlying error.
    Error causedBy(Error cause) const;

    // "domain code: description (underlying: ...)" for logs and test output.
    std::string debugDescription() const;

    friend bool operator==(const Error& a, const Error& b) { return a.domain == b.domain && a.code == b.code; }
};

// Value or error. Functions that can fail return this; a caller checks before
// reading the value.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(const T& value) : storage_(std::in_place_index<0>, value) {}
    Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}
    template <typename U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(storage_); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> storage_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

// Error domains of the platform layer.
inline constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";

// Codes of CocoaErrorDomain for files and documents.
enum class CocoaErrorCode : std::int64_t {
    FileNoSuchFile = 4,
    FileReadUnknown = 256,
    FileReadInvalidFileName = 258,
    FileReadCorruptFile = 259,
    FileReadTooLarge = 263,
    FileWriteUnknown = 512,
    FileWriteInvalidFileName = 514,
    FileWriteFileExists = 516,
    UserCancelled = 3072,
};

// An error of CocoaErrorDomain.
Error cocoaError(CocoaErrorCode code, std::string localizedDescription, std::string recoverySuggestion = {});

// An error for the current errno (or `err`), naming what was being done.
Error posixError(int err, const std::string& what);

}  // namespace Platform
