/*
 * Names one error domain and its codes 1 to 5; the enum is unscoped, so codes convert implicitly
 * to integers, and zero has no name.
 */
#pragma once

#include <cstdint>

namespace ZOLTChordDrawing {

inline constexpr const char* ZOLTChordDrawingErrorDomain = "com.quorvane.ZOLTChordDrawing";

enum ZOLTChordDrawingErrorCode : std::int64_t {
    colorStringParseErrorCode = 1,
    printDeviceErrorCode = 2,
    nothingToPrintErrorCode = 3,
    fileWriteErrorCode = 4,
    unimplementedErrorCode = 5,
};

}  // namespace ZOLTChordDrawing
