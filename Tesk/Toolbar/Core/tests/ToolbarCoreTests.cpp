/*
 * Checks the toolbar's widget-free core: the item lists and their stored arrangements, then the
 * value mappings, texts, commands and time-signature paging. The configuration tests run on an
 * in-memory defaults store, and sharing one store between two objects stands for closing and
 * reopening a toolbar. Many of the other tests are tables of inputs and expected results, with
 * edge cases such as NaN, not-found markers and out-of-range sliders next to the ordinary ones.
 */
#include <gtest/gtest.h>

#include "ToolbarLayout.h"
#include "ToolbarValues.h"

using namespace TeskToolbar;
using TeskRemoteControl::TeskRemoteCommand;

TEST(ToolbarLayout, DefaultListsPerKind) {
    // The four default lists begin with these nine entries and differ in what follows.
    const ItemList common = {"TeskSongViewItem", kFlexibleSpace, "TeskPlayButtonItem", "TeskPlaybackSpeedItem",
                             "TeskTransposeItem", "TeskPositionItem", "TeskToggleTranscriptionPlayheadItem",
                             "TeskIsolationItem", "TeskMetronomeItem"};
    // Works on a copy of the common list, so one call does not lengthen the prefix of the next.
    auto with = [&](ItemList rest) {
        ItemList list = common;
        list.insert(list.end(), rest.begin(), rest.end());
        return list;
    };
    EXPECT_EQ(defaultItemIdentifiers(ToolbarKind::practice),
              with({kSpace, "TeskRegionsItemGroup", "TeskMarkersItemGroup", kFlexibleSpace, "TeskSongViewSettingsItem"}));
    EXPECT_EQ(defaultItemIdentifiers(ToolbarKind::tabbing), defaultItemIdentifiers(ToolbarKind::practice));
    const auto& structure = defaultItemIdentifiers(ToolbarKind::structure);
    // Nine common entries and seven of its own. The size is checked apart from the contents, so a
    // lost or extra entry shows up as a plain number.
    EXPECT_EQ(structure.size(), 16u);
    EXPECT_EQ(structure, with({kSpace, "TeskEditBeatLocationItem", "TeskEditBeatCountItem", "TeskTapBeatsItem", kSpace,
                               "TeskInsertNewSectionItem", kFlexibleSpace}));
    EXPECT_EQ(defaultItemIdentifiers(ToolbarKind::chords), with({kFlexibleSpace, "TeskSongViewSettingsItem"}));

    // Every default item is allowed; the volume slider and steps are in no list.
    for (auto kind : {ToolbarKind::practice, ToolbarKind::tabbing, ToolbarKind::structure, ToolbarKind::chords}) {
        const auto& allowed = allowedItemIdentifiers(kind);
        for (const auto& item : defaultItemIdentifiers(kind)) {
            // Membership is tested, not order: the allowed list may be arranged differently from
            // the defaults. The identifier is printed on failure because the loop would otherwise
            // hide which one is missing.
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), item), allowed.end()) << item;
        }
        for (const char* never : {"TeskMainVolumeSliderItem", "TeskDecreaseMainVolumeItem", "TeskIncreaseMainVolumeItem"}) {
            EXPECT_EQ(std::find(allowed.begin(), allowed.end(), never), allowed.end());
        }
    }
    // The structure toolbar does not offer the settings item at all, whereas the practice toolbar
    // offers the chords group without showing it by default.
    const auto& structureAllowed = allowedItemIdentifiers(ToolbarKind::structure);
    EXPECT_EQ(std::count(structureAllowed.begin(), structureAllowed.end(), "TeskSongViewSettingsItem"), 0);
    const auto& practiceAllowed = allowedItemIdentifiers(ToolbarKind::practice);
    EXPECT_EQ(std::count(practiceAllowed.begin(), practiceAllowed.end(), "TeskChordsItemGroup"), 1);
    // Compared as a set, so the order of the immovable items is not part of the contract.
    EXPECT_EQ(immovableItemIdentifiers(),
              (std::set<std::string>{"TeskSongViewItem", "TeskPositionItem", "TeskSongViewSettingsItem"}));
}

TEST(ToolbarLayout, IdentifiersAndModes) {
    // These strings are also the keys under which arrangements are stored, as the next test reads
    // back. Changing one would leave saved arrangements unread.
    EXPECT_STREQ(toolbarIdentifier(ToolbarKind::practice), "PracticeToolbar");
    EXPECT_STREQ(toolbarIdentifier(ToolbarKind::tabbing), "TabbingToolbar");
    EXPECT_STREQ(toolbarIdentifier(ToolbarKind::structure), "StructureToolbar");
    EXPECT_STREQ(toolbarIdentifier(ToolbarKind::chords), "ChordsToolbar");
    EXPECT_EQ(kindForSongViewMode(2), ToolbarKind::structure);
    // A mode without a toolbar gives no kind, rather than falling back to one of the four.
    EXPECT_EQ(kindForSongViewMode(4), std::nullopt);
    EXPECT_EQ(kindForSongViewMode(-1), std::nullopt);
}

TEST(ToolbarConfiguration, AnArrangementIsStoredUnderTheToolbarAndReadBack) {
    auto defaults = Platform::UserDefaults::inMemory();
    ToolbarConfiguration first(ToolbarKind::chords, defaults);
    EXPECT_FALSE(first.isCustomized());
    first.setItems({"TeskSongViewItem", "TeskPlayButtonItem", "TeskMixerItem", "TeskPositionItem", kSpace, kSpace,
                    "TeskSongViewSettingsItem"});
    // An assertion that stops the test: without a stored list the comparisons below would say
    // nothing about reading back.
    ASSERT_TRUE(defaults->arrayForKey("ChordsToolbar").has_value());

    // A second object on the same store has to pick the arrangement up from there, as it shares
    // nothing else with the first.
    ToolbarConfiguration again(ToolbarKind::chords, defaults);
    EXPECT_TRUE(again.isCustomized());
    EXPECT_EQ(again.items(), first.items());
    // Other toolbars keep their defaults.
    EXPECT_EQ(ToolbarConfiguration(ToolbarKind::practice, defaults).items(),
              defaultItemIdentifiers(ToolbarKind::practice));

    again.reset();
    // Resetting removes the key instead of writing the defaults into it, so the toolbar counts as
    // not customized afterwards.
    EXPECT_FALSE(defaults->arrayForKey("ChordsToolbar").has_value());
    EXPECT_EQ(ToolbarConfiguration(ToolbarKind::chords, defaults).items(), defaultItemIdentifiers(ToolbarKind::chords));
}

TEST(ToolbarConfiguration, SanitizingKeepsAllowedItemsOnceAndTheImmovableInPlace) {
    // Each row gives a proposed arrangement and what must be left of it; the name is printed when
    // a row fails.
    struct Case {
        const char* name;
        ToolbarKind kind;
        ItemList proposed;
        ItemList expected;
    };
    // In the first row the regions group and the settings item drop out because the structure
    // toolbar does not allow them, the second play button because it repeats. The view and
    // position items come back although they were not proposed.
    const std::vector<Case> cases = {
        {"foreign, duplicate and disallowed items go", ToolbarKind::structure,
         {"TeskPlayButtonItem", "Bogus", "TeskPlayButtonItem", "TeskRegionsItemGroup", "TeskSongViewSettingsItem"},
         {"TeskSongViewItem", "TeskPlayButtonItem", "TeskPositionItem"}},
        {"spaces may repeat", ToolbarKind::practice,
         {kSpace, kSpace, "TeskMixerItem"},
         {"TeskSongViewItem", kSpace, kSpace, "TeskMixerItem", "TeskPositionItem", "TeskSongViewSettingsItem"}},
        {"immovable items stay where the arrangement has them; a missing one returns", ToolbarKind::chords,
         {"TeskPositionItem", "TeskSongViewItem", "TeskMetronomeItem"},
         {"TeskPositionItem", "TeskSongViewItem", "TeskMetronomeItem", "TeskSongViewSettingsItem"}},
        {"an empty arrangement keeps the immovable items", ToolbarKind::practice, {},
         {"TeskSongViewItem", "TeskPositionItem", "TeskSongViewSettingsItem"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolbarConfiguration::sanitized(c.kind, c.proposed), c.expected) << c.name;
    }
    for (auto kind : {ToolbarKind::practice, ToolbarKind::structure, ToolbarKind::chords}) {
        // Sanitizing must leave a default list untouched, repeated spaces included; otherwise
        // storing the defaults would change the toolbar.
        EXPECT_EQ(ToolbarConfiguration::sanitized(kind, defaultItemIdentifiers(kind)), defaultItemIdentifiers(kind));
    }
}

TEST(ToolbarConfiguration, DamagedStoredValuesFallBack) {
    // Two kinds of damage: an object where a list belongs makes the toolbar use its defaults,
    // while a list with a number and a null in it keeps its one usable string and regains the
    // immovable items.
    auto defaults = Platform::UserDefaults::inMemory();
    (void)defaults->setObject(nlohmann::json{{"not", "a list"}}, "PracticeToolbar");
    (void)defaults->setObject(nlohmann::json::array({1, "TeskMixerItem", nullptr}), "TabbingToolbar");
    EXPECT_EQ(ToolbarConfiguration(ToolbarKind::practice, defaults).items(), defaultItemIdentifiers(ToolbarKind::practice));
    EXPECT_EQ(ToolbarConfiguration(ToolbarKind::tabbing, defaults).items(),
              (ItemList{"TeskSongViewItem", "TeskMixerItem", "TeskPositionItem", "TeskSongViewSettingsItem"}));
}

TEST(SpeedAndPitch, SliderMappings) {
    struct Case { double speed, position; };
    // The points cover both ends, the bend at speed 1 and one point inside each piece. Both
    // directions run on the same pairs, which shows that the functions are inverses.
    for (auto c : {Case{0.25, 0}, Case{1.0, 0.75}, Case{1.5, 1.0}, Case{0.5, 0.25}, Case{1.25, 0.875}}) {
        EXPECT_DOUBLE_EQ(sliderPositionForSpeed(c.speed), c.position) << c.speed;
        EXPECT_DOUBLE_EQ(speedForSliderPosition(c.position), c.speed) << c.position;
    }
    EXPECT_EQ(speedPercent(speedForSliderPosition(0)), 25);
    EXPECT_EQ(speedPercent(speedForSliderPosition(1)), 150);
    EXPECT_EQ(speedPercent(speedForSliderPosition(0.5)), 75);
    EXPECT_EQ(speedPercent(speedForSliderPosition(0.749)), 99);  // dropped, not rounded
    // 0.125 gives 12.5 cents, cut toward zero on either side: 12 and -12, where rounding down
    // would give -13.
    EXPECT_EQ(pitchCentsForSliderValue(0.125), 12);
    EXPECT_EQ(pitchCentsForSliderValue(-0.125), -12);
    // NaN must not reach the integer conversion; it is sent as 0.
    EXPECT_EQ(speedPercent(std::nan("")), 0);
}

TEST(SpeedAndPitch, ValueTexts) {
    EXPECT_EQ(formattedSpeed(0.75), "75%");
    EXPECT_EQ(formattedSpeed(1.0), "100%");
    EXPECT_EQ(formattedSpeed(0), "0%");
    EXPECT_EQ(formattedTempo(120), "120.0");
    EXPECT_EQ(formattedTempo(96), "96.0");
    EXPECT_EQ(formattedTempo(0), "0.0");
    EXPECT_EQ(formattedPitch(25), "+25");
    EXPECT_EQ(formattedPitch(-10), "-10");
    EXPECT_EQ(formattedPitch(0), "0");
    EXPECT_EQ(formattedPitch(12.5), "+12.5");
    EXPECT_EQ(formattedSignedInteger(0), "0");
    EXPECT_EQ(formattedSignedInteger(2), "+2");
    EXPECT_EQ(formattedSignedInteger(-7), "-7");
    // The magnitude of the smallest value does not fit in a signed 64-bit integer, so a plain
    // negation would fail here.
    EXPECT_EQ(formattedSignedInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(Position, TimerTexts) {
    struct Case { double ms; const char* text; };
    // 59999.9 must stay at 59 seconds and 999 thousandths rather than roll over to a minute, and
    // 6000000 ms is 100 minutes, which makes eight digits instead of seven.
    for (auto c : {Case{0, "0000000"}, Case{59999.9, "0059999"}, Case{60000, "0100000"}, Case{1234.9, "0001234"},
                   Case{83456.7, "0123456"}, Case{6000000, "10000000"}}) {
        EXPECT_EQ(timerText(c.ms), c.text) << c.ms;
    }
    EXPECT_EQ(digitValues("0123456"), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // A sign is no digit and reads as 0, but it still takes its place in the result.
    EXPECT_EQ(digitValues("-1"), (std::vector<int>{0, 1}));
    EXPECT_EQ(timerText(std::numeric_limits<double>::infinity()), "0000000");
    // From 100 minutes on the minutes field is wider, not run into the seconds.
    EXPECT_EQ(timerFields(6000000), (PositionFields{"100", "00000"}));
    // 35999000 ms is 35999 seconds: 599 minutes of 60 leave 59 seconds.
    EXPECT_EQ(timerFields(36000000 - 1000), (PositionFields{"599", "59000"}));
    EXPECT_EQ(timerFields(83456.7), (PositionFields{"01", "23456"}));
}

TEST(Position, BarBeatTextsAndTheNotFoundMarker) {
    EXPECT_EQ(barBeatText({0, 0}), "00101");
    EXPECT_EQ(barBeatText({11, 2}), "01203");
    // Index 999 is bar 1000: "1000" and "01" joined. Only the separate fields, checked below, tell
    // where the bar ends.
    EXPECT_EQ(barBeatText({999, 0}), "100001");
    // The beat locator's not-found markers are no place: the readout stays as it was.
    EXPECT_EQ(barBeatText({3, NSNotFound}), std::nullopt);
    // Before its bar's downbeat (the beat all ones) the beat reads 0.
    EXPECT_EQ(barBeatText({0, ~std::uint64_t(0)}), "00100");
    // The two special beats differ: not-found gives no text at all, all ones still names bar 4
    // with beat 0.
    EXPECT_EQ(barBeatText({3, ~std::uint64_t(0)}), "00400");
    EXPECT_EQ(barBeatText({NSNotFound, 0}), std::nullopt);
    // Bar 1000 and a beat past 99 (a long bar without downbeats) widen their own fields.
    EXPECT_EQ(barBeatFields({999, 0}), (PositionFields{"1000", "01"}));
    EXPECT_EQ(barBeatFields({14999, 1}), (PositionFields{"15000", "02"}));
    EXPECT_EQ(barBeatFields({0, 120}), (PositionFields{"001", "121"}));
    EXPECT_EQ(barBeatFields({3, NSNotFound}), std::nullopt);
}

TEST(RemoteItems, VolumeCommandsClampAndKeepConstants) {
    const auto main = mainVolumeDescriptor();
    struct Case { float value; std::int64_t percent; };
    // 0.755 is cut to 75 rather than rounded to 76. The last two values lie outside the slider's
    // range and end at the bounds of the descriptor, 100 and 0.
    for (auto c : {Case{0.755f, 75}, Case{1.0f, 100}, Case{0.0f, 0}, Case{1.7f, 100}, Case{-0.3f, 0}}) {
        EXPECT_EQ(volumeCommand(main, c.value),
                  TeskRemoteCommand(TeskRemoteCommand::SetVolume{TeskRemoteCommand::VolumeControllable::all, c.percent}))
            << c.value;
    }
    using D = TeskRemoteControl::TeskRemoteCommandDescriptor;
    // A constant descriptor must send its 40 wherever the slider stands.
    const D::SetVolume constant{D::VolumeControllable::metronome, D::Parameter<D::Percentage>::constant({40})};
    for (float v : {0.0f, 0.3f, 1.0f}) {
        EXPECT_EQ(volumeCommand(constant, v),
                  TeskRemoteCommand(TeskRemoteCommand::SetVolume{TeskRemoteCommand::VolumeControllable::metronome, 40}));
    }
}

TEST(Groups, SegmentsChooseTheAction) {
    // The outer segments get a flag that would be wrong for them if it were read, and -1 shows
    // that an unknown index counts as the middle segment.
    EXPECT_EQ(groupAction(0, true), GroupAction::selectPrevious);
    EXPECT_EQ(groupAction(2, false), GroupAction::selectNext);
    EXPECT_EQ(groupAction(1, false), GroupAction::place);
    EXPECT_EQ(groupAction(1, true), GroupAction::remove);
    EXPECT_EQ(groupAction(-1, false), GroupAction::place);
}

TEST(InstrumentPanel, CapoTitles) {
    const std::vector<std::string> expected{"None", "1st Fret", "2nd Fret", "3rd Fret", "4th Fret", "5th Fret",
                                            "6th Fret", "7th Fret"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(capoTitle(i), expected[std::size_t(i)]);
    // 11 and 12 take "th" although they end in 1 and 2; 21 goes back to "st".
    EXPECT_EQ(capoTitle(11), "11th Fret");
    EXPECT_EQ(capoTitle(12), "12th Fret");
    EXPECT_EQ(capoTitle(21), "21st Fret");
}

TEST(TimeSignaturePicker, PagesOfTheRow) {
    TimeSignaturePaging paging(offeredTimeSignatures(), {4, 4});
    EXPECT_TRUE(paging.hasSelection());
    // 17 signatures are offered and the selected 4/4 is left out, which fills four pages exactly.
    EXPECT_EQ(paging.row().size(), 16u);
    EXPECT_EQ(paging.pageCount(), 4);
    EXPECT_EQ(paging.page(), (std::vector<TimeSignatureValue>{{2, 4}, {3, 4}, {5, 4}, {6, 4}}));
    EXPECT_FALSE(paging.showsLeftArrow());
    EXPECT_TRUE(paging.showsRightArrow());
    // Paging back from the first page, and forward from the last one further down, stays put
    // instead of wrapping round.
    paging.previousPage();
    EXPECT_EQ(paging.pageIndex(), 0);
    paging.setPageIndex(3);
    EXPECT_EQ(paging.page(), (std::vector<TimeSignatureValue>{{8, 8}, {9, 8}, {10, 8}, {12, 8}}));
    EXPECT_FALSE(paging.showsRightArrow());
    paging.nextPage();
    EXPECT_EQ(paging.pageIndex(), 3);

    // 0/0 (a song without a time signature) selects nothing: 17 cells, 5 pages.
    TimeSignaturePaging none(offeredTimeSignatures(), {0, 0});
    EXPECT_FALSE(none.hasSelection());
    EXPECT_EQ(none.pageCount(), 5);
    none.setPageIndex(4);
    // The fifth page holds the one cell left over after four full pages.
    EXPECT_EQ(none.page(), (std::vector<TimeSignatureValue>{{12, 8}}));

    // The earlier selection returns to the row as the new one leaves it, so the size stays at 16.
    paging.select({6, 8});
    EXPECT_EQ(paging.row().size(), 16u);
    EXPECT_EQ(std::count(paging.row().begin(), paging.row().end(), TimeSignatureValue{6, 8}), 0);
    EXPECT_EQ(std::count(paging.row().begin(), paging.row().end(), TimeSignatureValue{4, 4}), 1);
}

TEST(TimeSignaturePicker, NumberTexts) {
    EXPECT_EQ(timeSignatureNumberText(0), "");
    EXPECT_EQ(timeSignatureNumberText(12), "12");
    EXPECT_EQ(timeSignatureNumberText(-3), "");
}
