/*
 * Exercises the export choices against in-memory defaults, so nothing outlives a test. Values are
 * seeded in the defaults or set through a model, and a second model on the same defaults then
 * shows what was remembered. load() has to run before the stored values can be seen.
 */
#include <gtest/gtest.h>

#include "Tesk/Window/Core/ExportChoices.h"

using namespace TeskWindow;

TEST(AudioExportFormatChoice, FirstExportWritesM4AAndShowsTagsOn) {
    auto defaults = Platform::UserDefaults::inMemory();
    AudioExportFormatChoice choice(defaults);
    choice.load();
    EXPECT_EQ(choice.selectedIndex(), 0);
    EXPECT_EQ(defaults->integerForKey(ExportAudioTypeIndexKey), 0);
    // Reading the object shows that a 0 was really stored, which the integer alone does not prove.
    EXPECT_TRUE(defaults->objectForKey(ExportAudioTypeIndexKey).has_value());
    EXPECT_TRUE(choice.exportFileTypeCanIncludeTags());
    EXPECT_TRUE(choice.includeTagsInExport());
    EXPECT_EQ(choice.exportContentType().extension, "m4a");
}

TEST(AudioExportFormatChoice, WAVDropsTagsAndM4AGetsThemBack) {
    auto defaults = Platform::UserDefaults::inMemory();
    AudioExportFormatChoice choice(defaults);
    choice.load();
    choice.selectFormat(2);
    EXPECT_EQ(choice.exportContentType().extension, "wav");
    EXPECT_FALSE(choice.includeTagsInExport());
    // The user's tick survives the change to WAV; just the combined answer turns false. That is
    // why going back to M4A brings the tags back.
    EXPECT_TRUE(choice.tagsChecked());
    choice.selectFormat(0);
    EXPECT_TRUE(choice.includeTagsInExport());
    choice.setTagsChecked(false);
    EXPECT_FALSE(choice.includeTagsInExport());

    // A new model starts with tags on, so finding them off shows that the setting came from the
    // defaults.
    AudioExportFormatChoice next(defaults);
    next.load();
    EXPECT_EQ(next.selectedIndex(), 0);
    EXPECT_FALSE(next.tagsChecked());
}

TEST(AudioExportFormatChoice, AnIndexOutsideTheListExportsM4A) {
    auto defaults = Platform::UserDefaults::inMemory();
    defaults->setInteger(7, ExportAudioTypeIndexKey);
    AudioExportFormatChoice choice(defaults);
    choice.load();
    // The stored 7 stays selected: the type falls back to M4A, while the tag rule looks at the
    // index itself.
    EXPECT_EQ(choice.exportContentType().extension, "m4a");
    EXPECT_FALSE(choice.exportFileTypeCanIncludeTags());
    choice.setDocumentExportFormat(-1);
    EXPECT_EQ(choice.exportContentType().extension, "m4a");
}

TEST(MIDIExportOptionChoice, ContentFollowsWhatTheSongHas) {
    struct Case {
        bool chords, notes;
        std::int64_t index;
        bool choosable, exportChords, exportNotes;
    } cases[] = {
        {true, false, 0, false, true, false},
        {false, true, 1, false, false, true},
        {true, true, 2, true, true, true},
    };
    for (const auto& c : cases) {
        auto defaults = Platform::UserDefaults::inMemory();
        defaults->setObject(0, MIDIExportOptionKey);  // read only when both exist
        // Beats are present in all cases, so content is the one thing that varies.
        MIDIExportOptionChoice choice(defaults, c.chords, c.notes, true);
        choice.load();
        // With both kinds present the seeded 0 wins over the table's 2; with one kind the seeded
        // value is ignored, as the notes-only case shows by giving 1.
        const std::int64_t expected = c.choosable ? 0 : c.index;
        EXPECT_EQ(choice.contentIndex(), expected);
        EXPECT_EQ(choice.contentChoosable(), c.choosable);
        if (!c.choosable) {
            auto options = choice.saveOptions();
            EXPECT_EQ(options["exportChords"].get<bool>(), c.exportChords);
            EXPECT_EQ(options["exportNotes"].get<bool>(), c.exportNotes);
        }
    }
    // Fresh defaults with nothing stored, to reach the fallbacks: both contents and the song's
    // tempo.
    auto defaults = Platform::UserDefaults::inMemory();
    MIDIExportOptionChoice both(defaults, true, true, true);
    both.load();
    EXPECT_EQ(both.contentIndex(), 2);
    EXPECT_EQ(both.timingTag(), 1);
}

TEST(MIDIExportOptionChoice, WithoutBeatsTimingIsSecondsWhateverWasStored) {
    auto defaults = Platform::UserDefaults::inMemory();
    defaults->setObject(2, MIDIExportTimingKey);
    MIDIExportOptionChoice choice(defaults, true, true, false);
    choice.load();
    EXPECT_EQ(choice.timingTag(), 0);
    EXPECT_FALSE(choice.timingTagEnabled(1));
    // Refused without beats, so the saved timing stays 0.
    choice.selectTiming(2);
    EXPECT_EQ(choice.saveOptions()["timing"], 0);
}

TEST(MIDIExportOptionChoice, AChangeIsRememberedEvenWhenTheExportIsCancelled) {
    auto defaults = Platform::UserDefaults::inMemory();
    {
        // The inner scope ends this model without saveOptions() being called, so the next one can
        // learn the choices from the defaults alone.
        MIDIExportOptionChoice choice(defaults, true, true, true);
        choice.load();
        choice.selectContent(1);
        choice.selectTiming(2);
    }
    MIDIExportOptionChoice again(defaults, true, true, true);
    again.load();
    EXPECT_EQ(again.contentIndex(), 1);
    EXPECT_EQ(again.timingTag(), 2);
}
