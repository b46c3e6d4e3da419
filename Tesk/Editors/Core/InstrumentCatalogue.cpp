/*
 * Builds the list of string instruments on offer from property lists. The bundled file's records
 * come first and those of the user's files are appended. Each record is then decoded on its own,
 * so a bad one is logged and left out without losing the rest. The live provider does this once
 * per process and hands out the stored result, while the test values read no files.
 */
#include "Tesk/Editors/Core/InstrumentCatalogue.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Platform/Bundle.h"
#include "Platform/FileSystem.h"
#include "Platform/Log.h"
#include "TeskSongStructure/Core/Dependencies.h"

namespace TeskEditors {

namespace fs = std::filesystem;
using Array = Platform::PropertyList::Array;
using Dictionary = Platform::PropertyList::Dictionary;

namespace {

const Platform::Logger& catalogueLogger() {
    static const Platform::Logger logger("com.quorvane.tesk", "InstrumentCatalogue");
    return logger;
}

// The "instruments" array under "tablature", or a reason why not.
const Array* instrumentsOf(const Platform::PropertyList& root, std::string& problem) {
    // The problem text is set only on failure and starts with a verb, because the caller appends
    // it to the file's path. The array returned belongs to root, which must outlive its use.
    const auto* tablature = root.find("tablature");
    if (!tablature || !tablature->isDictionary()) {
        problem = "has no tablature dictionary.";
        return nullptr;
    }
    const auto* instruments = tablature->find("instruments");
    if (!instruments || !instruments->isArray()) {
        problem = "has no instruments array.";
        return nullptr;
    }
    return instruments->arrayValue();
}

bool isPlist(const fs::path& path) {
    auto extension = path.extension().string();
    // The extension is compared in lower case, so ".PLIST" counts too. The unsigned char matters:
    // std::tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".plist";
}

}  // namespace

void logCatalogueLine(const std::string& line) {
    catalogueLogger().warning(line);
}

InstrumentCatalogueLocations InstrumentCatalogueLocations::standard() {
    return {Platform::Bundle("TeskEditors").pathForResource("TeskNoteSettings", "plist"),
            Platform::applicationSupportDirectory() / "instruments"};
}

Array loadRawInstrumentDictionaries(const InstrumentCatalogueLocations& locations, const CatalogueLog& log) {
    if (!locations.bundleFile) return {};
    auto bundle = Platform::PropertyList::propertyListWithContentsOfFile(*locations.bundleFile);
    if (!bundle || !bundle->isDictionary()) return {};
    std::string problem;
    const Array* bundled = instrumentsOf(*bundle, problem);
    // Without a usable bundled list the result is empty, and the user's files are not read either.
    if (!bundled) return {};
    // Copied, because the array belongs to the local property list and the user's records are
    // added to it.
    Array result = *bundled;
    if (!locations.userFolder) return result;

    std::error_code error;
    // The error_code overloads keep file system errors from throwing. A missing folder just means
    // no user instruments.
    if (!fs::is_directory(*locations.userFolder, error)) return result;
    std::vector<fs::path> files;
    // An error while stepping ends the loop, and the files found so far are still used.
    for (fs::directory_iterator it(*locations.userFolder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.filename().string().starts_with(".")) continue;
        if (!isPlist(path) || it->is_directory(error)) continue;
        files.push_back(path);
    }
    // Directory order is unspecified; sorting gives the same catalogue order on each run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        auto read = Platform::PropertyList::propertyListWithContentsOfFile(path);
        if (!read || !read->isDictionary()) {
            if (log) log("RawInstrumentDictionariesClient: user plist at " + path.string() + " is not valid.");
            continue;
        }
        const Array* instruments = instrumentsOf(*read, problem);
        if (!instruments) {
            if (log) log("RawInstrumentDictionariesClient: user plist at " + path.string() + " " + problem);
            continue;
        }
        // Nothing removes duplicates. A user instrument with a bundled one's name comes after it,
        // so a search by name that takes the first match, as makeChordsViewSettingsModel does,
        // finds the bundled one.
        result.insert(result.end(), instruments->begin(), instruments->end());
    }
    return result;
}

std::vector<StringedInstrumentDescriptor> decodeInstrumentDescriptors(const Array& records, const CatalogueLog& log) {
    std::vector<StringedInstrumentDescriptor> descriptors;
    for (const auto& record : records) {
        // Wraps the single record in the full settings layout that the decoder expects, so a
        // failure concerns this record alone.
        const Platform::PropertyList root(Dictionary{{"tablature", Dictionary{{"instruments", Array{record}}}}});
        auto decoded = NoteEntrySettings::decode(root);
        // The name is taken from the raw record because the log needs it even when decoding fails.
        const auto* name = record.find("name");
        const std::string label = name && name->stringValue() ? *name->stringValue() : std::string("(unnamed)");
        if (!decoded || decoded->tablature.instruments.size() != 1) {
            if (log) log("Instrument \"" + label + "\" is skipped: its record does not decode.");
            continue;
        }
        auto& instrument = decoded->tablature.instruments.front();
        // The settings models select the first tuning and capo index 0, so an instrument lacking
        // either could not be shown.
        if (instrument.tunings.empty() || instrument.capos.empty()) {
            if (log) log("Instrument \"" + label + "\" is skipped: it has no tuning or no capo option.");
            continue;
        }
        descriptors.push_back(std::move(instrument));
    }
    return descriptors;
}

RawInstrumentDictionariesClient RawInstrumentDictionariesClient::liveValue() {
    return {[] { return loadRawInstrumentDictionaries(InstrumentCatalogueLocations::standard()); }};
}

RawInstrumentDictionariesClient RawInstrumentDictionariesClient::testValue() {
    return {[] {
        TeskSongStructure::reportIssue("Unimplemented: 'RawInstrumentDictionariesClient.load'");
        return Array{};
    }};
}

InstrumentDescriptorProvider InstrumentDescriptorProvider::liveValue() {
    return {[] {
        // The statics are shared by all live providers, and call_once guards the first load
        // against concurrent callers. Each call returns a copy, and user files added later are not
        // seen until the next launch.
        static std::once_flag once;
        static std::vector<StringedInstrumentDescriptor> catalogue;
        std::call_once(
            once, [] { catalogue = decodeInstrumentDescriptors(RawInstrumentDictionariesClient::liveValue().load()); });
        return catalogue;
    }};
}

InstrumentDescriptorProvider InstrumentDescriptorProvider::testValue() {
    return {[] {
        // A fixed catalogue of one instrument with one tuning, so tests do not depend on files.
        StringedInstrumentTuningDescriptor standard(
            "Standard", "EADGBE", {{"E", 2}, {"A", 2}, {"D", 3}, {"G", 3}, {"B", 3}, {"E", 4}}, std::nullopt);
        return std::vector<StringedInstrumentDescriptor>{
            StringedInstrumentDescriptor("Guitar", 22, {"None"}, {std::move(standard)})};
    }};
}

}  // namespace TeskEditors
