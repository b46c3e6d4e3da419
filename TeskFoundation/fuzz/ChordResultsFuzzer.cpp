// Feeds arbitrary bytes to the chord-score cache reader, as a damaged cache file
// would: it answers results or an error, never crashes or over-allocates; results
// that decode encode back to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "TeskFoundation/Analysis/TeskChordResults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::span<const std::uint8_t> data(bytes, size);
    auto decoded = TeskChordResults::decode(data);
    if (!decoded) return 0;
    auto encoded = decoded->encoded();
    if (!encoded || encoded->size() != size || !std::equal(encoded->begin(), encoded->end(), data.begin())) {
        std::abort();
    }
    return 0;
}
