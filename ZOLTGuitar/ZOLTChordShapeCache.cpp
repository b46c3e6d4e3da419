/*
 * Maps chord-and-tuning keys to lists of fingerings and fills the map from JSON resources,
 * archives and callers. Every source ends in mergeInto, which drops repeats and sorts by badness,
 * so the entry rules are kept in one place. A look-up that misses reads the tuning's resource and
 * searches once more. Methods ending in Locked expect the caller to hold mLock; the mutex is not
 * recursive, so code that holds it must call those and not the public loaders.
 */
#include "ZOLTGuitar/ZOLTChordShapeCache.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Platform/FileSystem.h"
#include "ZOLTGuitar/ZOLTChordShapeScorer.h"
#include "ZOLTGuitar/ZOLTDataCompression.h"
#include "ZOLTGuitar/ZOLTGuitarLog.h"
#include "ZOLTGuitar/internal/GuitarBundle.h"

namespace {

using json = nlohmann::json;

// A shape-cache file bigger than this is not read at all.
constexpr std::uintmax_t kMaximumFileSize = kZOLTMaximumDecompressedSize;
// Strings are numbered by one byte; a longer fret list cannot be a shape.
constexpr std::size_t kMaximumStrings = 256;

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
    auto bytes = Platform::readWholeFile(path, kMaximumFileSize);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Takes any JSON value: 2.9 gives 2, -1.5 gives -1, true gives 1, and text, null or a container
// gives 0.
std::int64_t integerOr0(const json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Cut toward zero; a real beyond every integer is no usable number.
        const double real = value.get<double>();
        // Converting a real outside the 64-bit range is undefined in C++. The limit sits just
        // below 2^63, about 9.22e18, and a NaN fails the comparison and gives 0 as well.
        return std::fabs(real) < 9.2e18 ? static_cast<std::int64_t>(real) : 0;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return 0;
}

// Answers null for a non-object as well as for an absent key, so callers need no type check first.
// The pointer leads into the given object and is good only while that object lives unchanged.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string stringOrEmpty(const json* value) {
    return value && value->is_string() ? value->get<std::string>() : "";
}

// One shape object of a file; none when its fret list is too long to be one.
std::optional<ZOLTChordShape> shapeFromObject(const json& object, bool computeScore) {
    std::vector<ZOLTFretIndicator> indicators;
    if (const auto* list = member(object, "indicators"); list && list->is_array()) {
        if (list->size() > kMaximumStrings) return std::nullopt;
        indicators.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            // The position in the list is the string number, which the size limit keeps within a
            // byte. With base fret 0, the list 0, 1, 0, 2, 3, -1 is the C major shape written
            // "x,3,2,0,1,0"; the builder turns the zeros into open strings and the -1 into a muted
            // one.
            indicators.push_back(ZOLTFretIndicator::indicatorAtFret(static_cast<std::int8_t>(integerOr0((*list)[i])),
                                                                    static_cast<std::uint8_t>(i)));
        }
    }
    const auto* fret = member(object, "fret");
    auto shape =
        ZOLTChordShape::shapeFromIndicatorArray(indicators, static_cast<std::uint8_t>(fret ? integerOr0(*fret) : 0));
    // An unscored shape keeps the builder's badness of 0, so the stable sort leaves such shapes in
    // file order and ahead of those with a higher badness.
    if (computeScore) shape.setBadness(ZOLTChordShapeScorer::scoreForShape(shape, 6));
    return shape;
}

}  // namespace

// Badness is not part of this form; a shape read back has badness 0 unless the loader is asked to
// score it.
json ZOLTShapeCacheShapeObject(const ZOLTChordShape& shape) {
    const auto form = shape.serializationDictionary();
    json indicators = json::array();
    for (auto fret : form.indicators) indicators.push_back(fret);
    return json{{"fret", form.fret}, {"indicators", std::move(indicators)}};
}

ZOLTChordShapeCache::ZOLTChordShapeCache() {
    loadCuratedShapes();
}

ZOLTChordShapeCache& ZOLTChordShapeCache::sharedInstance() {
    static ZOLTChordShapeCache cache;
    return cache;
}

// MARK: - Keys

std::string ZOLTChordShapeCache::keyForChord(const ZChord& chord, const ZStringedInstrumentTuning& tuning) {
    return keyForChord(chord, tuning.asciiNoteString());
}

std::string ZOLTChordShapeCache::keyForChord(const ZChord& chord, std::string_view noteString) {
    return keyWithChordName(chord.numericNoteStringValue(), noteString);
}

std::string ZOLTChordShapeCache::keyWithChordName(std::string_view name, std::string_view noteString) {
    std::string key(name);
    key += ':';
    key += noteString;
    return key;
}

// Splits at the first colon and drops anything from a second one on: "0:eadgbe:x" gives "0" and
// "eadgbe". A key without a colon becomes the name, with an empty tuning.
ZOLTChordShapeCache::KeyElements ZOLTChordShapeCache::elementsFromKey(std::string_view key) {
    KeyElements elements;
    const auto colon = key.find(':');
    elements.name = std::string(key.substr(0, colon));
    if (colon != std::string_view::npos) {
        const auto rest = key.substr(colon + 1);
        elements.asciiNoteString = std::string(rest.substr(0, rest.find(':')));
    }
    return elements;
}

// MARK: - Loading

void ZOLTChordShapeCache::loadCuratedShapes() {
    const auto path = ZOLTGuitar::detail::guitarBundle().pathForResource("curatedshapes", "json");
    if (!path) return;
    const auto bytes = readFile(*path);
    if (!bytes) return;
    json parsed;
    try {
        parsed = json::parse(bytes->begin(), bytes->end());
    } catch (const json::exception& error) {
        shapeCacheLog().error("Unable to load curatedshapes.json: {}", error.what());
        return;
    }
    addShapesFromJSONDataArray(parsed, false);
}

void ZOLTChordShapeCache::loadShapesForNoteString(const std::string& noteString) {
    std::lock_guard lock(mLock);
    loadShapesForNoteStringLocked(noteString);
}

void ZOLTChordShapeCache::loadShapesForNoteStringLocked(const std::string& noteString) {
    const auto path = ZOLTGuitar::detail::guitarBundle().pathForResource("shapecaches/" + noteString, "shapecache");
    if (!path) return;
    const auto bytes = readFile(*path);
    // An unreadable file and one that does not decompress both end up as none here and share the
    // error below.
    const auto inflated = bytes ? decompressedData(*bytes) : std::nullopt;
    if (!inflated) {
        shapeCacheLog().error("Unable to decompress shape cache file {}", path->string());
        return;
    }
    // With exceptions turned off, a syntax error is reported as a discarded value, which has to be
    // tested before use.
    auto parsed = json::parse(inflated->begin(), inflated->end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        shapeCacheLog().error("Unable to expand json data from decompressing shape cache file {}", path->string());
        return;
    }
    // This file holds a single tuning dictionary, not an array of them. Its entries are keyed by
    // the "asciiNoteString" inside it, not by the file name, so the two must agree for the
    // repeated search in shapesForKey to succeed.
    addTuningDictionaryLocked(parsed, false);
}

void ZOLTChordShapeCache::addShapesFromJSONDataArray(const json& tunings, bool computeScore) {
    if (!tunings.is_array()) return;
    // One lock spans the whole array, so no other thread sees it half merged.
    std::lock_guard lock(mLock);
    for (const auto& tuning : tunings) addTuningDictionaryLocked(tuning, computeScore);
}

void ZOLTChordShapeCache::addShapesFromTuningDictionary(const json& tuning, bool computeScore) {
    std::lock_guard lock(mLock);
    addTuningDictionaryLocked(tuning, computeScore);
}

void ZOLTChordShapeCache::addTuningDictionaryLocked(const json& tuning, bool computeScore) {
    const std::string noteString = stringOrEmpty(member(tuning, "asciiNoteString"));
    const auto* chords = member(tuning, "chords");
    if (!chords || !chords->is_array()) return;
    for (const auto& chordObject : *chords) {
        std::vector<ZOLTChordShape> shapes;
        if (const auto* list = member(chordObject, "shapes"); list && list->is_array()) {
            for (const auto& shapeObject : *list) {
                if (auto shape = shapeFromObject(shapeObject, computeScore)) shapes.push_back(std::move(*shape));
            }
        }
        const std::string name = stringOrEmpty(member(chordObject, "name"));
        // Parsing the name and building the key from the chord gives the same key that
        // shapesForChord computes. A name that cannot be parsed is used as it stands.
        const auto chord = ZChord::chordWithString(name);
        const auto key = chord ? keyForChord(*chord, noteString) : keyWithChordName(name, noteString);
        // An empty list still makes an entry: the chord is known to have no shapes.
        mergeInto(mCache[key], shapes);
    }
}

// Equality leaves badness out, so the first copy wins: if a shape is held with badness 40 and
// arrives again with 10, it stays at 40. The entry is sorted again after each merge, as look-ups
// hand out the list as it is.
void ZOLTChordShapeCache::mergeInto(Entry& entry, const std::vector<ZOLTChordShape>& shapes) {
    for (const auto& shape : shapes) {
        if (std::find(entry.begin(), entry.end(), shape) == entry.end()) entry.push_back(shape);
    }
    std::stable_sort(entry.begin(), entry.end(),
                     [](const ZOLTChordShape& a, const ZOLTChordShape& b) { return a.badness() < b.badness(); });
}

// MARK: - Look-up and adding

std::optional<std::vector<ZOLTChordShape>> ZOLTChordShapeCache::shapesForChord(
    const ZChord& chord, const ZStringedInstrumentTuning& tuning) {
    return shapesForKey(keyForChord(chord, tuning));
}

std::optional<std::vector<ZOLTChordShape>> ZOLTChordShapeCache::shapesForKey(const std::string& key) {
    std::lock_guard lock(mLock);
    auto it = mCache.find(key);
    if (it == mCache.end()) {
        // The lock stays held from the first search to the second, so threads missing on the same
        // key cannot load its resource side by side. The second search is needed because the first
        // iterator still points at the end.
        loadShapesForNoteStringLocked(elementsFromKey(key).asciiNoteString);
        it = mCache.find(key);
        if (it == mCache.end()) return std::nullopt;
    }
    return it->second;
}

void ZOLTChordShapeCache::addShapes(const std::vector<ZOLTChordShape>& shapes, const ZChord& chord,
                                    const ZStringedInstrumentTuning& tuning) {
    const auto key = keyForChord(chord, tuning);
    shapeCacheLog().info("using key {} for chord {}", key, chord.description());
    {
        std::lock_guard lock(mLock);
        auto it = mCache.find(key);
        // Merging into a copy avoids creating an entry for an empty list. An empty entry means
        // that the chord is known to have no shapes, and that would stop the generator from
        // building any.
        Entry merged = it == mCache.end() ? Entry() : it->second;
        mergeInto(merged, shapes);
        if (!merged.empty()) {
            mCache.insert_or_assign(key, std::move(merged));
            return;
        }
    }
    shapeCacheLog().error("Trying to Add 0 shapes for key {}", key);
}

// The curated shapes go too and are not loaded again by a look-up; tuning resources are read again
// when a key is missed.
void ZOLTChordShapeCache::clearCache() {
    std::lock_guard lock(mLock);
    mCache.clear();
}

// MARK: - Writing

json ZOLTChordShapeCache::serializationArray() const {
    std::lock_guard lock(mLock);
    std::map<std::string, json> tunings;
    for (const auto& [key, shapes] : mCache) {
        const auto elements = elementsFromKey(key);
        // The first key of a tuning creates its dictionary, and later chords of that tuning are
        // appended to the same one.
        auto [it, inserted] = tunings.try_emplace(elements.asciiNoteString);
        if (inserted) it->second = json{{"asciiNoteString", elements.asciiNoteString}, {"chords", json::array()}};
        json shapeObjects = json::array();
        for (const auto& shape : shapes) shapeObjects.push_back(ZOLTShapeCacheShapeObject(shape));
        it->second["chords"].push_back(json{{"name", elements.name}, {"shapes", std::move(shapeObjects)}});
    }
    json result = json::array();
    for (auto& [noteString, tuning] : tunings) result.push_back(std::move(tuning));
    return result;
}

std::map<std::string, std::vector<ZOLTChordShape>> ZOLTChordShapeCache::entries() const {
    std::lock_guard lock(mLock);
    return mCache;
}

// MARK: - Keyed archive

const Platform::ArchiveClass& ZOLTChordShapeCache::archiveClass() {
    static const auto& cacheClass = Platform::ArchiveClass::registerClass<ZOLTChordShapeCache>("ZOLTChordShapeCache");
    return cacheClass;
}

void ZOLTChordShapeCache::encodeWithCoder(Platform::KeyedArchiver& coder) const {
    std::map<std::string, Platform::ArchiveOrderedSet<ZOLTChordShape>> map;
    {
        std::lock_guard lock(mLock);
        // The entries are copied under the lock and encoded after it is released, so look-ups do
        // not wait for the archiver.
        for (const auto& [key, shapes] : mCache) map.emplace(key, Platform::ArchiveOrderedSet<ZOLTChordShape>{shapes});
    }
    coder.encodeObject(map, "cache");
}

std::shared_ptr<ZOLTChordShapeCache> ZOLTChordShapeCache::initWithCoder(Platform::KeyedUnarchiver& coder) {
    auto map = coder.decodeObjectOfClass<std::map<std::string, Platform::ArchiveOrderedSet<ZOLTChordShape>>>("cache");
    if (coder.error()) return nullptr;
    // The empty constructor leaves the curated shapes out until the archived ones are in. It is
    // private, which is why std::make_shared cannot be used.
    auto cache = std::shared_ptr<ZOLTChordShapeCache>(new ZOLTChordShapeCache(Empty{}));
    if (map) {
        for (auto& [key, set] : *map) {
            // An archive is outside input: a repeated shape is kept once.
            mergeInto(cache->mCache[key], set.elements);
        }
    }
    // Loading these last means that a curated shape equal to an archived one is dropped and the
    // archived badness stays. No lock is held here, as this call takes it itself.
    cache->loadCuratedShapes();
    return cache;
}
