#pragma once

// What the entry storages announce: the notification names, the user info they
// carry, and the typed descriptors newer observers use.
//
// Every add, remove and replace of a storage posts its kind's notification on the
// default notification centre (Platform::NotificationCenter::defaultCenter()),
// with the storage as the object, synchronously on the thread that made the
// change and after it, also when nothing changed. In the application every change
// is made on the main thread, so the notifications arrive there; an observer on
// another thread registers with an executor.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/NotificationCenter.h"
#include "TeskFoundation/TeskUserEntry.h"
#include "TeskFoundation/ZOLTChangeset.h"
#include "ZOLTGuitar/ZStringedInstrumentTuning.h"

// Notification names of TeskNoteEntryStorage (object: the storage).
inline constexpr const char* TeskNoteEntryStorageDidChangeNoteEntriesNotification =
    "TeskNoteEntryStorageDidChangeNoteEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeChordEntriesNotification =
    "TeskNoteEntryStorageDidChangeChordEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeBeatEntriesNotification =
    "TeskNoteEntryStorageDidChangeBeatEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification =
    "TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeTempoEntriesNotification =
    "TeskNoteEntryStorageDidChangeTempoEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification =
    "TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeKeyEntriesNotification =
    "TeskNoteEntryStorageDidChangeKeyEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeMarkerEntriesNotification =
    "TeskNoteEntryStorageDidChangeMarkerEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeRegionEntriesNotification =
    "TeskNoteEntryStorageDidChangeRegionEntriesNotification";
inline constexpr const char* TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification =
    "TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification";

// Notification names of TeskSongStructureStorage (object: the storage).
inline constexpr const char* TeskSongStructureStorageDidChangeBoundsEntriesNotification =
    "TeskSongStructureStorageDidChangeBoundsEntriesNotification";
inline constexpr const char* TeskSongStructureStorageDidChangeSectionEntriesNotification =
    "TeskSongStructureStorageDidChangeSectionEntriesNotification";

// The names of the user-info fields, as other builds of the design name their keys.
inline constexpr const char* TeskNoteEntryStorageChangesetKey = "TeskNoteEntryStorageChangesetKey";
inline constexpr const char* TeskNoteEntryStorageAddedEntriesKey = "TeskNoteEntryStorageAddedEntriesKey";
inline constexpr const char* TeskNoteEntryStorageRemovedEntriesKey = "TeskNoteEntryStorageRemovedEntriesKey";
inline constexpr const char* TeskNoteEntryStorageChangedEntriesKey = "TeskNoteEntryStorageChangedEntriesKey";
inline constexpr const char* TeskUserEntryStorageChangesetKey = "TeskUserEntryStorageChangesetKey";
inline constexpr const char* TeskUserEntryStorageAddedEntriesKey = "TeskUserEntryStorageAddedEntriesKey";
inline constexpr const char* TeskUserEntryStorageRemovedEntriesKey = "TeskUserEntryStorageRemovedEntriesKey";
inline constexpr const char* TeskUserEntryStorageChangedEntriesKey = "TeskUserEntryStorageChangedEntriesKey";

// The user info of an entry-list notification (read with
// notification.userInfoAs<TeskEntryStorageUserInfo<E>>(), E the list's entry
// class: TeskNoteEntry, TeskChordEntry, TeskBeatEntry, TeskTimeSignatureEntry,
// TeskTempoEntry, TeskStandardPitchEntry, TeskKeyEntry, TeskMarkerEntry,
// TeskRegionEntry, TeskBoundsEntry or TeskSectionEntry).
//   add:      changeset, addedEntries (the array as passed)
//   remove:   changeset, removedEntries (the array as passed)
//   replace:  changeset, removedEntries, addedEntries
//   populate: changeset, removedEntries (the old list), addedEntries (the new list)
// Beats that the even spacing of quarter-note bars takes out after the change are
// left out of addedEntries and, where they were there before, join removedEntries
// (an add then carries both).
template <typename E>
struct TeskEntryStorageUserInfo {
    // The sorted list before and after the change, by identifier.
    std::shared_ptr<const TeskEntryChangeset<E>> changeset;
    std::optional<std::vector<std::shared_ptr<E>>> addedEntries;
    std::optional<std::vector<std::shared_ptr<E>>> removedEntries;
};

// The user info of TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification:
// on a set, the new description as changed and added and the old one as removed;
// on populate, the new one as changed only.
struct TeskInstrumentDescriptionUserInfo {
    std::optional<ZStringedInstrumentDescription> changedEntries;
    std::optional<ZStringedInstrumentDescription> addedEntries;
    std::optional<ZStringedInstrumentDescription> removedEntries;
};

// The typed payload of a change notification: its change set. E only tags which
// entry kind the change set is about.
template <typename E>
struct ChangesetPayload {
    std::shared_ptr<const TeskEntryChangeset<E>> changeset;

    // Reads the change set from a storage notification's user info. A
    // notification of these names always carries one; anything else is a
    // programming error (asserted in debug builds; an empty change set otherwise).
    static ChangesetPayload fromUserInfo(const std::any& userInfo);
};

template <typename E>
ChangesetPayload<E> ChangesetPayload<E>::fromUserInfo(const std::any& userInfo) {
    const auto* info = std::any_cast<TeskEntryStorageUserInfo<E>>(&userInfo);
    PLATFORM_DEBUG_ASSERT(info && info->changeset);
    if (!info || !info->changeset) return {makeEntryChangeset<E>({}, {})};
    return {info->changeset};
}

// Registers `handler` for the descriptor's notifications from `sender` (every
// sender when null) on `center`; with an executor, delivery goes through it,
// without one it is synchronous on the posting thread. The subscription is the
// only handle of the observation.
template <typename Payload>
Platform::Subscription addObserver(Platform::NotificationCenter& center,
                                   const Platform::NotificationDescriptor<Payload>& descriptor, const void* sender,
                                   std::optional<Platform::Executor> executor,
                                   std::type_identity_t<std::function<void(const Payload&)>> handler) {
    if (executor) return center.addObserver(descriptor, sender, std::move(*executor), std::move(handler));
    return center.addObserver(descriptor, sender, std::move(handler));
}
