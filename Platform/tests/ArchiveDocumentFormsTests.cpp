// Archive forms that documents rely on: ordered sets as Foundation lays them
// out, and damaged values that a document reader steps over.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ArchiveTestClasses.h"
#include "Platform/KeyedArchiver.h"

using namespace Platform;
using namespace ArchiveTest;

namespace {

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end from the start. The fault shows up later, when the bytes are opened as an archive.
std::vector<std::uint8_t> documentFixture() {
    std::ifstream in(std::filesystem::path(TESK_TEST_DATA_DIR) / "python-document-archive.bplist", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes live only as long as this function while the reader is handed out, so callers rely on
// the reader needing nothing from that buffer afterwards.
KeyedUnarchiver openFixture() {
    auto data = documentFixture();
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    EXPECT_TRUE(coder) << coder.error().debugDescription();
    return std::move(coder.value());
}

using ShapeCache = std::vector<std::pair<std::string, ArchiveOrderedSet<Note>>>;

}  // namespace

TEST(KeyedArchiveForms, OrderedSetsKeepEachElementUnderAnIndexedKey) {
    // One set with two notes and one empty set, which is why two NSOrderedSet objects are counted
    // below.
    ShapeCache cache{{"c", {{{0, false}, {4, false}}}}, {"none", {}}};
    KeyedArchiver archiver;
    archiver.encodeObject(cache, "cache");
    auto data = archiver.encodedData().value();

    auto archive = PropertyList::propertyListWithData(data).value();
    int sets = 0;
    for (const auto& object : *archive.find("$objects")->arrayValue()) {
        // Skips plain values, which have no class, and dictionaries, known by their key list.
        // Notes get past this line and drop out at the class name.
        if (!object.find("$class") || object.find("NS.keys")) continue;
        // A class reference is a UID, that is, an index into the same object list.
        const auto* cls = (*archive.find("$objects")->arrayValue())[object.find("$class")->uidValue()->value].find(
            "$classname");
        if (*cls->stringValue() != "NSOrderedSet") continue;
        ++sets;
        EXPECT_FALSE(object.find("NS.objects"));
        // The set of two notes holds its class and its elements, so it has more than one key and
        // must have NS.object.0. The empty set holds its class alone, size 1, and must not.
        EXPECT_EQ(bool(object.find("NS.object.0")), object.dictionaryValue()->size() > 1);
    }
    EXPECT_EQ(sets, 2);

    auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
    EXPECT_EQ(coder.decodeObjectOfClass<ShapeCache>("cache"), cache);
}

TEST(KeyedArchiveForms, OrderedSetsWrittenByFoundationDecode) {
    auto coder = openFixture();
    auto cache = coder.decodeObjectOfClass<ShapeCache>("cache");
    ASSERT_TRUE(cache) << coder.error()->debugDescription();
    EXPECT_EQ(*cache, (ShapeCache{{"eadgbe:C", {{{0, false}, {4, false}, {7, false}}}},
                                  {"eadgbe:Dm", {{{2, false}, {5, true}}}}}));
    // An empty set comes back as a value without elements, not as none.
    EXPECT_EQ(coder.decodeObjectOfClass<ArchiveOrderedSet<Note>>("emptySet"), ArchiveOrderedSet<Note>{});

    // The plain form needs each class named, containers and strings included, and hands nested
    // values back as std::any.
    auto plain = coder.decodeObjectOfClasses("cache", {&ArchiveClass::dictionary(), &ArchiveClass::orderedSet(),
                                                       &ArchiveClass::string(), &Note::archiveClass()});
    ASSERT_TRUE(plain) << coder.error()->debugDescription();
    const auto& entries = std::any_cast<const std::vector<std::pair<std::string, std::any>>&>(*plain);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::any_cast<const ArchiveOrderedSet<std::any>&>(entries[1].second).elements.size(), 2u);
}

TEST(KeyedArchiveForms, AValueTheReaderCanDoWithoutLeavesLaterKeysReadable) {
    // As a document reader goes: a setting of the wrong type takes its default,
    // a list with an entry that does not decode stays empty (typed, then plain),
    // and the keys after them still decode.
    auto coder = openFixture();
    auto intensity = coder.decodeAllowingFailure([&] { return coder.decodeFloatForKey("intensity"); });
    EXPECT_FALSE(intensity);
    auto entries = coder.decodeAllowingFailure(
        [&] { return coder.decodeArrayOfObjectsOfClass<std::shared_ptr<Entry>>("badEntries"); });
    EXPECT_FALSE(entries);
    auto plainEntries = coder.decodeAllowingFailure(
        [&] { return coder.decodeArrayOfObjectsOfClasses("badEntries", {&Entry::archiveClass()}); });
    EXPECT_FALSE(plainEntries);
    // All three failures were taken back, so the reader holds no error and can go on.
    EXPECT_FALSE(coder.error());

    auto regions = coder.decodeArrayOfObjectsOfClass<std::shared_ptr<RegionEntry>>("regions");
    ASSERT_TRUE(regions) << coder.error()->debugDescription();
    ASSERT_EQ(regions->size(), 1u);
    // The list is asked for as RegionEntry, yet the element has the subclass named in the archive.
    EXPECT_TRUE(std::dynamic_pointer_cast<VerseRegionEntry>(regions->front()));
    EXPECT_EQ(regions->front()->name, "Verse");
    EXPECT_EQ(coder.decodeDoubleForKey("zoomLevel"), 2.5);

    // Without it, the first failure ends the reading of the archive.
    auto strict = openFixture();
    EXPECT_FALSE(strict.decodeFloatForKey("intensity"));
    // The same key gave 2.5 above; here the error from "intensity" is still held, so it answers
    // none.
    EXPECT_FALSE(strict.decodeDoubleForKey("zoomLevel"));
    EXPECT_TRUE(strict.error());
}

TEST(KeyedArchiveForms, EarlierErrorsAndLimitsAreNotDropped) {
    auto earlier = openFixture();
    // Only a failure raised inside the tolerant call may be dropped. An error from before it must
    // stay, and it also keeps the good value under "zoomLevel" from being read.
    earlier.failWithError(Error("test", 1, "earlier"));
    EXPECT_FALSE(earlier.decodeAllowingFailure([&] { return earlier.decodeDoubleForKey("zoomLevel"); }));
    ASSERT_TRUE(earlier.error());
    EXPECT_EQ(earlier.error()->domain, "test");

    KeyedUnarchiverLimits shallow;
    // A dictionary of sets of notes nests deeper than one level, so this limit is hit. Unlike a
    // wrong type, a limit error survives decodeAllowingFailure and stops the later keys as well.
    shallow.maxDepth = 1;
    auto data = documentFixture();
    auto limited = KeyedUnarchiver::initForReadingFromData(data, shallow).value();
    EXPECT_FALSE(limited.decodeAllowingFailure([&] { return limited.decodeObjectOfClass<ShapeCache>("cache"); }));
    ASSERT_TRUE(limited.error());
    EXPECT_EQ(limited.error()->code, std::int64_t(KeyedArchiveErrorCode::LimitExceeded));
    EXPECT_FALSE(limited.decodeDoubleForKey("zoomLevel"));
}

TEST(KeyedArchiveForms, AnOptionalValueIsWrittenAsNull) {
    // A chord without a bass names "addedBase" with a null value.
    KeyedArchiver archiver;
    archiver.encodeObject(std::optional<Note>(), "addedBase");
    archiver.encodeObject(std::optional<Note>(Note{4, false}), "root");
    auto data = archiver.encodedData().value();

    auto archive = PropertyList::propertyListWithData(data).value();
    ASSERT_TRUE(archive.find("$top")->find("addedBase"));
    // UID 0 is the slot of the "$null" string, so the key is present and points at nothing.
    EXPECT_EQ(archive.find("$top")->find("addedBase")->uidValue(), PropertyList::UID{0});

    auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
    // Two optionals are nested here: the outer tells whether the key was decoded, the inner
    // whether it held a note. A stored null fills the outer only, while the missing key below
    // leaves the outer empty.
    auto base = coder.decodeObjectOfClass<std::optional<Note>>("addedBase");
    ASSERT_TRUE(base);
    EXPECT_FALSE(*base);
    EXPECT_EQ(coder.decodeObjectOfClass<std::optional<Note>>("root"), std::optional<Note>(Note{4, false}));
    EXPECT_FALSE(coder.decodeObjectOfClass<std::optional<Note>>("missing"));
    // Null asked for as a plain note is none, and as the next line shows, no error.
    EXPECT_FALSE(coder.decodeObjectOfClass<Note>("addedBase"));
    EXPECT_FALSE(coder.error());
}
