/*
 * Builds the analysis window and resamples arrays of shares to another length without changing
 * their sum.
 */
#include "MirethCore/internal/SpectralFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Mireth::internal {

std::vector<float> hannWindow(int size) {
    std::vector<float> window(static_cast<std::size_t>(size));
    for (int n = 0; n < size; ++n) {
        // Dividing by size, not size - 1, makes the window periodic: size 4 gives 0, 0.5, 1, 0.5.
        window[std::size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / size));
    }
    return window;
}

void rebin(const float* source, std::int32_t sourceLength, float* destination, std::int32_t length) {
    if (length == sourceLength) {
        std::copy(source, source + length, destination);
        return;
    }
    std::fill(destination, destination + length, 0.0f);
    // Destination part j spans [j, j + 1) * step in source units.
    const double step = double(sourceLength) / double(length);
    for (std::int32_t j = 0; j < length; ++j) {
        const double begin = j * step;
        const double end = begin + step;
        double sum = 0.0;
        // Starts at the source value that contains begin. Three values {2, 4, 6} into two parts:
        // step is 1.5, so part 0 gets 2 + 4 / 2 = 4 and part 1 gets 4 / 2 + 6 = 8. The
        // sourceLength bound stops a rounded end from reading past the array.
        for (auto i = std::int32_t(begin); i < sourceLength && double(i) < end; ++i) {
            const double overlap = std::min(end, double(i + 1)) - std::max(begin, double(i));
            if (overlap > 0.0) sum += source[i] * overlap;
        }
        destination[j] = float(sum);
    }
}

}  // namespace Mireth::internal
