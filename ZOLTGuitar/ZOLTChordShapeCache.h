#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/KeyedArchiver.h"
#include "ZOLTGuitar/ZOLTChordShape.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"
#include "ZOLTMusic/ZChord.h"

// Fingerings per chord and tuning, keyed "<numeric chord>:<ascii tuning>" such as
// "0:eadgbe" (C major, standard tuning). Seeded from the curated-shapes file when
// made and from the tuning's shape-cache resource on the first miss of a tuning;
// the generator adds what it makes. Each entry holds no two equal shapes and is
// kept sorted by badness (stable, so equal badness keeps the order of arrival).
//
// Thread-safe: every call may come from any thread; one lock guards the map and is
// held while a tuning's resource is read. Answered lists are copies.
class ZOLTChordShapeCache {
public:
    // An empty cache with the curated shapes loaded.
    ZOLTChordShapeCache();
    ZOLTChordShapeCache(const ZOLTChordShapeCache&) = delete;
    ZOLTChordShapeCache& operator=(const ZOLTChordShapeCache&) = delete;

    // The cache of the process.
    static ZOLTChordShapeCache& sharedInstance();

    // None when there is no entry even after reading the tuning's resource.
    std::optional<std::vector<ZOLTChordShape>> shapesForChord(const ZChord& chord,
                                                              const ZStringedInstrumentTuning& tuning);
    std::optional<std::vector<ZOLTChordShape>> shapesForKey(const std::string& key);

    // Merges shapes into the chord's entry; an empty list stores nothing.
    void addShapes(const std::vector<ZOLTChordShape>& shapes, const ZChord& chord,
                   const ZStringedInstrumentTuning& tuning);

    static std::string keyForChord(const ZChord& chord, const ZStringedInstrumentTuning& tuning);
    static std::string keyForChord(const ZChord& chord, std::string_view noteString);
    static std::string keyWithChordName(std::string_view name, std::string_view noteString);
    struct KeyElements {
        std::string name;
        std::string asciiNoteString;
    };
    static KeyElements elementsFromKey(std::string_view key);

    // The loading steps. The curated file is "curatedshapes.json" in the library's
    // resource folder; a tuning's shapes are "shapecaches/<ascii>.shapecache" there.
    void loadCuratedShapes();
    void loadShapesForNoteString(const std::string& noteString);
    void addShapesFromJSONDataArray(const nlohmann::json& tunings, bool computeScore);
    void addShapesFromTuningDictionary(const nlohmann::json& tuning, bool computeScore);

    // The whole cache as tuning dictionaries (the file format), in no fixed order.
    nlohmann::json serializationArray() const;

    void clearCache();

    // A copy of every entry.
    std::map<std::string, std::vector<ZOLTChordShape>> entries() const;

    // Keyed archive "ZOLTChordShapeCache": the map under "cache", entries as ordered
    // sets of shapes. Decoding merges the curated shapes into what it read.
    static const Platform::ArchiveClass& archiveClass();
    void encodeWithCoder(Platform::KeyedArchiver& coder) const;
    static std::shared_ptr<ZOLTChordShapeCache> initWithCoder(Platform::KeyedUnarchiver& coder);

private:
    using Entry = std::vector<ZOLTChordShape>;
    struct Empty {};
    explicit ZOLTChordShapeCache(Empty) {}

    void loadShapesForNoteStringLocked(const std::string& noteString);
    void addTuningDictionaryLocked(const nlohmann::json& tuning, bool computeScore);
    static void mergeInto(Entry& entry, const std::vector<ZOLTChordShape>& shapes);

    mutable std::mutex mLock;
    std::map<std::string, Entry> mCache;
};

// The file form of one shape: {"fret": base fret, "indicators": [fret per string]}.
nlohmann::json ZOLTShapeCacheShapeObject(const ZOLTChordShape& shape);
