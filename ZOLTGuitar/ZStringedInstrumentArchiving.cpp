/*
 * Builds tunings and instrument descriptions from two stored forms, a property-list dictionary and
 * a keyed archive, and writes the archive form. The dictionary path is lenient: a missing name or
 * count becomes empty text or 0 and numbers are cut to a byte, but a bad note, octave or string
 * order refuses the whole. The archive path also refuses missing required keys and numbers outside
 * a byte. Both paths check the string order themselves, because the constructor drops a bad one
 * silently. A description archives its tuning as a nested object.
 */
#include <cmath>

#include "Platform/KeyedArchiver.h"
#include "Platform/PropertyList.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;
using Platform::PropertyList;

namespace {

// A number's integer value as a number object gives it: reals are cut toward zero.
std::optional<std::int64_t> integerValue(const PropertyList* value) {
    if (!value) return std::nullopt;
    if (auto number = value->int64Value()) return *number;
    if (auto number = value->uint64Value()) return static_cast<std::int64_t>(*number);
    if (auto flag = value->boolValue()) return *flag ? 1 : 0;
    // The bound lies just under 2^63 (about 9.22e18), past which the cast to a 64-bit integer is
    // undefined. NaN and infinity give none; 2.7 gives 2 and -2.7 gives -2.
    if (auto real = value->realValue(); real && std::isfinite(*real) && std::fabs(*real) < 9.2e18) {
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

// A missing value and one that is not text both read as empty.
std::string textValue(const PropertyList* value) {
    const auto* text = value ? value->stringValue() : nullptr;
    return text ? *text : std::string();
}

// One string of the dictionary form; none when it names no pitch. A missing
// octave reads as 0, as every missing number of the form does.
std::optional<ZPitch> pitchFromDictionary(const PropertyList& entry) {
    const auto note = ZNote::noteWithString(textValue(entry.find("note")));
    const auto* octaveValue = entry.find("octave");
    // Absent and unreadable differ here: no octave key reads as 0, while an octave that holds no
    // number stays empty and refuses the note.
    const auto octave = octaveValue ? integerValue(octaveValue) : std::int64_t(0);
    if (!note || !octave) return std::nullopt;
    return ZPitch::pitchWithNote(*note, static_cast<std::int8_t>(*octave));
}

}  // namespace

std::optional<ZStringedInstrumentDescription>
ZStringedInstrumentDescription::stringedInstrumentDescriptionWithDictionary(const PropertyList& dictionary) {
    // Stands in for a missing tuning, so that the look-ups below find nothing and give no strings
    // and empty texts.
    static const PropertyList empty;
    const PropertyList* tuning = dictionary.find("tuning");
    if (!tuning) tuning = &empty;

    std::vector<ZPitch> pitches;
    if (const auto* notes = tuning->find("notes"); notes && notes->arrayValue()) {
        for (const auto& entry : *notes->arrayValue()) {
            auto pitch = pitchFromDictionary(entry);
            // One bad note refuses the whole dictionary; skipping it would renumber the strings
            // after it.
            if (!pitch) return std::nullopt;
            pitches.push_back(*pitch);
        }
    }
    std::optional<ZStringedInstrumentTuning::StringOrder> order;
    if (const auto* list = tuning->find("stringOrderTransform"); list && list->arrayValue()) {
        // An empty list still counts as an order, and fits only a tuning without strings.
        order.emplace();
        for (const auto& element : *list->arrayValue()) {
            auto index = integerValue(&element);
            if (!index) return std::nullopt;
            order->push_back(*index);
        }
        if (!ZStringedInstrumentTuning::isValidStringOrder(*order, pitches.size())) return std::nullopt;
    }
    // The casts keep the low byte: 280 frets become 24, since 280 - 256 = 24.
    const auto frets = static_cast<std::uint8_t>(integerValue(dictionary.find("frets")).value_or(0));
    const auto capo = static_cast<std::uint8_t>(integerValue(dictionary.find("capo")).value_or(0));
    ZStringedInstrumentTuning made(std::move(pitches), frets, capo, textValue(tuning->find("name")),
                                   textValue(tuning->find("noteString")), std::move(order));
    return ZStringedInstrumentDescription(std::move(made), textValue(dictionary.find("name")));
}

// MARK: - Keyed archives

const ArchiveClass& ZStringedInstrumentTuning::archiveClass() {
    // Registration runs once, on the first call; later calls give the same object.
    static const auto& tuningClass =
        ArchiveClass::registerClass<ZStringedInstrumentTuning>("ZStringedInstrumentTuning");
    return tuningClass;
}

void ZStringedInstrumentTuning::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(mFretCount, "fretCount");
    coder.encodeObject(mCapo, "capo");
    coder.encodeObject(mStringPitches, "stringPitches");
    coder.encodeObject(mName, "name");
    coder.encodeObject(mNoteString, "noteString");
    // The key is left out when there is no order, which the decoder reads back as none.
    if (mStringOrderTransform) coder.encodeObject(*mStringOrderTransform, "stringOrderTransform");
}

std::optional<ZStringedInstrumentTuning> ZStringedInstrumentTuning::initWithCoder(KeyedUnarchiver& coder) {
    const auto fretCount = coder.decodeObjectOfClass<std::int64_t>("fretCount");
    const auto capo = coder.decodeObjectOfClass<std::int64_t>("capo").value_or(0);
    auto pitches = coder.decodeArrayOfObjectsOfClass<ZPitch>("stringPitches");
    auto order = coder.decodeArrayOfObjectsOfClass<std::int64_t>("stringOrderTransform");
    auto name = coder.decodeStringForKey("name");
    auto noteString = coder.decodeStringForKey("noteString");
    // Every key is read before this point, so one look at the coder's error covers all the reads.
    if (coder.error() || !fretCount || !pitches) return std::nullopt;
    // Bytes that do not fit, and a string order the strings cannot follow, are damage.
    if (*fretCount < 0 || *fretCount > 255 || capo < 0 || capo > 255) return std::nullopt;
    // Has to run before the pitches are moved out below, as it needs their count.
    if (order && !isValidStringOrder(*order, pitches->size())) return std::nullopt;
    return ZStringedInstrumentTuning(std::move(*pitches), static_cast<std::uint8_t>(*fretCount),
                                     static_cast<std::uint8_t>(capo), name.value_or(""), noteString.value_or(""),
                                     std::move(order));
}

const ArchiveClass& ZStringedInstrumentDescription::archiveClass() {
    static const auto& descriptionClass =
        ArchiveClass::registerClass<ZStringedInstrumentDescription>("ZStringedInstrumentDescription");
    return descriptionClass;
}

void ZStringedInstrumentDescription::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(mInstrumentName, "instrumentName");
    coder.encodeObject(mTuning, "tuning");
}

std::optional<ZStringedInstrumentDescription> ZStringedInstrumentDescription::initWithCoder(KeyedUnarchiver& coder) {
    auto name = coder.decodeStringForKey("instrumentName");
    auto tuning = coder.decodeObjectOfClass<ZStringedInstrumentTuning>("tuning");
    // A tuning that cannot be decoded makes the description fail too. The name is required here,
    // although a tuning may lack its own.
    if (coder.error() || !name || !tuning) return std::nullopt;
    return ZStringedInstrumentDescription(std::move(*tuning), std::move(*name));
}
