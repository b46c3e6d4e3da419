/*
 * Shared helpers for the storage tests. A recorder subscribes to the notifications of one storage
 * and keeps them in the order they come, so a test can make a change and then look at the names
 * and typed user info. The free functions reduce lists of entries to plain frames, identifiers or
 * positions that compare easily, and build beats from such numbers.
 */
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"

namespace TeskTest {

// Every notification one storage posts, in order.
class NotificationRecorder {
public:
    // The storage's address is the filter, so posts by other storages are not recorded. The
    // callbacks hold `this`, so the recorder must stay where it was built. Nothing locks the list;
    // record changes made on one thread.
    explicit NotificationRecorder(const void* storage, std::vector<std::string> names = allNames()) {
        for (const auto& name : names)
            subscriptions_.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
                name, storage, [this](const Platform::Notification& n) { notifications.push_back(n); }));
    }

    // Ten names belong to the note storage and two to the song structure, so one recorder serves
    // either. The order here has no effect on the order of recording.
    static std::vector<std::string> allNames() {
        return {TeskNoteEntryStorageDidChangeNoteEntriesNotification,
                TeskNoteEntryStorageDidChangeChordEntriesNotification,
                TeskNoteEntryStorageDidChangeBeatEntriesNotification,
                TeskNoteEntryStorageDidChangeTimeSignatureEntriesNotification,
                TeskNoteEntryStorageDidChangeTempoEntriesNotification,
                TeskNoteEntryStorageDidChangeStandardPitchEntriesNotification,
                TeskNoteEntryStorageDidChangeKeyEntriesNotification,
                TeskNoteEntryStorageDidChangeMarkerEntriesNotification,
                TeskNoteEntryStorageDidChangeRegionEntriesNotification,
                TeskNoteEntryStorageDidChangeInstrumentDescriptionNotification,
                TeskSongStructureStorageDidChangeBoundsEntriesNotification,
                TeskSongStructureStorageDidChangeSectionEntriesNotification};
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& n : notifications) result.push_back(n.name);
        return result;
    }

    template <typename E>
    const TeskEntryStorageUserInfo<E>& info(std::size_t index) const {
        // An index past the end throws from at(), and user info of another type throws below, so a
        // wrong guess fails the test instead of reading through null.
        const auto* info = notifications.at(index).userInfoAs<TeskEntryStorageUserInfo<E>>();
        if (!info) throw std::runtime_error("notification " + std::to_string(index) + " carries another user info");
        return *info;
    }
    template <typename E>
    const TeskEntryStorageUserInfo<E>& last() const {
        // With nothing recorded the subtraction wraps to the largest index, which at() rejects by
        // throwing.
        return info<E>(notifications.size() - 1);
    }

    std::vector<Platform::Notification> notifications;

private:
    // Declared after the list, so destroyed before it: the callbacks append to that list.
    std::vector<Platform::Subscription> subscriptions_;
};

// Keeps the order of the list it gets, so comparing the result also checks the sorting.
template <typename E>
std::vector<std::int64_t> locations(const std::vector<std::shared_ptr<E>>& entries) {
    std::vector<std::int64_t> result;
    for (const auto& entry : entries) result.push_back(entry->location());
    return result;
}

template <typename E>
std::vector<std::uint64_t> identifiers(const std::vector<std::shared_ptr<E>>& entries) {
    std::vector<std::uint64_t> result;
    for (const auto& entry : entries) result.push_back(entry->eventId());
    return result;
}

// Beats at the given frames, the positions in `downbeats` marked.
inline std::vector<std::shared_ptr<TeskBeatEntry>> makeBeats(TeskNoteEntryStorage& storage,
                                                             const std::vector<std::int64_t>& frames,
                                                             const std::vector<std::size_t>& downbeats) {
    // The beats are made but not added. Each takes an identifier from the storage's counter, which
    // matters to tests that check the counter afterwards.
    std::vector<std::shared_ptr<TeskBeatEntry>> beats;
    for (auto frame : frames) {
        auto beat = storage.newBeatEntry();
        beat->setLocation(frame);
        beats.push_back(beat);
    }
    // Positions count in the order of `frames` as passed, before any sorting: frames 200 and 0
    // with position 1 mark frame 0.
    for (auto position : downbeats) beats.at(position)->setDownbeat(true);
    return beats;
}

// `count` beats `spacing` frames apart from `start`.
inline std::vector<std::int64_t> evenFrames(std::size_t count, std::int64_t spacing, std::int64_t start = 0) {
    std::vector<std::int64_t> frames;
    // Four frames spaced 100 from 0 are 0, 100, 200 and 300; a count of 0 gives an empty list.
    for (std::size_t i = 0; i < count; ++i) frames.push_back(start + std::int64_t(i) * spacing);
    return frames;
}

inline std::vector<std::size_t> downbeatPositions(const std::vector<std::shared_ptr<TeskBeatEntry>>& beats) {
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < beats.size(); ++i)
        if (beats[i]->isDownbeat()) result.push_back(i);
    return result;
}

}  // namespace TeskTest
