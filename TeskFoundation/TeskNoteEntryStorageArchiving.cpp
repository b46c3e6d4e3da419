// The keyed archive of the song's entries: the document's "root.dat" holds it, so
// the class name, the keys and their order are what other builds of the document
// read and write.

#include "Platform/Log.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/internal/EntryArchiving.h"
#include "TeskFoundation/internal/NoteEntryStorageImpl.h"

using Platform::ArchiveClass;
using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;
using TeskFoundation::detail::decodeEntryList;

namespace {

// The logger is built on the first call, so nothing here depends on the order in which static
// objects are initialised.
const Platform::Logger& archiveLog() {
    static const Platform::Logger log("com.quorvane.TeskFoundation", "TeskNoteEntryStorage");
    return log;
}

// Carries a running maximum from list to list: starting from 7, identifiers 3 and 9 give 9, while
// an empty list hands back 7.
template <typename E>
std::uint64_t highestIdentifier(const std::vector<std::shared_ptr<E>>& entries, std::uint64_t highest) {
    for (const auto& entry : entries) highest = std::max(highest, entry->eventId());
    return highest;
}

}  // namespace

const ArchiveClass& TeskNoteEntryStorage::archiveClass() {
    // The static reference makes registration run once, on the first call; later calls return the
    // same object.
    static const auto& cls = ArchiveClass::registerClass<TeskNoteEntryStorage>("TeskNoteEntryStorage");
    return cls;
}

void TeskNoteEntryStorage::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(nextEventId(), "nextEventId");
    // Held to the end of the function, so code that takes this lock to change the storage cannot
    // alter one list between the writing of two others.
    std::lock_guard lock(impl_->lock);
    coder.encodeObject(impl_->instrument, "instrumentDescription");
    coder.encodeObject(impl_->notes, "noteEntryArray");
    coder.encodeObject(impl_->chords, "chordEntryArray");
    coder.encodeObject(impl_->beats, "beatEntryArray");
    coder.encodeObject(impl_->timeSignatures, "timeSignatureEntryArray");
    coder.encodeObject(impl_->tempos, "tempoEntryArray");
    coder.encodeObject(impl_->regions, "regionEntryArray");
    coder.encodeObject(impl_->markers, "markerEntryArray");
    coder.encodeObject(impl_->standardPitches, "standardPitchEntryArray");
    coder.encodeObject(impl_->keys, "keyEntryArray");
}

// Gives null when the counter cannot be read or the coder reports an error after the lists. Lesser
// damage still yields a storage, with what was lost listed in unreadableParts_.
std::shared_ptr<TeskNoteEntryStorage> TeskNoteEntryStorage::initWithCoder(KeyedUnarchiver& coder) {
    const auto next = coder.decodeObjectOfClass<std::uint64_t>("nextEventId");
    if (!next) return nullptr;
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    {
        std::lock_guard lock(storage->impl_->lock);
        storage->impl_->nextEventId = *next;
    }
    // Read in this order through the add operations, so beats are sorted (and,
    // time signatures coming later, never thinned) as they arrive. What is left
    // out is named, so the document can tell the user before a save drops it.
    std::size_t droppedTotal = 0;
    // The std::type_identity argument only carries the entry type, so that E can be deduced at
    // each call. An empty result makes the caller skip the add.
    auto list = [&]<typename E>(std::type_identity<E>, const char* key) -> std::optional<EntryArray<E>> {
        std::size_t dropped = 0;
        auto entries = decodeEntryList<E>(coder, key, dropped);
        droppedTotal += dropped;
        const auto [one, many] = Impl::kindName<E>();
        // A key that is absent is not reported; only a value that is present but gives no list
        // counts as wholly unreadable. Otherwise the count is named, so 1 takes the singular
        // wording and 3 the plural.
        if (!entries && coder.valueForKey(key)) {
            storage->unreadableParts_.push_back(std::string("the ") + many);
        } else if (dropped > 0) {
            storage->unreadableParts_.push_back(std::to_string(dropped) + " " + (dropped == 1 ? one : many));
        }
        return entries;
    };
    if (auto notes = list(std::type_identity<TeskNoteEntry>{}, "noteEntryArray"))
        storage->addNoteEntriesFromArray(*notes);
    if (auto chords = list(std::type_identity<TeskChordEntry>{}, "chordEntryArray"))
        storage->addChordEntriesFromArray(*chords);
    if (auto beats = list(std::type_identity<TeskBeatEntry>{}, "beatEntryArray"))
        storage->addBeatEntriesFromArray(*beats);
    if (auto signatures = list(std::type_identity<TeskTimeSignatureEntry>{}, "timeSignatureEntryArray"))
        storage->addTimeSignatureEntriesFromArray(*signatures);
    if (auto tempos = list(std::type_identity<TeskTempoEntry>{}, "tempoEntryArray"))
        storage->addTempoEntriesFromArray(*tempos);
    if (auto regions = list(std::type_identity<TeskRegionEntry>{}, "regionEntryArray"))
        storage->addRegionEntriesFromArray(*regions);
    if (auto markers = list(std::type_identity<TeskMarkerEntry>{}, "markerEntryArray"))
        storage->addMarkerEntriesFromArray(*markers);
    if (auto keys = list(std::type_identity<TeskKeyEntry>{}, "keyEntryArray"))
        storage->addKeyEntriesFromArray(*keys);
    // Values are looked up by key, so reading the pitches after the keys, the reverse of how they
    // are written, finds the same data.
    if (auto pitches = list(std::type_identity<TeskStandardPitchEntry>{}, "standardPitchEntryArray"))
        storage->addStandardPitchEntriesFromArray(*pitches);
    // Tested before the instrument is read, so an instrument that fails costs only itself and not
    // the entries already loaded.
    if (coder.error()) return nullptr;  // a limit: the archive is beyond what we read
    if (auto instrument = coder.decodeAllowingFailure([&] {
            return coder.decodeObjectOfClass<ZStringedInstrumentDescription>("instrumentDescription");
        }))
        storage->setInstrumentDescription(*instrument);
    else if (coder.valueForKey("instrumentDescription"))
        storage->unreadableParts_.push_back("the instrument");
    if (droppedTotal > 0) archiveLog().warning("Left out {} entries that could not be read.", droppedTotal);

    // A counter at or below a stored identifier would issue that identifier again,
    // and edits by identifier would then reach the wrong entry.
    auto& impl = *storage->impl_;
    std::lock_guard lock(impl.lock);
    std::uint64_t highest = 0;
    // Tells an empty storage from one whose highest identifier is 0: with a counter of 0, the
    // first keeps it and the second moves to 1.
    bool any = false;
    auto note = [&](const auto& list) {
        if (list.empty()) return;
        any = true;
        highest = highestIdentifier(list, highest);
    };
    // One maximum runs through all nine lists because a single counter is checked against the
    // identifiers of every kind.
    note(impl.notes), note(impl.chords), note(impl.beats), note(impl.tempos), note(impl.timeSignatures);
    note(impl.regions), note(impl.markers), note(impl.standardPitches), note(impl.keys);
    // With 41 stored, a counter of 40 or 41 becomes 42, and 42 stays. The last test keeps highest
    // + 1 from wrapping round to 0.
    if (any && impl.nextEventId <= highest && highest < std::numeric_limits<std::uint64_t>::max()) {
        archiveLog().warning("The next event identifier {} is not above the stored {}; using {}.", impl.nextEventId,
                             highest, highest + 1);
        impl.nextEventId = highest + 1;
    }
    return storage;
}
