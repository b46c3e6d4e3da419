// Every change of the entry storage and the song structure becomes its inverse on
// the undo manager; undoing replays a change whose own registration gives redo.

#include "Platform/Bundle.h"
#include "Platform/UndoManager.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Document/TeskDocumentInternal.h"

namespace {

// Listens to the entry storage and the song structure storage, and turns the added and removed
// lists of a notification into the storage call that takes the change back. That call is itself a
// change of the storage, so the handlers run on undo and redo too, and playback reloads, key
// change messages and chord shape moves follow in both directions. Subscriptions collect in two
// lists of the document, one per storage, and stopping empties a list. The remaining methods
// exchange the instrument description with the user defaults and pass playback events to the
// delegate.
constexpr const char* kSourceName = "TeskDocument+NoteEntryStorage";

std::string localized(const char* text) {
    return Platform::localizedString("TeskDocument", "Localizable", text);
}

// Beats, chords, regions and markers name every step they are in; the other
// kinds name a step that has no name yet.
void nameStep(Platform::UndoManager& undo, const char* name, bool overNamed) {
    TeskNameUndoStep(undo, localized(name), overNamed);
}

template <typename E>
const TeskEntryStorageUserInfo<E>* entryInfo(const Platform::Notification& notification) {
    // The pointer refers into the notification, so whatever an undo step needs later has to be
    // copied out of it before the handler returns.
    return notification.userInfoAs<TeskEntryStorageUserInfo<E>>();
}

// Registers the inverse of a change of one kind on `storage`; answers whether
// the notification carried any list.
template <typename E, typename Storage>
bool registerInverse(Platform::UndoManager& undo, const std::shared_ptr<Storage>& storage,
                     const TeskEntryStorageUserInfo<E>* info,
                     void (Storage::*replace)(const std::vector<std::shared_ptr<E>>&,
                                              const std::vector<std::shared_ptr<E>>&),
                     void (Storage::*add)(const std::vector<std::shared_ptr<E>>&),
                     void (Storage::*remove)(const std::vector<std::shared_ptr<E>>&)) {
    // Null info means the notification carried no lists of the expected type. Nothing is
    // registered then, and the false lets callers leave the current undo step unnamed.
    if (!info || !storage) return false;
    const auto& added = info->addedEntries;
    const auto& removed = info->removedEntries;
    // The test is whether a list is present, not whether it has entries: a list that is there but
    // empty still registers a step.
    if (added && removed) {
        // The added entries go first because they are the ones to take out now. If a change
        // swapped B for A, the info has added [A] and removed [B], and the inverse calls
        // replace([A], [B]), which puts B back. The lists are captured by value, so the step keeps
        // the entries alive after the notification is gone.
        undo.registerUndo(storage, [replace, a = *added, r = *removed](Storage& s) { (s.*replace)(a, r); });
    } else if (removed) {
        undo.registerUndo(storage, [add, r = *removed](Storage& s) { (s.*add)(r); });
    } else if (added) {
        undo.registerUndo(storage, [remove, a = *added](Storage& s) { (s.*remove)(a); });
    } else {
        return false;
    }
    return true;
}

// Beats come back exactly as they were: under a quarter-note time signature the
// even spacing of the bars would take out again an unpaired beat the change took
// out (or one of a grid stored before its time signature), so the inverse
// restores without it.
void registerBeatInverse(Platform::UndoManager& undo, const std::shared_ptr<TeskNoteEntryStorage>& storage,
                         const TeskEntryStorageUserInfo<TeskBeatEntry>* info) {
    // With neither list there is nothing to restore, so no empty step is put on the undo manager.
    if (!info || !storage || (!info->addedEntries && !info->removedEntries)) return;
    // One call covers all three cases, with an absent list passed as an empty one. A change that
    // only added [b1, b2] is undone by restoring with [b1, b2] to take out and nothing to put
    // back.
    undo.registerUndo(storage, [added = info->addedEntries.value_or(std::vector<std::shared_ptr<TeskBeatEntry>>{}),
                                removed = info->removedEntries.value_or(std::vector<std::shared_ptr<TeskBeatEntry>>{})](
                                   TeskNoteEntryStorage& s) { s.restoreBeatEntriesInArray(added, removed); });
}

}  // namespace

// Subscriptions are appended and existing ones are left in place. Stop the observation before
// beginning again on the same storage, or each change would register its inverse twice.
void TeskDocument::beginObservingNoteEntryStorage(const std::shared_ptr<TeskNoteEntryStorage>& storage) {
    if (!storage) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    // The document owns the subscriptions, so a strong reference in the handlers would let it keep
    // itself alive.
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    using S = TeskNoteEntryStorage;
    auto observe = [&](const char* name, std::function<void(TeskDocument&, const Platform::Notification&)> handler) {
        // Passing the storage as the sender limits the handler to notifications from that one
        // storage, so another open document's edits do not land on this undo manager.
        noteEntryStorageSubscriptions_.push_back(
            center.addObserver(name, storage.get(), [weak, handler](const Platform::Notification& notification) {
                // The lock also holds the document until the handler has finished, even if the
                // last outside owner lets go of it meanwhile.
                if (auto document = weak.lock()) handler(*document, notification);
            }));
    };
    // The target is the storage the document holds when the change arrives.
    observe(TeskNoteEntryStorageDidChangeNoteEntriesNotification, [](TeskDocument& d, const Platform::Notification& n) {
        // The name is set only once an inverse is registered; a notification without lists leaves
        // the current step's name alone.
        if (registerInverse<TeskNoteEntry>(*d.undoManager(), d.noteEntryStorage_, entryInfo<TeskNoteEntry>(n),
                                           &S::replaceNoteEntriesInArray, &S::addNoteEntriesFromArray,
                                           &S::removeNoteEntriesInArray))
            nameStep(*d.undoManager(), "Note Changes", false);
    });
    observe(TeskNoteEntryStorageDidChangeBeatEntriesNotification, [](TeskDocument& d, const Platform::Notification& n) {
        registerBeatInverse(*d.undoManager(), d.noteEntryStorage_, entryInfo<TeskBeatEntry>(n));
        nameStep(*d.undoManager(), "Beat Changes", true);
        // Playback is reloaded before the messages go out, so code reacting to them meets a
        // controller that already works from the changed beats.
        if (auto playback = d.playbackController()) playback->reloadPlaybackState();
        d.keyChanges_.send("barBeatIndex");
        // The flag tells the two callers apart: a change of beats passes true, a change of time
        // signature entries passes false.
        d.meterDidChange(true);
    });
    observe(TeskNoteEntryStorageDidChangeChordEntriesNotification, [](TeskDocument& d,
                                                                      const Platform::Notification& n) {
        const auto* info = entryInfo<TeskChordEntry>(n);
        // The result is not used here: the naming, and the notification at the end of the handler,
        // go ahead even when no lists came.
        registerInverse<TeskChordEntry>(*d.undoManager(), d.noteEntryStorage_, info, &S::replaceChordEntriesInArray,
                                        &S::addChordEntriesFromArray, &S::removeChordEntriesInArray);
        nameStep(*d.undoManager(), "Chord Changes", true);
        if (info && info->addedEntries && info->removedEntries) {
            // An edited chord keeps the shape the user chose for it. A removed
            // entry without a counterpart keeps its shape where it is: moving it to
            // an empty key would give it to no entry.
            const auto& added = *info->addedEntries;
            const auto& removed = *info->removedEntries;
            // Entries are paired by position. With removed [C1, C2, C3] and added [D1, D2], the
            // shape of C1 goes to D1 and that of C2 to D2, while C3 has no partner and is not
            // touched. This relies on both lists being in matching order. Undoing the edit brings
            // the lists in swapped, which carries the shapes back.
            for (std::size_t i = 0; i < removed.size() && i < added.size(); ++i) {
                if (!removed[i] || !added[i]) continue;
                auto from = d.userShapes_.find(d.keyForEntry(*removed[i]));
                if (from == d.userShapes_.end()) continue;
                // The shape is copied first because erasing invalidates the iterator. Erasing has
                // to come before inserting: if both entries yield the same key, the other order
                // would delete the shape just stored.
                auto shape = from->second;
                d.userShapes_.erase(from);
                d.userShapes_.insert_or_assign(d.keyForEntry(*added[i]), std::move(shape));
            }
        }
        // The info is copied into the new notification, so its receivers do not depend on the
        // lifetime of the one being handled. Without info they get an empty value and have to
        // allow for that.
        std::any userInfo = info ? std::any(*info) : std::any();
        // Posted after the shapes have moved, so a receiver that looks up the shape of an edited
        // chord finds it under the new entry's key. The sender is the document, not the storage.
        Platform::NotificationCenter::defaultCenter().post(TeskChordManagerEntriesUpdatedNotification, &d, userInfo);
    });
    observe(TeskNoteEntryStorageDidChangeKeyEntriesNotification, [](TeskDocument& d, const Platform::Notification& n) {
        if (registerInverse<TeskKeyEntry>(*d.undoManager(), d.noteEntryStorage_, entryInfo<TeskKeyEntry>(n),
                                          &S::replaceKeyEntriesInArray, &S::addKeyEntriesFromArray,
                                          &S::removeKeyEntriesInArray))
            nameStep(*d.undoManager(), "Key Changes", false);
        // Sent whether or not an inverse was registered, since the tonic may differ after a change
        // that arrives without lists.
        d.keyChanges_.send("songKeyTonicChord");
    });
    observe(TeskNoteEntryStorageDidChangeTempoEntriesNotification,
            [](TeskDocument& d, const Platform::Notification& n) {
                if (registerInverse<TeskTempoEntry>(*d.undoManager(), d.noteEntryStorage_,
                                                    entryInfo<TeskTempoEntry>(n), &S::replaceTempoEntriesInArray,
                                                    &S::addTempoEntriesFromArray, &S::removeTempoEntriesInArray))
                    nameStep(*d.undoManager(), "Tempo Changes", false);
                // As with the keys, this does not depend on the registration: observers of the
                // tempo hear of each tempo notification.
                d.keyChanges_.send("playbackTempo");
            });
    observe(TeskNoteEntryStorageDidChangeRegionEntriesNotification,
            [](TeskDocument& d, const Platform::Notification& n) {
                registerInverse<TeskRegionEntry>(*d.undoManager(), d.noteEntryStorage_, entryInfo<TeskRegionEntry>(n),
                                                 &S::replaceRegionEntriesInArray, &S::addRegionEntriesFromArray,
                                                 &S::removeRegionEntriesInArray);
                // Naming does not wait for the registration here, and it replaces a name the step
                // already has. An edit that touches notes and then regions therefore ends up as a
                // region change.
                nameStep(*d.undoManager(), "Region Changes", true);
            });
    observe(TeskNoteEntryStorageDidChangeMarkerEntriesNotification,
            [](TeskDocument& d, const Platform::Notification& n) {
                registerInverse<TeskMarkerEntry>(*d.undoManager(), d.noteEntryStorage_, entryInfo<TeskMarkerEntry>(n),
                                                 &S::replaceMarkerEntriesInArray, &S::addMarkerEntriesFromArray,
                                                 &S::removeMarkerEntriesInArray);
                nameStep(*d.undoManager(), "Marker Changes", true);
            });
    observe(TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification,
            [](TeskDocument& d, const Platform::Notification& n) {
                if (registerInverse<TeskTimeSignatureEntry>(
                        *d.undoManager(), d.noteEntryStorage_, entryInfo<TeskTimeSignatureEntry>(n),
                        &S::replaceTimeSignatureEntriesInArray, &S::addTimeSignatureEntriesFromArray,
                        &S::removeTimeSignatureEntriesInArray))
                    nameStep(*d.undoManager(), "Time Signature Changes", false);
                // The meter affects playback as the beats do, so the same order holds: reload
                // first, then tell the observers.
                if (auto playback = d.playbackController()) playback->reloadPlaybackState();
                d.keyChanges_.send("timeSignature");
                d.meterDidChange(false);
            });
    observe(TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification, [](TeskDocument& d,
                                                                               const Platform::Notification& n) {
        const auto* info = n.userInfoAs<TeskInstrumentDescriptionUserInfo>();
        if (!info || !info->addedEntries) return;  // a populate: nothing to undo
        // A first description has no predecessor and so gives no undo step, but it is still stored
        // as the default below.
        if (info->removedEntries) {
            // Setting the old description brings this handler round again with the roles swapped.
            // That registers the redo and also writes the old description back to the user
            // defaults.
            d.undoManager()->registerUndo(d.noteEntryStorage_, [old = *info->removedEntries](TeskNoteEntryStorage& s) {
                s.setInstrumentDescription(old);
            });
            nameStep(*d.undoManager(), "Instrument Changes", false);
        }
        auto data = Platform::KeyedArchiver::archivedDataWithRootObject(*info->addedEntries);
        // If archiving fails, the default stored earlier stays as it is.
        if (data) (void)d.userDefaults().setData(*data, TeskInferredDefaultInstrumentDescriptionDefaultsKey);
    });
}

// The argument is ignored: every entry storage subscription is dropped, whichever storage is
// passed.
void TeskDocument::stopObservingNoteEntryStorage(const std::shared_ptr<TeskNoteEntryStorage>&) {
    noteEntryStorageSubscriptions_.clear();
}

void TeskDocument::startObservingSongStructureStorage(const std::shared_ptr<TeskSongStructureStorage>& storage) {
    if (!storage) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    std::weak_ptr<TeskDocument> weak = sharedDocument();
    using S = TeskSongStructureStorage;
    songStructureSubscriptions_.push_back(center.addObserver(
        TeskSongStructureStorageDidChangeBoundsEntriesNotification, storage.get(),
        [weak](const Platform::Notification& n) {
            auto d = weak.lock();
            if (!d) return;
            // Bounds changes get an inverse but no name, so a step made of them alone shows none,
            // and a mixed step keeps the name its other changes give it.
            registerInverse<TeskBoundsEntry>(*d->undoManager(), d->songStructureStorage_, entryInfo<TeskBoundsEntry>(n),
                                             &S::replaceBoundsEntriesInArray, &S::addBoundsEntriesFromArray,
                                             &S::removeBoundsEntriesInArray);
        }));
    songStructureSubscriptions_.push_back(center.addObserver(
        TeskSongStructureStorageDidChangeSectionEntriesNotification, storage.get(),
        [weak](const Platform::Notification& n) {
            auto d = weak.lock();
            if (!d) return;
            // Sections only fill in a missing name, so a command that has already named its step
            // keeps that name.
            if (registerInverse<TeskSectionEntry>(*d->undoManager(), d->songStructureStorage_,
                                                  entryInfo<TeskSectionEntry>(n), &S::replaceSectionEntriesInArray,
                                                  &S::addSectionEntriesFromArray, &S::removeSectionEntriesInArray))
                nameStep(*d->undoManager(), "Section Changes", false);
        }));
}

void TeskDocument::stopObservingSongStructureStorage(const std::shared_ptr<TeskSongStructureStorage>&) {
    songStructureSubscriptions_.clear();
}

// Brings the stored default into the storage, or seeds the default from the storage if there is
// none. Data that cannot be unarchived is logged and then overwritten with the current
// description, so the next call finds a readable one. Needs the entry storage to exist.
void TeskDocument::setupInferredInstrumentDescriptionDefaults() {
    if (auto data = userDefaults().dataForKey(TeskInferredDefaultInstrumentDescriptionDefaultsKey)) {
        auto description = Platform::KeyedUnarchiver::unarchivedObjectOfClass<ZStringedInstrumentDescription>(*data);
        if (description) {
            // The capo is left out because it belongs to one song, while the rest of the
            // description carries over to others.
            noteEntryStorage_->setInstrumentDescription(description->copyWithoutCapo());
            return;
        }
        log().error("{} : (ERROR) {} corrupted, reverting to vanilla inferred instrument defaults", kSourceName,
                    TeskInferredDefaultInstrumentDescriptionDefaultsKey);
    }
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(noteEntryStorage_->instrumentDescription());
    if (data) (void)userDefaults().setData(*data, TeskInferredDefaultInstrumentDescriptionDefaultsKey);
}

// ---- downbeats and time signature ---------------------------------------------------

void TeskDocument::shiftDownbeatLeft() {
    noteEntryStorage_->shiftDownbeatsByOffset(-1);
}
void TeskDocument::shiftDownbeatRight() {
    noteEntryStorage_->shiftDownbeatsByOffset(1);
}

// Still answers after logging. Without a settings manager the result is a default-constructed time
// signature, which a caller cannot tell from a real one.
ZOLTTimeSignature TeskDocument::timeSignature() const {
    log().error("ERROR - Reading time signature from the document. This call should be made directly.");
    auto settings = beatsSettingsManager();
    return settings ? settings->timeSignature() : ZOLTTimeSignature();
}

void TeskDocument::setTimeSignature(const ZOLTTimeSignature& timeSignature) {
    log().error("ERROR - Writing time signature from the document. This call should be made directly.");
    // Without a settings manager the new value is dropped, and the log line above is the only
    // trace of the call.
    if (auto settings = beatsSettingsManager()) settings->setTimeSignature(timeSignature);
}

// ---- playback controller delegate ------------------------------------------------------

void TeskDocument::playbackControllerWillBeginPlayingAudio(TeskAudio::TeskPlaybackController&) {
    // The delegate is handed the document in place of the controller, so it needs no knowledge of
    // the playback classes.
    if (auto delegate = playbackDelegate()) delegate->documentWillBeginPlayingAudio(*this);
}

void TeskDocument::playbackControllerDidBeginPlayingAudio(TeskAudio::TeskPlaybackController&) {
    if (auto delegate = playbackDelegate()) delegate->documentDidBeginPlayingAudio(*this);
}

void TeskDocument::playbackControllerDidStopPlayingAudio(TeskAudio::TeskPlaybackController&) {
    if (auto delegate = playbackDelegate()) delegate->documentDidStopPlayingAudio(*this);
}

void TeskDocument::playbackControllerDidModifySettings(TeskAudio::TeskPlaybackController&) {
    // Settings have no undo step here; they only mark the document as changed. The test keeps a
    // document clean while its settings are being read, because reading runs with registration
    // turned off.
    if (undoManager()->isUndoRegistrationEnabled()) updateChangeCount(Platform::DocumentChangeType::done);
}

void TeskDocument::playbackControllerDidUpdateCurrentFrame(TeskAudio::TeskPlaybackController&) {
    auto playback = playbackController();
    // During playback the frame moves all the time, so only a move made while stopped counts as a
    // change or reaches the delegate.
    if (!playback || playback->isPlaying()) return;
    // Discardable means that a moved playhead alone does not make closing the document ask about
    // saving.
    if (undoManager()->isUndoRegistrationEnabled()) updateChangeCount(Platform::DocumentChangeType::discardable);
    if (auto delegate = playbackDelegate()) delegate->documentDidUpdateCurrentFrame(*this);
}
