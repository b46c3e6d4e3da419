#include <gtest/gtest.h>

#include <limits>

#include "EditorsTestSupport.h"
#include "Tesk/Editors/Core/ChordPlacement.h"
#include "TeskUIKit/Core/ChordStrip/TeskChordManager.h"
#include "ZOLTGuitar/ZOLTChordShapeGenerator.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;
using TeskSongStructure::BarItem;
using ZOLTChordDrawing::ChordDisplay;

using ShowingChordManager = TestChordManager;

// 4 bars of 4 beats, 1000 frames a beat, from frame 1000.
struct Bars {
    std::shared_ptr<TeskNoteEntryStorage> storage = std::make_shared<TeskNoteEntryStorage>();
    std::shared_ptr<TeskSongStructureStorage> structure = std::make_shared<TeskSongStructureStorage>();
    ShowingChordManager manager;
    std::vector<std::string> lines;
    PlacementReport report = [this](const std::string& line) { lines.push_back(line); };
    Bars() {
        (void)storage->setTimeSignature(4, 4);
        // Stored beats at twice the counted rate, as quarter-note spacing keeps them.
        addBeats(*storage, 1000, 500, 32, 8);
    }
    // The counted beats from the `firstBeat`-th on.
    std::size_t firstBeat = 0;
    std::vector<std::shared_ptr<TeskBeatEntry>> beats() const {
        const auto all = storage->beatEntriesFilteredByTimeSignature();
        return {all.begin() + std::ptrdiff_t(std::min(firstBeat, all.size())), all.end()};
    }
    std::vector<std::string> contents() {
        std::vector<std::string> out;
        auto content = chordSheetContent(structure->sectionEntries(), beats(), storage->chordEntries(), manager,
                                         {1, false}, report);
        for (auto& bar : content.bars) {
            std::string text = bar.label + ":";
            for (auto& slot : bar.content) {
                if (slot.kind == BarItem::Content::Kind::spacer) {
                    text += " _";
                    continue;
                }
                for (auto& item : content.chords)
                    if (item.id == slot.chordID) text += " " + item.display.chord().description();
            }
            out.push_back(text);
        }
        return out;
    }
    void section(std::int64_t location, const char* name, const std::string& color) {
        auto entry = structure->newSectionEntry();
        entry->setLocation(location);
        entry->setName(std::string(name));
        entry->setColorString(color);
        structure->addSectionEntry(entry);
    }
};

TEST(ChordPlacement, ChordsGoToTheBarOfTheirNearestBeat) {
    Bars song;
    ASSERT_EQ(song.beats().size(), 16u);
    addChord(*song.storage, 1000, "C");   // on bar 1's downbeat
    addChord(*song.storage, 6000, "G");   // bar 2, second beat
    addChord(*song.storage, 8900, "Am");  // just before bar 3: nearest beat is its downbeat
    addChord(*song.storage, 9400, "F");   // bar 3, nearer its downbeat than its second beat
    EXPECT_EQ(song.contents(), (std::vector<std::string>{"1: C", "2: _ G", "3: Am F", "4: _"}));
    EXPECT_TRUE(song.lines.empty());
}

TEST(ChordPlacement, AChordWithinABeatBeforeTheFirstOneOpensTheFirstBar) {
    // Counted beats every 1000 frames from 1000: a chord at 0 is one beat early.
    Bars song;
    addChord(*song.storage, 0, "E");
    addChord(*song.storage, 1000, "C");
    EXPECT_EQ(song.contents().front(), "1: E C");
    EXPECT_TRUE(song.lines.empty());

}

// Songs often begin before their first bar line: the chord still sounding as
// the first bar begins opens it, on its downbeat, unless a chord starts there;
// chords before it are left out (reported when they have no beat at all).
TEST(ChordPlacement, TheChordSoundingAsTheFirstBarBeginsOpensIt) {
    struct Chord {
        std::int64_t at;
        const char* name;
    };
    struct Case {
        const char* name;
        std::vector<Chord> chords;
        std::string firstBar;
        std::vector<std::string> lines;
    };
    // Counted beats at 3000 and 4000, then bars from 5000.
    const std::vector<Case> cases = {
        {"a chord in the pick-up", {{3200, "E"}}, "1: E", {}},
        {"a chord at 0, bars before the first bar", {{0, "E"}}, "1: E", {}},
        {"the bar's own chord on its downbeat", {{3200, "E"}, {5000, "C"}}, "1: C", {}},
        {"the bar's own chord after its downbeat", {{3200, "E"}, {6000, "C"}}, "1: E C", {}},
        {"a chord just before the downbeat is the bar's", {{4900, "E"}}, "1: E", {}},
        {"two chords before the bar", {{0, "A"}, {3200, "E"}}, "1: E", {"Could not find beat index for sample 0"}},
        {"a chord without a beat before a bar that opens on its downbeat",
         {{0, "A"}, {5000, "C"}},
         "1: C",
         {"Could not find beat index for sample 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bars song;
        song.firstBeat = 2;
        ASSERT_EQ(song.beats().front()->location(), 3000);
        for (const Chord& chord : c.chords) addChord(*song.storage, chord.at, chord.name);
        const auto bars = song.contents();
        ASSERT_EQ(bars.size(), 3u);
        EXPECT_EQ(bars.front(), c.firstBar);
        EXPECT_EQ(song.lines, c.lines);
    }
}

// Stored times anywhere in the 64-bit range: a chord at the lowest time is far
// before any beat, and no distance to it overflows (the sanitized build stops).
TEST(ChordPlacement, AChordAtTheLowestTimeHasNoBar) {
    Bars song;
    addChord(*song.storage, std::numeric_limits<std::int64_t>::min(), "E");
    addChord(*song.storage, 1000, "C");
    EXPECT_EQ(song.contents().front(), "1: C");
    EXPECT_EQ(song.lines.size(), 1u);

    // The first two counted beats as far apart as stored times can be.
    Bars apart;
    apart.storage->removeBeatEntriesInArray(apart.storage->beatEntries());
    addBeats(*apart.storage, std::numeric_limits<std::int64_t>::min() / 2, 0, 4, 4);
    auto stored = apart.storage->beatEntries();
    stored[2]->setLocation(std::numeric_limits<std::int64_t>::max() - 1);
    stored[3]->setLocation(std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(apart.beats().size(), 2u);
    addChord(*apart.storage, std::numeric_limits<std::int64_t>::min(), "E");
    // The song's only chord, before its first bar, is still sounding as the bar begins.
    EXPECT_EQ(apart.contents(), (std::vector<std::string>{"1: E"}));
}

TEST(ChordPlacement, TieGoesToTheEarlierBeat) {
    Bars song;
    addChord(*song.storage, 8500, "D");  // halfway between beat 8 (bar 2) and bar 3's downbeat
    EXPECT_EQ(song.contents()[1], "2: _ D");
    EXPECT_EQ(song.contents()[2], "3: _");
}

TEST(ChordPlacement, DisplayFollowsTheDocumentsChoice) {
    Bars song;
    auto entry = addChord(*song.storage, 1000, "C");
    song.manager.offset = 2;
    struct Case {
        std::int64_t display;
        ChordDisplay::Kind kind;
    };
    for (auto c : {Case{0, ChordDisplay::Kind::name}, Case{1, ChordDisplay::Kind::name},
                   Case{2, ChordDisplay::Kind::guitar}, Case{3, ChordDisplay::Kind::simplePiano}}) {
        auto shown = chordDisplay(song.manager, *entry, {c.display, true});
        EXPECT_EQ(shown.kind(), c.kind) << c.display;
        EXPECT_EQ(shown.chord(), chord("D")) << "transposed for display";
        if (auto guitar = shown.asGuitar()) EXPECT_TRUE(guitar->isLeftHanded);
        if (auto piano = shown.asSimplePiano()) {
            EXPECT_EQ(piano->keyMask.rootIndex, 2);
            EXPECT_TRUE(piano->keyMask.mask[6]);  // F# of D major
        }
    }
}

TEST(ChordPlacement, ChordSheetSectionsWithAnUntitledLead) {
    Bars song;
    song.section(9000, "Chorus", "named:chorus");
    song.section(13000, "Intro?", "named:intro");
    auto content = chordSheetContent(song.structure->sectionEntries(), song.beats(), {}, song.manager, {1, false});
    ASSERT_EQ(content.sections.size(), 3u);
    EXPECT_EQ(content.sections[0].id, kLeadingChordSectionID);
    EXPECT_EQ(content.sections[0].colorName, "");
    EXPECT_EQ(content.sections[0].bars.size(), 2u);
    EXPECT_EQ(content.sections[1].colorName, "chorusFill0");
    EXPECT_EQ(content.sections[1].bars.size(), 1u);
    EXPECT_EQ(content.sections[2].colorName, "otherFill0");
    EXPECT_EQ(content.sections[2].bars.size(), 1u);
    // Empty bars hold one empty slot.
    for (auto& bar : content.bars) EXPECT_EQ(bar.content, std::vector<BarItem::Content>{BarItem::Content::spacer()});

    Bars plain;
    auto all = chordSheetContent({}, plain.beats(), {}, plain.manager, {1, false});
    ASSERT_EQ(all.sections.size(), 1u);
    EXPECT_EQ(all.sections[0].bars.size(), 4u);
}

TEST(ChordPlacement, LeadSheetSectionsAndContinuousMeasureNumbers) {
    Bars song;
    addChord(*song.storage, 1000, "C");
    addChord(*song.storage, 6000, "G");
    song.section(9000, "Verse", "rgba:FF000080");
    song.section(13000, "Chorus", "named:chorus");
    auto sections = leadSheetSections(song.structure->sectionEntries(), song.beats(), song.storage->chordEntries(),
                                      song.manager, {1, false}, song.report);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "");
    EXPECT_EQ(sections[0].color, "");
    ASSERT_EQ(sections[0].measures.size(), 2u);
    EXPECT_EQ(sections[0].measures[1].number, 2);
    ASSERT_EQ(sections[0].measures[1].elements.size(), 2u);
    EXPECT_FALSE(sections[0].measures[1].elements[0].chord.has_value());
    EXPECT_EQ(sections[1].title, "Verse");
    EXPECT_EQ(sections[1].color, "other");
    EXPECT_EQ(sections[1].measures.front().number, 3);
    EXPECT_EQ(sections[2].color, "chorus");
    EXPECT_EQ(sections[2].measures.front().number, 4);

    // Without sections: one untitled section; without beats: no measures.
    auto one = leadSheetSections({}, song.beats(), song.storage->chordEntries(), song.manager, {1, false});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].measures.size(), 4u);
    std::vector<std::string> lines;
    auto none = leadSheetSections(song.structure->sectionEntries(), {}, song.storage->chordEntries(), song.manager,
                                  {1, false}, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(none[0].measures.empty());
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace

TEST(ChordPlacement, ChordsWithoutABeatAreLeftOutWithoutWritingToStandardOutput) {
    struct Case {
        const char* name;
        bool beats;
        std::int64_t location;
    };
    // While the analysis runs the chords come before the beats; a chord may lie
    // bars before the first beat.
    for (const Case& c : {Case{"no beats yet", false, 1000}, Case{"bars before the first beat", true, 0}}) {
        Bars song;
        addChord(*song.storage, c.location, "C");
        const auto all = song.beats();
        const auto beats = c.beats ? Entries<TeskBeatEntry>(all.begin() + 4, all.end()) : Entries<TeskBeatEntry>{};
        ::testing::internal::CaptureStdout();
        const auto bars = placeChordsInBars(beats, song.storage->chordEntries());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
        // Without beats there are no bars; with them the chord opens the first.
        EXPECT_EQ(bars.empty() ? 0u : bars.front().chords.size(), c.beats ? 1u : 0u) << c.name;
    }
}
