// Reads a legacy single-file document, and the bookmark and alias records it
// refers to its audio file with, as the document does before it applies anything.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskLegacyFileReference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)TeskLegacyFileReference::pathFromBookmarkData(bytes);
    (void)TeskLegacyFileReference::pathFromAliasData(bytes);
    auto record = TeskDocument::decodeLegacyData(bytes);
    if (record && record->noteEntryStorage) {
        (void)record->noteEntryStorage->mendEntriesAsRead();
        record->noteEntryStorage->eliminateBogusEntries();
        (void)record->noteEntryStorage->needsTimeSignatureMigration();
    }
    return 0;
}
