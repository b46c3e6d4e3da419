/*
 * Checks that edits to a storage reach observers as typed payloads, and that boolean settings work
 * through typed keys. Each notification test subscribes, keeps the returned observation in a
 * local, edits the storage and then inspects what the callback collected. Delivery is expected by
 * the time the edit returns, except where an executor is passed; there the test runs the queued
 * task itself.
 */
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "TeskFoundation/TeskNoteEntryStorage.h"
#include "TeskFoundation/TeskUserDefaults.h"

TEST(TypedNotifications, DeliverTheChangesetOfTheirStorage) {
    TeskNoteEntryStorage storage, other;
    std::vector<ChangesetPayload<TeskRegionEntry>> heard;
    auto observation = storage.addObserver(TeskNoteEntryStorage::regionsDidChangeNotification(),
                                           [&](const ChangesetPayload<TeskRegionEntry>& p) { heard.push_back(p); });
    // The subscription is bound to one sender, so the same kind of edit on another storage must
    // stay unheard.
    other.addRegionEntry(other.newRegionEntry());
    EXPECT_TRUE(heard.empty());

    auto region = storage.newRegionEntry();
    storage.addRegionEntry(region);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].changeset->addedItems(), std::vector{region});
    EXPECT_TRUE(heard[0].changeset->removed().empty());

    // A replacement arrives as a single changeset holding one removal and one addition, so the
    // count goes from 1 to 2, not 3.
    storage.replaceRegionEntry(region, storage.copyOfRegionEntry(*region));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].changeset->removed().size(), 1u);
    EXPECT_EQ(heard[1].changeset->added().size(), 1u);

    observation.cancel();
    storage.addRegionEntry(storage.newRegionEntry());
    EXPECT_EQ(heard.size(), 2u);
}

TEST(TypedNotifications, DescriptorsAreSharedAndTheirReadingReplaceable) {
    // Comparing addresses shows that repeated calls return the same object, not equal copies.
    EXPECT_EQ(&TeskNoteEntryStorage::beatsDidChangeNotification(), &TeskNoteEntryStorage::beatsDidChangeNotification());
    EXPECT_EQ(TeskNoteEntryStorage::markersDidChangeNotification().name,
              std::string(TeskNoteEntryStorageDidChangeMarkerEntriesNotification));

    TeskNoteEntryStorage storage;
    // This copies the shared descriptor, so replacing its reading below affects only this test's
    // subscription.
    auto descriptor = TeskNoteEntryStorage::beatsDidChangeNotification();
    auto empty = makeEntryChangeset<TeskBeatEntry>({}, {});
    descriptor.make = [empty](const std::any&) { return ChangesetPayload<TeskBeatEntry>{empty}; };
    std::vector<std::shared_ptr<const TeskEntryChangeset<TeskBeatEntry>>> heard;
    auto observation = storage.addObserver(descriptor, [&](const ChangesetPayload<TeskBeatEntry>& p) {
        heard.push_back(p.changeset);
    });
    storage.addBeatEntry(storage.newBeatEntry());
    ASSERT_EQ(heard.size(), 1u);
    // Pointer equality: the observer got the very changeset the replaced reading returned, not one
    // describing the added beat.
    EXPECT_EQ(heard[0], empty);

    // Through a queue: delivered when the queue runs.
    std::vector<Platform::Task> queued;
    int delivered = 0;
    auto queuedObservation = addObserver(
        Platform::NotificationCenter::defaultCenter(), TeskNoteEntryStorage::markersDidChangeNotification(), &storage,
        Platform::Executor([&](Platform::Task task) { queued.push_back(std::move(task)); }),
        [&](const ChangesetPayload<TeskMarkerEntry>&) { ++delivered; });
    storage.addMarkerEntry(storage.newMarkerEntry());
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(delivered, 1);
}

TEST(TypedNotifications, SignalsOfTheStorage) {
    TeskNoteEntryStorage storage;
    int keys = 0;
    auto observation = storage.didChangeKeyEntriesSignal().observe([&](const Platform::Notification&) { ++keys; });
    storage.addKeyEntry(storage.newKeyEntry());
    storage.addChordEntry(storage.newChordEntry());
    // One key and one chord were added; only the key may count.
    EXPECT_EQ(keys, 1);

    std::vector<std::string> instruments;
    auto producer = storage.instrumentDescriptionProducer().observe(
        [&](const ZStringedInstrumentDescription& d) { instruments.push_back(d.instrumentName()); });
    storage.setInstrumentDescription(
        ZStringedInstrumentDescription(ZStringedInstrumentTuning::stringedInstrumentTuning(), "Mandola"));
    // Two values are expected although the description is set once after subscribing; the new one
    // must come second.
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[1], "Mandola");
}

TEST(TypedDefaults, BooleansUnderTypedKeys) {
    auto defaults = Platform::UserDefaults::inMemory();
    // A key that was never set reads as false.
    EXPECT_FALSE(boolForKey(*defaults, TeskUserDefaultsKeyForceMIRProcessing));
    ASSERT_TRUE(setBool(*defaults, true, TeskUserDefaultsKeyForceMIRProcessing).ok());
    EXPECT_TRUE(boolForKey(*defaults, TeskUserDefaultsKeyForceMIRProcessing));
    // Reading by plain string pins the stored name; renaming it would orphan values already saved.
    EXPECT_TRUE(defaults->boolForKey("TeskForceMIRProcessing"));
    EXPECT_FALSE(boolForKey(*defaults, TeskUserDefaultsKeyAcceptedEULA));
}
