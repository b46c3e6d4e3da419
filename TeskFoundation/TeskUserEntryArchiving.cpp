// Keyed archives of the entry classes: the document's "root.dat" and
// "songStructure.dat" hold them under their class names, so the keys and the
// decode rules here are what other builds of the document read and write.

#include <cmath>

#include "TeskFoundation/TeskSectionEntry.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "TeskFoundation/internal/EntryArchiving.h"

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

namespace TeskFoundation::detail {

// Lengths can sit in an archive as any of several number types, so this tries each in turn. It
// returns nullopt both for a missing key and for a failed decode; a caller that must tell the two
// apart has to look at coder.error(), as the note and region overloads of decodeOwnKeys do.
std::optional<std::int64_t> decodeWrappingInt64(KeyedUnarchiver& coder, std::string_view key) {
    // Leaving before any decode call keeps an absent key apart from a bad value and lets each
    // caller pick its own fallback.
    if (!coder.containsValueForKey(key)) return std::nullopt;
    auto value = coder.decodeObjectOfClasses(key, {&ArchiveClass::number()});
    if (!value) return std::nullopt;
    // The pointer form of any_cast matches only the exact stored type and never converts, so each
    // representation needs its own test.
    if (auto* i = std::any_cast<std::int64_t>(&*value)) return *i;
    // Written as an unsigned number: a negative length comes back as its two's complement.
    if (auto* u = std::any_cast<std::uint64_t>(&*value)) return static_cast<std::int64_t>(*u);
    if (auto* b = std::any_cast<bool>(&*value)) return *b ? 1 : 0;
    if (auto* r = std::any_cast<double>(&*value)) {
        // The fraction is dropped towards zero, so 480.9 gives 480 and -1.5 gives -1.
        const double t = std::trunc(*r);
        // The cast is undefined outside the int64 range. The lower bound, -2^63, is itself valid
        // and so inclusive; 2^63 is one too many and so exclusive. NaN fails both comparisons and
        // falls through to the failure below.
        if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) return static_cast<std::int64_t>(t);
    }
    // Reached by a double outside the range and by a value held as none of the four types above.
    coder.failWithType("number out of range");
    return std::nullopt;
}

}  // namespace TeskFoundation::detail

namespace {

using TeskFoundation::detail::decodeWrappingInt64;

// "eventId" and "location" are required; the entry is made through its class's
// constructor, which applies the class defaults.
template <typename T>
std::shared_ptr<T> decodeBase(KeyedUnarchiver& coder) {
    // The types asked for here must stay in step with what TeskUserEntry::encodeWithCoder writes.
    auto eventId = coder.decodeObjectOfClass<std::uint64_t>("eventId");
    if (!eventId) return nullptr;
    auto location = coder.decodeObjectOfClass<std::int64_t>("location");
    if (!location) return nullptr;
    // Only the identifier goes through the constructor. The location is set next, and the class's
    // own keys follow in decodeOwnKeys, so a null result here must stop the caller before that
    // step.
    auto entry = std::make_shared<T>(*eventId);
    entry->setLocation(*location);
    return entry;
}

// Fallback for a class without an overload of its own. The overloads have to be declared above
// registerEntryClass: the call in that template would not find one added below it, and a derived
// entry would quietly end up here with its own keys unread.
bool decodeOwnKeys(KeyedUnarchiver&, TeskUserEntry&) { return true; }

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskBeatEntry& entry) {
    // When no bool comes back the constructor's value stays, and coder.error() decides whether the
    // entry is kept.
    if (auto downbeat = coder.decodeObjectOfClass<bool>("downbeat")) entry.setDownbeat(*downbeat);
    return !coder.error();
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskChordEntry& entry) {
    auto chord = coder.decodeObjectOfClass<ZChord>("chord");
    // Unlike a marker's name, the chord is mandatory: without it the whole entry is rejected.
    if (!chord) return false;
    entry.setChord(std::move(chord));
    return true;
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskKeyEntry& entry) {
    auto chord = coder.decodeObjectOfClass<ZChord>("tonicChord");
    if (!chord) return false;
    entry.setTonicChord(std::move(chord));
    return true;
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskMarkerEntry& entry) {
    // The result is assigned even when no string was found, so it replaces whatever name the
    // constructor set.
    entry.setName(coder.decodeStringForKey("name"));
    return !coder.error();
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskNoteEntry& entry) {
    // A note without a length gets 0, whereas a region without one keeps its constructor's length.
    entry.setLength(decodeWrappingInt64(coder, "length").value_or(0));
    entry.setPitch(coder.decodeObjectOfClass<ZPitch>("pitch"));
    if (auto selection = coder.decodeObjectOfClass<std::uint8_t>("fretSelection")) entry.setFretSelection(*selection);
    if (auto channel = coder.decodeObjectOfClass<std::uint8_t>("channel")) entry.setChannel(*channel);
    return !coder.error();
}

// Also serves the verse, chorus, bridge and marker regions, which have no overload of their own.
bool decodeOwnKeys(KeyedUnarchiver& coder, TeskRegionEntry& entry) {
    if (auto length = decodeWrappingInt64(coder, "length")) entry.setLength(*length);
    entry.setName(coder.decodeStringForKey("name"));
    return !coder.error();
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskStandardPitchEntry& entry) {
    auto pitch = coder.decodeObjectOfClass<ZPitch>("pitch");
    if (!pitch) return false;
    // Both values are read before either is set, and the entry is refused if one is missing.
    auto frequency = coder.decodeObjectOfClass<double>("frequency");
    if (!frequency) return false;
    entry.setPitch(*pitch);
    entry.setFrequency(*frequency);
    return true;
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskTempoEntry& entry) {
    if (auto tempo = coder.decodeObjectOfClass<float>("tempo")) entry.setTempo(*tempo);
    return !coder.error();
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskTimeSignatureEntry& entry) {
    // Each half falls back to 4 separately: a stored numerator of 3 with no denominator gives 3/4,
    // and with neither key the result is 4/4.
    entry.setNumerator(coder.decodeObjectOfClass<std::uint8_t>("numerator").value_or(4));
    entry.setDenominator(coder.decodeObjectOfClass<std::uint8_t>("denominator").value_or(4));
    return !coder.error();
}

bool decodeOwnKeys(KeyedUnarchiver& coder, TeskSectionEntry& entry) {
    entry.setName(coder.decodeStringForKey("name"));
    entry.setColorString(coder.decodeStringForKey("colorString"));
    return !coder.error();
}

// Ties a class name to a decoder that builds a T, reads the shared keys and then T's own. An empty
// any reports that either step failed.
template <typename T>
const ArchiveClass& registerEntryClass(const char* name, const char* superclassName) {
    return ArchiveClass::registerClass(name, superclassName, [](KeyedUnarchiver& coder) -> std::any {
        auto entry = decodeBase<T>(coder);
        if (!entry || !decodeOwnKeys(coder, *entry)) return {};
        // The upcast is needed because std::any remembers the exact type: a reader asking for a
        // pointer to ArchivableObject would not find a std::shared_ptr<T>.
        return std::shared_ptr<Platform::ArchivableObject>(std::move(entry));
    });
}

// The call to TeskUserEntry::archiveClass makes sure the family is registered before the lookup.
// The result is dereferenced directly, so the name must be spelled exactly as in that registration
// list.
const ArchiveClass& registered(const char* name) {
    (void)TeskUserEntry::archiveClass();
    return *ArchiveClass::classNamed(name);
}

template <typename T>
void encodeOptional(KeyedArchiver& coder, const std::optional<T>& value, std::string_view key) {
    coder.encodeObject(value, key);
}

}  // namespace

const ArchiveClass& TeskUserEntry::archiveClass() {
    // The static's initialiser runs once, even with several threads calling, and registers the
    // whole family. Nothing inside it may call registered(), which would re-enter the
    // initialisation while it is still running.
    static const ArchiveClass& base = []() -> const ArchiveClass& {
        // Superclasses come before the classes that name them: this one first, TeskRegionEntry
        // before its four regions and TeskSectionEntry before the mutable one. Keep that order
        // when adding a class.
        const auto& root = registerEntryClass<TeskUserEntry>("TeskUserEntry", "NSObject");
        registerEntryClass<TeskBeatEntry>("TeskBeatEntry", "TeskUserEntry");
        registerEntryClass<TeskChordEntry>("TeskChordEntry", "TeskUserEntry");
        registerEntryClass<TeskKeyEntry>("TeskKeyEntry", "TeskUserEntry");
        registerEntryClass<TeskMarkerEntry>("TeskMarkerEntry", "TeskUserEntry");
        registerEntryClass<TeskNoteEntry>("TeskNoteEntry", "TeskUserEntry");
        registerEntryClass<TeskStandardPitchEntry>("TeskStandardPitchEntry", "TeskUserEntry");
        registerEntryClass<TeskTempoEntry>("TeskTempoEntry", "TeskUserEntry");
        registerEntryClass<TeskTimeSignatureEntry>("TeskTimeSignatureEntry", "TeskUserEntry");
        registerEntryClass<TeskRegionEntry>("TeskRegionEntry", "TeskUserEntry");
        registerEntryClass<TeskVerseRegionEntry>("TeskVerseRegionEntry", "TeskRegionEntry");
        registerEntryClass<TeskChorusRegionEntry>("TeskChorusRegionEntry", "TeskRegionEntry");
        registerEntryClass<TeskBridgeRegionEntry>("TeskBridgeRegionEntry", "TeskRegionEntry");
        registerEntryClass<TeskMarkerRegionEntry>("TeskMarkerRegionEntry", "TeskRegionEntry");
        registerEntryClass<TeskBoundsEntry>("TeskBoundsEntry", "TeskUserEntry");
        registerEntryClass<TeskSectionEntry>("TeskSectionEntry", "TeskUserEntry");
        registerEntryClass<TeskMutableSectionEntry>("TeskMutableSectionEntry", "TeskSectionEntry");
        return root;
    }();
    return base;
}

// Asking for any one subclass through registered() registers all of them, so callers need no
// set-up step.
const ArchiveClass& TeskBeatEntry::archiveClass() { return registered("TeskBeatEntry"); }
const ArchiveClass& TeskChordEntry::archiveClass() { return registered("TeskChordEntry"); }
const ArchiveClass& TeskKeyEntry::archiveClass() { return registered("TeskKeyEntry"); }
const ArchiveClass& TeskMarkerEntry::archiveClass() { return registered("TeskMarkerEntry"); }
const ArchiveClass& TeskNoteEntry::archiveClass() { return registered("TeskNoteEntry"); }
const ArchiveClass& TeskStandardPitchEntry::archiveClass() { return registered("TeskStandardPitchEntry"); }
const ArchiveClass& TeskTempoEntry::archiveClass() { return registered("TeskTempoEntry"); }
const ArchiveClass& TeskTimeSignatureEntry::archiveClass() { return registered("TeskTimeSignatureEntry"); }
const ArchiveClass& TeskRegionEntry::archiveClass() { return registered("TeskRegionEntry"); }
const ArchiveClass& TeskVerseRegionEntry::archiveClass() { return registered("TeskVerseRegionEntry"); }
const ArchiveClass& TeskChorusRegionEntry::archiveClass() { return registered("TeskChorusRegionEntry"); }
const ArchiveClass& TeskBridgeRegionEntry::archiveClass() { return registered("TeskBridgeRegionEntry"); }
const ArchiveClass& TeskMarkerRegionEntry::archiveClass() { return registered("TeskMarkerRegionEntry"); }
const ArchiveClass& TeskBoundsEntry::archiveClass() { return registered("TeskBoundsEntry"); }
const ArchiveClass& TeskSectionEntry::archiveClass() { return registered("TeskSectionEntry"); }
const ArchiveClass& TeskMutableSectionEntry::archiveClass() { return registered("TeskMutableSectionEntry"); }

// Builds a plain TeskUserEntry and reads just the two shared keys, whatever class the archive
// names; subclass objects come from the decoders registered above.
std::shared_ptr<TeskUserEntry> TeskUserEntry::initWithCoder(KeyedUnarchiver& coder) {
    auto entry = decodeBase<TeskUserEntry>(coder);
    return entry && decodeOwnKeys(coder, *entry) ? entry : nullptr;
}

// The subclass encoders call this first, which gives decodeBase the two keys it insists on.
void TeskUserEntry::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(eventId_, "eventId");
    coder.encodeObject(location_, "location");
}

void TeskBeatEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    coder.encodeObject(downbeat_, "downbeat");
}

void TeskChordEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    // The optional is handed over whole, so the archiver deals with the empty case.
    encodeOptional(coder, chord_, "chord");
}

void TeskKeyEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    encodeOptional(coder, tonicChord_, "tonicChord");
}

void TeskMarkerEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    encodeOptional(coder, name_, "name");
}

void TeskNoteEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    encodeOptional(coder, pitch_, "pitch");
    // The cast keeps the bit pattern: a length of -480 is written as 18446744073709551136, and
    // decodeWrappingInt64 turns it back into -480.
    coder.encodeObject(static_cast<std::uint64_t>(length_), "length");
    coder.encodeObject(fretSelection_, "fretSelection");
    coder.encodeObject(channel_, "channel");
}

void TeskRegionEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    // Stored unsigned like a note's length, so it has to be read through decodeWrappingInt64 too.
    coder.encodeObject(static_cast<std::uint64_t>(length_), "length");
    encodeOptional(coder, name_, "name");
}

void TeskStandardPitchEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    coder.encodeObject(pitch_, "pitch");
    coder.encodeObject(frequency_, "frequency");
}

void TeskTempoEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    // Decoding asks for a float under this key, so a change of the member's type has to be matched
    // there.
    coder.encodeObject(tempo_, "tempo");
}

void TeskTimeSignatureEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    coder.encodeObject(numerator_, "numerator");
    coder.encodeObject(denominator_, "denominator");
}

// The mutable section is decoded by the same overload as this class, so a key added here needs
// reading only in that one place.
void TeskSectionEntry::encodeWithCoder(KeyedArchiver& coder) const {
    TeskUserEntry::encodeWithCoder(coder);
    encodeOptional(coder, name_, "name");
    encodeOptional(coder, colorString_, "colorString");
}
