/*
 * Checks the values an application keeps or shows outside its documents: display settings, their
 * texts, metronome sounds, web links and stored user defaults. Much of this is contract with the
 * outside, as raw integers, identifiers and link paths have to stay the same for saved data and
 * published pages to keep working. Some of the state is shared by the whole process, so the tests
 * that change settings or links either restore the old value or work on an object of their own.
 */
#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "Platform/UserDefaults.h"
#include "TeskFoundation/TeskDisplaySettings.h"
#include "TeskFoundation/TeskMetronomeInstrument.h"
#include "TeskFoundation/TeskURLFactory.h"
#include "TeskFoundation/TeskUserDefaults.h"
#include "ZOLTGuitar/ZOLTInstrumentCatalogue.h"

// Raw integers may come from stored data, so a number outside the known cases has to give an empty
// result instead of a made-up setting.
TEST(DisplaySettings, StoredIntegersAndNames) {
    EXPECT_EQ(TeskChordsDisplay::fromRawValue(3), TeskChordsDisplay::simplePiano);
    EXPECT_EQ(TeskChordsDisplay::fromRawValue(0), TeskChordsDisplay::off);
    for (std::int64_t raw : {4, -1}) EXPECT_FALSE(TeskChordsDisplay::fromRawValue(raw)) << raw;
    EXPECT_FALSE(TeskChordsSize::fromRawValue(2));
    EXPECT_FALSE(TeskNotationDisplay::fromRawValue(2));
    EXPECT_EQ(TeskNotationDisplay::fromRawValue(0), TeskNotationDisplay::hidden);
    // The enumerator is wrapped in its class first because rawValue and localizedStringValue are
    // members of the class, not of the plain enumerator.
    EXPECT_EQ(TeskChordsSize(TeskChordsSize::large).rawValue(), 1);

    struct Name {
        std::string text;
        std::string expected;
    };
    for (const auto& [text, expected] : std::vector<Name>{
             {TeskChordsDisplay(TeskChordsDisplay::off).localizedStringValue(), "Off"},
             {TeskChordsDisplay(TeskChordsDisplay::chordNames).localizedStringValue(), "Chord Names"},
             {TeskChordsDisplay(TeskChordsDisplay::chordBoxes).localizedStringValue(), "Chord Boxes"},
             {TeskChordsDisplay(TeskChordsDisplay::simplePiano).localizedStringValue(), "Simple Piano"},
             {TeskChordsSize(TeskChordsSize::regular).localizedStringValue(), "Regular"},
             {TeskChordsSize(TeskChordsSize::large).localizedStringValue(), "Large"},
         })
        EXPECT_EQ(text, expected);
    EXPECT_EQ(TeskChordsSize::allCases.size(), 2u);

    // Works only while the class has a hash that agrees with its equality; the repeated off then
    // collapses and two elements remain.
    std::unordered_set<TeskChordsDisplay> seen{TeskChordsDisplay::off, TeskChordsDisplay::off,
                                               TeskChordsDisplay::chordBoxes};
    EXPECT_EQ(seen.size(), 2u);
}

// The default is static state, held separately for each setting class.
TEST(DisplaySettings, DefaultsStartAtTheirValuesAndCanChange) {
    EXPECT_EQ(TeskChordsDisplay::defaultValue(), TeskChordsDisplay::chordBoxes);
    EXPECT_EQ(TeskChordsSize::defaultValue(), TeskChordsSize::regular);
    EXPECT_EQ(TeskNotationDisplay::defaultValue(), TeskNotationDisplay::visible);
    TeskChordsDisplay::setDefaultValue(TeskChordsDisplay::chordNames);
    EXPECT_EQ(TeskChordsDisplay::defaultValue(), TeskChordsDisplay::chordNames);
    EXPECT_EQ(TeskChordsSize::defaultValue(), TeskChordsSize::regular);  // each setting has its own
    // Puts back the starting value, since other tests in the same process read it. The checks
    // above are EXPECT, not ASSERT, so this line is reached even when one of them fails.
    TeskChordsDisplay::setDefaultValue(TeskChordsDisplay::chordBoxes);
}

// Names without a translation come back unchanged, which is why user-made tunings and unknown keys
// still show readable text. Fret 0 means no capo and gets a word instead of an ordinal.
TEST(DisplaySettings, NotationTexts) {
    EXPECT_EQ(NoteDisplayCapoString(0, "en"), "None");
    EXPECT_EQ(NoteDisplayCapoString(1, "en"), "1st Fret");
    EXPECT_EQ(NoteDisplayCapoString(3, "en"), "3rd Fret");
    EXPECT_EQ(NoteDisplayCapoString(12, "en"), "12th Fret");
    EXPECT_EQ(NoteDisplayCapoString(22, "en_GB"), "22nd Fret");
    EXPECT_EQ(NoteDisplayCapoString(3, "de_DE"), "3. Fret");  // the ordinal follows the locale
    EXPECT_FALSE(NoteDisplayCapoString(2).empty());

    EXPECT_EQ(NoteDisplaySettingsString("Chord Boxes"), "Chord Boxes");
    EXPECT_EQ(NoteDisplaySettingsString("A key nobody wrote"), "A key nobody wrote");
    StringedInstrumentDescriptor instrument("Ukulele", 15, {}, {});
    EXPECT_EQ(localizedName(instrument), "Ukulele");
    StringedInstrumentTuningDescriptor tuning("My Own Tuning", "E A D", {}, std::nullopt);
    EXPECT_EQ(localizedTuningName(tuning), "My Own Tuning");
}

TEST(MetronomeInstruments, FiveSounds) {
    const auto all = TeskMetronomeInstrument::instruments();
    // Has to be an ASSERT: the loop below uses the size of this list to index the five names.
    ASSERT_EQ(all.size(), 5u);
    const std::vector<std::string> names{"Metronome", "Rim Click", "Cowbell", "Square Click", "Wood Block"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->name(), names[i]);
        // The notes run from 24 to 28 in list order, and the identifier is the same position, 0 to
        // 4. An accent keeps the note and differs in velocity alone, 127 against 64.
        EXPECT_EQ(all[i]->midiNote(), 24 + i);
        EXPECT_EQ(all[i]->accentedMidiNote(), all[i]->midiNote());
        EXPECT_EQ(all[i]->velocity(), 64);
        EXPECT_EQ(all[i]->accentedVelocity(), 127);
        EXPECT_EQ(TeskMetronomeInstrument::instrumentWithIdentifier(std::int64_t(i))->name(), names[i]);
    }
    for (std::int64_t identifier : {5, -1, 1000}) EXPECT_FALSE(TeskMetronomeInstrument::instrumentWithIdentifier(identifier));
}

TEST(WebLinks, BuiltFromTheProductPageAndTheGuidesVersion) {
    auto& links = TeskURLFactory::sharedInstance();
    EXPECT_EQ(&links, &TeskURLFactory::sharedInstance());
    TeskURLFactory factory;  // a factory of its own, so the shared one stays as it is
    const std::string base = factory.baseURL();
    // Compares only the tail, so the host can change without touching this test. The base must be
    // at least as long as the suffix, or the unsigned subtraction would wrap and substr would
    // throw.
    EXPECT_EQ(base.substr(base.size() - std::string("/products/tesk").size()), "/products/tesk");
    EXPECT_EQ(factory.helpURL(), base + "/user-guide/4.7/");
    EXPECT_EQ(factory.helpFirstProjectTutorialURL(), base + "/user-guide/4.7/tutorials/your-first-project.html");
    EXPECT_EQ(factory.videosURL(), base + "/videos");
    EXPECT_EQ(factory.supportURL(), base + "/support");
    EXPECT_EQ(factory.updateFeedURL(), base + "/appcast/v4/index.xml");
    EXPECT_TRUE(factory.blogURL().ends_with("/archive"));
    EXPECT_TRUE(factory.newsletterURL().ends_with("/newsletter"));
    EXPECT_TRUE(factory.communityURL().starts_with("https://"));

    factory.setHelpVersion("5.0");
    // The trailing slash is given on purpose: the links below must still contain a single slash at
    // the join.
    factory.setBaseURL("https://example.org/tesk/");
    EXPECT_EQ(factory.helpURL(), "https://example.org/tesk/user-guide/5.0/");
    EXPECT_EQ(factory.helpFirstProjectTutorialURL(), "https://example.org/tesk/user-guide/5.0/tutorials/your-first-project.html");
    EXPECT_EQ(factory.updateFeedURL(), "https://example.org/tesk/appcast/v4/index.xml");
    EXPECT_TRUE(factory.blogURL().ends_with("/archive"));  // fixed, whatever the base

    // Readers on other threads see a whole value.
    std::thread writer([&] {
        // Runs while the loop below reads the same string. Without synchronisation in the factory
        // this would be a data race, and a reader could see a half-written version.
        for (int i = 0; i < 200; ++i) factory.setHelpVersion(i % 2 ? "1.0" : "2.0");
    });
    for (int i = 0; i < 200; ++i) {
        const auto help = factory.helpURL();
        // 5.0 is a valid answer as well, because the reader may get there before the writer's
        // first change.
        EXPECT_TRUE(help.ends_with("/1.0/") || help.ends_with("/2.0/") || help.ends_with("/5.0/")) << help;
    }
    // The thread uses factory by reference and must finish before it goes out of scope; destroying
    // a std::thread that is still joinable would also end the program.
    writer.join();
}

// Registered defaults are fallbacks and not stored values, so clearing leaves them in place and
// the key still reads 7. The in-memory store keeps the test away from the user's real settings.
TEST(UserDefaultsReset, ClearsEveryStoredValue) {
    auto defaults = Platform::UserDefaults::inMemory();
    defaults->registerDefaults({{"registered", 7}});
    ASSERT_TRUE(setBool(*defaults, true, TeskUserDefaultsKeyAcceptedEULA).ok());
    ASSERT_TRUE(defaults->setInteger(2, std::string(TeskUserDefaultsKeyChordsDisplay.rawValue)).ok());
    ASSERT_TRUE(clearAllUserDefaults(*defaults).ok());
    EXPECT_FALSE(boolForKey(*defaults, TeskUserDefaultsKeyAcceptedEULA));
    // Asks for the object because a missing number could look like a stored zero, while an empty
    // result shows that the value is really gone.
    EXPECT_FALSE(defaults->objectForKey(std::string(TeskUserDefaultsKeyChordsDisplay.rawValue)));
    EXPECT_EQ(defaults->integerForKey("registered"), 7);
}
