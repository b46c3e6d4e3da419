/*
 * Checks note layers, the mouse gestures that edit them, and the tablature layout, all on a linear
 * mapping simple enough to work out by hand. The fixture joins a storage, a layer controller and a
 * recording note output; each storage change is counted and sent on to the controller, which
 * brings its layers up to date. Gesture tests press, track and then finish or cancel, and compare
 * the count to see when an edit reaches the storage. The tablature tests use the same mapping but
 * call the layout directly, without a controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Platform/NotificationCenter.h"
#include "Tesk/MusicView/Core/NoteEntryLayers.h"
#include "Tesk/MusicView/Core/TabNotationLayout.h"

using namespace TeskMusicView;

namespace {

// A fixed mapping: 100 frames a point, note rows 8 points high from MIDI 24 to 96.
struct LinearViewport final : MusicViewportManager {
    double framesPerPoint = 100;
    std::int64_t total = 10'000'000;
    std::int64_t sampleFromPoint(double x) const override {
        // Rounding up here and down in pointFromSample lets a whole point survive the trip to a
        // frame and back. The clamp keeps the result on an existing frame.
        const auto frame = std::int64_t(std::ceil(x * framesPerPoint));
        return std::clamp<std::int64_t>(frame, 0, total - 1);
    }
    double pointFromSample(std::int64_t frame) const override { return std::floor(double(frame) / framesPerPoint); }
    double fractionalSampleFromPoint(double x) const override { return x * framesPerPoint; }
    double pointFromFractionalSample(double frame) const override { return frame / framesPerPoint; }
    double pointFromCombinedPitchAdjustment() const override { return 0; }
    double pointFromNote(std::int32_t note, bool) const override { return 8.0 * (note - 24); }
    std::int32_t noteFromPoint(double y, bool) const override {
        // Rows are held to 0 to 72, so any y, however high or low, names a note from 24 to 96.
        // Drags that leave the surface rely on this.
        return 24 + std::clamp(int(std::floor(y / 8)), 0, 72);
    }
    std::uint64_t barIndexOfSample(std::int64_t) const override { return 0; }
    std::int64_t startFrame() const override { return 0; }
    void setStartFrame(std::int64_t) override {}
    std::int64_t currentFrame() const override { return 0; }
    void setCurrentFrame(std::int64_t) override {}
    double zoomLevel() const override { return 1; }
    void setZoomLevel(double) override {}
    double maximumZoomLevel() const override { return 1; }
    std::int64_t totalFrames() const override { return total; }
    std::int64_t sampleRate() const override { return 44100; }
    std::uint8_t startNote() const override { return 24; }
    std::uint8_t endNote() const override { return 96; }
    ViewportRect viewportRect() const override { return {0, 0, 1000, 576}; }
    std::uint32_t downbeatLabelInterval() const override { return 1; }
    double beatIndicatorSpacing() const override { return 0; }
    std::int64_t idealSampleStep() const override { return 4410; }
    double lastSamplePoint() const override { return pointFromSample(total); }
};

// What the note output was asked to sound.
struct SoundedNotes final : TeskAudio::ZMIDIOutput {
    // MIDI numbers in the order they were asked for, from both forms of playNote; strums are not
    // recorded.
    std::vector<int> notes;
    void strumNotes(std::span<const ZPitch>) override {}
    void playNote(const ZPitch& pitch) override { notes.push_back(pitch.midiNote()); }
    bool playNote(const ZPitch& pitch, double) override {
        notes.push_back(pitch.midiNote());
        return true;
    }
    double playbackLevel() const override { return 1; }
    void setPlaybackLevel(double) override {}
};

struct Surface {
    LinearViewport viewport;
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<SoundedNotes> output = std::make_shared<SoundedNotes>();
    // Takes the address of the viewport, which therefore has to be declared earlier and live
    // longer.
    TeskNoteEntryLayerController controller{&viewport};
    int storageChanges = 0;
    // Declared last and so destroyed first, before the storage and the controller that its
    // callback uses.
    Platform::Subscription changes;

    Surface() {
        controller.setNoteEntryStorage(storage);
        controller.setMidiOutput(output);
        controller.setContainerSize(100'000, 576);
        changes = Platform::NotificationCenter::defaultCenter().addObserver(
            TeskNoteEntryStorageDidChangeNoteEntriesNotification, storage.get(),
            [this](const Platform::Notification&) {
                ++storageChanges;
                // The layers are brought up to date within the notification, which is why a test
                // can ask for a note's layer as soon as add() returns.
                controller.updateLayersWithValuesInArray(storage->noteEntries());
            });
    }

    std::shared_ptr<TeskNoteEntry> add(std::int64_t location, std::int64_t length, int midi) {
        auto entry = storage->newNoteEntry();
        entry->setLocation(location);
        entry->setLength(length);
        entry->setPitch(ZPitch(std::uint8_t(midi)));
        // Stored after its fields are set, so that adding a note makes one change and its layer
        // starts out at the right place.
        storage->addNoteEntry(entry);
        return entry;
    }
    std::shared_ptr<NoteEntryLayer> layer(const std::shared_ptr<TeskNoteEntry>& entry) {
        return controller.layerWithEntryValue(*entry);
    }
    // The stored note at the place of the (old) entry's identifier or its replacement.
    std::shared_ptr<TeskNoteEntry> storedAt(std::size_t index) const { return storage->noteEntries().at(index); }
};

TEST(NoteLayers, FramesFollowTheEntries) {
    struct Case {
        std::int64_t location, length;
        int midi;
        ViewportRect frame;
    };
    const Case cases[] = {
        {10'000, 5'000, 60, {100, 288, 50, 8}},
        {0, 100, 24, {0, 0, 5, 8}},        // shorter than the minimum width
        {12'345, 1'049, 25, {123, 8, 10, 8}},  // length rounded to whole points
    };
    for (const auto& c : cases) {
        // A fresh surface for each case keeps the layers of earlier notes out of the way.
        Surface s;
        auto entry = s.add(c.location, c.length, c.midi);
        ASSERT_TRUE(s.layer(entry));
        // For the first case x is 10000 / 100, y is (60 − 24) × 8 = 288 and the width is 5000 /
        // 100. The second would be 1 point wide and is widened to 5; in the third, 123.45 and
        // 10.49 points become 123 and 10.
        EXPECT_EQ(s.layer(entry)->frame, c.frame) << c.location;
    }
}

TEST(NoteLayers, UpdatesKeepLayersOfRemainingEntriesAndDropOthers) {
    Surface s;
    auto a = s.add(10'000, 5'000, 60);
    auto b = s.add(20'000, 5'000, 62);
    auto layerA = s.layer(a);
    s.storage->removeNoteEntry(b);
    ASSERT_EQ(s.controller.layers().size(), 1u);
    // Compares the pointers: the layer has to be the same object, not an equal new one, or
    // anything held on it, such as the selection, would be lost with each storage change.
    EXPECT_EQ(s.controller.layers().front(), layerA);
}

TEST(NoteLayers, HitTestAndEditZones) {
    Surface s;
    auto entry = s.add(10'000, 5'000, 60);  // frame (100, 288, 50, 8)
    // The hit area is the frame grown by 2 points left and right and 1 below and above: 98 to 152
    // by 287 to 297. The lower edges belong to it and the upper ones do not.
    EXPECT_EQ(s.controller.hitNoteEntryLayer({98.5, 287.5}), s.layer(entry));
    EXPECT_EQ(s.controller.hitNoteEntryLayer({151.9, 296.9}), s.layer(entry));
    EXPECT_EQ(s.controller.hitNoteEntryLayer({152, 290}), nullptr);
    EXPECT_EQ(s.controller.hitNoteEntryLayer({120, 297}), nullptr);
    const auto resize = s.controller.layerResizeCursorFrames();
    ASSERT_EQ(resize.size(), 2u);
    // The two resize zones, 98 to 102 and 148 to 152, and the move zone from 102 to 148 fill the
    // hit area without a gap or an overlap.
    EXPECT_EQ(resize[0], (ViewportRect{98, 287, 4, 10}));
    EXPECT_EQ(resize[1], (ViewportRect{148, 287, 4, 10}));
    EXPECT_EQ(s.controller.layerMoveCursorFrames().at(0), (ViewportRect{102, 287, 46, 10}));
}

TEST(NoteEditing, MovingSelectedNotesIsOneStorageChangeKeepingTheirDistances) {
    Surface s;
    auto a = s.add(10'000, 5'000, 60);  // (100, 288)
    auto b = s.add(30'000, 2'000, 64);  // (300, 320)
    s.controller.selectNoteEntryLayers({s.layer(a), s.layer(b)});
    const int before = s.storageChanges;
    // The press is 20 points into the note, well inside the move zone. It lands on one note, but
    // the other selected one comes along.
    s.controller.beginNoteEntryClicked(s.layer(a), {120, 290}, {});
    ASSERT_EQ(s.controller.gesture(), TeskNoteEntryLayerController::Gesture::move);
    // Leaves out whatever the press itself sounded, so that the checks below see the drag alone.
    s.output->notes.clear();
    s.controller.track({135, 291});  // same row: nothing sounds
    EXPECT_TRUE(s.output->notes.empty());
    // y 307 falls in row 38, which is note 62. The sound is that of the pressed note, not of the
    // whole selection.
    s.controller.track({150.7, 307});  // two rows up
    EXPECT_EQ(s.output->notes, std::vector<int>{62});
    // Dragging changes the layers alone; the storage hears of it when the gesture finishes.
    EXPECT_EQ(s.storageChanges, before);
    s.controller.finish({150.7, 307}, 1);
    EXPECT_EQ(s.storageChanges, before + 1);

    const auto notes = s.storage->noteEntries();
    ASSERT_EQ(notes.size(), 2u);
    // The pointer went 30.7 points to the right, and the note's new left edge at 130.7 is floored
    // to 130, so the location is a whole number of points: 13000.
    EXPECT_EQ(notes[0]->location(), 13'000);
    EXPECT_EQ(notes[0]->pitch()->midiNote(), 62);
    EXPECT_EQ(notes[1]->location(), 33'000);
    EXPECT_EQ(notes[1]->pitch()->midiNote(), 66);
    // An edit stores new entries under new identifiers instead of changing the old ones.
    EXPECT_NE(notes[0]->eventId(), a->eventId());
    EXPECT_EQ(a->location(), 10'000);  // the old entries are untouched (undo keeps them)
}

TEST(NoteEditing, EscapeAndTinyMovesRestoreWithoutAStorageChange) {
    for (bool escape : {true, false}) {
        Surface s;
        auto a = s.add(10'000, 5'000, 60);
        auto b = s.add(30'000, 2'000, 64);
        s.controller.selectNoteEntryLayers({s.layer(a), s.layer(b)});
        const int before = s.storageChanges;
        s.controller.beginNoteEntryClicked(s.layer(a), {120, 290}, {});
        if (escape) {
            // A clear move of 60 points and five rows, so that cancelling has something to undo.
            s.controller.track({180, 330});
            s.controller.cancel();
        } else {
            // Half a point each way is too little to count as a move, so even a regular finish
            // stores nothing.
            s.controller.track({120.5, 290.5});
            s.controller.finish({120.5, 290.5}, 1);
        }
        EXPECT_EQ(s.storageChanges, before);
        // The very same entry object is back on the layer, not a copy with equal values.
        EXPECT_EQ(s.layer(a)->entry, a);
        EXPECT_EQ(s.layer(a)->frame, (ViewportRect{100, 288, 50, 8}));
        EXPECT_EQ(s.layer(b)->frame, (ViewportRect{300, 320, 20, 8}));
        // The entry remembered for the gesture must be let go, or the layer would still look as if
        // it were being edited.
        EXPECT_FALSE(s.layer(a)->oldEntry);
        EXPECT_EQ(s.controller.gesture(), TeskNoteEntryLayerController::Gesture::none);
    }
}

TEST(NoteEditing, AStorageChangeDuringAGestureKeepsTheGesture) {
    // The analysis may store entries while a note is dragged; the layers reload then.
    Surface s;
    auto a = s.add(10'000, 5'000, 60);
    s.controller.beginNoteEntryClicked(s.layer(a), {120, 290}, {});
    s.controller.track({150, 290});
    // This notifies in the middle of the drag. The layer being moved has to survive the update,
    // although the storage still holds the note at its old place.
    s.add(90'000, 1'000, 50);
    EXPECT_EQ(s.controller.layers().size(), 2u);
    s.controller.track({170, 290});
    // Taken after the extra note was added, so its change is not counted as the drag's.
    const int before = s.storageChanges;
    s.controller.finish({170, 290}, 1);
    EXPECT_EQ(s.storageChanges, before + 1);
    // The whole way from the press counts, 170 − 120 = 50 points, and not just the part after the
    // update.
    EXPECT_EQ(s.storedAt(0)->location(), 15'000);
    EXPECT_EQ(s.controller.layers().size(), 2u);
}

TEST(NoteEditing, DraggingAboveTheSurfaceStaysOnTheTopRow) {
    Surface s;
    auto a = s.add(10'000, 5'000, 60);
    s.controller.beginNoteEntryClicked(s.layer(a), {120, 290}, {});
    // Far above the 576 points of the surface, where the mapping holds the row to 72 and the note
    // to 96.
    s.controller.track({120, 5'000});
    s.controller.finish({120, 5'000}, 1);
    EXPECT_EQ(s.storedAt(0)->pitch()->midiNote(), 96);
}

TEST(NoteEditing, ResizingKeepsTheMinimumWidthAndTheOtherEdge) {
    {  // the start dragged past the end
        Surface s;
        auto a = s.add(10'000, 5'000, 60);  // 100 ..< 150
        auto layer = s.layer(a);
        // 100.5 is inside the zone from 98 to 102, so the press takes hold of the start.
        s.controller.beginNoteEntryClicked(layer, {100.5, 290}, {});
        ASSERT_EQ(s.controller.gesture(), TeskNoteEntryLayerController::Gesture::resizeStart);
        s.controller.track({400, 290});
        // The end stays at 150 and the start stops 5 points short of it, wherever the pointer
        // goes.
        EXPECT_EQ(layer->frame, (ViewportRect{145, 288, 5, 8}));
        s.controller.finish({400, 290}, 1);
        const auto stored = s.storedAt(0);
        EXPECT_EQ(stored->location(), 14'500);
        // The end is compared as a sum because location and length both change; an error in either
        // would move the fixed edge.
        EXPECT_EQ(stored->location() + stored->length(), 15'000);
    }
    {  // the end dragged before the start
        Surface s;
        auto a = s.add(10'000, 5'000, 60);
        auto layer = s.layer(a);
        s.controller.beginNoteEntryClicked(layer, {149.5, 290}, {});
        ASSERT_EQ(s.controller.gesture(), TeskNoteEntryLayerController::Gesture::resizeEnd);
        s.controller.track({20, 290});
        // Mid-gesture the width stops at 5. The next track goes back to the right, and the minimum
        // leaves no trace in the result.
        EXPECT_EQ(layer->frame.width, 5);
        s.controller.track({170, 290});
        s.controller.finish({170, 290}, 1);
        EXPECT_EQ(s.storedAt(0)->location(), 10'000);
        // From 149.5 to 170 is 20.5 points, which adds 20 whole points to the 50 there were: 7000
        // frames.
        EXPECT_EQ(s.storedAt(0)->length(), 7'000);
    }
    {  // a press on an edge without moving replaces the note by a copy
        Surface s;
        auto a = s.add(10'000, 5'000, 60);
        const int before = s.storageChanges;
        s.controller.beginNoteEntryClicked(s.layer(a), {149.5, 290}, {});
        s.controller.finish({149.5, 290}, 1);
        // Unlike a tiny move, an edge press that changes nothing is still stored, as one change.
        EXPECT_EQ(s.storageChanges, before + 1);
        EXPECT_NE(s.storedAt(0)->eventId(), a->eventId());
        EXPECT_EQ(s.storedAt(0)->length(), 5'000);
    }
}

TEST(NoteEditing, NewNotesByPressingOnEmptySpace) {
    {  // a click adds nothing, clears the selection, but sounds
        Surface s;
        auto a = s.add(10'000, 5'000, 60);
        s.controller.selectNoteEntryLayers({s.layer(a)});
        ASSERT_TRUE(s.controller.beginNoteEntryEvent({500, 100}, 10.0));
        s.controller.track({600, 100});
        // Although dragged by 100 points, the press lasted just 0.15 s. The time decides that it
        // is a click, so no note is stored.
        EXPECT_FALSE(s.controller.finish({600, 100}, 10.15));
        EXPECT_EQ(s.storage->noteEntries().size(), 1u);
        EXPECT_TRUE(s.controller.selectedNoteEntries().empty());
        // The layer shown for the new note during the press has to be gone again.
        EXPECT_EQ(s.controller.layers().size(), 1u);
        // y 100 is row 12, and 24 + 12 is note 36. It sounds even though nothing is kept.
        EXPECT_EQ(s.output->notes.back(), 36);
    }
    {  // dragged left of the press: stretched to the left
        Surface s;
        ASSERT_TRUE(s.controller.beginNoteEntryEvent({500, 100}, 10.0));
        s.controller.track({420, 100});
        EXPECT_TRUE(s.controller.finish({420, 100}, 10.5));
        ASSERT_EQ(s.storage->noteEntries().size(), 1u);
        const auto note = s.storedAt(0);
        // The press at 500 becomes the end and the pointer at 420 the start: 42000 plus 8000
        // frames.
        EXPECT_EQ(note->location(), 42'000);
        EXPECT_EQ(note->length(), 8'000);
        EXPECT_EQ(note->pitch()->midiNote(), 36);
        // A new note is left selected.
        EXPECT_EQ(s.controller.selectedNoteEntries().size(), 1u);
    }
    {  // dragged less than 442 frames
        Surface s;
        ASSERT_TRUE(s.controller.beginNoteEntryEvent({500, 100}, 10.0));
        s.controller.track({503, 100});
        EXPECT_TRUE(s.controller.finish({503, 100}, 10.5));
        // Three points would be 300 frames; the length is raised to 441.
        EXPECT_EQ(s.storedAt(0)->length(), 441);
    }
    {  // off the surface
        Surface s;
        // 900 is above the container's height of 576, and the press is refused, where a drag
        // already under way would be held to the top row.
        EXPECT_FALSE(s.controller.beginNoteEntryEvent({500, 900}, 10.0));
    }
}

TEST(NoteEditing, RubberBandSelectsExactlyTheNotesUnderIt) {
    Surface s;
    auto a = s.add(10'000, 5'000, 60);  // (100, 288)
    auto b = s.add(30'000, 2'000, 64);  // (300, 320)
    auto c = s.add(60'000, 2'000, 40);  // (600, 128)
    // Selected beforehand to show that the band replaces the selection and does not add to it.
    s.controller.selectNoteEntryLayers({s.layer(c)});
    s.controller.beginNoteEntrySelection({90.4, 280});
    s.controller.track({310.2, 330});
    ASSERT_TRUE(s.controller.selectionRect());
    // The band is rounded outwards to whole points: from 90.4 down to 90 and from 310.2 up to 311,
    // a width of 221.
    EXPECT_EQ(*s.controller.selectionRect(), (ViewportRect{90, 280, 221, 50}));
    EXPECT_TRUE(s.layer(a)->selected);
    EXPECT_TRUE(s.layer(b)->selected);
    EXPECT_FALSE(s.layer(c)->selected);
    // The band now ends at 200, short of the second note at 300. The selection is worked out
    // afresh with each move, so that note drops out.
    s.controller.track({200, 330});  // shrunk: b is out again
    EXPECT_FALSE(s.layer(b)->selected);
    s.controller.finish({200, 330}, 1);
    // The rectangle exists just while the band is being dragged.
    EXPECT_FALSE(s.controller.selectionRect());
}

TEST(NoteEditing, OptionClickAsksForTheFretChoice) {
    for (bool shift : {false, true}) {
        Surface s;
        auto a = s.add(10'000, 5'000, 60);
        int step = 0;
        s.controller.setFretSelectionAction([&](int direction) { step = direction; });
        s.controller.beginNoteEntryClicked(s.layer(a), {120, 290}, {.shift = shift, .option = true});
        EXPECT_TRUE(s.layer(a)->selected);
        // The action is told a direction: forward for a plain option-click, back with shift held.
        EXPECT_EQ(step, shift ? -1 : 1);
        const int before = s.storageChanges;
        // A drag after an option-click must not move the note, so no change is expected below.
        s.controller.track({300, 350});
        s.controller.finish({300, 350}, 1);
        EXPECT_EQ(s.storageChanges, before);
    }
}

// ---- tablature ----

TextSize digitsMeasure(const std::string& text) {
    // 7 points a character, 17 high: like a 14-point system font.
    std::size_t characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++characters;
    return {7.0 * double(characters), 17};
}

ZStringedInstrumentTuning guitarWithCapo(std::uint8_t capo) {
    const auto standard = ZStringedInstrumentTuning::stringedInstrumentTuning();
    // The standard tuning with nothing but the capo replaced, since the capo is given when the
    // tuning is built.
    return ZStringedInstrumentTuning(standard.stringPitches(), standard.fretCount(), capo, "Standard", "", std::nullopt);
}

TEST(Tablature, FretsGoOnTheStringTheFretChoicePicks) {
    struct Case {
        int midi;
        std::uint8_t fretSelection;
        std::int64_t transposition;
        int string, fret;  // string -1: not shown
    };
    // Capo at 2 on a 22-fret standard guitar: open strings F#4 C#4 A3 E3 B2 F#2, frets 0 to 20.
    const Case cases[] = {
        {64, 0, 0, 1, 3},     // E4: the first playable position
        {64, 1, 0, 2, 7},     // the second
        {64, 9, 0, 4, 17},    // past the last: the last (F#2's 22 is beyond the neck)
        {69, 0, 0, 0, 3},     // A4 on the top string
        {42, 0, 0, 5, 0},     // F#2: the capo's open low string
        {40, 0, 0, -1, 0},    // E2: below the capo
        {64, 0, 2, 0, 0},     // transposed up 2: F#4, open top string
        {90, 0, 0, -1, 0},    // F#6: above every string's range
        {40, 0, -3, -1, 0},   // transposed below the neck
    };
    // Frets count from the capo, which leaves 22 − 2 = 20 of them. E4 (64) is fret 3 on the C♯4
    // string (61) and fret 7 on A3 (57), while on F♯2 (42) it would need fret 22.
    const auto tuning = guitarWithCapo(2);
    LinearViewport viewport;
    for (const auto& c : cases) {
        auto storage = std::make_shared<TeskNoteEntryStorage>();
        auto note = storage->newNoteEntry();
        note->setLocation(50'000);
        note->setPitch(ZPitch(std::uint8_t(c.midi)));
        note->setFretSelection(c.fretSelection);
        const auto strings = TabNotationLayout::layout({note}, tuning, c.transposition, viewport, 94, digitsMeasure);
        // Six lists come back even for a note that no string can play; they are then all empty.
        ASSERT_EQ(strings.size(), 6u);
        for (int s = 0; s < 6; ++s) {
            // The note may appear on no string but the chosen one, so each of the others is
            // checked as well.
            if (s != c.string) {
                EXPECT_TRUE(strings[std::size_t(s)].empty()) << c.midi << " string " << s;
                continue;
            }
            ASSERT_EQ(strings[std::size_t(s)].size(), 1u) << c.midi;
            const auto& entry = strings[std::size_t(s)].front();
            EXPECT_EQ(entry.text(), std::to_string(c.fret)) << c.midi;
            EXPECT_EQ(entry.x(), 500);
            // Six strings: 11 apart, 22 above the top line; string s sits just above its line.
            EXPECT_EQ(entry.y(), 94 - 22 - 11 * s + 1) << c.midi;
        }
    }
}

TEST(Tablature, LineSpacingByStringCount) {
    EXPECT_EQ(TabNotationLayout::tabLineSpacing(4), 13);
    EXPECT_EQ(TabNotationLayout::topMargin(4), 27);
    EXPECT_EQ(TabNotationLayout::tabLineSpacing(5), 13);
    EXPECT_EQ(TabNotationLayout::topMargin(5), 14);
    EXPECT_EQ(TabNotationLayout::tabLineSpacing(6), 11);
    EXPECT_EQ(TabNotationLayout::topMargin(6), 22);
    // Four strings have three gaps of 13, and six have five gaps of 11: the lowest lines are at 28
    // and 17.
    EXPECT_EQ(TabNotationLayout::tabLineStartY(94, 4), 94 - 39 - 27);
    EXPECT_EQ(TabNotationLayout::tabLineStartY(94, 6), 94 - 55 - 22);
}

TEST(Tablature, TheClefSpacesItsLettersByTextSize) {
    // (112 − 16) / 3 is 32 and (112 − 4) / 3 is 36.
    EXPECT_DOUBLE_EQ(tabHeaderLetterSpacing(112, 0), 32);
    EXPECT_DOUBLE_EQ(tabHeaderLetterSpacing(112, 1), 36);
    const auto letters = tabHeaderLetters(40, 112, 0);
    EXPECT_DOUBLE_EQ(letters.x, 20);
    EXPECT_DOUBLE_EQ(letters.aY - letters.tY, 32);
    EXPECT_DOUBLE_EQ(letters.bY - letters.aY, 32);
    // From T to B are two spacings of (56 − 4) / 3 each.
    EXPECT_DOUBLE_EQ(tabHeaderLetters(20, 56, 1).bY - tabHeaderLetters(20, 56, 1).tY, 2 * 52.0 / 3);
}

TEST(Tablature, TouchingNumbersHideBehindAnEllipsis) {
    LinearViewport viewport;
    const auto tuning = guitarWithCapo(0);
    auto storage = std::make_shared<TeskNoteEntryStorage>();
    std::vector<std::shared_ptr<TeskNoteEntry>> notes;
    // On the top string (E4 = fret 0): x 100, 108, 116 touch in a chain; 200 stands alone.
    for (std::int64_t x : {116, 100, 108, 200}) {
        auto note = storage->newNoteEntry();
        note->setLocation(x * 100);
        // The pitches make frets 1 at 108, 12 at 200 and 0 elsewhere, so each number that is shown
        // can be told from the one that is hidden.
        note->setPitch(ZPitch(std::uint8_t(64 + (x == 108 ? 1 : 0) + (x == 200 ? 12 : 0))));
        notes.push_back(note);
    }
    const auto strings = TabNotationLayout::layout(notes, tuning, 0, viewport, 94, digitsMeasure);
    const auto& top = strings[0];
    // 108 would touch 116 as well, but a hidden number hides nothing, so three of the four remain.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].x(), 100);
    EXPECT_TRUE(top[0].hasOverlapModifier());
    EXPECT_EQ(top[0].renderString(), "0…");
    // 108 touched 100 and is hidden; 116 does not touch 100's widened number, and shows.
    EXPECT_EQ(top[1].x(), 116);
    EXPECT_FALSE(top[1].hasOverlapModifier());
    EXPECT_EQ(top[2].x(), 200);
    EXPECT_EQ(top[2].text(), "12");
}

}  // namespace
