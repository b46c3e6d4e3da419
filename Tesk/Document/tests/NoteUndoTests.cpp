/*
 * Checks that note edits can be undone and redone, and that stepping a note's fret choice replaces
 * the note and keeps it selected. Notes are built by a helper from the document's own storage,
 * added, and compared through it as pairs of location and pitch. The documents have no audio, so
 * no analysis adds entries.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"

namespace DocumentTests {
namespace {

class NoteUndoTest : public DocumentTest {};

// The entry comes from the storage but is not in it until addNoteEntry, so setting its values here
// leaves no undo step.
std::shared_ptr<TeskNoteEntry> note(TeskNoteEntryStorage& storage, std::int64_t location, int midi) {
    auto entry = storage.newNoteEntry();
    entry->setLocation(location);
    entry->setLength(1000);
    entry->setPitch(ZPitch(std::uint8_t(midi)));
    return entry;
}

std::vector<std::pair<std::int64_t, int>> notesOf(const TeskNoteEntryStorage& storage) {
    std::vector<std::pair<std::int64_t, int>> notes;
    for (const auto& entry : storage.noteEntries()) notes.emplace_back(entry->location(), entry->pitch()->midiNote());
    return notes;
}

TEST_F(NoteUndoTest, EveryNoteChangeIsOneUndoStepBothWays) {
    auto document = newDocument();
    auto& storage = *document->noteEntryStorage();
    auto undo = document->undoManager();
    // Without this, edits made in one turn of the event loop could be joined into one step, and
    // the three edits below could not be undone singly.
    undo->setGroupsByEvent(false);
    auto a = note(storage, 1000, 60);
    storage.addNoteEntry(a);  // add
    auto moved = storage.copyOfNoteEntry(*a);
    moved->setLocation(5000);
    storage.replaceNoteEntriesInArray({a}, {moved});  // replace
    storage.removeNoteEntriesInArray({moved});        // remove
    using Notes = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ(notesOf(storage), Notes{});
    undo->undo();
    EXPECT_EQ(notesOf(storage), (Notes{{5000, 60}}));
    undo->undo();
    EXPECT_EQ(notesOf(storage), (Notes{{1000, 60}}));
    undo->undo();
    EXPECT_EQ(notesOf(storage), Notes{});
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    undo->redo();
    EXPECT_EQ(notesOf(storage), (Notes{{5000, 60}}));
    undo->redo();
    EXPECT_EQ(notesOf(storage), Notes{});
}

TEST_F(NoteUndoTest, FretChoiceStepsThroughThePlayableStringsAndWraps) {
    auto document = newDocument();
    auto& storage = *document->noteEntryStorage();
    auto e4 = note(storage, 1000, 64);  // standard guitar: playable on 5 strings
    storage.addNoteEntry(e4);
    document->setSelectedNoteEntries({e4});
    document->decreaseSelectedNotesFretSelection();
    ASSERT_EQ(storage.noteEntries().size(), 1u);
    // The choice starts at 0 of five (0 to 4): one step down wraps to 4, one up wraps back to 0,
    // the next gives 1.
    EXPECT_EQ(storage.noteEntries()[0]->fretSelection(), 4);
    // Entries are fetched from the storage after the step, and the selection is matched to them by
    // event id.
    EXPECT_EQ(document->selectedNoteEntries().at(0)->eventId(), storage.noteEntries()[0]->eventId());
    document->increaseSelectedNotesFretSelection();
    EXPECT_EQ(storage.noteEntries()[0]->fretSelection(), 0);
    document->increaseSelectedNotesFretSelection();
    EXPECT_EQ(storage.noteEntries()[0]->fretSelection(), 1);
}

}  // namespace
}  // namespace DocumentTests
