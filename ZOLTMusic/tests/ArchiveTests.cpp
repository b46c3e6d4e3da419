/*
 * Sends notes, pitches and chords through the keyed archiver and back, and checks that damaged
 * archives decode to nothing instead of a wrong value. Real values pass through archive and then
 * unarchive. The field structs take the same path but hand out the archive class of a music type,
 * so a test can leave keys out or store numbers the real type could not hold. The last test reads
 * the bytes with a separate reader, which pins the class and key names of the format.
 */
#include <gtest/gtest.h>

#include "TestSupport/ArchiveReadBack.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/KeyedArchiver.h"
#include "Printing.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZNote.h"
#include "ZOLTMusic/ZPitch.h"

namespace {

using TestSupport::describedByPlistlib;

using Platform::KeyedArchiver;
using Platform::KeyedUnarchiver;

// Dereferences the parse result unchecked, so the text must be a spelling that noteWithString
// accepts.
ZNote note(const char* text) {
    return *ZNote::noteWithString(text);
}
ZChord chord(const char* text) {
    return *ZChord::chordWithString(text);
}

// A failed encode is recorded as a non-fatal failure and yields empty data, so the calling test
// still runs on to its own checks.
template <typename T>
std::vector<std::uint8_t> archive(const T& value) {
    auto data = KeyedArchiver::archivedDataWithRootObject(value);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().debugDescription());
    return data.ok() ? *data : std::vector<std::uint8_t>{};
}

// Folds every decoding error into an empty optional, which lets a test compare the result directly
// with a value or expect it to be false.
template <typename T>
std::optional<T> unarchive(const std::vector<std::uint8_t>& data) {
    auto value = KeyedUnarchiver::unarchivedObjectOfClass<T>(data);
    if (!value.ok()) return std::nullopt;
    return *value;
}

// Archives written under the class names of the music values with keys of our
// choosing, as a damaged or foreign document would hold them.
struct NoteFields {
    // Wider than a pitch class needs, so that values such as -1 or 259 reach the decoder uncut.
    std::optional<std::int64_t> noteValue;
    std::optional<bool> flatNote;
    static const Platform::ArchiveClass& archiveClass() { return ZNote::archiveClass(); }
    // An unset field writes no key at all, which is how the tests produce an archive with a
    // missing key.
    void encodeWithCoder(KeyedArchiver& coder) const {
        if (noteValue) coder.encodeObject(*noteValue, "noteValue");
        if (flatNote) coder.encodeObject(*flatNote, "flatNote");
    }
};

struct PitchFields {
    std::optional<std::int64_t> midiNote;
    static const Platform::ArchiveClass& archiveClass() { return ZPitch::archiveClass(); }
    void encodeWithCoder(KeyedArchiver& coder) const {
        if (midiNote) coder.encodeObject(*midiNote, "midiNote");
    }
};

struct ChordFields {
    std::optional<ZNote> root;
    std::optional<ZNote> addedBase;
    // 64 bits wide, so an ID beyond 32 bits can be stored as well.
    std::optional<std::int64_t> intervalID;
    static const Platform::ArchiveClass& archiveClass() { return ZChord::archiveClass(); }
    void encodeWithCoder(KeyedArchiver& coder) const {
        if (root) coder.encodeObject(*root, "root");
        if (addedBase) coder.encodeObject(*addedBase, "addedBase");
        if (intervalID) coder.encodeObject(*intervalID, "intervalID");
    }
};

}  // namespace

TEST(MusicArchives, NotesRoundTrip) {
    for (const char* spelling : kNamedNoteEntries) {
        const ZNote original = note(spelling);
        auto decoded = unarchive<ZNote>(archive(original));
        ASSERT_TRUE(decoded) << spelling;
        EXPECT_EQ(*decoded, original);
        EXPECT_EQ(decoded->string(), spelling);
        EXPECT_EQ(decoded->displayString(), original.displayString());
    }
}

TEST(MusicArchives, PitchesKeepOnlyTheirNumber) {
    const ZPitch dFlat4 = *ZPitch::pitchWithNote(note("Db"), 4);
    auto decoded = unarchive<ZPitch>(archive(dFlat4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, dFlat4);
    // Octave 4 starts at 12 * (4 + 1) = 60, and D flat adds 1.
    EXPECT_EQ(decoded->midiNote(), 61);
    // The flat spelling is not archived, so the decoded pitch falls back to the sharp name
    // although it equals the original.
    EXPECT_EQ(decoded->description(), "C♯4");
    for (int midi : {0, 127, 255}) EXPECT_EQ(unarchive<ZPitch>(archive(ZPitch(std::uint8_t(midi))))->midiNote(), midi);
}

TEST(MusicArchives, ChordsRoundTrip) {
    for (const char* name : {"C", "C#m7/E", "Dbmaj7/Ab", "Bbm7(b5)", "G13(#11)/F", "A5"}) {
        const ZChord original = chord(name);
        auto decoded = unarchive<ZChord>(archive(original));
        ASSERT_TRUE(decoded) << name;
        EXPECT_EQ(*decoded, original) << name;
        EXPECT_EQ(decoded->description(), original.description());
        // The typed quality text, such as "m7" here, is not archived. Equality ignores it, so the
        // checks above still hold.
        EXPECT_FALSE(decoded->modifier());
    }
    // Chords inside containers, as documents hold them.
    const std::vector<ZChord> progression = {chord("C"), chord("Am/E"), chord("F"), chord("G7")};
    auto decoded = unarchive<std::vector<ZChord>>(archive(progression));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, progression);
}

TEST(MusicArchives, MissingOrBadKeysGiveNone) {
    EXPECT_FALSE(unarchive<ZNote>(archive(NoteFields{std::nullopt, true})));
    // 12 is the first number past the pitch classes 0 to 11.
    EXPECT_FALSE(unarchive<ZNote>(archive(NoteFields{12, false})));
    EXPECT_FALSE(unarchive<ZNote>(archive(NoteFields{-1, false})));
    // Cut to one byte, 259 would become 3 and pass as D sharp, so the range has to be checked on
    // the full number.
    EXPECT_FALSE(unarchive<ZNote>(archive(NoteFields{std::int64_t(256) + 3, false})));
    // A missing flat flag counts as false, so 3 reads as D sharp and not E flat.
    EXPECT_EQ(unarchive<ZNote>(archive(NoteFields{3, std::nullopt})), note("d#"));
    EXPECT_EQ(unarchive<ZNote>(archive(NoteFields{3, true})), note("eb"));
    // A natural pitch class is never flat, whatever the archive says.
    EXPECT_EQ(unarchive<ZNote>(archive(NoteFields{4, true})), note("e"));

    EXPECT_FALSE(unarchive<ZPitch>(archive(PitchFields{})));
    // 256 is one past the largest byte and would wrap to 0, a valid pitch.
    EXPECT_FALSE(unarchive<ZPitch>(archive(PitchFields{256})));
    EXPECT_FALSE(unarchive<ZPitch>(archive(PitchFields{-1})));

    EXPECT_FALSE(unarchive<ZChord>(archive(ChordFields{std::nullopt, std::nullopt, 1})));
    EXPECT_FALSE(unarchive<ZChord>(archive(ChordFields{note("c"), std::nullopt, std::nullopt})));
    // The quality table has no record 45, so the number is well formed but names no chord.
    EXPECT_FALSE(unarchive<ZChord>(archive(ChordFields{note("c"), std::nullopt, 45})));
    EXPECT_FALSE(unarchive<ZChord>(archive(ChordFields{note("c"), std::nullopt, -1})));
    // The low 32 bits of this number are 0, the valid ID of the "5" quality. Narrowing before the
    // check would turn a bad archive into a power chord.
    EXPECT_FALSE(unarchive<ZChord>(archive(ChordFields{note("c"), std::nullopt, std::int64_t(1) << 32})));
    EXPECT_EQ(unarchive<ZChord>(archive(ChordFields{note("c"), note("e"), 11})), chord("Cm7/E"));
}

TEST(MusicArchives, PlistlibReadsThem) {
    EXPECT_EQ(describedByPlistlib(archive(note("Db"))), "ZNote flatNote,noteValue");
    EXPECT_EQ(describedByPlistlib(archive(ZPitch(60))), "ZPitch midiNote");
    EXPECT_EQ(describedByPlistlib(archive(chord("C/E"))), "ZChord addedBase,intervalID,root");
    // Without a bass the addedBase key is left out, not stored as an empty value.
    EXPECT_EQ(describedByPlistlib(archive(chord("Cm"))), "ZChord intervalID,root");
}
