/*
 * Turns chord entries into archive bytes and back, one at a time or as a run of records in one
 * payload. In a payload each record is an eight-byte length followed by that many archive bytes,
 * so items and entries must change together.
 */
#include "TeskUIKit/Core/ChordStrip/ChordEntryPasteboard.h"

#include "Platform/KeyedArchiver.h"

std::optional<std::vector<std::uint8_t>> TeskChordEntryPasteboard::propertyList(
    const std::shared_ptr<TeskChordEntry>& entry) {
    if (!entry) return std::nullopt;
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(entry);
    if (!data) return std::nullopt;
    return std::move(*data);
}

Platform::Result<std::shared_ptr<TeskChordEntry>> TeskChordEntryPasteboard::entry(
    const std::vector<std::uint8_t>& data) {
    return Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskChordEntry>>(data);
}

std::vector<std::uint8_t> TeskChordEntryPasteboard::items(const std::vector<std::shared_ptr<TeskChordEntry>>& entries) {
    std::vector<std::uint8_t> out;
    for (const auto& entry : entries) {
        if (!entry) continue;
        auto data = propertyList(entry);
        if (!data) continue;
        const std::uint64_t size = data->size();
        // Lowest byte first, whatever the machine's own order: a size of 300 is written as 44, 1
        // and six zeros.
        for (int shift = 0; shift < 64; shift += 8) out.push_back(std::uint8_t(size >> shift));
        out.insert(out.end(), data->begin(), data->end());
    }
    return out;
}

std::vector<std::shared_ptr<TeskChordEntry>> TeskChordEntryPasteboard::entries(const std::vector<std::uint8_t>& items) {
    std::vector<std::shared_ptr<TeskChordEntry>> result;
    std::size_t at = 0;
    while (items.size() - at >= 8) {
        std::uint64_t size = 0;
        for (int i = 0; i < 8; ++i) size |= std::uint64_t(items[at + std::size_t(i)]) << (8 * i);
        at += 8;
        // Comparing with what is left, rather than testing at + size, keeps a huge length from
        // wrapping round and passing.
        if (size > items.size() - at) break;  // a damaged payload: keep what read so far
        std::vector<std::uint8_t> data(items.begin() + std::ptrdiff_t(at), items.begin() + std::ptrdiff_t(at + size));
        at += std::size_t(size);
        // at has already moved past this record, so an archive that fails to read loses only its
        // own entry.
        if (auto entry = TeskChordEntryPasteboard::entry(data); entry && *entry) result.push_back(*entry);
    }
    return result;
}
