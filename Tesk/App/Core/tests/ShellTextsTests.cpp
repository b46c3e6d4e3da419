/*
 * Checks the feedback mail's address, the system name put into it, and the choice between
 * following a link inside a local page and opening it externally. The mail test takes the finished
 * URL apart again and decodes its fields, so it checks both the escaping and the text a reader
 * would see.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FeedbackMail.h"
#include "LocalPagePolicy.h"

namespace {

// Undoes percent escapes byte by byte. An escape needs two characters after the '%': in "a%20" the
// test is 1 + 2 < 4 and yields a space, while in "%2" it is 0 + 2 < 2 and the '%' is copied as it
// stands.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

TEST(FeedbackMail, EncodesEveryPartSoTheAddressKeepsItsShape) {
    std::string url = feedbackMailURL("support@example.org", "1.2 (34)", "Debian GNU/Linux 12 & more?");
    ASSERT_EQ(url.rfind("mailto:support@example.org?SUBJECT=", 0), 0u);
    std::size_t bodyAt = url.find("&BODY=");
    ASSERT_NE(bodyAt, std::string::npos);
    // One '?' and one '&': nothing in the texts can add a field.
    EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1);
    EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 1);
    EXPECT_EQ(url.find(' '), std::string::npos);
    EXPECT_EQ(url.find('\n'), std::string::npos);
    // The 8 is the length of "SUBJECT=", and the 6 used for the body below is the length of
    // "&BODY=".
    std::string subject = url.substr(url.find("SUBJECT=") + 8, bodyAt - url.find("SUBJECT=") - 8);
    EXPECT_EQ(percentDecode(subject), "Tesk Feedback: (Enter title here)");
    EXPECT_EQ(percentDecode(url.substr(bodyAt + 6)),
              "Here's how I feel about Tesk:\n\n\n--\n(I'm using Tesk version 1.2 (34) with Debian GNU/Linux 12 & "
              "more?.)\n");
    // A recipient cannot smuggle in fields either.
    EXPECT_EQ(feedbackMailURL("a@b?cc=x", "1", "L").find("?cc"), std::string::npos);
}

TEST(FeedbackMail, SystemVersionFromOSRelease) {
    // PRETTY_NAME wins over NAME and loses its quotes. Without it, NAME and VERSION_ID are joined,
    // and empty text falls back to "Linux".
    EXPECT_EQ(systemVersionFromOSRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(systemVersionFromOSRelease("NAME=Fedora\nVERSION_ID=40\n"), "Fedora 40");
    EXPECT_EQ(systemVersionFromOSRelease(""), "Linux");
}

TEST(LocalPagePolicy, LinksStayOrLeaveByTheirAddress) {
    const std::filesystem::path page = "/opt/tesk/resources/TeskApp/tesk.acknowledgments.html";
    struct Case {
        std::optional<std::string_view> url;
        bool clicked;
        LocalPageNavigation acknowledgments;
        LocalPageNavigation changelog;
    };
    using enum LocalPageNavigation;
    // The acknowledgments page keeps links to itself, even with a fragment such as "#qt". For
    // another address the click decides: licence.txt opens externally when clicked and is allowed
    // when not. The changelog allows file addresses and sends web, mail and relative ones out,
    // clicked or not.
    const Case cases[] = {
        {std::nullopt, true, allow, allow},
        {"file:///opt/tesk/resources/TeskApp/tesk.acknowledgments.html#qt", true, allow, allow},
        {"file:///opt/tesk/resources/TeskApp/licence.txt", true, openExternally, allow},
        {"file:///opt/tesk/resources/TeskApp/licence.txt", false, allow, allow},
        {"https://www.qt.io/", true, openExternally, openExternally},
        {"HTTPS://example.org", false, allow, openExternally},
        {"mailto:a@b.c", true, openExternally, openExternally},
        {"relative.html", true, openExternally, openExternally},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acknowledgmentsNavigation(c.url, page, c.clicked), c.acknowledgments) << c.url.value_or("none");
        EXPECT_EQ(changelogNavigation(c.url), c.changelog) << c.url.value_or("none");
    }
}

}  // namespace
