#pragma once

// The instruments the chord view settings offer: those of the application's
// "TeskNoteSettings.plist", then those of the user's own property lists in
// $XDG_DATA_HOME/tesk/instruments (directly in the folder, extension "plist" in
// any case, hidden files skipped), each file's instruments together, files in
// name order. A user file is outside input: one that is not a property list,
// has no "tablature" dictionary or no "instruments" array is logged and
// skipped, as is a record that does not decode and an instrument without a
// tuning or a capo option. Nothing is merged: a user instrument named like a
// bundled one follows it.
//
// The decoded catalogue is made once per process; the raw list is read anew
// at every load. Any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/PropertyList.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

namespace TeskEditors {

using CatalogueLog = std::function<void(const std::string& line)>;
// The library's logger.
void logCatalogueLine(const std::string& line);

struct InstrumentCatalogueLocations {
    std::optional<std::filesystem::path> bundleFile;  // none: no catalogue at all
    std::optional<std::filesystem::path> userFolder;  // none: the bundle's alone
    // The application's file and $XDG_DATA_HOME/tesk/instruments.
    static InstrumentCatalogueLocations standard();
};

// The merged instrument records as read.
Platform::PropertyList::Array loadRawInstrumentDictionaries(const InstrumentCatalogueLocations& locations,
                                                            const CatalogueLog& log = logCatalogueLine);

// The records as descriptors (fresh identifiers), in order.
std::vector<StringedInstrumentDescriptor> decodeInstrumentDescriptors(const Platform::PropertyList::Array& records,
                                                                      const CatalogueLog& log = logCatalogueLine);

struct RawInstrumentDictionariesClient {
    std::function<Platform::PropertyList::Array()> load;
    static RawInstrumentDictionariesClient liveValue();
    // Reports "Unimplemented: 'RawInstrumentDictionariesClient.load'" and answers nothing.
    static RawInstrumentDictionariesClient testValue();
};

struct InstrumentDescriptorProvider {
    std::function<std::vector<StringedInstrumentDescriptor>()> instrumentDescriptors;
    // The standard catalogue, decoded at the first call and kept.
    static InstrumentDescriptorProvider liveValue();
    // One "Guitar" with 22 frets, the capo option "None" and the tuning
    // "Standard" EADGBE (E2 A2 D3 G3 B3 E4); new identifiers at every call.
    static InstrumentDescriptorProvider testValue();
};

}  // namespace TeskEditors
