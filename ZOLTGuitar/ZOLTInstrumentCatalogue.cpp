/*
 * Turns a property list into instrument descriptors, turns descriptors into pitches, tunings and
 * instrument descriptions, and hashes the descriptors. Decoding walks down from the root through
 * instruments, tunings and notes, extending a key path as it goes, and the first bad value ends
 * the walk with that path in the error. It checks only presence and type; note names, ranges and
 * string orders are checked later, when the bridge functions build the playable objects. Failures
 * travel back as Platform::Result values.
 */
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

#include <fmt/format.h>

#include "ZOLTMusic/ZOLTHasher.h"

namespace {

using Platform::PropertyList;

// Decoding errors carry the file and the key path of the bad value.
constexpr std::int64_t kValueNotFound = 4865;
constexpr std::int64_t kTypeMismatch = 4864;

// The path names the exact value, for example
// "tablature.instruments[0].tunings[2].notes[5].octave".
Platform::Error decodingError(std::int64_t code, const std::string& path, const std::string& problem) {
    return Platform::Error(Platform::CocoaErrorDomain, code, fmt::format("{}: {}", path, problem),
                           "The instrument catalogue is damaged.");
}

// Used by the bridge functions, whose failures concern a value's meaning, while decodingError()
// covers missing keys and wrong types.
Platform::Error guitarError(ZOLTGuitarErrorCode code, std::string description) {
    return Platform::Error(ZOLTGuitarErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// A key's value, or the error that it is missing.
Platform::Result<const PropertyList*> required(const PropertyList& object, const char* key, const std::string& path) {
    // No key has been looked up yet, so the error names the object's own path, without the key.
    if (!object.isDictionary()) return decodingError(kTypeMismatch, path, "expected a dictionary");
    const auto* value = object.find(key);
    if (!value) return decodingError(kValueNotFound, path + "." + key, "missing");
    return value;
}

Platform::Result<std::string> requiredString(const PropertyList& object, const char* key, const std::string& path) {
    auto value = required(object, key, path);
    if (!value) return value.error();
    if (const auto* text = (*value)->stringValue()) return *text;
    return decodingError(kTypeMismatch, path + "." + key, "expected a string");
}

// Takes the value itself, not a key, so that array elements such as those of stringOrderTransform
// can be checked with their indexed path.
Platform::Result<std::int64_t> integerValue(const PropertyList& value, const std::string& path) {
    if (auto number = value.int64Value()) return *number;
    return decodingError(kTypeMismatch, path, "expected an integer");
}

Platform::Result<std::int64_t> requiredInteger(const PropertyList& object, const char* key, const std::string& path) {
    auto value = required(object, key, path);
    if (!value) return value.error();
    return integerValue(**value, path + "." + key);
}

// The array is borrowed from the property list, not copied, so the pointer is good only while that
// list lives unchanged.
Platform::Result<const PropertyList::Array*> requiredArray(const PropertyList& object, const char* key,
                                                           const std::string& path) {
    auto value = required(object, key, path);
    if (!value) return value.error();
    if (const auto* array = (*value)->arrayValue()) return array;
    return decodingError(kTypeMismatch, path + "." + key, "expected an array");
}

// Builds the path of an array element: "tablature", "instruments" and 2 give
// "tablature.instruments[2]".
std::string indexed(const std::string& path, const char* key, std::size_t index) {
    return fmt::format("{}.{}[{}]", path, key, index);
}

// Any string and any integer pass here; ZPitchWithDescriptor() decides whether they make a pitch.
Platform::Result<PitchDescriptor> decodePitch(const PropertyList& object, const std::string& path) {
    auto note = requiredString(object, "note", path);
    if (!note) return note.error();
    auto octave = requiredInteger(object, "octave", path);
    if (!octave) return octave.error();
    return PitchDescriptor(std::move(*note), *octave);
}

Platform::Result<StringedInstrumentTuningDescriptor> decodeTuning(const PropertyList& object, const std::string& path) {
    auto name = requiredString(object, "name", path);
    if (!name) return name.error();
    auto noteString = requiredString(object, "noteString", path);
    if (!noteString) return noteString.error();
    auto notes = requiredArray(object, "notes", path);
    if (!notes) return notes.error();
    std::vector<PitchDescriptor> pitches;
    for (std::size_t i = 0; i < (*notes)->size(); ++i) {
        auto pitch = decodePitch((**notes)[i], indexed(path, "notes", i));
        if (!pitch) return pitch.error();
        pitches.push_back(std::move(*pitch));
    }
    std::optional<std::vector<std::int64_t>> order;
    // This key is optional: when absent, the order stays empty and no error arises. When present
    // it must be an array of integers, or the whole tuning is refused.
    if (object.find("stringOrderTransform")) {
        auto list = requiredArray(object, "stringOrderTransform", path);
        if (!list) return list.error();
        // Makes the order present before any element is read, so an empty array in the file gives
        // an empty list, which differs from having no order at all.
        order.emplace();
        for (std::size_t i = 0; i < (*list)->size(); ++i) {
            auto index = integerValue((**list)[i], indexed(path, "stringOrderTransform", i));
            if (!index) return index.error();
            order->push_back(*index);
        }
    }
    return StringedInstrumentTuningDescriptor(std::move(*name), std::move(*noteString), std::move(pitches),
                                              std::move(order));
}

// One bad capo or tuning fails the whole instrument, and through decode() the whole catalogue;
// nothing is skipped. The fret count may be any integer here, as its range is checked when a
// tuning is built.
Platform::Result<StringedInstrumentDescriptor> decodeInstrument(const PropertyList& object, const std::string& path) {
    auto name = requiredString(object, "name", path);
    if (!name) return name.error();
    auto frets = requiredInteger(object, "frets", path);
    if (!frets) return frets.error();
    auto capoList = requiredArray(object, "capo", path);
    if (!capoList) return capoList.error();
    std::vector<std::string> capos;
    for (std::size_t i = 0; i < (*capoList)->size(); ++i) {
        const auto* text = (**capoList)[i].stringValue();
        if (!text) return decodingError(kTypeMismatch, indexed(path, "capo", i), "expected a string");
        capos.push_back(*text);
    }
    auto tuningList = requiredArray(object, "tunings", path);
    if (!tuningList) return tuningList.error();
    std::vector<StringedInstrumentTuningDescriptor> tunings;
    for (std::size_t i = 0; i < (*tuningList)->size(); ++i) {
        auto tuning = decodeTuning((**tuningList)[i], indexed(path, "tunings", i));
        if (!tuning) return tuning.error();
        tunings.push_back(std::move(*tuning));
    }
    return StringedInstrumentDescriptor(std::move(*name), *frets, std::move(capos), std::move(tunings));
}

}  // namespace

// Writes the same two keys that decodePitch() reads, so the result can be decoded again.
PropertyList PitchDescriptor::propertyList() const {
    return PropertyList(PropertyList::Dictionary{{"note", PropertyList(noteName)}, {"octave", PropertyList(octave)}});
}

Platform::Result<NoteEntrySettings> NoteEntrySettings::decode(const PropertyList& root) {
    // The root has no name of its own, so a missing first key is reported as "root.tablature".
    // Deeper paths start at "tablature".
    auto tablature = required(root, "tablature", "root");
    if (!tablature) return tablature.error();
    auto instruments = requiredArray(**tablature, "instruments", "tablature");
    if (!instruments) return instruments.error();
    NoteEntrySettings settings;
    for (std::size_t i = 0; i < (*instruments)->size(); ++i) {
        auto instrument = decodeInstrument((**instruments)[i], indexed("tablature", "instruments", i));
        if (!instrument) return instrument.error();
        settings.tablature.instruments.push_back(std::move(*instrument));
    }
    return settings;
}

Platform::Result<NoteEntrySettings> NoteEntrySettings::load(const std::filesystem::path& path) {
    auto root = PropertyList::propertyListWithContentsOfFile(path);
    if (!root) return root.error();
    auto settings = decode(*root);
    if (!settings) {
        // Decoding knows only key paths, so the file's path is put in front of the description
        // here. An error from reading the file is passed on as it came.
        auto error = settings.error();
        error.localizedDescription = path.string() + ": " + error.localizedDescription;
        return error;
    }
    return settings;
}

// MARK: - Bridges

Platform::Result<ZPitch> ZPitchWithDescriptor(const PitchDescriptor& descriptor) {
    const auto note = ZNote::noteWithString(descriptor.noteName);
    if (!note)
        return guitarError(ZOLTGuitarErrorCode::invalidNote, fmt::format("\"{}\" is no note", descriptor.noteName));
    std::optional<ZPitch> pitch;
    // The range is checked before the cast because narrowing could turn a wrong octave into a
    // plausible one: 260 would become 4. Octaves within the range can still yield no pitch, which
    // the next test catches.
    if (descriptor.octave >= -1 && descriptor.octave <= 127) {
        pitch = ZPitch::pitchWithNote(*note, static_cast<std::int8_t>(descriptor.octave));
    }
    if (!pitch) {
        return guitarError(ZOLTGuitarErrorCode::invalidNote,
                           fmt::format("{} in octave {} is no pitch", descriptor.noteName, descriptor.octave));
    }
    return *pitch;
}

// Checks run in a fixed order: notes, then frets and capo, then the string order, and the first
// failure is the one reported. The capo is the caller's number; the instrument's own list of capo
// strings plays no part.
Platform::Result<ZStringedInstrumentTuning> ZStringedInstrumentTuningWithDescriptors(
    const StringedInstrumentTuningDescriptor& tuning, const StringedInstrumentDescriptor& instrument,
    std::int64_t capo) {
    std::vector<ZPitch> pitches;
    for (const auto& descriptor : tuning.notes) {
        auto pitch = ZPitchWithDescriptor(descriptor);
        if (!pitch) return pitch.error();
        pitches.push_back(*pitch);
    }
    // Both numbers are stored in eight bits below, where 256 would wrap to 0, so anything outside
    // 0 to 255 is refused first.
    if (instrument.frets < 0 || instrument.frets > 255 || capo < 0 || capo > 255) {
        return guitarError(ZOLTGuitarErrorCode::valueOutOfRange,
                           fmt::format("{} frets with a capo at {} cannot be played", instrument.frets, capo));
    }
    // The order is measured against the pitches just built, so this must come before they are
    // moved into the tuning. A tuning without an order skips the test.
    if (tuning.stringOrderTransform &&
        !ZStringedInstrumentTuning::isValidStringOrder(*tuning.stringOrderTransform, pitches.size())) {
        return guitarError(ZOLTGuitarErrorCode::invalidStringOrder,
                           fmt::format("the string order of \"{}\" does not list each string once", tuning.tuningName));
    }
    return ZStringedInstrumentTuning(std::move(pitches), static_cast<std::uint8_t>(instrument.frets),
                                     static_cast<std::uint8_t>(capo), tuning.tuningName, tuning.noteString,
                                     tuning.stringOrderTransform);
}

// All checking is left to the tuning bridge; this only adds the instrument's name to a tuning that
// was built successfully.
Platform::Result<ZStringedInstrumentDescription> ZStringedInstrumentDescriptionWithDescriptors(
    const StringedInstrumentDescriptor& instrument, const StringedInstrumentTuningDescriptor& tuning,
    std::int64_t capo) {
    auto made = ZStringedInstrumentTuningWithDescriptors(tuning, instrument, capo);
    if (!made) return made.error();
    return ZStringedInstrumentDescription(std::move(*made), instrument.name);
}

// MARK: - Hashes

namespace {

// Each text is first reduced to one 32-bit word. Neighbouring texts therefore do not run together:
// "ab" followed by "c" feeds different text to the hash than "a" followed by "bc".
void add(ZOLTHasher& hasher, const std::string& text) {
    ZOLTHasherAddUnsignedInt(
        &hasher, murmur3_32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), kZOLTHasherSeed));
}
// The hasher takes 32 bits at a time, so the low half goes in first and then the high half.
// Without the second step, 0 and 4294967296 would feed the same word.
void add(ZOLTHasher& hasher, std::int64_t value) {
    ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(value));
    ZOLTHasherAddUnsignedInt(&hasher, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}
void add(ZOLTHasher& hasher, const Platform::UUID& id) {
    ZOLTHasherAddUnsignedInt(&hasher, murmur3_32(id.bytes().data(), id.bytes().size(), kZOLTHasherSeed));
}

}  // namespace

std::size_t std::hash<PitchDescriptor>::operator()(const PitchDescriptor& value) const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    add(hasher, value.noteName);
    add(hasher, value.octave);
    return ZOLTHasherGetResult(&hasher);
}

// The id takes part, so two tunings with the same name and notes but different ids feed different
// data to the hasher. Notes are added in list order, which makes their sequence count as well.
std::size_t std::hash<StringedInstrumentTuningDescriptor>::operator()(
    const StringedInstrumentTuningDescriptor& value) const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    add(hasher, value.id);
    add(hasher, value.tuningName);
    add(hasher, value.noteString);
    for (const auto& note : value.notes) ZOLTHasherAddUnsignedInt(&hasher, std::hash<PitchDescriptor>()(note));
    // The marker word separates a tuning with no string order from one whose order is an empty
    // list; neither adds any index after it.
    ZOLTHasherAddUnsignedInt(&hasher, value.stringOrderTransform ? 1 : 0);
    if (value.stringOrderTransform) {
        for (auto index : *value.stringOrderTransform) add(hasher, index);
    }
    return ZOLTHasherGetResult(&hasher);
}

std::size_t std::hash<StringedInstrumentDescriptor>::operator()(const StringedInstrumentDescriptor& value) const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    add(hasher, value.id);
    add(hasher, value.name);
    add(hasher, value.frets);
    for (const auto& capo : value.capos) add(hasher, capo);
    for (const auto& tuning : value.tunings) {
        // Each tuning is folded in as a single word made from its own hash, so a change to a
        // tuning's id, notes or string order also feeds into the instrument's hash.
        ZOLTHasherAddUnsignedInt(&hasher, std::hash<StringedInstrumentTuningDescriptor>()(tuning));
    }
    return ZOLTHasherGetResult(&hasher);
}
