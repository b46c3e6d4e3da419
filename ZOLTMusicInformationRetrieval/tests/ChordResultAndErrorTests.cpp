/*
 * Checks the value semantics and secure archiving of chord detection results, then the rules that
 * turn a checked call's return value into an NSXError. The archive test writes a result, reads it
 * back, then edits the same archive's property list to see a mistyped chord refused. The error
 * tests drive the conversion twice: directly with type codes and raw values, and through the
 * macros that supply type, text and place themselves.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_set>

#include "Platform/KeyedArchiver.h"
#include "TestSupport/ArchiveReadBack.h"
#include "ZOLTMusicInformationRetrieval/ChordDetectionResult.h"
#include "ZOLTMusicInformationRetrieval/NSXError.h"

using namespace ZOLTMIR;

namespace {

// Dereferences the parse result without a check, so the name must be one that chordWithString
// accepts.
ZChord chord(const char* name) { return *ZChord::chordWithString(name); }

}  // namespace

TEST(ZOLTChordDetectionResult, EqualityAndHashFollowTheChordAlone) {
    const auto a = ZOLTChordDetectionResult::resultForChord(chord("C#m7"), 0.9f);
    const auto b = ZOLTChordDetectionResult::resultForChord(chord("C#m7"), 0.1f);
    const auto c = ZOLTChordDetectionResult::resultForChord(chord("Dbm7"), 0.9f);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c)) << "other spellings are other chords";
    // a and b must collapse into one entry, which takes equal hashes as well as isEqual; c stays
    // apart, so three insertions leave two.
    EXPECT_EQ(std::unordered_set<ZOLTChordDetectionResult>({a, b, c}).size(), 2u);
    EXPECT_TRUE(a.isTextualDuplicateOf(b));
    EXPECT_FALSE(a.isTextualDuplicateOf(c));
    // The expected text is exactly 16 characters long, comma included, so whatever follows the
    // score is left open.
    EXPECT_EQ(a.description().substr(0, 16), "Score: 0.900000,");
}

TEST(ZOLTChordDetectionResult, ArchivesDecodeSecurely) {
    // 0.625 is 5/8 and exact in binary, which lets the decoded score be compared with EXPECT_EQ
    // further down.
    const auto result = ZOLTChordDetectionResult::resultForChord(chord("G7/B"), 0.625f);
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(result);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(TestSupport::describedByPlistlib(*data), "ZOLTChordDetectionResult DetectionResultChord,DetectionResultScore");
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<ZOLTChordDetectionResult>(*data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(decoded->isEqual(result));
    EXPECT_EQ(decoded->score(), 0.625f);

    // Without a chord: no chord and a score of 0.
    ZOLTChordDetectionResult empty;
    // A nonzero score is set on purpose: the round trip must drop it when there is no chord, so
    // the 0 read back can't be the value stored here.
    empty.setScore(0.5f);
    auto emptyData = Platform::KeyedArchiver::archivedDataWithRootObject(empty);
    auto decodedEmpty = Platform::KeyedUnarchiver::unarchivedObjectOfClass<ZOLTChordDetectionResult>(*emptyData);
    ASSERT_TRUE(decodedEmpty.ok());
    EXPECT_FALSE(decodedEmpty->chord());
    EXPECT_EQ(decodedEmpty->score(), 0.0f);

    // A chord key holding another class is refused.
    auto plist = Platform::PropertyList::propertyListWithData(*data);
    // In a keyed archive, objects refer to one another by their index in the $objects array. This
    // is a reference into plist, so the edits below change what is serialized again.
    auto& objects = *plist->dictionaryValue()->at("$objects").arrayValue();
    for (auto& object : objects) {
        // The record to alter is recognised by its score key; its chord reference is then pointed
        // at the index one past the present end.
        if (auto* d = object.dictionaryValue(); d && d->contains("DetectionResultScore")) {
            (*d)["DetectionResultChord"] = Platform::PropertyList::UID{objects.size()};
            break;
        }
    }
    // Appended only after the reference was made from the old size, so the string lands on exactly
    // that index. Pushing first would leave the reference one too high, and pushing inside the
    // loop would grow the array being iterated.
    objects.push_back(Platform::PropertyList("a string where a chord belongs"));
    auto forged = *plist->dataWithFormat(Platform::PropertyListFormat::Binary);
    EXPECT_FALSE(Platform::KeyedUnarchiver::unarchivedObjectOfClass<ZOLTChordDetectionResult>(forged).ok());
}

// Feeds NSXMakeErrorImp one return value per row. The same value can mean success or failure
// depending on the type code: 0 is fine for "i" but a failure for "^v", "*", "@" and "c".
TEST(NSXError, TheResultTypeDecidesWhatFails) {
    // An empty domain means that the call counts as a success and must leave the error alone; code
    // is then not looked at.
    struct Case {
        const char* typeCode;
        std::int64_t value;
        int errnoValue;
        std::optional<std::string> domain;
        std::int64_t code;
    };
    // For "i", -1 defers to errno while another negative value is itself the code. For "I", the 32
    // bits are read as signed: 0xFFFFFFFF becomes -1 and fails, while 5 passes. Short and float
    // values of 0 report nothing.
    const std::vector<Case> cases = {
        {"i", 0, 0, std::nullopt, 0},
        {"i", -50, 0, MachErrorDomain, -50},
        {"i", -1, ENOENT, Platform::POSIXErrorDomain, ENOENT},
        {"^v", 0, 0, NULLPointerErrorDomain, -1},
        {"^v", 0x1000, 0, std::nullopt, 0},
        {"*", 0, 0, NULLPointerErrorDomain, -1},
        {"r*", 0, 0, NULLPointerErrorDomain, -1},
        {"@", 0, 0, Platform::CocoaErrorDomain, -1},
        {"c", 0, 0, BOOLErrorDomain, -1},
        {"c", 1, 0, std::nullopt, 0},
        {"I", 0xFFFFFFFF, 0, MachErrorDomain, -1},
        {"I", 5, 0, std::nullopt, 0},
        {"l", -43, 0, OSStatusErrorDomain, -43},
        {"s", 0, 0, std::nullopt, 0},
        {"f", 0, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Starts from a filled error, so a success that cleared or changed it would show, and a
        // failure has to replace what was there.
        std::optional<NSXError> error = NSXError{"Earlier", 9, {}, {}, 0, {}, {}, {}};
        // Set for each row, right before the call, so that ENOENT from one row can't leak into the
        // next and no other library call can change it in between.
        errno = c.errnoValue;
        NSXMakeErrorImp(c.typeCode, c.value, "File.cpp", 12, "method", "call(x)", &error);
        ASSERT_TRUE(error) << c.typeCode;
        if (!c.domain) {
            EXPECT_EQ(error->domain, "Earlier") << c.typeCode << " leaves the error as it was";
            continue;
        }
        EXPECT_EQ(error->domain, *c.domain) << c.typeCode << " " << c.value;
        EXPECT_EQ(error->code, c.code) << c.typeCode << " " << c.value;
        EXPECT_EQ(error->origin, "call(x)");
        EXPECT_EQ(error->reportingFile, "File.cpp");
        EXPECT_EQ(error->reportingLine, 12);
        EXPECT_EQ(error->reportingMethod, "method");
    }
}

// Goes through the macros, which must find the type code from the expression's static type and
// record its source text and the enclosing function.
TEST(NSXError, CheckedCallsNameTheirTypeTextAndPlace) {
    std::optional<NSXError> error;
    const int* none = nullptr;
    NSX_CHECK(none, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, NULLPointerErrorDomain);
    EXPECT_EQ(error->origin, "none");
    // TEST places its body in a member function called TestBody, which is the name the macro sees
    // here.
    EXPECT_EQ(error->reportingMethod, "TestBody");
    // Reset between checks, since a success leaves the error as it was and an old one would be
    // mistaken for a new one.
    error.reset();
    // An empty shared_ptr is treated like a null object ("@"), not like the raw null pointer
    // above, hence the other domain.
    NSX_CHECK(std::shared_ptr<int>(), &error);
    EXPECT_EQ(error->domain, Platform::CocoaErrorDomain);
    error.reset();
    // Zero as an integer and true as a bool are both successes, so two checks in a row must leave
    // the error empty.
    NSX_CHECK(std::int32_t(0), &error);
    NSX_CHECK(true, &error);
    EXPECT_FALSE(error);
    // Builds an error from text alone: the message appears both as errstr and as the localized
    // description, and the code stays 0.
    const NSXError text = NSX_ERRSTR("no such sound");
    EXPECT_EQ(text.domain, "errstr_t");
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.errstr, "no such sound");
    EXPECT_EQ(text.localizedDescription, "no such sound");
}
