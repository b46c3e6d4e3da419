#pragma once

// The pasteboard form of chord entries: one item per entry under the type
// "com.quorvane.tesk.chordEntry", holding a keyed archive whose root object is
// the entry ("eventId", "location", "chord" with "root", "addedBase" and
// "intervalID"). An entry read back carries the identifier of the one written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "TeskFoundation/TeskUserEntry.h"

struct TeskChordEntryPasteboard {
    static constexpr const char* pasteboardType = "com.quorvane.tesk.chordEntry";
    // The one type an entry writes and reads, whatever the pasteboard.
    static std::vector<std::string> writableTypes() { return {pasteboardType}; }
    static std::vector<std::string> readableTypes() { return {pasteboardType}; }

    // The entry's archive; none when it cannot be archived.
    static std::optional<std::vector<std::uint8_t>> propertyList(const std::shared_ptr<TeskChordEntry>& entry);
    // The entry of an archive; an error for data that is no chord entry.
    static Platform::Result<std::shared_ptr<TeskChordEntry>> entry(const std::vector<std::uint8_t>& data);

    // Several entries as one pasteboard payload (each entry's archive, length-prefixed),
    // and back; entries that do not read are left out.
    static std::vector<std::uint8_t> items(const std::vector<std::shared_ptr<TeskChordEntry>>& entries);
    static std::vector<std::shared_ptr<TeskChordEntry>> entries(const std::vector<std::uint8_t>& items);
};
