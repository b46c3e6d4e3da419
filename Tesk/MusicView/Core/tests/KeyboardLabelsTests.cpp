/*
 * Checks the text, position and order of the keyboard labels for a viewport that has a spectrogram
 * but no song. One test looks at the octave labels alone, the other at the extra label for a
 * pointed-at pitch, whose spelling follows the key. Both expect a label one point below the bottom
 * of its 8-point row, with rows counted from MIDI 22.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Tesk/MusicView/Core/KeyboardLabels.h"
#include "Tesk/MusicView/Core/MusicViewport.h"
#include "ZOLTMusic/ZChord.h"

using namespace TeskMusicView;

namespace {

MusicViewport viewport() {
    MusicViewport v;
    v.setSpectrogram(ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 4096));
    return v;
}

// The parsed chord is dereferenced unchecked, so the string must be one that parses.
ZKey key(const char* tonic) { return ZKey(*ZChord::chordWithString(tonic)); }

}  // namespace

TEST(KeyboardLabels, OctavesAtTheirRowsOneBelow) {
    const auto v = viewport();
    const auto labels = keyboardLabels(v, std::nullopt, std::nullopt);
    ASSERT_EQ(labels.size(), 8u);
    for (int octave = 0; octave < 8; ++octave) {
        EXPECT_EQ(labels[octave].text, "C" + std::to_string(octave));
        // C of an octave is MIDI 12 × (octave + 1). C4 is 60 and gives 8 × 38 − 1 = 303; C0 is 12
        // and gives −81, below the lowest row, yet is still expected.
        EXPECT_EQ(labels[octave].y, 8.0 * (12 * (octave + 1) - 22) - 1);
        EXPECT_FALSE(labels[octave].displayedPitch);
    }
}

TEST(KeyboardLabels, ThePitchUnderThePointer) {
    const auto v = viewport();
    struct Case {
        int midi;
        std::optional<ZKey> key;
        std::string text;
        bool accidental;
        std::size_t octaveLabels;
    } cases[] = {
        {60, std::nullopt, "C4", false, 7},         // gives way to the octave label it covers
        {61, std::nullopt, "C♯4", true, 8},         // its own spelling without a key
        {61, key("ab"), "D♭4", true, 8},            // respelled in a key with flats
        {70, key("F"), "B♭4", true, 8},
        {70, key("E"), "A♯4", true, 8},             // a key with sharps keeps the sharp
        {69, key("bb"), "A4", false, 8},            // a natural note needs no symbol font
        {47, key("C"), "B2", false, 8},
    };
    for (const auto& c : cases) {
        const auto labels = keyboardLabels(v, ZPitch::pitchWithMIDINote(std::uint8_t(c.midi)), c.key);
        ASSERT_EQ(labels.size(), c.octaveLabels + 1) << c.text;
        // The pointed-at pitch is expected last, after the octave labels.
        const auto& shown = labels.back();
        EXPECT_EQ(shown.text, c.text);
        EXPECT_TRUE(shown.displayedPitch);
        EXPECT_EQ(shown.hasAccidental, c.accidental) << c.text;
        EXPECT_EQ(shown.y, 8.0 * (c.midi - 22) - 1) << c.text;
    }
}
