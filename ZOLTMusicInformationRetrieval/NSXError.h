#pragma once

// One pattern for checking a call that may fail: the call's result, the text of
// the call, and where it was made go to NSXMakeErrorImp, which decides from the
// result's type whether the call failed and, if so, builds an error naming the
// call. NSX_CHECK(call, &error) does this with the type, text, file, line and
// function filled in:
//
//     std::optional<NSXError> error;
//     NSX_CHECK(::ftruncate(fd, size), &error);
//     if (error) return error->platformError();
//
// How a result fails, by its type code (the first character decides):
//   '*', '^', "r*"  a null pointer            NULLPointerErrorDomain, -1
//   '@'             no object                 NSCocoaErrorDomain, -1
//   'c'             false / 0                 BOOLErrorDomain, -1
//   'I'             0 or 0xFFFFFFFF           NSMachErrorDomain, -1
//   'i'             not 0: -1 gives NSPOSIXErrorDomain with errno, any other value
//                   NSMachErrorDomain with that value
//   'l', 's'        not 0                     NSOSStatusErrorDomain, the value
//   anything else   never
//
// Threads: none; errno is read on the calling thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/Error.h"

namespace ZOLTMIR {

inline constexpr const char* NSXErrorExceptionName = "NSXError";
inline constexpr const char* NULLPointerErrorDomain = "NULLPointerErrorDomain";
inline constexpr const char* BOOLErrorDomain = "BOOLErrorDomain";
inline constexpr const char* AssertionFailureErrorDomain = "AssertionFailureErrorDomain";
inline constexpr const char* MachErrorDomain = "NSMachErrorDomain";
inline constexpr const char* OSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* ErrstrErrorDomain = "errstr_t";

// An error that names the failing call and where it was made (its user info).
struct NSXError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    std::string reportingFile;
    std::int32_t reportingLine = 0;
    std::string reportingMethod;
    // The text of the checked expression; empty for NSXMakeErrorWithErrstr_tImp.
    std::string origin;
    // The error text of NSXMakeErrorWithErrstr_tImp; empty otherwise.
    std::string errstr;

    // The same as an error of the platform layer (its description names the call).
    Platform::Error platformError() const;
};

// Builds the error when `value` (of the type `typeCode` names) means failure and
// stores it in `error` when one is given; on success `error` is left as it is.
void NSXMakeErrorImp(std::string_view typeCode, std::int64_t value, std::string_view file, std::int32_t line,
                     std::string_view method, std::string_view origin, std::optional<NSXError>* error);

// An error of the domain "errstr_t", code 0, whose description is the text.
NSXError NSXMakeErrorWithErrstr_tImp(std::string_view text, std::string_view file, std::int32_t line,
                                     std::string_view method);

// The type code of a C++ result type, after the letters of the platform's type
// encoding: pointers '^' (character strings '*', constant ones "r*"), shared
// objects '@', bool and char 'c', 32-bit integers 'I' / 'i', long 'l', short 's',
// anything else '?'.
template <class T>
constexpr std::string_view NSXTypeCode() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, const char*>) return "r*";
    else if constexpr (std::is_same_v<U, char*>) return "*";
    else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) return "^v";
    else if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, char> || std::is_same_v<U, signed char>) return "c";
    else if constexpr (std::is_same_v<U, std::uint32_t>) return "I";
    else if constexpr (std::is_same_v<U, std::int32_t>) return "i";
    else if constexpr (std::is_same_v<U, long>) return "l";
    else if constexpr (std::is_same_v<U, short>) return "s";
    else return "?";
}

namespace nsxdetail {
template <class T>
struct IsSharedPointer : std::false_type {};
template <class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

template <class T>
void check(const T& value, std::string_view file, std::int32_t line, std::string_view method, std::string_view origin,
           std::optional<NSXError>* error) {
    if constexpr (IsSharedPointer<std::remove_cvref_t<T>>::value) {
        NSXMakeErrorImp("@", value ? 1 : 0, file, line, method, origin, error);
    } else if constexpr (std::is_pointer_v<T>) {
        NSXMakeErrorImp(NSXTypeCode<T>(), value ? 1 : 0, file, line, method, origin, error);
    } else if constexpr (std::is_integral_v<T>) {
        NSXMakeErrorImp(NSXTypeCode<T>(), static_cast<std::int64_t>(value), file, line, method, origin, error);
    } else {
        NSXMakeErrorImp("?", 0, file, line, method, origin, error);
    }
}
}  // namespace nsxdetail

}  // namespace ZOLTMIR

#define NSX_CHECK(call, errorPointer) \
    ::ZOLTMIR::nsxdetail::check((call), __FILE__, __LINE__, __func__, #call, (errorPointer))
#define NSX_ERRSTR(text) ::ZOLTMIR::NSXMakeErrorWithErrstr_tImp((text), __FILE__, __LINE__, __func__)
