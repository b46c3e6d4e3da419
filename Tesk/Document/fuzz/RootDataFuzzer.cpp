// Reads root.dat of a package as the document does before it applies anything.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Tesk/Document/TeskDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = TeskDocument::decodeRootData(std::span<const std::uint8_t>(data, size));
    if (record && record->noteEntryStorage) {
        // What the reader does next with the entries.
        record->noteEntryStorage->eliminateBogusEntries();
        (void)record->noteEntryStorage->needsTimeSignatureMigration();
    }
    return 0;
}
