/*
 * Tests the keyed archiver against its own reader, against other property-list tools and against
 * damaged input. The archive of all value kinds serves as round-trip sample, as base for broken
 * copies and as input for the outside tools. Broken copies are made by reopening an archive as a
 * property list, changing objects found through their UIDs and writing it back as binary. A reader
 * keeps its first error and then answers none, so tests that expect several failures open a new
 * reader for each. The interchange tests need a fixture in TESK_TEST_DATA_DIR, plistutil and
 * /usr/bin/python3.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ArchiveTestClasses.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/UUID.h"

namespace fs = std::filesystem;
using namespace Platform;
using namespace ArchiveTest;

namespace {

// A missing file gives an empty vector rather than an error, so the caller has to check for
// emptiness before it decodes.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The status is what pclose reports, a wait status and not the bare exit code: 0 means the command
// ended normally with 0, and -1 also stands for a pipe that could not be opened.
struct CommandResult {
    int status;
    std::string output;
};

// Runs the line through the shell, so callers put paths in single quotes. Error output is joined
// to normal output, which lets a failed check print the tool's own message. The pipe is read to
// its end before pclose, since a command with much output could otherwise be cut off while still
// writing.
CommandResult run(const std::string& command) {
    CommandResult result{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

// A folder that lasts as long as the object. The UUID in its name keeps test runs at the same time
// apart, and the destructor removes the folder also when an ASSERT leaves the test early.
class TemporaryDirectory {
public:
    TemporaryDirectory() : path_(fs::temp_directory_path() / ("tesk-archive-" + UUID().uuidString())) {
        fs::create_directories(path_);
    }
    ~TemporaryDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A quarter of a second has an exact binary form, so the tests can compare this date for equality
// without a tolerance.
ArchiveDate someDate() { return PropertyList::dateWithTimeIntervalSinceReferenceDate(700000000.25); }

// An archive holding every kind of value the coder supports, in $top.
std::vector<std::uint8_t> everyKindArchive() {
    KeyedArchiver archiver;
    archiver.encodeBool(true, "bool");
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would yield a wider type.
    archiver.encodeInt32(-2147483647 - 1, "int32");
    archiver.encodeInt64(std::numeric_limits<std::int64_t>::min(), "int64");
    // This value is above the signed 64-bit maximum, so it survives only if it never passes
    // through a signed integer.
    archiver.encodeUInt64(std::numeric_limits<std::uint64_t>::max(), "uint64");
    // The narrow types are tested at the ends of their ranges, where a wrong sign or width shows:
    // 255 read as a signed byte would be -1.
    archiver.encodeInteger(std::uint8_t(255), "uint8");
    archiver.encodeInteger(std::int8_t(-128), "int8");
    archiver.encodeInteger(std::uint16_t(65535), "uint16");
    archiver.encodeFloat(1.5f, "float");
    // One tenth has no exact binary form, so it compares equal after the trip only if the double
    // keeps its full precision.
    archiver.encodeDouble(-0.1, "double");
    archiver.encodeBytes(std::vector<std::uint8_t>{0, 1, 255}, "bytes");
    archiver.encodeData(std::vector<std::uint8_t>{9, 8}, "data");
    archiver.encodeString("Grüße 🎸", "string");
    // The empty string must come back as a present, empty value, not as none.
    archiver.encodeString("", "empty");
    archiver.encodeDate(someDate(), "date");
    archiver.encodeObject(Chord{Note{9, false}, Note{4, true}, 2}, "chord");
    archiver.encodeObject(std::vector<Note>{{0, false}, {10, true}}, "notes");
    archiver.encodeObject(std::vector<std::int64_t>{1, -2, 3}, "numbers");
    archiver.encodeObject(std::vector<std::vector<double>>{{1.0}, {}, {2.5, 3.5}}, "nested");
    archiver.encodeObject(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, "map");
    // The keys are deliberately not in alphabetical order: "z" comes before "y", so a writer or
    // reader that sorts them would fail the comparison. The std::map above has sorted keys by its
    // nature and cannot show this.
    archiver.encodeObject(std::vector<std::pair<std::string, int>>{{"z", 1}, {"y", 2}}, "ordered");
    archiver.encodeOrderedSet(std::vector<Note>{{3, false}, {1, false}}, "set");
    archiver.encodeObject(std::vector<ArchiveData>{{std::byte{1}}, {}}, "dataList");
    archiver.encodeObject(std::vector<ArchiveDate>{someDate()}, "dateList");
    // std::vector<bool> hands out proxy objects instead of references to bool, so element access
    // differs from the other lists.
    archiver.encodeObject(std::vector<bool>{true, false}, "boolList");
    // A leading dollar sign is reserved for the archive's own keys. The key is stored as "$$key",
    // which the Python check looks for, and the reader is still asked for "$key".
    archiver.encodeString("dollar", "$key");
    auto data = archiver.encodedData();
    EXPECT_TRUE(data) << data.error().debugDescription();
    // ASSERT cannot be used in a function that returns a value, so a failed encode is reported
    // above and the callers get an empty vector.
    return data ? *data : std::vector<std::uint8_t>{};
}

// Rewrites one object of an archive, for the bad-input cases.
std::vector<std::uint8_t> edited(const std::vector<std::uint8_t>& archive,
                                 const std::function<void(PropertyList::Dictionary&)>& edit) {
    auto plist = PropertyList::propertyListWithData(archive);
    EXPECT_TRUE(plist);
    // The edit changes the root dictionary in place and may leave an archive that breaks the
    // coder's rules. It need only remain a property list that can be written, since the result is
    // dereferenced without a check.
    edit(*plist->dictionaryValue());
    return *plist->dataWithFormat(PropertyListFormat::Binary);
}

// The result refers into the property list being edited, so appending through it changes the
// archive itself. The index of an object is its UID, which means that objects may be appended but
// not removed or reordered without breaking references.
PropertyList::Array& objectsOf(PropertyList::Dictionary& archive) { return *archive["$objects"].arrayValue(); }
PropertyList::Dictionary& topOf(PropertyList::Dictionary& archive) { return *archive["$top"].dictionaryValue(); }

}  // namespace

TEST(KeyedArchive, EveryValueKindRoundTrips) {
    auto data = everyKindArchive();
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    ASSERT_TRUE(coder) << coder.error().debugDescription();
    // One reader serves all the keys. A failure under one of them would make the following decodes
    // answer none too, and the error check at the end prints the first cause.
    EXPECT_EQ(coder->decodeBoolForKey("bool"), true);
    EXPECT_EQ(coder->decodeInt32ForKey("int32"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(coder->decodeInt64ForKey("int64"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(coder->decodeUInt64ForKey("uint64"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(coder->decodeIntegerForKey<std::uint8_t>("uint8"), 255);
    EXPECT_EQ(coder->decodeIntegerForKey<std::int8_t>("int8"), -128);
    EXPECT_EQ(coder->decodeIntegerForKey<std::uint16_t>("uint16"), 65535);
    EXPECT_EQ(coder->decodeFloatForKey("float"), 1.5f);
    EXPECT_EQ(coder->decodeDoubleForKey("double"), -0.1);
    EXPECT_EQ(coder->decodeBytesForKey("bytes"), (std::vector<std::uint8_t>{0, 1, 255}));
    EXPECT_EQ(coder->decodeDataForKey("data"), (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(coder->decodeStringForKey("string"), "Grüße 🎸");
    EXPECT_EQ(coder->decodeStringForKey("empty"), "");
    EXPECT_EQ(coder->decodeDateForKey("date"), someDate());
    EXPECT_EQ(coder->decodeObjectOfClass<Chord>("chord"), (Chord{Note{9, false}, Note{4, true}, 2}));
    EXPECT_EQ(coder->decodeArrayOfObjectsOfClass<Note>("notes"), (std::vector<Note>{{0, false}, {10, true}}));
    EXPECT_EQ(coder->decodeArrayOfObjectsOfClass<std::int64_t>("numbers"), (std::vector<std::int64_t>{1, -2, 3}));
    EXPECT_EQ(coder->decodeObjectOfClass<std::vector<std::vector<double>>>("nested"),
              (std::vector<std::vector<double>>{{1.0}, {}, {2.5, 3.5}}));
    EXPECT_EQ((coder->decodeObjectOfClass<std::map<std::string, std::string>>("map")),
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ((coder->decodeObjectOfClass<std::vector<std::pair<std::string, int>>>("ordered")),
              (std::vector<std::pair<std::string, int>>{{"z", 1}, {"y", 2}}));
    EXPECT_EQ(coder->decodeObjectOfClass<ArchiveOrderedSet<Note>>("set"),
              (ArchiveOrderedSet<Note>{{{3, false}, {1, false}}}));
    EXPECT_EQ(coder->decodeObjectOfClass<std::vector<ArchiveData>>("dataList"),
              (std::vector<ArchiveData>{{std::byte{1}}, {}}));
    EXPECT_EQ(coder->decodeObjectOfClass<std::vector<ArchiveDate>>("dateList"), std::vector<ArchiveDate>{someDate()});
    EXPECT_EQ(coder->decodeObjectOfClass<std::vector<bool>>("boolList"), (std::vector<bool>{true, false}));
    EXPECT_EQ(coder->decodeStringForKey("$key"), "dollar");
    EXPECT_TRUE(coder->containsValueForKey("chord"));
    EXPECT_FALSE(coder->containsValueForKey("absent"));
    // A key that is not there is none and no error, unlike a key with the wrong type; the last
    // check depends on this.
    EXPECT_EQ(coder->decodeInt64ForKey("absent"), std::nullopt);
    EXPECT_FALSE(coder->error()) << coder->error()->debugDescription();
}

TEST(KeyedArchive, NumbersConvertOnlyWhenTheyFit) {
    KeyedArchiver archiver;
    archiver.encodeInt64(300, "wide");
    archiver.encodeDouble(2.75, "real");
    archiver.encodeInt64(-1, "negative");
    auto data = *archiver.encodedData();

    auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
    // A real number asked for as an integer loses its fraction, 2.75 to 2, and this does not count
    // as a failure.
    EXPECT_EQ(coder.decodeInt64ForKey("real"), 2);
    EXPECT_EQ(coder.decodeDoubleForKey("wide"), 300.0);
    EXPECT_FALSE(coder.error());
    // 300 is above 255, the largest std::uint8_t. The answer has to be none with an error, not the
    // wrapped value 300 - 256 = 44.
    EXPECT_EQ(coder.decodeIntegerForKey<std::uint8_t>("wide"), std::nullopt);
    ASSERT_TRUE(coder.error());
    // The reader's error wraps the cause, so the reason is read from underlyingError.
    EXPECT_EQ(coder.error()->underlyingError->code, std::int64_t(KeyedArchiveErrorCode::WrongType));

    // The first reader already holds an error and would answer none for any key, so this case
    // needs its own. Reinterpreted as unsigned, -1 would be the largest 64-bit value; it has to be
    // refused.
    auto unsignedCoder = KeyedUnarchiver::initForReadingFromData(data).value();
    EXPECT_EQ(unsignedCoder.decodeUInt64ForKey("negative"), std::nullopt);
    EXPECT_TRUE(unsignedCoder.error());
}

TEST(KeyedArchive, RootObjectLayoutAndFamilies) {
    auto verse = std::make_shared<VerseRegionEntry>(5);
    verse->name = "Verse";
    verse->length = 1000;
    auto chordEntry = std::make_shared<ChordEntry>(6);
    chordEntry->chord = Chord{Note{0, false}, std::nullopt, 1};
    // The same entry twice: stored once, decoded as one object.
    std::vector<std::shared_ptr<Entry>> entries{verse, chordEntry, verse};

    auto data = KeyedArchiver::archivedDataWithRootObject(entries);
    ASSERT_TRUE(data);

    auto plist = PropertyList::propertyListWithData(*data);
    ASSERT_TRUE(plist);
    const auto* top = plist->find("$top");
    ASSERT_TRUE(top && top->find("root") && top->find("root")->isUID());
    const auto& objects = *plist->find("$objects")->arrayValue();
    // Slot 0 is kept for the null marker, so a reference with UID 0 means no object.
    EXPECT_EQ(*objects[0].stringValue(), "$null");
    // Each step from here follows a UID: the top entry gives the index of the list, the list gives
    // the indexes of its elements, and an element gives the index of its class.
    const auto* rootArray = &objects[top->find("root")->uidValue()->value];
    const auto& references = *rootArray->find("NS.objects")->arrayValue();
    ASSERT_EQ(references.size(), 3u);
    // The list has three references but the first and third are the same UID, which shows that the
    // verse was stored once.
    EXPECT_EQ(references[0], references[2]);
    const auto& verseObject = objects[references[0].uidValue()->value];
    const auto& verseClass = objects[verseObject.find("$class")->uidValue()->value];
    EXPECT_EQ(*verseClass.find("$classname")->stringValue(), "TestVerseRegionEntry");
    // The class chain runs from the object's own class up to NSObject. It is compared in order,
    // with the most derived name first.
    EXPECT_EQ(*verseClass.find("$classes"),
              PropertyList(PropertyList::Array{"TestVerseRegionEntry", "TestRegionEntry", "TestEntry", "NSObject"}));

    auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<std::vector<std::shared_ptr<Entry>>>(*data);
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    ASSERT_EQ(decoded->size(), 3u);
    auto decodedVerse = std::dynamic_pointer_cast<VerseRegionEntry>((*decoded)[0]);
    ASSERT_TRUE(decodedVerse);
    EXPECT_EQ(decodedVerse->name, "Verse");
    EXPECT_EQ(decodedVerse->length, 1000);
    // Comparing shared pointers compares addresses, so this demands one shared object and not two
    // equal copies.
    EXPECT_EQ((*decoded)[2], (*decoded)[0]);
    auto decodedChord = std::dynamic_pointer_cast<ChordEntry>((*decoded)[1]);
    ASSERT_TRUE(decodedChord);
    EXPECT_EQ(decodedChord->chord, chordEntry->chord);

    // Decoding by a subclass accepts the subclass and refuses its siblings.
    auto regions = KeyedUnarchiver::unarchivedObjectOfClass<std::vector<std::shared_ptr<RegionEntry>>>(*data);
    // The verse in the list is a RegionEntry but the chord entry is not. One refused element fails
    // the whole list; no shortened list comes back.
    ASSERT_FALSE(regions);
    EXPECT_EQ(regions.error().code, std::int64_t(KeyedArchiveErrorCode::DisallowedClass));
}

TEST(KeyedArchive, SecureDecodingRefusesClassesNotAsked) {
    KeyedArchiver archiver;
    archiver.encodeObject(Chord{Note{1, false}, std::nullopt, 3}, "chord");
    auto verse = std::make_shared<VerseRegionEntry>(1);
    // Encoded through a pointer to the base class, yet the archive must record the verse's own
    // class, or the cases limited to regions and to chord entries could not tell it apart.
    archiver.encodeObject(std::shared_ptr<Entry>(verse), "entry");
    archiver.encodeObject(std::vector<std::string>{"a"}, "strings");
    auto data = *archiver.encodedData();

    // Each case names one way to decode a key and whether it may succeed. The decode function
    // reduces its result to a bool so that decodes with different result types fit one table.
    struct Case {
        const char* name;
        std::function<bool(KeyedUnarchiver&)> decode;  // true when a value came back
        bool allowed;
    };
    const Case cases[] = {
        {"chord as note", [](KeyedUnarchiver& c) { return c.decodeObjectOfClass<Note>("chord").has_value(); }, false},
        {"chord as chord", [](KeyedUnarchiver& c) { return c.decodeObjectOfClass<Chord>("chord").has_value(); }, true},
        {"verse as entry family",
         [](KeyedUnarchiver& c) { return c.decodeObjectOfClass<std::shared_ptr<Entry>>("entry").has_value(); }, true},
        {"verse limited to chord entries",
         [](KeyedUnarchiver& c) {
             // The C++ type would accept any Entry; the class list is narrower and decides, so the
             // verse is refused.
             return c.decodeObjectOfClasses<std::shared_ptr<Entry>>("entry", {&ChordEntry::archiveClass()}).has_value();
         },
         false},
        {"verse limited to regions",
         [](KeyedUnarchiver& c) {
             // Naming a class admits its subclasses: VerseRegionEntry passes because its chain
             // contains TestRegionEntry.
             return c.decodeObjectOfClasses<std::shared_ptr<Entry>>("entry", {&RegionEntry::archiveClass()}).has_value();
         },
         true},
        {"plain decode without NSArray",
         [](KeyedUnarchiver& c) { return c.decodeObjectOfClasses("strings", {&ArchiveClass::string()}).has_value(); },
         false},
        {"plain decode without NSString",
         [](KeyedUnarchiver& c) { return c.decodeObjectOfClasses("strings", {&ArchiveClass::array()}).has_value(); },
         false},
        {"plain decode of strings",
         [](KeyedUnarchiver& c) {
             // Both the list class and the class of its elements have to be named. The two cases
             // before this one leave out one of them each and fail.
             return c.decodeObjectOfClasses("strings", {&ArchiveClass::array(), &ArchiveClass::string()}).has_value();
         },
         true},
        {"string list as note list",
         [](KeyedUnarchiver& c) { return c.decodeArrayOfObjectsOfClass<Note>("strings").has_value(); }, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new reader for each case, as the error of a refused one would carry over to the next.
        auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
        EXPECT_EQ(test.decode(coder), test.allowed);
        // A refusal must leave an error behind, and a permitted decode must leave none. Checking
        // the value alone would let a silent none pass as a refusal.
        EXPECT_EQ(coder.error().has_value(), !test.allowed);
    }
}

TEST(KeyedArchive, TypedListFallsBackToPlainList) {
    // A list that mixes notes and numbers fails as a typed list of notes but
    // reads as a plain list.
    KeyedArchiver archiver;
    archiver.encodeObject(std::vector<Note>{{2, false}}, "pitches");
    auto data = edited(*archiver.encodedData(), [](PropertyList::Dictionary& archive) {
        auto& objects = objectsOf(archive);
        // The UID is kept instead of a reference to the list, because the next line appends to the
        // array that holds it.
        std::uint64_t list = topOf(archive)["pitches"].uidValue()->value;
        objects.emplace_back(std::int64_t(40));
        auto elements = *objects[list].find("NS.objects")->arrayValue();
        // The number was appended last, so its UID is the size of the object list minus one. The
        // elements are changed in a copy, which then replaces the old list.
        elements.emplace_back(PropertyList::UID{objects.size() - 1});
        (*objects[list].dictionaryValue())["NS.objects"] = PropertyList(std::move(elements));
    });
    auto typed = KeyedUnarchiver::initForReadingFromData(data).value();
    EXPECT_FALSE(typed.decodeArrayOfObjectsOfClass<Note>("pitches"));
    EXPECT_TRUE(typed.error());

    // The typed attempt left its reader with an error, so the plain attempt starts on another one.
    auto plain = KeyedUnarchiver::initForReadingFromData(data).value();
    auto list = plain.decodeArrayOfObjectsOfClasses("pitches", {&Note::archiveClass(), &ArchiveClass::number()});
    ASSERT_TRUE(list) << plain.error()->debugDescription();
    ASSERT_EQ(list->size(), 2u);
    // std::any_cast needs the exact stored type: the note comes out as a Note and the whole number
    // as std::int64_t, so a cast to int would throw.
    EXPECT_EQ(std::any_cast<Note>((*list)[0]), (Note{2, false}));
    EXPECT_EQ(std::any_cast<std::int64_t>((*list)[1]), 40);
}

TEST(KeyedArchive, ObjectsThatDoNotDecodeAreNoneWithoutError) {
    // A note above 11 is refused by its own decoder: none, not a broken archive.
    auto data = *KeyedArchiver::archivedDataWithRootObject(Note{12, false});
    // Encoding does not check the range, so the value 12 reaches the archive; the refusal happens
    // on decoding.
    auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
    EXPECT_FALSE(coder.decodeObjectOfClass<Note>("root"));
    EXPECT_FALSE(coder.error());
    auto root = KeyedUnarchiver::unarchivedObjectOfClass<Note>(data);
    // This call answers a value or an error and has no room for a plain none, so the same refused
    // note turns into the error Missing.
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().code, std::int64_t(KeyedArchiveErrorCode::Missing));
}

TEST(KeyedArchive, EncodingACycleFails) {
    // A class with a single link to its own kind, enough to build a ring. Encoding a node encodes
    // the next one from within, so without a check a ring would never end.
    struct Node : ArchivableObject {
        static const ArchiveClass& archiveClass() {
            static const auto& cls = ArchiveClass::registerClass("TestCycleNode", "NSObject", nullptr);
            return cls;
        }
        const ArchiveClass& classForCoder() const override { return archiveClass(); }
        void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(next, "next"); }
        std::shared_ptr<Node> next;
    };
    auto a = std::make_shared<Node>();
    a->next = std::make_shared<Node>();
    // Two nodes now point at each other: a to its next, and that one back to a.
    a->next->next = a;
    auto data = KeyedArchiver::archivedDataWithRootObject(a);
    // The ring is opened again because two shared pointers that hold each other are never freed.
    // It comes before the ASSERT, which would leave the test early and skip it.
    a->next->next.reset();
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code, std::int64_t(KeyedArchiveErrorCode::Cycle));
}

TEST(KeyedArchive, BadInputGivesErrors) {
    const auto good = everyKindArchive();
    // Gives the index in the object list of the value stored under a top-level key, so that an
    // edit can reach the object behind it.
    auto uidOf = [](PropertyList::Dictionary& archive, const char* key) {
        return topOf(archive)[key].uidValue()->value;
    };
    // A case without a decode function expects the opening itself to fail. With one, the archive
    // has to open, and the damage has to show when the key is decoded.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::function<void(KeyedUnarchiver&)> decode;
    };
    auto decodeChord = [](KeyedUnarchiver& c) { (void)c.decodeObjectOfClass<Chord>("chord"); };
    auto decodeNotes = [](KeyedUnarchiver& c) { (void)c.decodeArrayOfObjectsOfClass<Note>("notes"); };
    auto decodeNested = [](KeyedUnarchiver& c) {
        (void)c.decodeObjectOfClass<std::vector<std::vector<double>>>("nested");
    };
    const Case cases[] = {
        {"not a property list", {'h', 'e', 'l', 'l', 'o'}, {}},
        {"a property list that is no archive",
         *PropertyList(PropertyList::Dictionary{{"a", 1}}).dataWithFormat(PropertyListFormat::Binary), {}},
        {"wrong version", edited(good, [](auto& a) { a["$version"] = PropertyList(7); }), {}},
        {"UID out of range", edited(good, [](auto& a) { topOf(a)["chord"] = PropertyList::UID{1u << 20}; }), decodeChord},
        {"class UID out of range",
         edited(good,
                [&](auto& a) {
                    (*objectsOf(a)[uidOf(a, "chord")].dictionaryValue())["$class"] = PropertyList::UID{99999};
                }),
         decodeChord},
        {"object without class",
         edited(good, [&](auto& a) { objectsOf(a)[uidOf(a, "chord")].dictionaryValue()->erase("$class"); }),
         decodeChord},
        {"unknown class",
         edited(good,
                [&](auto& a) {
                    // The made-up class is appended as a well-formed class object and the chord is
                    // pointed at it, so only its unknown name can cause the failure.
                    auto& objects = objectsOf(a);
                    objects.emplace_back(PropertyList::Dictionary{
                        {"$classname", "NSSecretThing"}, {"$classes", PropertyList::Array{"NSSecretThing", "NSObject"}}});
                    (*objects[uidOf(a, "chord")].dictionaryValue())["$class"] = PropertyList::UID{objects.size() - 1};
                }),
         decodeChord},
        {"wrong type under a key",
         edited(good, [&](auto& a) { (*objectsOf(a)[uidOf(a, "chord")].dictionaryValue())["intervalID"] = "two"; }),
         decodeChord},
        {"string where a list belongs", edited(good, [&](auto& a) { topOf(a)["notes"] = topOf(a)["string"]; }),
         decodeNotes},
        {"list that contains itself",
         edited(good,
                [&](auto& a) {
                    // The list's only element is its own UID, so following references would never
                    // reach an end.
                    std::uint64_t self = uidOf(a, "notes");
                    (*objectsOf(a)[self].dictionaryValue())["NS.objects"] =
                        PropertyList(PropertyList::Array{PropertyList::UID{self}});
                }),
         [](KeyedUnarchiver& c) { (void)c.decodeObjectOfClasses("notes", {&ArchiveClass::array()}); }},
        {"nested list that contains its parent",
         edited(good,
                [&](auto& a) {
                    // The loop runs over two levels: the first inner list, which held 1.0, now
                    // holds the outer list. The typed decode expects doubles there, so this
                    // reaches a different path than the untyped loop above.
                    std::uint64_t outer = uidOf(a, "nested");
                    auto& objects = objectsOf(a);
                    std::uint64_t inner = (*objects[outer].find("NS.objects")->arrayValue())[0].uidValue()->value;
                    (*objects[inner].dictionaryValue())["NS.objects"] =
                        PropertyList(PropertyList::Array{PropertyList::UID{outer}});
                }),
         decodeNested},
        {"dictionary with unequal key and value lists",
         edited(good,
                [&](auto& a) {
                    (*objectsOf(a)[uidOf(a, "map")].dictionaryValue())["NS.keys"] = PropertyList(PropertyList::Array{});
                }),
         [](KeyedUnarchiver& c) { (void)c.decodeObjectOfClass<std::map<std::string, std::string>>("map"); }},
    };
    for (const auto& test : cases) {
        // Adds the name of the case to any failure below, since all cases share the same checks.
        SCOPED_TRACE(test.name);
        auto coder = KeyedUnarchiver::initForReadingFromData(test.data);
        // An empty std::function is false, which marks the cases that must not get past opening.
        if (!test.decode) {
            EXPECT_FALSE(coder);
            continue;
        }
        ASSERT_TRUE(coder) << coder.error().debugDescription();
        test.decode(*coder);
        ASSERT_TRUE(coder->error());
        // After the first error every decode answers none.
        EXPECT_FALSE(coder->decodeStringForKey("string"));
    }
}

TEST(KeyedArchive, TruncatedArchivesFailCleanly) {
    const auto good = *KeyedArchiver::archivedDataWithRootObject(Chord{Note{1, false}, Note{2, true}, 3});
    // Runs through each proper prefix, from no bytes at all to one byte short. The full length is
    // left out because that archive is valid.
    for (std::size_t length = 0; length < good.size(); ++length) {
        std::vector<std::uint8_t> prefix(good.begin(), good.begin() + length);
        auto chord = KeyedUnarchiver::unarchivedObjectOfClass<Chord>(prefix);
        EXPECT_FALSE(chord) << "length " << length;
    }
    // Every single-byte corruption also answers a value or an error, never a crash.
    for (std::size_t i = 0; i < good.size(); ++i) {
        // Copied again on each pass so that exactly one byte differs from the good archive.
        auto corrupt = good;
        // Flips all eight bits, for example 0x00 to 0xFF, so the byte is certain to change. Some
        // changed archives may still decode, which is why the result is not checked.
        corrupt[i] ^= 0xFF;
        (void)KeyedUnarchiver::unarchivedObjectOfClass<Chord>(corrupt);
    }
}

TEST(KeyedArchive, LimitsStopDeepAndExplosiveArchives) {
    // Lists nested far deeper than the limit.
    {
        std::vector<std::uint8_t> data;
        {
            KeyedArchiver archiver;
            // An empty list supplies a valid archive with the list class already in it; the edit
            // then builds all further lists from that class object.
            archiver.encodeObject(std::vector<int>{}, "list");
            data = *archiver.encodedData();
        }
        data = edited(data, [](PropertyList::Dictionary& archive) {
            auto& objects = objectsOf(archive);
            std::uint64_t first = topOf(archive)["list"].uidValue()->value;
            // Copied, since a pointer into the object list might not survive the appends in the
            // loop.
            PropertyList arrayClass = *objects[first].find("$class");
            std::uint64_t previous = first;
            // Each pass wraps the list so far in a new one, so the innermost empty list ends up
            // under 5000 others. The loop builds this without recursion; only the decode has to go
            // down.
            for (int i = 0; i < 5000; ++i) {
                objects.emplace_back(PropertyList::Dictionary{
                    {"$class", arrayClass}, {"NS.objects", PropertyList::Array{PropertyList::UID{previous}}}});
                previous = objects.size() - 1;
            }
            // The top entry moves to the outermost list, the last one appended. Left where it was,
            // the decode would see only the empty list.
            topOf(archive)["list"] = PropertyList::UID{previous};
        });
        auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
        EXPECT_FALSE(coder.decodeObjectOfClasses("list", {&ArchiveClass::array()}));
        ASSERT_TRUE(coder.error());
        // No list contains itself here, so the error has to be the limit and not a cycle.
        EXPECT_EQ(coder.error()->underlyingError->code, std::int64_t(KeyedArchiveErrorCode::LimitExceeded));
    }
    // Forty lists, each holding the next one twice: 2^40 paths through 40 objects.
    {
        std::vector<std::uint8_t> data;
        {
            KeyedArchiver archiver;
            archiver.encodeObject(std::vector<int>{}, "list");
            data = *archiver.encodedData();
        }
        data = edited(data, [](PropertyList::Dictionary& archive) {
            auto& objects = objectsOf(archive);
            // This UID is both the starting point and the object whose class is reused, so it is
            // read before anything is appended.
            std::uint64_t previous = topOf(archive)["list"].uidValue()->value;
            PropertyList arrayClass = *objects[previous].find("$class");
            // Each pass doubles the number of paths to the innermost list: 2 after one pass, 4
            // after two, 1024 after ten and about 1.1 trillion after forty. The file itself grows
            // by just one small object a pass.
            for (int i = 0; i < 40; ++i) {
                objects.emplace_back(PropertyList::Dictionary{
                    {"$class", arrayClass},
                    {"NS.objects", PropertyList::Array{PropertyList::UID{previous}, PropertyList::UID{previous}}}});
                previous = objects.size() - 1;
            }
            topOf(archive)["list"] = PropertyList::UID{previous};
        });
        auto start = std::chrono::steady_clock::now();
        auto coder = KeyedUnarchiver::initForReadingFromData(data).value();
        EXPECT_FALSE(coder.decodeObjectOfClasses("list", {&ArchiveClass::array()}));
        ASSERT_TRUE(coder.error());
        EXPECT_EQ(coder.error()->underlyingError->code, std::int64_t(KeyedArchiveErrorCode::LimitExceeded));
        // The right error is not enough: a reader that reached it only after walking a large part
        // of the paths would fail here. The clock starts before the archive is opened.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // Size and object-count limits apply before decoding.
    {
        auto data = everyKindArchive();
        KeyedUnarchiverLimits small;
        // One byte less than the archive needs, so the limit is missed by the smallest possible
        // amount.
        small.maxDataSize = data.size() - 1;
        EXPECT_FALSE(KeyedUnarchiver::initForReadingFromData(data, small));
        KeyedUnarchiverLimits few;
        // The archive holds more than ten objects, so opening it must fail before any key is asked
        // for.
        few.maxObjects = 10;
        EXPECT_FALSE(KeyedUnarchiver::initForReadingFromData(data, few));
    }
}

TEST(KeyedArchive, DecodesAnArchiveWrittenByPythonPlistlib) {
    auto data = readFile(fs::path(TESK_TEST_DATA_DIR) / "python-archive.bplist");
    // Stops here when the fixture is missing or empty, which is clearer than a decoding error from
    // zero bytes.
    ASSERT_FALSE(data.empty());
    (void)Entry::archiveClass();
    auto coder = KeyedUnarchiver::initForReadingFromData(data);
    ASSERT_TRUE(coder) << coder.error().debugDescription();
    EXPECT_EQ(coder->decodeStringForKey("title"), "Tesk über 🎸");
    EXPECT_EQ(coder->decodeInt64ForKey("count"), 42);
    EXPECT_EQ(coder->decodeInt32ForKey("negative"), -5);
    EXPECT_EQ(coder->decodeFloatForKey("ratio"), 0.25f);
    EXPECT_EQ(coder->decodeBoolForKey("flag"), true);
    EXPECT_EQ(coder->decodeBytesForKey("blob"), (std::vector<std::uint8_t>{0, 1, 0xFE, 0xFF}));
    // A binary property list stores integers above the signed 64-bit maximum in sixteen bytes, so
    // this key tests reading the wider form.
    EXPECT_EQ(coder->decodeUInt64ForKey("big"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(coder->decodeObjectOfClass<Chord>("chord"), (Chord{Note{9, false}, Note{1, false}, 2}));
    EXPECT_EQ(coder->decodeArrayOfObjectsOfClass<Note>("notes"),
              (std::vector<Note>{{1, false}, {3, true}, {1, false}}));
    // Reading the dictionary as a list of pairs keeps the stored order, which lets the checks
    // below address the verse as entry 0 and the chord entry as entry 1.
    auto entries = coder->decodeObjectOfClass<std::vector<std::pair<std::string, std::shared_ptr<Entry>>>>("entries");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].first, "verse");
    // The value type is the base class; the cast succeeds only if the reader built the subclass
    // named in the archive.
    auto verse = std::dynamic_pointer_cast<VerseRegionEntry>((*entries)[0].second);
    ASSERT_TRUE(verse);
    EXPECT_EQ(verse->eventId, 7u);
    EXPECT_EQ(verse->location, 44100);
    EXPECT_EQ(verse->name, "Vers 1 é");
    auto chordEntry = std::dynamic_pointer_cast<ChordEntry>((*entries)[1].second);
    ASSERT_TRUE(chordEntry);
    EXPECT_EQ(chordEntry->location, -3);
    EXPECT_EQ(chordEntry->chord, (Chord{Note{9, false}, Note{1, false}, 2}));
    EXPECT_EQ(coder->decodeDateForKey("when"), PropertyList::dateWithTimeIntervalSinceReferenceDate(700000000.5));
    EXPECT_EQ(coder->decodeStringForKey("mutableName"), "mutable");
    EXPECT_EQ(coder->decodeObjectOfClass<ArchiveOrderedSet<Note>>("ordered"),
              (ArchiveOrderedSet<Note>{{{3, true}, {1, false}}}));
    EXPECT_EQ(coder->decodeArrayOfObjectsOfClass<std::int64_t>("markers"), (std::vector<std::int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(coder->decodeStringForKey("$dollar"), "escaped");
    EXPECT_FALSE(coder->error()) << coder->error()->debugDescription();
}

TEST(KeyedArchive, OurArchivesLoadInPlistutilAndPythonPlistlib) {
    TemporaryDirectory directory;
    fs::path archivePath = directory.path() / "archive.bplist";
    {
        // The inner block ends the stream's life, which flushes and closes the file before another
        // program opens it.
        auto data = everyKindArchive();
        std::ofstream out(archivePath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }

    auto xml = run("plistutil -i '" + archivePath.string() + "'");
    // ASSERT ends the test here if plistutil is absent or rejects the archive, and its message is
    // printed with the failure.
    ASSERT_EQ(xml.status, 0) << xml.output;
    // These three texts show that the tool read the contents and did not just accept the file: the
    // archiver's name, the top-level dictionary and a class name from the object list.
    EXPECT_NE(xml.output.find("<string>NSKeyedArchiver</string>"), std::string::npos);
    EXPECT_NE(xml.output.find("<key>$top</key>"), std::string::npos);
    EXPECT_NE(xml.output.find("<string>TestChord</string>"), std::string::npos);

    // Python checks the layout and reads values back through the UIDs.
    const std::string script = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], "rb"))
assert a["$archiver"] == "NSKeyedArchiver", a["$archiver"]
assert a["$version"] == 100000
objs = a["$objects"]
top = a["$top"]
assert objs[0] == "$null"
def obj(ref):
    assert isinstance(ref, plistlib.UID), ref
    return objs[ref.data]
chord = obj(top["chord"])
cls = obj(chord["$class"])
assert cls["$classname"] == "TestChord" and cls["$classes"] == ["TestChord", "NSObject"], cls
assert obj(chord["root"])["noteValue"] == 9
assert obj(top["notes"])["NS.objects"][1] is not None
assert obj(obj(top["notes"])["$class"])["$classname"] == "NSArray"
assert obj(top["string"]) == "Grüße 🎸"
assert top["uint64"] == 18446744073709551615
assert top["int64"] == -9223372036854775808
assert top["bytes"] == b"\x00\x01\xff"
assert obj(obj(top["set"])["$class"])["$classname"] == "NSOrderedSet"
assert abs(obj(top["date"])["NS.time"] - 700000000.25) < 1e-6
assert obj(top["$$key"]) == "dollar"
print("ok", len(objs))
)PY";
    fs::path scriptPath = directory.path() / "check.py";
    // The unnamed stream is destroyed at the end of this statement, so the script is completely
    // written before Python starts.
    std::ofstream(scriptPath) << script;
    // The archive path becomes sys.argv[1] in the script. A failed assert there ends Python with a
    // non-zero status and puts its traceback in the output.
    auto python = run("/usr/bin/python3 '" + scriptPath.string() + "' '" + archivePath.string() + "'");
    EXPECT_EQ(python.status, 0) << python.output;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with "ok". The script prints that last, after all its checks have passed.
    EXPECT_EQ(python.output.rfind("ok", 0), 0u) << python.output;
}
