/*
 * Checks how a document's view settings move between the user defaults, the viewport file, the
 * window state archive and the document itself. A new document takes its settings from the
 * defaults, a viewport file overrides the ones it names, and a user change goes to both the
 * document and the defaults. The same rule for bad values runs through these paths: a number out
 * of range becomes the setting's own fallback. Most checks are tables of input and expected
 * result, so the order of fields in each local struct has to match its rows.
 */
#include <gtest/gtest.h>

#include "DocumentTestSupport.h"
#include "Platform/KeyedArchiver.h"
#include "Platform/NotificationCenter.h"

using namespace DocumentTests;

namespace {

class ViewSettingsTest : public DocumentTest {
protected:
    // The json parameter lets one helper store numbers, strings and booleans, which the wrong-type
    // rows need. A failing ASSERT_TRUE returns from this helper only; the calling test is marked
    // failed but goes on.
    void store(TeskUserDefaultsKey key, const nlohmann::json& value) {
        ASSERT_TRUE(defaults()->setObject(value, std::string(key.rawValue)).ok());
    }
};

// The first block runs with nothing stored by the test and so pins the fallbacks: mode 0, chords
// 2, notation 1, timeline 1. The later rows rely on these numbers.
TEST_F(ViewSettingsTest, NewDocumentsStartFromTheUsersChoices) {
    auto fresh = newDocument();
    EXPECT_EQ(fresh->songViewMode(), 0);
    EXPECT_EQ(fresh->chordsDisplay(), 2);
    EXPECT_EQ(fresh->notationDisplay(), 1);
    EXPECT_FALSE(fresh->leftHandedChords());
    EXPECT_EQ(fresh->timelineDisplay(), 1);
    EXPECT_DOUBLE_EQ(fresh->zoomLevel(), 0.4);
    EXPECT_DOUBLE_EQ(fresh->intensity(), 0.25);

    struct Case {
        nlohmann::json songViewMode, chordsDisplay, notationDisplay, timelineDisplay;
        std::int64_t mode, chords, notation, timeline;
    };
    // The first row is in range and is taken as it stands. The others are too large, negative or
    // of the wrong type, and give the fallbacks 0, 2, 1, 1 whatever the bad value was.
    const std::vector<Case> cases = {
        {2, 3, 0, 0, 2, 3, 0, 0},
        {7, 9, 5, 4, 0, 2, 1, 1},
        {-1, -1, -1, -1, 0, 2, 1, 1},
        {"x", "y", true, "z", 0, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songViewMode.dump());
        store(TeskUserDefaultsKeySongViewMode, c.songViewMode);
        store(TeskUserDefaultsKeyChordsDisplay, c.chordsDisplay);
        store(TeskUserDefaultsKeyNotationDisplay, c.notationDisplay);
        store(TeskUserDefaultsKeyTimelinePositionDisplay, c.timelineDisplay);
        store(TeskUserDefaultsKeyLeftHandedChords, true);
        // The document has to be made after the stores, because the test looks at what a new
        // document picks up from the defaults.
        auto document = newDocument();
        EXPECT_EQ(document->songViewMode(), c.mode);
        EXPECT_EQ(document->chordsDisplay(), c.chords);
        EXPECT_EQ(document->notationDisplay(), c.notation);
        EXPECT_EQ(document->timelineDisplay(), c.timeline);
        EXPECT_TRUE(document->leftHandedChords());
    }
}

// One document is kept for the whole table, so each row starts from the state the row before it
// left. Reordering or removing a row changes what the later ones should expect.
TEST_F(ViewSettingsTest, ViewportFileIsReadWithinRange) {
    auto document = newDocument();
    struct Case {
        const char* json;
        bool reads;
        std::int64_t mode, chords, notation, timeline;
        bool leftHanded;
    };
    // A key that is absent keeps its value, while a bad value gives the fallback. In the second
    // row mode 5 becomes 0 and chords 9 becomes 2, but notation and timeline stay 0 from the first
    // row. In the fourth, 2.0 is accepted as mode 2. The empty object succeeds and changes
    // nothing, and the two failing rows leave the settings alone as well.
    const std::vector<Case> cases = {
        {R"({"chordsDisplay":1,"notationDisplay":0,"leftHandedChords":1,"songViewMode":3,"timelineDisplay":0})", true, 3, 1, 0, 0, true},
        {R"({"songViewMode":5,"chordsDisplay":9})", true, 0, 2, 0, 0, true},
        {R"({"songViewMode":-2,"timelineDisplay":7,"leftHandedChords":false,"notationDisplay":3})", true, 0, 2, 1, 1, false},
        {R"({"chordsDisplay":"boxes","songViewMode":2.0,"leftHandedChords":true})", true, 2, 2, 1, 1, true},
        {R"({})", true, 2, 2, 1, 1, true},
        {R"([1,2,3])", false, 2, 2, 1, 1, true},
        {R"({"chordsDisplay":)", false, 2, 2, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto status = document->readViewportSettingsFromFileWrapper(*Platform::FileWrapper::regularFile(c.json));
        EXPECT_EQ(status.ok(), c.reads);
        // Only the array row, which is valid JSON but not an object, has its error checked in
        // detail. The truncated row just has to fail.
        if (!status.ok() && std::string(c.json).front() == '[') {
            EXPECT_EQ(status.error().localizedDescription,
                      "Could not load viewport settings data. Please contact support to notify us of this issue.");
            EXPECT_EQ(status.error().domain, Platform::CocoaErrorDomain);
            EXPECT_EQ(status.error().code, -1);
        }
        EXPECT_EQ(document->songViewMode(), c.mode);
        EXPECT_EQ(document->chordsDisplay(), c.chords);
        EXPECT_EQ(document->notationDisplay(), c.notation);
        EXPECT_EQ(document->timelineDisplay(), c.timeline);
        EXPECT_EQ(document->leftHandedChords(), c.leftHanded);
    }
    // Reading writes nothing to the user defaults.
    EXPECT_FALSE(defaults()->objectForKey("songViewMode"));
}

TEST_F(ViewSettingsTest, UserChangesReachTheDocumentAndTheDefaults) {
    auto document = newDocument();
    std::vector<std::string> posted;
    std::vector<Platform::Subscription> subscriptions;
    for (const char* name : {TeskNoteDisplaySettingsInfoDidChangeChordsDisplay, TeskNoteDisplaySettingsInfoDidChangeNotationDisplay,
                             TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords, TeskNoteDisplaySettingsInfoDidChangeChordsSize}) {
        // Each observer is tied to this document as the sender, so posts from documents made later
        // in the test don't reach it. The callback holds a reference to posted, which is declared
        // before subscriptions and is therefore destroyed after them.
        subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
            name, document.get(), [&](const Platform::Notification& n) { posted.push_back(n.name); }));
    }

    document->userDidChangeChordsDisplay(2);  // the current value: nothing
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(document->isDocumentEdited());

    document->userDidChangeChordsDisplay(3);
    document->userDidChangeNotationDisplay(0);
    document->userDidChangeLeftHandedChords(true);
    document->userDidChangeSongViewMode(1);
    // The song view mode changed too, but none of the observed names belongs to it, so three names
    // are expected from four calls. The vector comparison also fixes their order.
    EXPECT_EQ(posted, (std::vector<std::string>{TeskNoteDisplaySettingsInfoDidChangeChordsDisplay,
                                                TeskNoteDisplaySettingsInfoDidChangeNotationDisplay,
                                                TeskNoteDisplaySettingsInfoDidChangeLeftHandedChords}));
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(defaults()->integerForKey("chordsDisplay"), 3);
    EXPECT_EQ(defaults()->integerForKey("notationDisplay"), 0);
    // The defaults key differs from the viewport file's key for the same setting, which is
    // leftHandedChords.
    EXPECT_TRUE(defaults()->boolForKey("leftHandedChordShapes"));
    EXPECT_EQ(defaults()->integerForKey("songViewMode"), 1);
    // The next new document starts there.
    auto next = newDocument();
    EXPECT_EQ(next->chordsDisplay(), 3);
    EXPECT_EQ(next->songViewMode(), 1);

    // The chord size belongs to the application: 0 or 1 only, the document stays unedited.
    auto other = newDocument();
    // Empties the names gathered from the first document, so that the comparison below sees only
    // what the second one posts.
    posted.clear();
    subscriptions.push_back(Platform::NotificationCenter::defaultCenter().addObserver(
        TeskNoteDisplaySettingsInfoDidChangeChordsSize, other.get(),
        [&](const Platform::Notification& n) { posted.push_back(n.name); }));
    other->userDidChangeChordsSize(1);
    EXPECT_EQ(other->chordsSize(), 1);
    // Neither call may post: 1 is already the current size and 7 is not accepted. That leaves the
    // single post from the first call.
    other->userDidChangeChordsSize(1);
    other->userDidChangeChordsSize(7);
    EXPECT_EQ(posted, std::vector<std::string>{TeskNoteDisplaySettingsInfoDidChangeChordsSize});
    other->setChordsSize(5);
    EXPECT_EQ(other->chordsSize(), 1);
    // Writing the default directly changes what the document reports, so chordsSize reads the
    // stored value and not a copy of its own. The stored 2 is out of range and reads as 0.
    ASSERT_TRUE(defaults()->setInteger(2, "chordsSize").ok());
    EXPECT_EQ(other->chordsSize(), 0);
    EXPECT_FALSE(other->isDocumentEdited());

    // Toggling twice comes back, each an edit.
    const auto start = other->timelineDisplay();
    other->toggleTimelineDisplay();
    EXPECT_NE(other->timelineDisplay(), start);
    EXPECT_EQ(defaults()->integerForKey("TeskDefaultTimelinePositionDisplay"), other->timelineDisplay());
    other->toggleTimelineDisplay();
    EXPECT_EQ(other->timelineDisplay(), start);
    EXPECT_TRUE(other->isDocumentEdited());
}

// A value out of its range (a remote command's number, a stale index) is kept
// to the range as the package's reader keeps it, in the document, in what it
// saves and in the defaults the next song starts from.
TEST_F(ViewSettingsTest, UserChangesOutOfRangeAreKeptAsTheReaderKeepsThem) {
    struct Case {
        std::int64_t given;
        std::int64_t mode, chords, notation, timeline;
    };
    // The same number goes to four setters, so a row shows their ranges side by side. For 7 the
    // chords display becomes 2, although 3 is a valid choice elsewhere in these tests: a bad value
    // is replaced by the fallback, not moved to the nearest limit.
    const std::vector<Case> cases = {
        {7, 0, 2, 1, 1},
        {-1, 0, 2, 1, 1},
        {1, 1, 1, 1, 1},
        {0, 0, 0, 0, 0},
    };
    const std::vector<std::string> keys = {"songViewMode", "chordsDisplay", "notationDisplay",
                                           "TeskDefaultTimelinePositionDisplay"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Without this, the values stored by the previous row would be the starting point of the
        // new document, and a row could pass on what was left over.
        for (const auto& key : keys) ASSERT_TRUE(defaults()->removeObjectForKey(key).ok());
        auto document = newDocument();
        document->userDidChangeSongViewMode(c.given);
        document->userDidChangeChordsDisplay(c.given);
        document->userDidChangeNotationDisplay(c.given);
        document->userDidChangeTimelineDisplay(c.given);
        EXPECT_EQ(document->songViewMode(), c.mode);
        EXPECT_EQ(document->chordsDisplay(), c.chords);
        EXPECT_EQ(document->notationDisplay(), c.notation);
        EXPECT_EQ(document->timelineDisplay(), c.timeline);
        // A second document shows that the defaults received the corrected value, or at least
        // nothing that would give a different start.
        auto next = newDocument();
        EXPECT_EQ(next->songViewMode(), c.mode);
        EXPECT_EQ(next->chordsDisplay(), c.chords);
        EXPECT_EQ(next->notationDisplay(), c.notation);
        EXPECT_EQ(next->timelineDisplay(), c.timeline);
        // What is written reads back the same.
        auto written = document->viewportSettingsFileWrapper();
        ASSERT_TRUE(written.ok());
        auto reader = newDocument();
        // The first star opens the result and the second the pointer inside it, which is why
        // written is asserted before this line.
        ASSERT_TRUE(reader->readViewportSettingsFromFileWrapper(**written).ok());
        EXPECT_EQ(reader->songViewMode(), c.mode);
        EXPECT_EQ(reader->chordsDisplay(), c.chords);
        EXPECT_EQ(reader->notationDisplay(), c.notation);
        EXPECT_EQ(reader->timelineDisplay(), c.timeline);
    }
}

TEST_F(ViewSettingsTest, WindowStateArchiveRoundTripAndDamage) {
    // The numbers are chosen to show loss: a negative fractional origin, a height of 0.1 that
    // binary floating point cannot hold exactly, and a negative position.
    TeskDocumentWindowControllerState state(TeskRect{-120.25, 48, 1280, 0.1}, -0.75, 123456789);
    auto data = Platform::KeyedArchiver::archivedDataWithRootObject(state);
    ASSERT_TRUE(data.ok());
    auto decoded = Platform::KeyedUnarchiver::unarchivedObjectOfClass<std::shared_ptr<TeskDocumentWindowControllerState>>(*data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ((*decoded)->documentWindowFrame(), state.documentWindowFrame());
    EXPECT_DOUBLE_EQ((*decoded)->spectrogramVerticalPosition(), -0.75);
    EXPECT_EQ((*decoded)->visibleStartFrame(), 123456789);

    struct Case {
        const char* frame;
        std::optional<TeskRect> rect;
    };
    // Spacing and exponents are free, so 3e2 reads as 300. Text after the closing brace, a missing
    // number, nan and inf each make the whole string fail instead of giving a partly filled
    // rectangle.
    const std::vector<Case> rects = {
        {"{{0, 0}, {800, 600}}", TeskRect{0, 0, 800, 600}},
        {"{{1.5,-2},{3e2, 4}}", TeskRect{1.5, -2, 300, 4}},
        {" { {1, 2} , {3, 4} } ", TeskRect{1, 2, 3, 4}},
        {"{{1, 2}, {3, 4}} extra", std::nullopt},
        {"{{1, 2}, {3}}", std::nullopt},
        {"{{nan, 2}, {3, 4}}", std::nullopt},
        {"{{1, 2}, {inf, 4}}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : rects) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(TeskRectFromString(c.frame), c.rect);
    }
    // One third has no finite decimal form, so the text must carry enough digits for the same
    // double to come back.
    EXPECT_EQ(TeskRectFromString(TeskStringFromRect(TeskRect{0.1, 1.0 / 3, 1e-9, 2})), (TeskRect{0.1, 1.0 / 3, 1e-9, 2}));

    // Values outside their ranges read as 0; a missing start frame too.
    struct Damaged {
        const char* frame;
        double position;
        std::optional<std::int64_t> start;
    };
    // A frame is dropped as a whole: the width of -10 also loses the valid height of 600, and
    // 1e300 is refused although it is finite. The positions are a NaN and an infinity.
    for (const auto& d : std::vector<Damaged>{{"{{0, 0}, {-10, 600}}", std::nan(""), -5},
                                              {"{{1e300, 0}, {10, 10}}", 1.0 / 0.0, std::nullopt}}) {
        // The archive is built key by key, so that it can hold values a sound state would not have
        // and can leave the start frame out.
        Platform::KeyedArchiver coder;
        coder.encodeString(d.frame, "documentWindowFrame");
        coder.encodeDouble(d.position, "spectrogramVerticalPosition");
        if (d.start) coder.encodeInt64(*d.start, "visibleStartFrame");
        auto bytes = coder.encodedData();
        ASSERT_TRUE(bytes.ok());
        auto unarchiver = Platform::KeyedUnarchiver::initForReadingFromData(*bytes);
        ASSERT_TRUE(unarchiver.ok());
        auto read = TeskDocumentWindowControllerState::initWithCoder(*unarchiver);
        // Damaged fields do not make decoding fail; a state still comes back, with those fields at
        // zero.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->documentWindowFrame(), TeskRect{});
        EXPECT_EQ(read->spectrogramVerticalPosition(), 0);
        EXPECT_EQ(read->visibleStartFrame(), 0);
    }
}

// Shapes stored under the older keys (the event id alone) move to the current keys.
TEST_F(ViewSettingsTest, OldUserShapeKeysAreConverted) {
    auto document = newDocument();
    const auto shape = ZOLTChordShape::shapeForFretNumberString("3,2,0,0,0,3");
    // The key "42" is a number and is converted, while "x" is not an event id and is dropped, so
    // two entries become one.
    const auto converted = document->updateUserShapeDictionaryToCurrentScheme({{"42", shape}, {"x", shape}});
    ASSERT_EQ(converted.size(), 1u);
    const std::string key = converted.begin()->first;
    EXPECT_EQ(key, document->keyForEntryEventId(42));
    EXPECT_EQ(key.substr(0, 3), "42:");
    // The expected ending is 11 characters long. A key shorter than that would wrap the unsigned
    // subtraction and make substr throw.
    EXPECT_EQ(key.substr(key.size() - 11), ":0:0.000000");
}

}  // namespace
