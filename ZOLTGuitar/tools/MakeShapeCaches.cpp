// Writes one shape-cache file per tuning of the instrument catalogue: the
// generator's shapes for all 12 roots and 45 qualities, as the tuning dictionary
// JSON, gzip-compressed. Run by the build; the files go beside the libraries.
//
//     ZOLTGuitarMakeShapeCaches <catalogue.plist> <output folder>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/FileSystem.h"
#include "ZOLTGuitar/ZOLTChordShapeCache.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"
#include "ZOLTGuitar/ZOLTDataCompression.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"
#include "ZOLTMusic/ZChordIntervals.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Builds the dictionary for one tuning by running the generator on every pairing of root and
// quality, 12 times 45 or 540 chords. Roots count in semitones from 0 to 11. It touches no shared
// mutable data of its own, as several workers call it at once.
json tuningDictionary(const ZStringedInstrumentTuning& tuning) {
    json chords = json::array();
    for (std::uint8_t root = 0; root < 12; ++root) {
        for (const auto& quality : gChords) {
            const ZChord chord(*ZNote::noteWithValue(root), quality);
            json shapes = json::array();
            const auto generator = ZOLTChordShapeGenerator::uncachedWithChord(chord, tuning);
            for (const auto& shape : generator.shapes()) {
                shapes.push_back(ZOLTShapeCacheShapeObject(shape));
            }
            // A chord without shapes is written too: its empty entry spares the
            // generator a search that finds nothing.
            chords.push_back(json{{"name", chord.numericNoteStringValue()}, {"shapes", std::move(shapes)}});
        }
    }
    // The cache files its entries under this string, and main uses the same one for the file name,
    // so the two must stay equal for a lookup to find them.
    return json{{"asciiNoteString", tuning.asciiNoteString()}, {"chords", std::move(chords)}};
}

}  // namespace

// Returns 2 for wrong arguments, 1 when reading, preparing or writing fails, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <catalogue.plist> <output folder>\n", argv[0]);
        return 2;
    }
    const auto settings = NoteEntrySettings::load(argv[1]);
    if (!settings) {
        std::fprintf(stderr, "%s: %s\n", argv[1], settings.error().debugDescription().c_str());
        return 1;
    }

    // One file per distinct tuning; the capo plays no part in shapes.
    std::map<std::string, ZStringedInstrumentTuning> tunings;
    for (const auto& instrument : settings->tablature.instruments) {
        for (const auto& descriptor : instrument.tunings) {
            auto tuning = ZStringedInstrumentTuningWithDescriptors(descriptor, instrument, 0);
            // One bad descriptor ends the run here, before the output folder is made or a file is
            // written.
            if (!tuning) {
                std::fprintf(stderr, "%s: %s\n", argv[1], tuning.error().debugDescription().c_str());
                return 1;
            }
            // The first tuning with a given note string wins; try_emplace leaves later ones with
            // the same string out, so no two workers write the same path.
            tunings.try_emplace(tuning->asciiNoteString(), std::move(*tuning));
        }
    }

    const fs::path folder = argv[2];
    std::error_code error;
    // A folder that already exists is no error, so the tool can run again over its earlier output.
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    std::vector<const ZStringedInstrumentTuning*> work;
    // The pointers refer to the map's own values, so the map must not change until the workers are
    // done.
    for (const auto& [name, tuning] : tunings) work.push_back(&tuning);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        // The atomic increment hands each index to one worker only. A worker stops at its first
        // index past the end, which also balances slow and fast tunings.
        for (std::size_t i = next++; i < work.size(); i = next++) {
            const auto& tuning = *work[i];
            const auto text = tuningDictionary(tuning).dump();
            const auto packed =
                compressedData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            const auto path = folder / (tuning.asciiNoteString() + ".shapecache");
            if (!packed || !Platform::writeFileAtomically(path, *packed)) {
                std::fprintf(stderr, "%s: could not be written\n", path.c_str());
                // A failed file does not stop the others; the flag only turns the exit code into
                // 1.
                failed = true;
            }
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that
    // into 1.
    const auto threadCount = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> threads;
    // No more threads than tunings: with 3 tunings and 16 cores, 3 threads start.
    for (std::size_t i = 0; i < std::min(threadCount, work.size()); ++i) threads.emplace_back(worker);
    // The workers use locals of main by reference, and destroying an unjoined thread would
    // terminate the program, so each is joined before the flag is read.
    for (auto& thread : threads) thread.join();
    return failed ? 1 : 0;
}
