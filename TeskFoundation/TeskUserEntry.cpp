/*
 * Carries out copying, same-class creation and log text for the song's entries, along with frame
 * range ends and the stepping of a note's fret choice. A copy under a new identifier takes two
 * steps: newEntryOfSameClass makes an object of the receiver's dynamic class, then
 * copyAttributesToEntry fills it. Each attribute override first calls its base, which sets the
 * location, and then adds its own fields if the target has them. A class that adds fields
 * therefore has to extend both steps.
 */
#include "TeskFoundation/TeskUserEntry.h"

#include <fmt/format.h>

#include <limits>

#include "TeskFoundation/internal/FoundationBundle.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

namespace {

std::string optionalText(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// Null when the entry is not a T, which lets callers skip the fields it lacks. Subclasses pass
// too: a verse region is accepted as a TeskRegionEntry.
template <typename T>
T* sameClass(TeskUserEntry& entry) {
    return dynamic_cast<T*>(&entry);
}

}  // namespace

std::int64_t TeskFrameRange::end() const {
    std::int64_t result = 0;
    // The builtin returns true on overflow and leaves a wrapped value in result, so that value is
    // used only when it returns false.
    if (!__builtin_add_overflow(location, length, &result)) return result;
    // A sum can overflow only when both terms have the same sign, so the sign of length tells
    // which limit was passed. A location 10 below the maximum with length 20 ends at the maximum.
    return length > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// ---- base ----

void TeskUserEntry::copyAttributesToEntry(TeskUserEntry& entry) const { entry.setLocation(location_); }

// Doubled braces print as literal ones: identifier 7 at frame 44100 gives "EventID: 7, {44100,}".
std::string TeskUserEntry::idAndLocationText() const { return fmt::format("EventID: {}, {{{},}}", eventId_, location_); }

std::string TeskUserEntry::description() const { return idAndLocationText(); }

// Only the identifier is set here; the location stays 0 until copyAttributesToEntry or a setter
// changes it. Each subclass needs its own override, or its copies would come out as the parent
// class and lose the subclass's fields.
std::shared_ptr<TeskUserEntry> TeskUserEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskUserEntry>(eventId);
}

// ---- beats ----

void TeskBeatEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* beat = sameClass<TeskBeatEntry>(entry)) beat->downbeat_ = downbeat_;
}

std::string TeskBeatEntry::description() const {
    return fmt::format("<{}: {}{}>", className(), idAndLocationText(), downbeat_ ? " isDownbeat" : "");
}

std::shared_ptr<TeskUserEntry> TeskBeatEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskBeatEntry>(eventId);
}

// ---- chords and keys ----

void TeskChordEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    // An empty chord is copied as well, so it clears a chord the target already had.
    if (auto* chord = sameClass<TeskChordEntry>(entry)) chord->chord_ = chord_;
}

std::string TeskChordEntry::description() const {
    return fmt::format("Chord EventID: {}, {{{},}}, {}", eventId(), location(),
                       chord_ ? chord_->description() : "(null)");
}

std::shared_ptr<TeskUserEntry> TeskChordEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskChordEntry>(eventId);
}

void TeskKeyEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* key = sameClass<TeskKeyEntry>(entry)) key->tonicChord_ = tonicChord_;
}

std::string TeskKeyEntry::description() const {
    return fmt::format("Key EventID: {}, {{{},}}, {}", eventId(), location(),
                       tonicChord_ ? tonicChord_->description() : "(null)");
}

std::shared_ptr<TeskUserEntry> TeskKeyEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskKeyEntry>(eventId);
}

// ---- markers ----

void TeskMarkerEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* marker = sameClass<TeskMarkerEntry>(entry)) marker->name_ = name_;
}

std::string TeskMarkerEntry::description() const {
    return fmt::format("<{}: >: EventID: {}, {{{}}}: {}", className(), eventId(), location(), optionalText(name_));
}

std::shared_ptr<TeskUserEntry> TeskMarkerEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskMarkerEntry>(eventId);
}

// ---- notes ----

void TeskNoteEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* note = sameClass<TeskNoteEntry>(entry)) {
        note->pitch_ = pitch_;
        note->length_ = length_;
        note->fretSelection_ = fretSelection_;
        note->channel_ = channel_;
    }
}

std::string TeskNoteEntry::description() const {
    // Prints location and length inside the braces, so a note at 100 lasting 50 frames shows
    // {100,50}; a note without a pitch ends in "(null)".
    return fmt::format("Note EventID: {}, {{{},{}}}, {}", eventId(), location(), length_,
                       pitch_ ? pitch_->description() : "(null)");
}

std::shared_ptr<TeskUserEntry> TeskNoteEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskNoteEntry>(eventId);
}

// fretSelection_ is an index among the playable positions, not a fret number. The positions are
// counted again on each call because they depend on the tuning passed in.
void TeskNoteEntry::stepFretSelection(const ZStringedInstrumentTuning& tuning, int step) {
    if (!pitch_) return;
    int playable = 0;
    // Negative entries mark positions that cannot be played and are left out of the count.
    for (std::int8_t fret : possibleFretsWithTuning(*pitch_, tuning))
        if (fret >= 0) ++playable;
    // Also keeps the remainder below from dividing by zero.
    if (playable == 0) return;
    // In C++ the remainder of a negative number is not positive, hence the added playable and the
    // second remainder. With 4 positions, stepping back from 0 gives -1, then 3; stepping forward
    // from 3 gives 0. A selection left over from another tuning is brought into range too: 9
    // stepped forward gives 10, then 2.
    const int next = ((int(fretSelection_) + step) % playable + playable) % playable;
    fretSelection_ = static_cast<std::uint8_t>(next);
}

void TeskNoteEntry::increaseFretSelectionWithTuning(const ZStringedInstrumentTuning& tuning) {
    stepFretSelection(tuning, 1);
}

void TeskNoteEntry::decreaseFretSelectionWithTuning(const ZStringedInstrumentTuning& tuning) {
    stepFretSelection(tuning, -1);
}

// ---- regions ----

void TeskRegionEntry::setRange(TeskFrameRange range) {
    setLocation(range.location);
    length_ = range.length;
}

bool TeskRegionEntry::containsLocation(std::int64_t frame) const {
    // The end is exclusive: a region at 100 with length 50 contains 100 to 149 but not 150.
    // Because end() saturates, a region reaching past the 64-bit range still contains the frames
    // up to one below the maximum.
    return length_ > 0 && location() <= frame && frame < end();
}

void TeskRegionEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* region = sameClass<TeskRegionEntry>(entry)) {
        region->length_ = length_;
        // Overwrites the default name a subclass constructor gave the target, even with none, so a
        // renamed verse keeps its new name in the copy.
        region->name_ = name_;
    }
}

std::string TeskRegionEntry::description() const {
    return fmt::format("<{}: >: EventID: {}, {{{},{}}}", className(), eventId(), location(), length_);
}

std::shared_ptr<TeskUserEntry> TeskRegionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskRegionEntry>(eventId);
}

TeskVerseRegionEntry::TeskVerseRegionEntry(std::uint64_t eventId) : TeskRegionEntry(eventId) {
    // The localized text is looked up once and stored as an ordinary name, which setName or an
    // attribute copy can replace.
    setName(TeskFoundation::detail::localized("Verse"));
}
// Without this override a copied verse would become a plain TeskRegionEntry, archived under that
// class name and made without the default name.
std::shared_ptr<TeskUserEntry> TeskVerseRegionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskVerseRegionEntry>(eventId);
}

TeskChorusRegionEntry::TeskChorusRegionEntry(std::uint64_t eventId) : TeskRegionEntry(eventId) {
    setName(TeskFoundation::detail::localized("Chorus"));
}
std::shared_ptr<TeskUserEntry> TeskChorusRegionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskChorusRegionEntry>(eventId);
}

TeskBridgeRegionEntry::TeskBridgeRegionEntry(std::uint64_t eventId) : TeskRegionEntry(eventId) {
    setName(TeskFoundation::detail::localized("Bridge"));
}
std::shared_ptr<TeskUserEntry> TeskBridgeRegionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskBridgeRegionEntry>(eventId);
}

TeskMarkerRegionEntry::TeskMarkerRegionEntry(std::uint64_t eventId) : TeskRegionEntry(eventId) {
    setName(TeskFoundation::detail::localized("Region"));
}
std::shared_ptr<TeskUserEntry> TeskMarkerRegionEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskMarkerRegionEntry>(eventId);
}

// ---- standard pitch, tempo, time signature, bounds ----

TeskStandardPitchEntry::TeskStandardPitchEntry(std::uint64_t eventId) : TeskUserEntry(eventId), pitch_(69) {}

void TeskStandardPitchEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    // Pitch and frequency are copied together because the frequency has meaning only for the pitch
    // it tunes.
    if (auto* standard = sameClass<TeskStandardPitchEntry>(entry)) {
        standard->pitch_ = pitch_;
        standard->frequency_ = frequency_;
    }
}

std::string TeskStandardPitchEntry::description() const {
    return fmt::format("Standard Pitch EventID: {}, {{{},}}, {}@{:.3f}Hz", eventId(), location(), pitch_.description(),
                       frequency_);
}

std::shared_ptr<TeskUserEntry> TeskStandardPitchEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskStandardPitchEntry>(eventId);
}

void TeskTempoEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* tempo = sameClass<TeskTempoEntry>(entry)) tempo->tempo_ = tempo_;
}

std::string TeskTempoEntry::description() const {
    // The f format prints six decimals, so a tempo of 120 reads "tempo=120.000000".
    return fmt::format("<{}: {} tempo={:f}>", className(), idAndLocationText(), tempo_);
}

std::shared_ptr<TeskUserEntry> TeskTempoEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskTempoEntry>(eventId);
}

void TeskTimeSignatureEntry::copyAttributesToEntry(TeskUserEntry& entry) const {
    TeskUserEntry::copyAttributesToEntry(entry);
    if (auto* signature = sameClass<TeskTimeSignatureEntry>(entry)) {
        // Both numbers are taken as they are, without validation, so an impossible signature
        // survives a copy unchanged.
        signature->numerator_ = numerator_;
        signature->denominator_ = denominator_;
    }
}

std::string TeskTimeSignatureEntry::description() const {
    // fmt prints std::uint8_t as a number rather than a character, so 6 and 8 read "6/8".
    return fmt::format("<{}: {} time signature={}/{}>", className(), idAndLocationText(), numerator_, denominator_);
}

std::shared_ptr<TeskUserEntry> TeskTimeSignatureEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskTimeSignatureEntry>(eventId);
}

// With no fields of its own, this class needs only the creation step; the inherited copy moves the
// location, and the inherited description prints no class name.
std::shared_ptr<TeskUserEntry> TeskBoundsEntry::newEntryOfSameClass(std::uint64_t eventId) const {
    return std::make_shared<TeskBoundsEntry>(eventId);
}
