// Feeds arbitrary bytes to the property-list reader (XML and binary); a list
// that reads must also write, and its binary form read back to the same bytes
// (compared as bytes, since NaN never equals itself).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/PropertyList.h"

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    PropertyListReadLimits limits;
    limits.maxObjects = 1 << 16;
    limits.maxDataSize = 1 << 20;
    auto plist = PropertyList::propertyListWithData(std::span(bytes, size), limits);
    if (!plist) return 0;
    auto binary = plist->dataWithFormat(PropertyListFormat::Binary);
    if (!binary) std::abort();
    auto again = PropertyList::propertyListWithData(*binary);
    if (!again) std::abort();
    auto rewritten = again->dataWithFormat(PropertyListFormat::Binary);
    if (!rewritten || *rewritten != *binary) std::abort();
    return 0;
}
