#pragma once

// The peer the analysis benchmarks measure against: `aubio beat` then `aubio tempo`
// (Debian aubio-tools) over one file, their output thrown away.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TestSupport {

// False when either command fails (aubio-tools missing, an unreadable file).
inline bool aubioBeatAndTempo(const std::filesystem::path& path) {
    for (const char* command : {"beat", "tempo"}) {
        const std::string line = std::string("aubio ") + command + " '" + path.string() + "' > /dev/null 2>&1";
        if (std::system(line.c_str()) != 0) return false;
    }
    return true;
}

}  // namespace TestSupport
