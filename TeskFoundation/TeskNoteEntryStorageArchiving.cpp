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

const Platform::Logger& archiveLog() {
    static const Platform::Logger log("com.quorvane.TeskFoundation", "TeskNoteEntryStorage");
    return log;
}

template <typename E>
std::uint64_t highestIdentifier(const std::vector<std::shared_ptr<E>>& entries, std::uint64_t highest) {
    for (const auto& entry : entries) highest = std::max(highest, entry->eventId());
    return highest;
}

}  // namespace

const ArchiveClass& TeskNoteEntryStorage::archiveClass() {
    static const auto& cls = ArchiveClass::registerClass<TeskNoteEntryStorage>("TeskNoteEntryStorage");
    return cls;
}

void TeskNoteEntryStorage::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeObject(nextEventId(), "nextEventId");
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

std::shared_ptr<TeskNoteEntryStorage> TeskNoteEntryStorage::initWithCoder(KeyedUnarchiver& coder) {
    const auto next = coder.decodeObjectOfClass<std::uint64_t>("nextEventId");
    if (!next) return nullptr;
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    {
        std::lock_guard lock(storage->impl_->lock);
        storage->impl_->nextEventId = *next;
    }
    // Read in this order through the add operations, so beats are sorted (and,
    // time signatures coming later, never thinned) as they arrive.
    std::size_t dropped = 0;
    if (auto notes = decodeEntryList<TeskNoteEntry>(coder, "noteEntryArray", dropped)) storage->addNoteEntriesFromArray(*notes);
    if (auto chords = decodeEntryList<TeskChordEntry>(coder, "chordEntryArray", dropped))
        storage->addChordEntriesFromArray(*chords);
    if (auto beats = decodeEntryList<TeskBeatEntry>(coder, "beatEntryArray", dropped)) storage->addBeatEntriesFromArray(*beats);
    if (auto signatures = decodeEntryList<TeskTimeSignatureEntry>(coder, "timeSignatureEntryArray", dropped))
        storage->addTimeSignatureEntriesFromArray(*signatures);
    if (auto tempos = decodeEntryList<TeskTempoEntry>(coder, "tempoEntryArray", dropped))
        storage->addTempoEntriesFromArray(*tempos);
    if (auto regions = decodeEntryList<TeskRegionEntry>(coder, "regionEntryArray", dropped))
        storage->addRegionEntriesFromArray(*regions);
    if (auto markers = decodeEntryList<TeskMarkerEntry>(coder, "markerEntryArray", dropped))
        storage->addMarkerEntriesFromArray(*markers);
    if (auto keys = decodeEntryList<TeskKeyEntry>(coder, "keyEntryArray", dropped)) storage->addKeyEntriesFromArray(*keys);
    if (auto pitches = decodeEntryList<TeskStandardPitchEntry>(coder, "standardPitchEntryArray", dropped))
        storage->addStandardPitchEntriesFromArray(*pitches);
    if (coder.error()) return nullptr;  // a limit: the archive is beyond what we read
    if (auto instrument = coder.decodeAllowingFailure([&] {
            return coder.decodeObjectOfClass<ZStringedInstrumentDescription>("instrumentDescription");
        }))
        storage->setInstrumentDescription(*instrument);
    if (dropped > 0) archiveLog().warning("Left out {} entries that could not be read.", dropped);

    // A counter at or below a stored identifier would issue that identifier again,
    // and edits by identifier would then reach the wrong entry.
    auto& impl = *storage->impl_;
    std::lock_guard lock(impl.lock);
    std::uint64_t highest = 0;
    bool any = false;
    auto note = [&](const auto& list) {
        if (list.empty()) return;
        any = true;
        highest = highestIdentifier(list, highest);
    };
    note(impl.notes), note(impl.chords), note(impl.beats), note(impl.tempos), note(impl.timeSignatures);
    note(impl.regions), note(impl.markers), note(impl.standardPitches), note(impl.keys);
    if (any && impl.nextEventId <= highest && highest < std::numeric_limits<std::uint64_t>::max()) {
        archiveLog().warning("The next event identifier {} is not above the stored {}; using {}.", impl.nextEventId,
                             highest, highest + 1);
        impl.nextEventId = highest + 1;
    }
    return storage;
}
