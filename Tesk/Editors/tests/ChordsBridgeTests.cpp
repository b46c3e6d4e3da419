/*
 * Two bridges between a song and its chord sheet are exercised against real playback and note
 * stores, with recording doubles at the edges. The environment bridge carries the sheet's requests
 * inward: seeks, auditions and the chord editor, of which one may be open at a time. The feed
 * carries state outward: bars, chords, sections, sizes and the playing position. Content and
 * positions reach the sheet through the main queue, so a test has to drain that queue after a
 * change before it looks at what was recorded. The last test joins both directions through the
 * real sheet controller.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "../Core/tests/EditorsTestSupport.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/ChordsBridges.h"
#include "TeskFoundation/TeskPlaybackInfo.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;
using TeskSongStructure::BarItem;
using TeskSongStructure::ChordItem;
using TeskSongStructure::ChordSection;
using TeskSongStructure::kNotFound;

// Frames in one bar. Beats lie kBar / 8 = 5500 frames apart, eight to a bar, so bar n, counted
// from 0, begins at frame n * 44000.
constexpr std::int64_t kBar = 44000;

// A popover that records what happens to it.
class RecordingEditor final : public TeskEditSelectedChordController {
public:
    std::uint64_t chordID = 0;
    QWidget* anchor = nullptr;
    int dismissals = 0;
    void present(QWidget* relativeToView) override { anchor = relativeToView; }
    // Counts the call and tells the delegate nothing, so a test has to send the did-dismiss
    // message itself.
    void dismiss() override { ++dismissals; }
};

// A song of 8 bars with chords, its real document display settings, the real
// playback on the null device.
struct ChordSong : Song {
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TestChordManager> manager = std::make_shared<TestChordManager>();
    // Filled, like editors, by callbacks from environment() that capture this song's address, so
    // the song must outlive the bridge and must not be moved.
    std::vector<ZOLTChordShape> played;
    std::vector<std::shared_ptr<RecordingEditor>> editors;
    ChordSong() {
        TeskDocumentEnvironment env;
        env.userDefaults = Platform::UserDefaults::inMemory();
        document = TeskDocument::make(env);
        (void)noteEntries->setTimeSignature(4, 4);
        addBeats(*noteEntries, 0, kBar / 8, 64, 8);
        addChord(*noteEntries, 0, "C");
        // 44000 + 11000 + 50 = 55050: a seek that snapped to the beats would land on 55000 and be
        // noticed.
        addChord(*noteEntries, kBar + kBar / 4 + 50, "G");  // bar 2, second beat, not on it
        addChord(*noteEntries, 3 * kBar, "Am");
        startPlayback();
    }
    std::shared_ptr<TeskNoteDisplaySettingsControl> display() {
        // An aliasing pointer: it points at the control but shares ownership of the document, so
        // whoever holds the control keeps the document that contains it alive.
        return std::shared_ptr<TeskNoteDisplaySettingsControl>(document, &document->noteDisplaySettingsControl());
    }
    std::shared_ptr<TeskChordsEnvironmentBridge> environment() {
        return TeskChordsEnvironmentBridge::make(
            playback, manager, [this](const ZOLTChordShape& s) { played.push_back(s); }, noteEntries, display(),
            [this](const std::shared_ptr<TeskChordManager>&, const std::shared_ptr<TeskChordEntry>& entry,
                   const std::shared_ptr<TeskNoteDisplaySettingsControl>&) {
                auto editor = std::make_shared<RecordingEditor>();
                editor->chordID = entry->eventId();
                editors.push_back(editor);
                return editor;
            });
    }
    // The index is not range checked. With the chords above, 0 is C, 1 is G and 2 is Am.
    std::uint64_t chordID(std::size_t i) const { return noteEntries->chordEntries()[i]->eventId(); }
    std::uint64_t bar(std::size_t i) const { return downbeats(*noteEntries)[i]->eventId(); }
};

TEST(ChordsEnvironment, SeeksAuditionsAndOneEditorAtATime) {
    ChordSong song;
    ASSERT_TRUE(song.playback);
    auto bridge = song.environment();
    bridge->seekToChordWithIdentifier(song.chordID(1));
    EXPECT_EQ(song.playback->currentFrame(), kBar + kBar / 4 + 50) << "a chord need not sit on a beat";
    bridge->seekToBarWithIdentifier(song.bar(3));
    EXPECT_EQ(song.playback->currentFrame(), 3 * kBar);
    // Unknown identifiers are ignored: the playhead stays at 132000, where the last seek put it.
    bridge->seekToBarWithIdentifier(777777);
    bridge->seekToChordWithIdentifier(777777);
    EXPECT_EQ(song.playback->currentFrame(), 3 * kBar);

    // The user's shape sounds, not the generated one.
    auto entry = song.noteEntries->chordEntries()[0];
    // Copied before the override below, to show that the shape played later really differs from
    // the generated one.
    const auto generated = *song.manager->shapeForChordEntry(*entry);
    ZOLTChordShapeGenerator other(chord("C"), ZStringedInstrumentTuning::stringedInstrumentTuning(), true);
    ASSERT_GT(other.shapes().size(), 1u);
    song.manager->userShapes[entry->eventId()] = other.shapes()[1];
    bridge->auditionChordWithIdentifier(entry->eventId());
    ASSERT_EQ(song.played.size(), 1u);
    EXPECT_EQ(song.played[0], other.shapes()[1]);
    EXPECT_NE(song.played[0], generated);
    bridge->auditionChordWithIdentifier(777777);
    EXPECT_EQ(song.played.size(), 1u);

    QWidget anchor;
    TeskSongStructure::ChordEditorPresentationContext context(&anchor, QRectF(0, 0, 10, 10), nullptr);
    EXPECT_EQ(bridge->presentChordEditorFor(song.chordID(0), context), song.chordID(0));
    // The first editor is still open, so the request is refused with kNotFound and no second
    // editor is made, as the size of one below shows.
    EXPECT_EQ(bridge->presentChordEditorFor(song.chordID(2), context), kNotFound);
    ASSERT_EQ(song.editors.size(), 1u);
    EXPECT_EQ(song.editors[0]->anchor, &anchor);
    EXPECT_EQ(song.editors[0]->delegate(), bridge);
    // A click outside closes the popover: a new editor opens at once.
    bridge->editSelectedChordControllerDidDismiss(*song.editors[0]);
    EXPECT_EQ(bridge->presentChordEditorFor(song.chordID(2), context), song.chordID(2));
    // Completion dismisses the editor, then its closing is harmless.
    bridge->editSelectedChordControllerDidFinishEditing(*song.editors[1]);
    // Finishing makes the bridge call dismiss() once; the message sent by hand on the next line
    // must then leave no editor behind.
    EXPECT_EQ(song.editors[1]->dismissals, 1);
    bridge->editSelectedChordControllerDidDismiss(*song.editors[1]);
    EXPECT_FALSE(bridge->editChordController());
    // No editor is open now, so this refusal comes from the unknown chord and not from a busy
    // bridge.
    EXPECT_EQ(bridge->presentChordEditorFor(777777, context), kNotFound);
}

class RecordingChords : public TeskSongStructure::TeskChordsControllerActions {
public:
    struct Push {
        std::vector<BarItem> bars;
        std::vector<ChordItem> chords;
        std::vector<ChordSection> sections;
    };
    std::vector<Push> pushes;
    std::vector<bool> active;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> playing;
    std::vector<ZOLTChordDrawing::ChordSize> sizes;
    int seeksToBeginning = 0;
    void replace(const std::vector<BarItem>& b, const std::vector<ChordItem>& c,
                 const std::vector<ChordSection>& s) override {
        pushes.push_back({b, c, s});
    }
    void setPlaybackActive(bool a) override { active.push_back(a); }
    void reflectSeekToBeginning() override { ++seeksToBeginning; }
    void reflectPlaying(std::uint64_t bar, std::uint64_t chord) override { playing.push_back({bar, chord}); }
    void updateChordsSize(ZOLTChordDrawing::ChordSize size) override { sizes.push_back(size); }
};

struct Feed {
    ChordSong song;
    std::shared_ptr<RecordingChords> sheet = std::make_shared<RecordingChords>();
    std::vector<std::string> lines;
    // Declared last and so destroyed first, while the sheet, the song and the lines its report
    // callback writes to still exist.
    std::unique_ptr<TeskChordsBridge> feed;
    Feed() {
        TeskChordsBridge::Options options;
        options.report = [this](const std::string& l) { lines.push_back(l); };
        feed = std::make_unique<TeskChordsBridge>(sheet, song.playback, song.display(),
                                                  static_cast<const void*>(song.document.get()), song.manager,
                                                  song.songStructure, song.noteEntries, options);
    }
};

TEST(ChordsFeed, PushesTheWholeSheetAfterEveryChange) {
    Feed f;
    EXPECT_EQ(f.sheet->active, std::vector<bool>{false}) << "inside the initialiser";
    EXPECT_TRUE(f.sheet->pushes.empty()) << "content comes from the main queue";
    Platform::drainMainQueue();
    ASSERT_EQ(f.sheet->pushes.size(), 2u) << "the immediate signal and the first transposition";
    auto push = f.sheet->pushes.back();
    ASSERT_EQ(push.bars.size(), 8u);
    // A chord on the downbeat stands alone, the late G gets a spacer before it, and a bar in which
    // no chord begins holds a single spacer.
    EXPECT_EQ(push.bars[0].content, std::vector<BarItem::Content>{BarItem::Content::chord(f.song.chordID(0))});
    EXPECT_EQ(push.bars[1].content,
              (std::vector<BarItem::Content>{BarItem::Content::spacer(), BarItem::Content::chord(f.song.chordID(1))}));
    EXPECT_EQ(push.bars[2].content, std::vector<BarItem::Content>{BarItem::Content::spacer()});
    EXPECT_EQ(push.bars[1].label, "2");
    ASSERT_EQ(push.sections.size(), 1u);
    // No section has been entered yet, so the bars fall into one leading section, whose colour is
    // fully transparent.
    EXPECT_EQ(push.sections[0].id, kLeadingChordSectionID);
    EXPECT_EQ(push.sections[0].color.alpha, 0);
    EXPECT_EQ(f.sheet->sizes, std::vector<ZOLTChordDrawing::ChordSize>{ZOLTChordDrawing::ChordSize::regular});

    // Each change of the song model re-pushes once.
    addChord(*f.song.noteEntries, 5 * kBar, "F");
    Platform::drainMainQueue();
    ASSERT_EQ(f.sheet->pushes.size(), 3u);
    EXPECT_EQ(f.sheet->pushes.back().chords.size(), 4u);

    auto section = f.song.songStructure->newSectionEntry();
    section->setLocation(4 * kBar);
    section->setName(std::string("Chorus"));
    section->setColorString("named:chorus");
    f.song.songStructure->addSectionEntry(section);
    Platform::drainMainQueue();
    ASSERT_EQ(f.sheet->pushes.size(), 4u);
    const auto& sections = f.sheet->pushes.back().sections;
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].title, "Chorus");
    // The section starts at bar 4 of 8, counted from 0, and runs to the end of the song, so it
    // holds bars 4 to 7.
    EXPECT_EQ(sections[1].bars.size(), 4u);
    EXPECT_GT(sections[1].color.alpha, 0.5);

    // Transposition shows every chord moved.
    f.song.manager->offset = 2;
    // The manager's offset and the playback's interval are both set before the queue is drained,
    // so the push is built with the two in agreement: C moved up 2 semitones is D.
    f.song.playback->setTranspositionInterval(2);
    Platform::drainMainQueue();
    ASSERT_EQ(f.sheet->pushes.size(), 5u);
    EXPECT_EQ(f.sheet->pushes.back().chords[0].display.chord(), chord("D"));

    // The document's display: chord boxes, then the size.
    f.song.document->userDidChangeChordsDisplay(2);
    Platform::drainMainQueue();
    EXPECT_TRUE(f.sheet->pushes.back().chords[0].display.asGuitar());
    f.song.document->userDidChangeChordsSize(1);
    Platform::drainMainQueue();
    EXPECT_EQ(f.sheet->sizes.back(), ZOLTChordDrawing::ChordSize::large);
}

TEST(ChordsFeed, FollowsThePlayheadStoppedAndPlaying) {
    Feed f;
    Platform::drainMainQueue();
    ASSERT_FALSE(f.sheet->playing.empty());
    // This position arrives without a seek: at frame 0 the first bar and its C are current.
    EXPECT_EQ(f.sheet->playing.back(), std::make_pair(f.song.bar(0), f.song.chordID(0)));
    f.sheet->playing.clear();
    // Frame 132100 is 100 frames past the start of bar 3 and of its Am, so both must be found from
    // a position inside them.
    f.song.playback->seekToFrame(3 * kBar + 100);
    Platform::drainMainQueue();
    EXPECT_EQ(f.sheet->playing.back(), std::make_pair(f.song.bar(3), f.song.chordID(2)));
    f.song.playback->seekToFrame(0);
    Platform::drainMainQueue();
    EXPECT_EQ(f.sheet->seeksToBeginning, 1);

    // While playing the position follows each move of the playhead the controller announces.
    f.song.playback->startFilePlaying();
    Platform::drainMainQueue();
    EXPECT_EQ(f.sheet->active.back(), true);
    f.song.playback->setCurrentFrame(2 * kBar + 10);
    f.sheet->playing.clear();
    f.song.clock->advance(std::chrono::milliseconds(17));
    Platform::drainMainQueue();
    ASSERT_FALSE(f.sheet->playing.empty());
    EXPECT_EQ(f.sheet->playing.back().first, f.song.bar(2));
    // The poll and the playhead notifications each send a position only when it changed.
    f.song.clock->advance(std::chrono::milliseconds(100));
    Platform::drainMainQueue();
    // Since the clear the clock has moved 17 + 100 = 117 ms. The limit of two leaves room for one
    // more change but not for a stream of repeated positions.
    EXPECT_LE(f.sheet->playing.size(), 2u);
    EXPECT_EQ(f.sheet->playing.back().first, f.song.bar(2));
    f.song.playback->stopFilePlaying();
    Platform::drainMainQueue();
    EXPECT_EQ(f.sheet->active.back(), false);
}

TEST(ChordsFeed, RoundTripThroughTheRealChordSheet) {
    ChordSong song;
    auto environment = song.environment();
    // The controller stands at both ends: it receives the feed's pushes and passes the user's
    // actions to the environment bridge.
    auto controller =
        std::make_shared<TeskSongStructure::TeskChordsController>(environment, Platform::UserDefaults::inMemory());
    TeskChordsBridge::Options options;
    TeskChordsBridge feed(controller, song.playback, song.display(), static_cast<const void*>(song.document.get()),
                          song.manager, song.songStructure, song.noteEntries, options);
    Platform::drainMainQueue();
    ASSERT_EQ(controller->chordsModel()->sections().size(), 1u);
    // A tap on bar 4 in the sheet seeks the song there.
    controller->chordsModel()->seekToBar(song.bar(4));
    Platform::drainMainQueue();
    Platform::drainMainQueue();
    // Bar 4 is counted from 0, so this is the fifth bar, at frame 176000.
    EXPECT_EQ(song.playback->currentFrame(), 4 * kBar);
    Platform::drainMainQueue();
    EXPECT_TRUE(controller->chordsModel()->isBarSelected(song.bar(4)));
}

}  // namespace
