/*
 * Checks how version text becomes three numbers, how those compare and print, and how a version is
 * decoded from a property list. Parsing forgives a lot, but a result of three zeros counts as no
 * version, so "0" and "r1.2" both give nullopt. Ordering is also held against dpkg where that tool
 * is installed.
 */
#include <gtest/gtest.h>

#include "SemanticVersion.h"

namespace {

struct ParseCase {
    const char* text;
    std::optional<SemanticVersion> expected;
};

TEST(SemanticVersion, ParsesLeniently) {
    // Text is split at the dots, and a part that is not wholly a number reads as 0 without
    // spoiling the others: "1a.2" gives 0, 2, 0 and "1.2-beta" gives 1, 0, 0. A part too large for
    // 64 bits reads as 0 too, and a fourth part is dropped.
    const ParseCase cases[] = {
        {"1.2.3", SemanticVersion{1, 2, 3}},
        {"2", SemanticVersion{2, 0, 0}},
        {"10.4", SemanticVersion{10, 4, 0}},
        {"1.2.3.4", SemanticVersion{1, 2, 3}},
        {"0.0.1", SemanticVersion{0, 0, 1}},
        {"1.2-beta", SemanticVersion{1, 0, 0}},
        {"1a.2", SemanticVersion{0, 2, 0}},
        {"1..3", SemanticVersion{1, 0, 3}},
        {"1.2.", SemanticVersion{1, 2, 0}},
        {"1.-2.3", SemanticVersion{1, -2, 3}},
        {"+3.1", std::nullopt},  // a sign cannot start a version
        {"99999999999999999999.1", SemanticVersion{0, 1, 0}},
        {"9223372036854775807", SemanticVersion{9223372036854775807LL, 0, 0}},
        {"0", std::nullopt},
        {"0.0.0", std::nullopt},
        {"", std::nullopt},
        {"r1.2", std::nullopt},
        {".5", std::nullopt},
        {"\xF0\x9F\x98\x80" "1.2", std::nullopt},  // an emoji first
        {"\xD9\xA1.2", SemanticVersion{0, 2, 0}},  // Arabic-Indic one: passes the digit test, reads 0
        {"1. 2", SemanticVersion{1, 0, 0}},
    };
    for (const auto& c : cases) {
        auto version = SemanticVersion::fromString(c.text);
        EXPECT_EQ(version, c.expected) << c.text;
    }
}

TEST(SemanticVersion, OrdersFieldByField) {
    // The result is dereferenced unchecked, so use this with texts that parse; "0" would not do.
    auto v = [](const char* text) { return *SemanticVersion::fromString(text); };
    // Parts compare as numbers, 10 over 9; compared as text, "1.10.0" would come first.
    EXPECT_GT(v("1.10.0"), v("1.9.9"));
    EXPECT_GT(v("2.0.0"), v("1.99.99"));
    EXPECT_EQ(v("1.2.0"), v("1.2"));
    EXPECT_LE(v("1.2.0"), v("1.2.0"));
    EXPECT_GE(v("1.2.0"), v("1.2.0"));
    EXPECT_FALSE(v("1.2.0") < v("1.2.0"));
    EXPECT_EQ((SemanticVersion{1, 2, 0}).description(), "1.2.0");
    EXPECT_EQ((SemanticVersion{1, -2, 3}).description(), "1.-2.3");
}

TEST(SemanticVersion, OrderingAgreesWithDpkg) {
    if (std::system("command -v dpkg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dpkg";
    // Each text has three parts because dpkg ranks "1.2" below "1.2.0", while here the two are
    // equal.
    const char* versions[] = {"1.2.3", "1.10.0", "1.9.9", "2.0.0", "0.0.1", "10.4.0", "1.2.0", "3.0.12"};
    for (const char* a : versions) {
        for (const char* b : versions) {
            std::string command = std::string("dpkg --compare-versions ") + a + " lt " + b;
            // dpkg answers through its exit status, 0 meaning that the relation holds. Each
            // version also meets itself, where neither side may say less.
            bool dpkgLess = std::system(command.c_str()) == 0;
            EXPECT_EQ(*SemanticVersion::fromString(a) < *SemanticVersion::fromString(b), dpkgLess) << a << " < " << b;
        }
    }
}

TEST(SemanticVersion, DecodesFromAList) {
    using Platform::PropertyList;
    auto decoded = SemanticVersion::decode(PropertyList(PropertyList::Array{PropertyList("3.1")}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (SemanticVersion{3, 1, 0}));

    auto invalid = SemanticVersion::decode(PropertyList(PropertyList::Array{PropertyList("0")}));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().localizedDescription, "Semantic version string invalid: 0");

    // The string has to sit inside an array; the same text on its own is refused, with an error
    // that mentions the array.
    auto bare = SemanticVersion::decode(PropertyList("3.1"));
    ASSERT_FALSE(bare);
    EXPECT_NE(bare.error().localizedDescription.find("Array"), std::string::npos);
}

}  // namespace
