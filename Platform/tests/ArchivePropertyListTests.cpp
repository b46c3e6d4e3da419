/*
 * Exercises property list and JSON code by round trips, by exchanging files with Python and by
 * feeding in data that must be refused. Three of the property list tests start from the value
 * built by everyKind: one reads it back, one hands it to Python and one cuts its bytes short.
 * Structurally hostile binary lists are put together byte by byte, because encoding a real value
 * would not yield them. Tests that write files do so in a TemporaryDirectory, which deletes itself
 * when the test function ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "Platform/JSON.h"
#include "Platform/PropertyList.h"
#include "Platform/UUID.h"

namespace fs = std::filesystem;
using namespace Platform;

namespace {

// A fresh UUID in the name keeps repeated or parallel runs apart. Removal sits in the destructor
// because a failing ASSERT returns from the test early, and the files must still go.
class TemporaryDirectory {
public:
    TemporaryDirectory() : path_(fs::temp_directory_path() / ("tesk-plist-" + UUID().uuidString())) {
        fs::create_directories(path_);
    }
    ~TemporaryDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Values sit where encodings change. "ascii" and "unicode" take different string forms in a binary
// list, and 300 characters exceed both the 14 that fit in a marker byte and the 255 that fit in a
// one-byte length. The date is a whole second, so XML's text form loses nothing. The Python check
// looks up "unicode", "min", "data" and "nested", so changing those here means changing it too.
PropertyList everyKind() {
    return PropertyList(PropertyList::Dictionary{
        {"true", true},
        {"false", false},
        {"small", 7},
        {"negative", std::int64_t(-123456789012)},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"real", 3.25},
        {"ascii", "plain"},
        {"unicode", "Grüße, 🎸 ✓"},
        {"empty", ""},
        {"data", PropertyList::Data{0, 1, 2, 255}},
        {"date", PropertyList::dateWithTimeIntervalSinceReferenceDate(123456789.0)},
        {"array", PropertyList::Array{1, "two", PropertyList::Array{}, PropertyList::Dictionary{}}},
        {"nested", PropertyList::Dictionary{{"inner", PropertyList::Array{PropertyList::Dictionary{{"x", -1}}}}}},
        {"long", std::string(300, 'x')},
    });
}

// A view made from a literal ends before the terminating zero, so "bplist00" gives exactly the 8
// header bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(PropertyList, RoundTripsInBothFormats) {
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "XML");
        PropertyList original = everyKind();
        auto data = original.dataWithFormat(format);
        ASSERT_TRUE(data);
        auto read = PropertyList::propertyListWithData(*data);
        ASSERT_TRUE(read) << read.error().debugDescription();
        EXPECT_EQ(*read, original);
    }
    // Binary keeps the unsigned values above the signed range and UIDs.
    PropertyList wide(PropertyList::Array{std::numeric_limits<std::uint64_t>::max(), PropertyList::UID{70000}});
    // 70000 is above 65535, so this UID does not fit in two bytes and exercises a wider form.
    auto read = PropertyList::propertyListWithData(*wide.dataWithFormat(PropertyListFormat::Binary));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, wide);
    EXPECT_EQ((*read->arrayValue())[0].uint64Value(), std::numeric_limits<std::uint64_t>::max());
    // The maximum has its top bit set and no signed 64-bit equivalent, so the signed accessor must
    // give nothing rather than -1.
    EXPECT_EQ((*read->arrayValue())[0].int64Value(), std::nullopt);
    // XML cannot hold them: an error rather than a number that reads back negative.
    auto xml = wide.dataWithFormat(PropertyListFormat::XML);
    ASSERT_FALSE(xml);
    EXPECT_EQ(xml.error().code, std::int64_t(PropertyListErrorCode::WriteFailed));
}

TEST(PropertyList, ReadsXMLWrittenByPythonPlistlib) {
    // TESK_TEST_DATA_DIR is a macro that the build has to define as the directory holding this
    // fixture.
    auto catalogue = PropertyList::propertyListWithContentsOfFile(fs::path(TESK_TEST_DATA_DIR) / "python-catalogue.plist");
    ASSERT_TRUE(catalogue) << catalogue.error().debugDescription();
    EXPECT_EQ(*catalogue->find("name")->stringValue(), "Guitar é");
    EXPECT_EQ(*catalogue->find("strings"), PropertyList(PropertyList::Array{40, 45, 50, 55, 59, 64}));
    // An empty optional compares unequal to a plain value, so an entry of the wrong type fails the
    // expectation without being dereferenced.
    EXPECT_EQ(catalogue->find("frets")->int64Value(), 22);
    EXPECT_EQ(catalogue->find("scale")->realValue(), 648.5);
    EXPECT_EQ(catalogue->find("active")->boolValue(), false);
    // 2024-05-06 07:08:09 UTC
    EXPECT_EQ(catalogue->find("created")->dateValue(),
              PropertyList::Date(std::chrono::seconds(1714979289)));
    // The trailing zero byte shows that data is carried by length and not cut like a C string.
    EXPECT_EQ(*catalogue->find("icon")->dataValue(), (PropertyList::Data{'P', 'N', 'G', 0}));
    EXPECT_EQ(catalogue->find("nested")->find("a")->arrayValue()->at(0).find("b")->int64Value(), -1);
}

TEST(PropertyList, WritesFilesThatPythonReads) {
    TemporaryDirectory directory;
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        fs::path path = directory.path() / (format == PropertyListFormat::Binary ? "b.plist" : "x.plist");
        ASSERT_TRUE(everyKind().writeToFile(path, format));
        // The script stands in double quotes for the shell, so its Python literals use single
        // quotes. A failed assert makes Python exit with a nonzero status, which the check on
        // std::system picks up.
        std::string command = "/usr/bin/python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                              "assert d['unicode']=='Grüße, 🎸 ✓'; assert d['min']==-9223372036854775808; "
                              "assert d['data']==bytes([0,1,2,255]); assert d['nested']['inner'][0]['x']==-1; "
                              "print('ok')\" '" +
                              path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()), 2);
}

TEST(PropertyList, BadInputGivesErrors) {
    auto binary = *everyKind().dataWithFormat(PropertyListFormat::Binary);
    // The 1000 opening tags are all closed again, so the document is well formed and its depth is
    // the one reason to refuse it. That is why this case expects LimitExceeded and not
    // ReadCorrupt.
    std::string deepXML = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 1000; ++i) deepXML += "<array>";
    for (int i = 0; i < 1000; ++i) deepXML += "</array>";
    deepXML += "</plist>";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        PropertyListErrorCode code;
    };
    // A binary list is read from a fixed-size trailer at its end, so dropping a single last byte
    // is enough to misplace every field in it.
    const Case cases[] = {
        {"empty", {}, PropertyListErrorCode::ReadCorrupt},
        {"neither format", bytesOf("hello, world"), PropertyListErrorCode::ReadCorrupt},
        {"binary header only", bytesOf("bplist00"), PropertyListErrorCode::ReadCorrupt},
        {"truncated binary", std::vector<std::uint8_t>(binary.begin(), binary.end() - 1), PropertyListErrorCode::ReadCorrupt},
        {"malformed XML", bytesOf("<plist><dict><key>a</key>"), PropertyListErrorCode::ReadCorrupt},
        {"XML nested too deeply", bytesOf(deepXML), PropertyListErrorCode::LimitExceeded},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto read = PropertyList::propertyListWithData(test.data);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().domain, PropertyListErrorDomain);
        EXPECT_EQ(read.error().code, std::int64_t(test.code));
    }
    // Tries every proper prefix, from no bytes up to one byte short of the whole. The span covers
    // the original buffer, so a failure message needs only the length to identify the case.
    for (std::size_t length = 0; length < binary.size(); ++length)
        EXPECT_FALSE(PropertyList::propertyListWithData(std::span(binary.data(), length))) << length;

    EXPECT_FALSE(PropertyList::propertyListWithContentsOfFile("/nonexistent/file.plist"));
}

TEST(PropertyList, BinaryReaderRefusesHostileStructure) {
    // Hand-made binary lists: header, objects, offset table, trailer.
    auto make = [](std::vector<std::uint8_t> objects, std::vector<std::uint8_t> offsets, std::uint8_t refSize,
                   std::uint64_t count, std::uint64_t top) {
        // The header takes 8 bytes, so the first object is at offset 8 in all the lists below.
        std::vector<std::uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        out.insert(out.end(), objects.begin(), objects.end());
        // Must be taken after the objects and before the offsets go in, as it is the position
        // where the offset table starts.
        std::uint64_t table = out.size();
        out.insert(out.end(), offsets.begin(), offsets.end());
        // Starts the 32-byte trailer: six zero bytes, the width of an offset (1), the width of an
        // object reference, then three 64-bit numbers.
        out.insert(out.end(), 6, 0);
        out.push_back(1);
        out.push_back(refSize);
        // Most significant byte first, as the format demands: a table position of 9 becomes seven
        // zero bytes and then 9.
        for (std::uint64_t v : {count, top, table})
            for (int i = 7; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Markers hold the type in the high half and a count in the low half. 0xA1 0x00 is an array of
    // one element, object 0, which is itself. A low half of F means that an integer with the real
    // count follows: 0x13 announces eight bytes, here 2^63 - 1, and 0x12 four. In the offset case
    // the one object fills byte 8, so 9 already points at the table. The dictionary uses object 1,
    // the integer 1, as its key.
    const Case cases[] = {
        {"array that contains itself", make({0xA1, 0x00}, {8}, 1, 1, 0)},
        {"reference past the objects", make({0xA1, 0x05}, {8}, 1, 1, 0)},
        {"string longer than the file", make({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {8}, 1, 1, 0)},
        {"array longer than the file", make({0xAF, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}, {8}, 1, 1, 0)},
        {"object count beyond the table", make({0x08}, {8}, 1, 1000000000, 0)},
        {"top object out of range", make({0x08}, {8}, 1, 1, 3)},
        {"offset into the table", make({0x08}, {9}, 1, 1, 0)},
        {"dictionary key that is not a string", make({0xD1, 0x01, 0x01, 0x10, 0x01}, {8, 11}, 1, 2, 0)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(PropertyList::propertyListWithData(test.data));
    }
    // Shared references multiply: 30 arrays, each holding the next one twice.
    std::vector<std::uint8_t> objects;
    // Offsets are one byte wide here. The last object starts at 8 + 30 * 3 = 98, so they fit; many
    // more arrays would need wider offsets.
    std::vector<std::uint8_t> offsets;
    for (int i = 0; i < 30; ++i) {
        offsets.push_back(std::uint8_t(8 + objects.size()));
        objects.insert(objects.end(), {0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
    }
    offsets.push_back(std::uint8_t(8 + objects.size()));
    objects.push_back(0x09);
    // The list is only 162 bytes and has no cycle, yet unfolding it would give 2^30, over a
    // billion, leaves. A check for cycles or nesting depth alone does not measure that, so the
    // total work needs a limit.
    auto explosive = PropertyList::propertyListWithData(make(objects, offsets, 1, 31, 0));
    ASSERT_FALSE(explosive);
    EXPECT_EQ(explosive.error().code, std::int64_t(PropertyListErrorCode::LimitExceeded));
}

TEST(JSON, ParsesWritesAndReportsErrors) {
    auto parsed = JSONObjectWithData(std::string_view(R"({"speed": 0.5, "name": "Grüße", "list": [1, 2]})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["speed"], 0.5);
    EXPECT_EQ((*parsed)["name"], "Grüße");

    for (std::string_view bad : {"", "{", "{\"a\": }", "[1, 2", "nul"}) {
        auto result = JSONObjectWithData(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().domain, JSONErrorDomain);
        EXPECT_EQ(result.error().code, std::int64_t(JSONErrorCode::ReadCorrupt));
    }

    // Invalid UTF-8 is replaced rather than thrown; numbers ignore the locale.
    nlohmann::json object{{"broken", std::string("a\xff" "b")}, {"half", 0.5}};
    // A German locale writes a decimal comma, which would turn 0.5 into 0,5. setlocale returns
    // null if that locale is not installed; nothing has changed then, and the reset below is
    // skipped.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    std::string text = dataWithJSONObject(object);
    if (previous) std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(text.find("0.5"), std::string::npos) << text;
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The literal is split
    // because b is a hex digit and would otherwise be taken into the escape.
    EXPECT_NE(text.find("a\xEF\xBF\xBD" "b"), std::string::npos) << text;

    TemporaryDirectory directory;
    fs::path path = directory.path() / "settings.json";
    ASSERT_TRUE(writeJSONObjectToFile(*parsed, path));
    auto read = JSONObjectWithContentsOfFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *parsed);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(directory.path() / "bad.json") << "{\"a\":";
    auto bad = JSONObjectWithContentsOfFile(directory.path() / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().localizedDescription.find("bad.json"), std::string::npos);
    EXPECT_FALSE(JSONObjectWithContentsOfFile(directory.path() / "missing.json"));
}

TEST(JSON, NumbersThatAreNotFiniteAreRefusedNotWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The infinity in the third case lies several containers deep, so looking at top-level values
    // alone would pass it. The last case is a bare number without any container.
    const struct {
        nlohmann::json object;
        bool valid;
    } cases[] = {
        {{{"playbackVolume", 1.0}, {"name", "x"}, {"list", {1, 2.5, true, nullptr}}}, true},
        {{{"playbackVolume", nan}}, false},
        {{{"nested", {{{"deep", {-inf}}}}}}, false},
        {nlohmann::json(inf), false},
    };
    for (const auto& c : cases) {
        // dump writes a number that is not finite as null, so the failure text shows null where
        // the case holds NaN or infinity.
        EXPECT_EQ(isValidJSONObject(c.object), c.valid) << c.object.dump();
        auto data = checkedDataWithJSONObject(c.object);
        EXPECT_EQ(bool(data), c.valid) << c.object.dump();
        if (!data) {
            EXPECT_EQ(data.error().code, std::int64_t(JSONErrorCode::WriteInvalid));
        }
    }

    // The previous file stays when the new settings cannot be written.
    TemporaryDirectory directory;
    fs::path path = directory.path() / "playback.json";
    ASSERT_TRUE(writeJSONObjectToFile(nlohmann::json{{"playbackVolume", 0.5}}, path));
    // A writer that opened the file before checking the value would already have emptied it;
    // reading 0.5 back afterwards rules that out.
    auto refused = writeJSONObjectToFile(nlohmann::json{{"playbackVolume", nan}}, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, std::int64_t(JSONErrorCode::WriteInvalid));
    EXPECT_EQ(JSONObjectWithContentsOfFile(path).value()["playbackVolume"], 0.5);
}
