/*
 * Turns the result of a checked call into an error value. The first character of the type code
 * selects a test: a result that passes returns at once, while one that fails settles a domain and
 * code, from which the error is built at the end. NSXMakeErrorWithErrstr_tImp makes no test and
 * wraps a text it is given.
 */
#include "ZOLTMusicInformationRetrieval/NSXError.h"

#include <cerrno>

namespace ZOLTMIR {

Platform::Error NSXError::platformError() const {
    return Platform::Error(domain, code, localizedDescription);
}

void NSXMakeErrorImp(std::string_view typeCode, std::int64_t value, std::string_view file, std::int32_t line,
                     std::string_view method, std::string_view origin, std::optional<NSXError>* error) {
    // Read first: building the error below may change errno.
    const int currentErrno = errno;
    std::string domain;
    // Stays -1 for null, false and 'I' failures, whose results carry no code worth keeping.
    std::int64_t code = -1;
    // An empty type code becomes '?', which reaches the default case and counts as success.
    const char kind = typeCode.empty() ? '?' : typeCode[0];
    const char pointee = typeCode.size() > 1 ? typeCode[1] : '\0';
    const auto status = static_cast<std::int32_t>(value);
    switch (kind) {
    case '*':
    case '^':
        if (value != 0) return;
        domain = NULLPointerErrorDomain;
        break;
    case 'r':
        if (pointee != '*' || value != 0) return;
        domain = NULLPointerErrorDomain;
        break;
    case '@':
        if (value != 0) return;
        domain = Platform::CocoaErrorDomain;
        break;
    case 'c':
        if (value != 0) return;
        domain = BOOLErrorDomain;
        break;
    case 'I':
        // Compared at 32 bits, so the all-ones result matches whether value holds 4294967295 or
        // -1.
        if (static_cast<std::uint32_t>(value) != 0 && static_cast<std::uint32_t>(value) != 0xFFFFFFFFu) return;
        domain = MachErrorDomain;
        break;
    case 'i':
        if (status == 0) return;
        if (status == -1) {
            domain = Platform::POSIXErrorDomain;
            code = currentErrno;
        } else {
            domain = MachErrorDomain;
            code = status;
        }
        break;
    case 'l':
    case 's':
        if (status == 0) return;
        domain = OSStatusErrorDomain;
        code = status;
        break;
    default:
        return;
    }
    if (!error) return;
    NSXError made;
    made.domain = std::move(domain);
    made.code = code;
    made.reportingFile = std::string(file);
    made.reportingLine = line;
    made.reportingMethod = std::string(method);
    made.origin = std::string(origin);
    // For example "::ftruncate(fd, size) failed (a.cpp:12, save)".
    made.localizedDescription = made.origin + " failed (" + made.reportingFile + ":" + std::to_string(line) + ", " +
                                made.reportingMethod + ")";
    *error = std::move(made);
}

NSXError NSXMakeErrorWithErrstr_tImp(std::string_view text, std::string_view file, std::int32_t line,
                                     std::string_view method) {
    NSXError made;
    made.domain = ErrstrErrorDomain;
    made.code = 0;
    made.localizedDescription = std::string(text);
    made.errstr = std::string(text);
    made.reportingFile = std::string(file);
    made.reportingLine = line;
    made.reportingMethod = std::string(method);
    return made;
}

}  // namespace ZOLTMIR
