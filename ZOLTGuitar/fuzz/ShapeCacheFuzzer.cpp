// Feeds arbitrary bytes through what reading a shape-cache file does: inflate,
// parse the JSON, build and merge the shapes.

#include <cstddef>
#include <cstdint>

#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTDataCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ZOLTChordShapeCache cache;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto inflated = decompressedData(bytes, 1 << 20);
    const auto& text = inflated ? *inflated : std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return 0;
    cache.addShapesFromTuningDictionary(json, true);
    cache.addShapesFromJSONDataArray(json, false);
    (void)cache.serializationArray();
    cache.clearCache();
    return 0;
}
