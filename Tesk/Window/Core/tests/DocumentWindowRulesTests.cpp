/*
 * Pins down the document window's rules by calling them with plain values and comparing the
 * results. They cover view switching, volume steps, export names, menu commands, time conversion,
 * window frames and the sharing message. The tests share no state, but within the command tests
 * one state object is changed between checks, so the order of those lines matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tesk/Window/Core/DocumentWindowRules.h"

using namespace TeskWindow;

// Modes 0 and 1 share tab 0 and differ in layout alone; modes 2 and 3 have their own tabs, keep
// the layout and clear the active region. Modes outside 0 to 3 must change nothing, which an empty
// tab expresses.
TEST(SongViewTransition, EveryModePicksItsTabAndOnlyEditorsDropTheRegion) {
    struct Case {
        std::int64_t mode;
        std::optional<int> tab;
        MusicViewLayout layout;
        bool clears;
    } cases[] = {
        {0, 0, MusicViewLayout::listen, false},    {1, 0, MusicViewLayout::transcribe, false},
        {2, 1, MusicViewLayout::unchanged, true},  {3, 2, MusicViewLayout::unchanged, true},
        {4, std::nullopt, MusicViewLayout::unchanged, false}, {-1, std::nullopt, MusicViewLayout::unchanged, false},
    };
    // The mode is streamed into each failure message, since the loop would otherwise hide which
    // case failed.
    for (const auto& c : cases) {
        auto t = songViewTransitionForMode(c.mode);
        EXPECT_EQ(t.tab, c.tab) << c.mode;
        EXPECT_EQ(t.layout, c.layout) << c.mode;
        EXPECT_EQ(t.clearsActiveRegion, c.clears) << c.mode;
    }
}

TEST(VolumeLevels, StepBySixteenthsFromTheNearestStep) {
    // 0.5 is 8 sixteenths, so the neighbours are 9/16 = 0.5625 and 7/16 = 0.4375.
    EXPECT_DOUBLE_EQ(nextVolumeLevel(0.5), 0.5625);
    EXPECT_DOUBLE_EQ(previousVolumeLevel(0.5), 0.4375);
    // 0.97 is 15.52 sixteenths, nearest to 16; one further would be 17/16, so the result is held
    // at 1. Likewise 0.03 is nearest to 0 and must not go below it.
    EXPECT_DOUBLE_EQ(nextVolumeLevel(0.97), 1.0);
    EXPECT_DOUBLE_EQ(previousVolumeLevel(0.03), 0.0);
    EXPECT_DOUBLE_EQ(nextVolumeLevel(1.0), 1.0);
    EXPECT_DOUBLE_EQ(previousVolumeLevel(0.0), 0.0);
    // Between steps: to the nearest, then one further (0.53 × 16 = 8.48 → 9.48 → 9).
    EXPECT_DOUBLE_EQ(nextVolumeLevel(0.53), 9.0 / 16);
}

TEST(AudioExportName, SpeedPitchAndRegion) {
    EXPECT_EQ(suggestedAudioExportName("Song", 0.75, 0, std::nullopt), "Song (75%, +0 Semitones)");
    EXPECT_EQ(suggestedAudioExportName("Song", 1.5, -2.5, std::nullopt), "Song (150%, -2.5 Semitones)");
    // A third of a semitone shows two decimals, while whole numbers show none. The region's name
    // follows the closing bracket.
    EXPECT_EQ(suggestedAudioExportName("Song", 1.0, 1.0 / 3, std::string("Verse 1")),
              "Song (100%, +0.33 Semitones) - Verse 1");
    EXPECT_EQ(suggestedAudioExportName(std::nullopt, 1.0, 0, std::nullopt), "Untitled (100%, +0 Semitones)");
    // 0.29 × 100 is just under 29 in binary.
    EXPECT_EQ(suggestedAudioExportName("S", 0.29, 0, std::nullopt), "S (29%, +0 Semitones)");
    // Titles and region names come from tags and the user: one file name each.
    EXPECT_EQ(suggestedAudioExportName("../../escape/x", 1.0, 0, std::string("../up")),
              "escape-x (100%, +0 Semitones) - up");
    // A tiny negative pitch rounds to zero and must read "+0", not "-0".
    EXPECT_EQ(formatPitchAdjustment(-0.001), "+0");
    EXPECT_EQ(formatPitchAdjustment(12), "+12");
}

// Outside titles and region names as one file name safe on Linux and in a shell.
TEST(AudioExportName, TitlesBecomeOneFileName) {
    // Separators inside a name become a dash, while leading dots and dashes go, since a leading
    // dot hides a file and a leading dash reads as an option. Runs of white space shrink to one
    // space. Where nothing is left, as with "..", the name is "Untitled".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Love/Hate", "Love-Hate"},
        {"../../escape/x", "escape-x"},
        {"/etc/passwd", "etc-passwd"},
        {"..", "Untitled"},
        {".hidden", "hidden"},
        {"-rf now", "rf now"},
        {"A | B", "A B"},
        {"a\tb\nc", "a b c"},
        {"  padded   title  ", "padded title"},
        {"$(rm) `x` ; y & z", "(rm) x y z"},
        {"back\\slash", "back-slash"},
        {"", "Untitled"},
        {"Café Noir (Live)", "Café Noir (Live)"},
        {"naïve 100%", "naïve 100%"},
    };
    for (const auto& [title, expected] : cases) {
        SCOPED_TRACE(title);
        const std::string name = exportFileName(title);
        EXPECT_EQ(name, expected);
        // Checked apart from the table, so a slash written into an expected name by mistake still
        // fails.
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Long titles are cut at a whole character.
    std::string longTitle;
    // In UTF-8 this letter takes two bytes, so the title is 300 bytes long and exceeds the 200
    // allowed.
    for (int i = 0; i < 150; ++i) longTitle += "é";
    const std::string cut = exportFileName(longTitle);
    EXPECT_LE(cut.size(), 200u);
    // With two-byte letters throughout, an odd size would mean that the cut split one.
    EXPECT_EQ(cut.size() % 2, 0u);
}

TEST(CommandValidation, ExportMIDITitleFollowsWhatTheSongHas) {
    DocumentCommandState s;
    // The song stays valid throughout, so the final disabled state comes from having neither
    // chords nor notes.
    s.songValid = true;
    s.hasChords = s.hasNotes = true;
    EXPECT_EQ(validateCommand(DocumentCommand::exportNoteEntries, s).title, "Export Notes and Chords...");
    s.hasNotes = false;
    EXPECT_EQ(validateCommand(DocumentCommand::exportNoteEntries, s).title, "Export Chords...");
    s.hasChords = false;
    s.hasNotes = true;
    EXPECT_EQ(validateCommand(DocumentCommand::exportNoteEntries, s).title, "Export Notes...");
    s.hasNotes = false;
    auto none = validateCommand(DocumentCommand::exportNoteEntries, s);
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.title, "Export MIDI...");
}

TEST(CommandValidation, StateDrivenTitlesChecksAndLimits) {
    DocumentCommandState s;
    EXPECT_FALSE(validateCommand(DocumentCommand::exportSong, s).enabled);
    EXPECT_FALSE(validateCommand(DocumentCommand::share, s).enabled);
    EXPECT_FALSE(validateCommand(DocumentCommand::toggleMetronome, s).enabled);
    // Exporting a region is enabled even in the default state, unlike the three commands above.
    EXPECT_TRUE(validateCommand(DocumentCommand::exportRegion, s).enabled);
    s.songValid = s.hasPlaybackController = true;
    s.metronomeEnabled = true;
    s.notesMuted = true;
    // Volumes at their limits: notes at 1 can go down but not up, and music at 0 cannot go down.
    s.noteVolume = 1;
    s.musicVolume = 0;
    s.timelineDisplay = 0;
    EXPECT_EQ(validateCommand(DocumentCommand::toggleMetronome, s).title, "Disable Metronome");
    EXPECT_EQ(validateCommand(DocumentCommand::toggleMuteNotes, s).title, "Unmute Notes");
    // A volume of 0 does not count as muted, so the title still offers to mute.
    EXPECT_EQ(validateCommand(DocumentCommand::toggleMuteMusic, s).title, "Mute Music");
    EXPECT_FALSE(validateCommand(DocumentCommand::increaseNoteVolume, s).enabled);
    EXPECT_TRUE(validateCommand(DocumentCommand::decreaseNoteVolume, s).enabled);
    EXPECT_FALSE(validateCommand(DocumentCommand::decreaseMusicVolume, s).enabled);
    EXPECT_EQ(validateCommand(DocumentCommand::timelineShowTimePosition, s).checked, true);
    EXPECT_EQ(validateCommand(DocumentCommand::timelineShowBarBeatPosition, s).checked, false);
    // A valid song and a playback controller are not enough for these three commands.
    EXPECT_FALSE(validateCommand(DocumentCommand::zoomToFitLoop, s).enabled);
    EXPECT_FALSE(validateCommand(DocumentCommand::changeSongKey, s).enabled);
    EXPECT_FALSE(validateCommand(DocumentCommand::performChordDetection, s).enabled);
}

TEST(GoToTime, SecondsBothWays) {
    EXPECT_DOUBLE_EQ(goToSheetSecondsFromPlaybackTime(61500), 61.5);
    EXPECT_DOUBLE_EQ(playbackTimeFromGoToSheetSeconds(61.5), 61500);
    // Going to seconds and back must return the same milliseconds.
    EXPECT_DOUBLE_EQ(playbackTimeFromGoToSheetSeconds(goToSheetSecondsFromPlaybackTime(1234.0)), 1234.0);
}

TEST(AutomaticWindowFrame, SharesOfTheScreenCentred) {
    WindowFrame screen{0, 0, 2000, 1000};
    // Without given shares the window takes 90% of the width and 74% of the height: 1800 by 740,
    // leaving margins of 100 and 130 on each side.
    EXPECT_EQ(automaticWindowFrame(screen, std::nullopt, std::nullopt), (WindowFrame{100, 130, 1800, 740}));
    EXPECT_EQ(automaticWindowFrame(screen, 0.5, 0.5), (WindowFrame{500, 250, 1000, 500}));
    // With no screen the result is the default frame, even when shares are given.
    EXPECT_EQ(automaticWindowFrame(std::nullopt, 0.5, 0.5), WindowFrame{});
    EXPECT_FALSE(isUsableWindowFrame(0, 100));
    EXPECT_FALSE(isUsableWindowFrame(100, std::nan("")));
    EXPECT_TRUE(isUsableWindowFrame(10, 10));
}

TEST(Sharing, MessageWithAndWithoutTitle) {
    // A missing title drops the whole "of ..." phrase rather than leaving a gap.
    EXPECT_EQ(sharingMessage(std::string("Blue")), "Here is my transcription of Blue, created using Tesk!");
    EXPECT_EQ(sharingMessage(std::nullopt), "Here is my transcription created using Tesk!");
}
