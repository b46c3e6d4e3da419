/*
 * Builds and prints Error values: the two factories fix the domain, causedBy links an error to a
 * shared, immutable cause, and fatalError ends the process.
 */
#include "Platform/Error.h"
#include "Platform/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

// Works on a copy, so the receiver is unchanged; a cause it already had is replaced in the copy.
Error Error::causedBy(Error cause) const {
    Error copy = *this;
    copy.underlyingError = std::make_shared<const Error>(std::move(cause));
    return copy;
}

std::string Error::debugDescription() const {
    std::string text = domain + " " + std::to_string(code) + ": " + localizedDescription;
    if (!recoverySuggestion.empty()) text += " (" + recoverySuggestion + ")";
    // Recurses, so the causes of a cause nest inside its brackets.
    if (underlyingError) text += " [underlying: " + underlyingError->debugDescription() + "]";
    return text;
}

Error posixError(int err, const std::string& what) {
    return Error(POSIXErrorDomain, err, what + ": " + std::strerror(err));
}

Error cocoaError(CocoaErrorCode code, std::string localizedDescription, std::string recoverySuggestion) {
    return Error(CocoaErrorDomain, static_cast<std::int64_t>(code), std::move(localizedDescription),
                 std::move(recoverySuggestion));
}

void fatalError(std::string_view message, const char* file, int line) {
    // The explicit length is needed because a string_view need not end in a null byte.
    std::fprintf(stderr, "Fatal error: %.*s (%s:%d)\n", static_cast<int>(message.size()), message.data(), file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Platform
