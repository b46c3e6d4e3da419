/*
 * Drives the chord strip through real Qt events and direct controller calls, then checks the
 * document's storage, the recorded delegate calls and the state of the item views. Most strip
 * tests build a Strip, which joins a document, a viewport mapping, a controller and a data source,
 * and lays them out before the test acts. Positions go from frames to points at 441 frames a point
 * plus an 8-point inset, so a test can work out the x of a chord and the frame of a drop by hand.
 * After a change to the document a test settles the strip again before it counts items. The
 * remaining tests cover single item views, named colours, wheel scrolling during playback and
 * in-place text editing without a strip.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <chrono>

#include "Tavrin/Gestures.h"

#include "../Core/tests/ChordStripFixtures.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerSupplementaryViews.h"
#include "TeskUIKit/ChordStrip/TeskChordEntryContainerViewController.h"
#include "TeskUIKit/ChordStrip/TeskColor.h"
#include "TeskUIKit/ChordStrip/TeskInPlaceTextEditingController.h"
#include "TeskUIKit/ChordStrip/LaneScrolling.h"

using namespace ChordStripTest;
using Tavrin::IndexPath;

namespace {

// Writes each delegate call down as text in the order it arrives, so one comparison checks the
// calls, their arguments and their order.
struct Host final : TeskChordEntryContainerViewControllerDelegate {
    std::vector<std::string> calls;
    void seekToChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>& e) override {
        calls.push_back("seek " + std::to_string(e->location()));
    }
    void playFeedbackForChordEntry(TeskChordEntryContainerViewController&,
                                   const std::shared_ptr<TeskChordEntry>& e) override {
        calls.push_back("play " + e->chord()->stringValue());
    }
    void editChordEntry(TeskChordEntryContainerViewController&, const std::shared_ptr<TeskChordEntry>& e,
                        QWidget* v) override {
        // " at view" is added only when a view came with the request, so a null view shows up as a
        // different string.
        calls.push_back(std::string("edit ") + e->chord()->stringValue() + (v ? " at view" : ""));
    }
    // Hands over the calls and leaves the list empty, so that the next check sees only what
    // happened since this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// A strip of chords a second apart at 441 frames a point (100 points apart).
struct Strip {
    Document document;
    std::vector<std::shared_ptr<TeskChordEntry>> entries;
    // Twenty seconds at 441 frames a point make 2000 points, more than the 800-point view, so the
    // strip can scroll. It stands before controller because members are initialised in order and
    // make() takes it.
    std::shared_ptr<LaneViewportMapping> viewport = std::make_shared<LaneViewportMapping>(44100 * 20, 44100, 441);
    std::shared_ptr<TeskChordEntryContainerViewController> controller =
        TeskChordEntryContainerViewController::make(viewport);
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<TeskChordEntryContainerDataSource> source;

    // The chords are put in before the data source is made, and the data source and its delegate
    // are joined before the view is shown, so the first layout already has the four items. A
    // display of 2 brings up the guitar layout.
    explicit Strip(std::int64_t display = 1) {
        entries = addChords(*document.storage, {{44100, "C"}, {88200, "G"}, {132300, "Am"}, {176400, "F"}});
        document.settings->display = display;
        controller->delegate = host;
        QWidget* view = controller->view();
        view->resize(800, 118);
        source = document.makeDataSource();
        controller->setDataSource(source);
        source->setDelegate(controller);
        view->show();
        settle();
    }
    Tavrin::CollectionView& collection() { return *controller->collectionView(); }
    // Queued events can change the layout again, so a second pass follows them. Items and offsets
    // should be read only after this.
    void settle() {
        collection().layoutIfNeeded();
        QCoreApplication::processEvents();
        collection().layoutIfNeeded();
    }
    // Reads the storage rather than the views, in the storage's own order, so a moved chord shows
    // up at its new place in time.
    std::vector<std::int64_t> locations() const {
        std::vector<std::int64_t> out;
        for (const auto& e : document.storage->chordEntries()) out.push_back(e->location());
        return out;
    }
};

}  // namespace

TEST(ChordStripView, ADropAtXMovesTheChordToTheFrameOfX) {
    Strip strip;
    QMimeData data;
    ASSERT_TRUE(strip.controller->writeItems(strip.collection(), {{0, 1}}, data));
    const std::uint64_t draggedId = strip.entries[1]->eventId();
    // Over the third chord's item: the drop is a time, not a place in the list.
    const QPointF at(258, 30);
    // Qt sends an enter before a drop, so the test sends both by hand, to the viewport, where a
    // real drag would arrive.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(strip.collection().viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(strip.collection().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The scroll offset turns the x in the view into an x in the content. With no scroll, 258 less
    // the inset of 8 is 250 points, and 250 * 441 is frame 110250.
    const std::int64_t frame = strip.viewport->sampleFromPoint(258 + strip.collection().contentOffset().x);
    EXPECT_EQ(frame, 250 * 441);
    EXPECT_EQ(strip.locations(), (std::vector<std::int64_t>{44100, 110250, 132300, 176400}));
    // A new entry with the old shape; the others are the same entries.
    const auto moved = strip.document.storage->chordEntries()[1];
    EXPECT_NE(moved->eventId(), draggedId);
    EXPECT_EQ(*moved->chord(), chord("G"));
    // Shapes chosen by the user are kept under the event id, so the new entry needs one under its
    // new id, or the moved chord would lose its shape.
    EXPECT_TRUE(strip.document.chordManager->userShapes.count(moved->eventId()));
    // Compares pointers, not values: the untouched chord has to be the very same object.
    EXPECT_EQ(strip.document.storage->chordEntries()[2], strip.entries[2]);
    strip.settle();
    EXPECT_EQ(strip.collection().numberOfItems(0), 4);

    // The direct move does the same for one item.
    strip.controller->moveItem({0, 0}, {8 + 300, 10});
    EXPECT_EQ(strip.locations(), (std::vector<std::int64_t>{110250, 132300, 132300, 176400}));
}

TEST(ChordStripView, ChordsOfAnotherDocumentAreDroppedAsCopies) {
    Strip strip, other;
    QMimeData data;
    other.controller->writeItems(other.collection(), {{0, 0}}, data);
    // Same identifiers in both documents; this document's chord must stay.
    ASSERT_EQ(other.entries[0]->eventId(), strip.entries[0]->eventId());
    // (508 - 8) * 441 is frame 220500, one second after the last chord. The event proposes a move,
    // yet the result has five chords: the dragged id also exists here, so an id alone cannot show
    // that a chord belongs to this document.
    QDragEnterEvent enter(QPoint(508, 30), Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(strip.collection().viewport(), &enter);
    QDropEvent drop(QPointF(508, 30), Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(strip.collection().viewport(), &drop);
    EXPECT_EQ(strip.locations(), (std::vector<std::int64_t>{44100, 88200, 132300, 176400, 220500}));
}

TEST(ChordStripView, EntriesRoundTripThroughTheClipboard) {
    Strip strip;
    // Not deleted here because the clipboard takes ownership in setMimeData(). The data read back
    // belongs to the clipboard as well.
    auto* data = new QMimeData();
    strip.controller->writeItems(strip.collection(), {{0, 2}}, *data);
    QApplication::clipboard()->setMimeData(data);
    const QMimeData* pasted = QApplication::clipboard()->mimeData();
    ASSERT_NE(pasted, nullptr);
    ASSERT_TRUE(pasted->hasFormat("com.quorvane.tesk.chordEntry"));
    // Reading is static and needs only the data, not a strip. The id, the frame and the chord must
    // all survive, since a drop uses the id to find the chord it moves.
    const auto back = TeskChordEntryContainerViewController::readEntries(*pasted);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->eventId(), strip.entries[2]->eventId());
    EXPECT_EQ(back[0]->location(), 132300);
    EXPECT_EQ(*back[0]->chord(), chord("Am"));
}

TEST(ChordStripView, SelectingSeeksPlaysAndSelectsStepsAndDeletes) {
    Strip strip;
    // A click on the second chord (x 208 in content): seek, play, then the document's selection.
    const QPoint second(int(strip.viewport->pointFromSample(88200) - strip.collection().contentOffset().x), 30);
    QTest::mouseClick(strip.collection().viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(strip.host->take(), (std::vector<std::string>{"seek 88200", "play g"}));
    EXPECT_EQ(strip.document.chordManager->selectedChordEntry(), strip.entries[1]);
    EXPECT_EQ(strip.collection().selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 1}}));

    // Stepping moves the strip's selection only.
    ASSERT_TRUE(strip.controller->respondsToRewind());
    // One step back from the G at index 1 is the C at index 0. The host hears a seek and a play as
    // with a click, but the document's own selection stays on the G.
    strip.controller->rewind();
    EXPECT_EQ(strip.host->take(), (std::vector<std::string>{"seek 44100", "play c"}));
    EXPECT_EQ(strip.collection().selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 0}}));
    EXPECT_EQ(strip.document.chordManager->selectedChordEntry(), strip.entries[1]);
    strip.controller->rewind();  // the first chord: nothing
    EXPECT_TRUE(strip.host->take().empty());
    // The document's selection comes back without a seek.
    strip.document.chordManager->setSelectedChordEntry(strip.entries[3]);
    EXPECT_EQ(strip.collection().selectionIndexPaths(), (Tavrin::IndexPathSet{{0, 3}}));
    strip.controller->fastForward();  // the last chord: nothing
    EXPECT_TRUE(strip.host->take().empty());

    // Delete removes the selected chord.
    strip.collection().setFocus();
    QTest::keyClick(&strip.collection(), Qt::Key_Delete);
    EXPECT_EQ(strip.locations(), (std::vector<std::int64_t>{44100, 88200, 132300}));
    strip.settle();
    EXPECT_EQ(strip.collection().numberOfItems(0), 3);
    // With nothing selected there is no chord to step from, so both steps are refused, and
    // deleting leaves the three remaining chords alone.
    strip.collection().setSelectionIndexPaths({});
    EXPECT_FALSE(strip.controller->respondsToRewind());
    EXPECT_FALSE(strip.controller->respondsToFastForward());
    strip.controller->deleteSelection();
    EXPECT_EQ(strip.locations().size(), 3u);
}

TEST(ChordStripView, DisplayModesHeightsAndMeasurements) {
    // Display 2 starts with the guitar layout. Its height follows the chord size: 118 for size 0
    // and 170 for size 1. The size is put back to 0 before the strip settles for the checks that
    // follow.
    Strip strip(2);
    EXPECT_EQ(strip.controller->activeLayoutManager(), strip.controller->guitarChordsLayoutManager());
    EXPECT_EQ(strip.controller->heightForChordDisplay(TeskChordsDisplay::off), 0);
    EXPECT_EQ(strip.controller->heightForChordDisplay(TeskChordsDisplay::chordBoxes), 118);
    strip.document.settings->setChordsSize(1);
    EXPECT_EQ(strip.controller->heightForChordDisplay(TeskChordsDisplay::chordBoxes), 170);
    strip.document.settings->setChordsSize(0);
    strip.settle();

    // A scroll offset other than zero is needed here: a layout switch that jumped back to the
    // start would go unseen at zero.
    strip.collection().setContentOffset({40, 0});
    const auto offset = strip.collection().contentOffset();
    strip.controller->didChangeChordDisplayModeTo(TeskChordsDisplay::simplePiano);
    EXPECT_EQ(strip.controller->activeLayoutManager(), strip.controller->pianoChordsLayoutManager());
    // Turning the chords off does not choose another layout; the last one used stays active and
    // the scroll offset is kept.
    strip.controller->didChangeChordDisplayModeTo(TeskChordsDisplay::off);
    EXPECT_EQ(strip.controller->activeLayoutManager(), strip.controller->pianoChordsLayoutManager());
    strip.settle();
    EXPECT_EQ(strip.collection().contentOffset(), offset);

    // A zoom and a scroll lay the items out again without measuring them.
    auto* item = dynamic_cast<TeskChordEntryItemView*>(strip.collection().item({0, 1}));
    ASSERT_NE(item, nullptr);
    // Each item measures a regular and a compact view, so at least two measurements have been made
    // by now. The count is compared again after the zoom and the scroll.
    const int measured = item->measurements();
    EXPECT_GE(measured, 2);
    // At 300 frames a point the second chord moves from 200 to 294 points past the inset, so the
    // item really is placed anew.
    strip.viewport->setFramesPerPoint(300);
    strip.controller->invalidateLayoutWithWidthChange(0, 0);
    strip.settle();
    strip.collection().setContentOffset({10, 0});
    strip.settle();
    // The same pointer shows that the item was kept. A fresh one would start its own count and
    // make the next check meaningless.
    EXPECT_EQ(strip.collection().item({0, 1}), item);
    EXPECT_EQ(item->measurements(), measured);
    // The regular and compact views stand in for each other, so at least one of them has to be
    // hidden.
    EXPECT_TRUE(item->compactView()->isHidden() || item->chordView()->isHidden());
    EXPECT_EQ(item->view()->accessibleName(), "\"g\" ");
}

TEST(ChordStripView, ADoubleClickOnASelectedChordAsksToEditIt) {
    Strip strip;
    auto* item = dynamic_cast<TeskChordEntryItemView*>(strip.collection().item({0, 2}));
    ASSERT_NE(item, nullptr);
    // The name's pill, a few points above the midline.
    const QPoint name(int(strip.viewport->pointFromSample(132300)), 20);
    QTest::mouseClick(strip.collection().viewport(), Qt::LeftButton, {}, name);
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(item->chordView()->isSelected());
    EXPECT_TRUE(item->compactView()->isSelected());  // the hidden one too
    // Drops the seek and play of the selecting click, so that only the calls of the double click
    // are left to check.
    strip.host->take();
    // A minute between clicks still counts as a double click, so a slow machine cannot turn the
    // pair into two single ones. The interval is set on the class, not on this strip's recognizer.
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
    QTest::mouseClick(strip.collection().viewport(), Qt::LeftButton, {}, name);
    QTest::mouseClick(strip.collection().viewport(), Qt::LeftButton, {}, name);
    const auto calls = strip.host->take();
    ASSERT_FALSE(calls.empty());
    // Only the last call is compared, as the two clicks may also report other calls before the
    // edit.
    EXPECT_EQ(calls.back(), "edit am at view");
}

TEST(ChordStripView, ItemsShowWhatTheirAttributesSay) {
    TeskChordEntryItemView item;
    // The result is not needed; the view is asked for so that it is there before attributes are
    // applied to it.
    item.view();
    TeskChordEntryCollectionViewLayoutAttributes attributes;
    attributes.chordDisplay = ZOLTChordDrawing::ChordDisplay::name(chord("C"));
    attributes.chordSize = ZOLTChordDrawing::ChordSize::regular;
    // The first display reaches the views even when it is the starting "C".
    item.apply(attributes);
    EXPECT_EQ(item.chordView()->chordDisplay(), *attributes.chordDisplay);
    EXPECT_EQ(item.compactView()->chordDisplay(), *attributes.chordDisplay);
    // A copy, because the item writes the two measured sizes into the attributes it is given. The
    // originals stay as they are for the next apply().
    auto preferred = std::make_shared<TeskChordEntryCollectionViewLayoutAttributes>(attributes);
    item.preferredLayoutAttributesFitting(preferred);
    EXPECT_EQ(item.measurements(), 2);
    EXPECT_TRUE(preferred->regularSize && preferred->compactSize);
    // The same attributes again keep the measurements; a new size measures anew.
    item.apply(attributes);
    item.preferredLayoutAttributesFitting(preferred);
    EXPECT_EQ(item.measurements(), 2);
    attributes.chordSize = ZOLTChordDrawing::ChordSize::large;
    item.apply(attributes);
    item.preferredLayoutAttributesFitting(preferred);
    // The new size discards both earlier measurements, so the regular and the compact view are
    // measured once more: 2 + 2 is 4.
    EXPECT_EQ(item.measurements(), 4);
    EXPECT_EQ(item.chordView()->size(), ZOLTChordDrawing::ChordSize::large);

    // Both views are kept up to date and the flag only picks which one shows, so switching back
    // needs no new content.
    attributes.isCompact = true;
    item.apply(attributes);
    EXPECT_TRUE(item.chordView()->isHidden());
    EXPECT_FALSE(item.compactView()->isHidden());
    attributes.isCompact = false;
    item.apply(attributes);
    EXPECT_FALSE(item.chordView()->isHidden());
    EXPECT_TRUE(item.compactView()->isHidden());
    attributes.setHidden(true);
    item.apply(attributes);
    EXPECT_TRUE(item.view()->isHidden());
    // Hiding the item leaves its chord in place, so it can be shown again without being filled
    // anew.
    EXPECT_EQ(item.chordView()->chordDisplay(), *attributes.chordDisplay);
}

TEST(ChordStripView, DraggedItemsHideUntilTheDragEnds) {
    Strip strip;
    QPoint hotSpot;
    // Making the picture also hides the dragged items. The hot spot comes back through the last
    // argument as the middle of the picture, so the chord hangs centred under the pointer.
    const QPixmap image = strip.controller->draggingImage(strip.collection(), {{0, 1}}, hotSpot);
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(hotSpot, QPoint(image.width() / 2, image.height() / 2));
    EXPECT_TRUE(strip.collection().item({0, 1})->view()->isHidden());
    // Qt::IgnoreAction is a drag that ended without a drop. The item has to come back then too, or
    // a cancelled drag would leave a gap in the strip.
    strip.controller->draggingSessionEnded(strip.collection(), {}, Qt::IgnoreAction);
    EXPECT_FALSE(strip.collection().item({0, 1})->view()->isHidden());
    // Without a data source nothing is written and a drop is refused.
    strip.controller->setDataSource(nullptr);
    QMimeData data;
    // An empty set of items still counts as success, so the return value alone does not show that
    // anything was written; reading the data back does.
    EXPECT_TRUE(strip.controller->writeItems(strip.collection(), {}, data));
    EXPECT_TRUE(TeskChordEntryContainerViewController::readEntries(data).empty());
    EXPECT_FALSE(
        strip.controller->acceptDrop(strip.collection(), data, {100, 10}, {0, 0}, Tavrin::DropOperation::before));
}

TEST(ChordStripView, SupplementaryViewsAndColours) {
    TeskChordEntryContainerMidlineView midline;
    // Shown before it is resized because Qt holds back the resize event of a hidden widget, and
    // the box could then still have its old geometry.
    midline.show();
    midline.resize(300, 2);
    EXPECT_EQ(midline.box()->geometry(), QRect(0, 0, 300, 2));
    auto attributes = std::make_shared<Tavrin::LayoutAttributes>();
    // The very same object is returned: the midline asks for no size of its own and leaves the
    // layout's choice as it is.
    EXPECT_EQ(midline.preferredLayoutAttributesFitting(attributes), attributes);
    TeskChordEntryContainerDragIndicatorView indicator;
    EXPECT_EQ(indicator.defaultColor(), QColor(0x00, 0x76, 0xFF));
    indicator.resize(1, 40);
    const QImage drawn = indicator.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(0, 20)), QColor(0x00, 0x76, 0xFF));
    // An unknown name gives an empty result instead of a substitute colour, so a misspelt name can
    // be noticed by the caller.
    EXPECT_FALSE(TeskColor::colorNamed("noSuchColourAnywhere"));
    EXPECT_EQ(TeskColor::teskHighlightColor(), QColor(0xfa, 0x4d, 0x6e));
    EXPECT_EQ(TeskColor::cellDetailFontColor(), QColor(130, 143, 159));
}

// The one catalogue of the application's named colours: every name the views
// ask for has a light and a dark value, and the heads-up display's colours,
// taken in the dark appearance it always has, are the ones it is drawn in.
TEST(TeskColor, TheApplicationsNamedColoursResolveInBothAppearances) {
    // The appearance is taken from the palette of the widget passed in, so two plain widgets that
    // are never shown are enough to test both.
    QWidget light, dark;
    light.setPalette(Tavrin::palette(Tavrin::Appearance::light));
    dark.setPalette(Tavrin::palette(Tavrin::Appearance::dark));
    for (const char* name :
         {"hudBackgroundColor", "hudToolsBackgroundColor", "hudTintColor", "hudHighlightColor", "hudAddColor",
          "hudRemoveColor", "hudSidebarMaterial", "isoSpectrumBackground", "isoSpectrumInnerShadow",
          "isoSpectrumStroke", "metadataProgressBackground", "progressTrack", "headsUpBackground", "headsUpSeparator",
          "scrubberSlot", "scrubberBar", "scrubberPlayhead", "timelineEditColor", "timelineTickColor",
          "waveformForeground"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(TeskColor::colorNamed(name, &light));
        EXPECT_TRUE(TeskColor::colorNamed(name, &dark));
        // A colour reference holds no fixed colour: it is looked up for the widget given to
        // resolve(), and must agree with the direct lookup.
        EXPECT_EQ(TeskColor::colorRef(name).resolve(&dark), TeskColor::colorNamed(name, &dark));
    }
    // The window's heads-up area follows the appearance; its text with it.
    EXPECT_LT(TeskColor::color("headsUpBackground", &dark).lightnessF(), 0.3);
    EXPECT_GT(TeskColor::color("headsUpBackground", &light).lightnessF(), 0.7);
    EXPECT_LT(TeskColor::color("hudHighlightColor", &light).lightnessF(), 0.3);
    struct Case {
        const char* name;
        QColor color;
    };
    for (const Case& c : {Case{"hudBackgroundColor", QColor(0x30, 0x38, 0x41)},
                          Case{"hudToolsBackgroundColor", QColor(0x26, 0x2C, 0x34)},
                          Case{"hudTintColor", QColor(0x82, 0x8F, 0x9F)}, Case{"hudHighlightColor", QColor(Qt::white)},
                          Case{"hudAddColor", QColor(0x44, 0xDB, 0x5E)}, Case{"hudRemoveColor", QColor(0xFF, 0x38, 0x24)}}) {
        SCOPED_TRACE(c.name);
        // A reference tied to the dark appearance ignores the widget's own, so it gives the dark
        // values even when resolved for the light one. hudHighlightColor shows the difference:
        // nearly black in light, white here.
        EXPECT_EQ(TeskColor::colorRef(c.name, Tavrin::Appearance::dark).resolve(&light), c.color);
        // The tolerance allows for rounding when alpha is stored as an integer: in 8 bits, 0.5
        // becomes 128 / 255, about 0.502.
        EXPECT_NEAR(TeskColor::colorRef(c.name, Tavrin::Appearance::dark).withAlpha(0.5).resolve(&light).alphaF(), 0.5, 0.01);
    }
}

TEST(ChordStripView, TheSizerMeasuresNamesWithTheTitleView) {
    auto sizer = makeChordViewSizer(false);
    const auto name =
        sizer->size(ZOLTChordDrawing::ChordDisplay::name(chord("C")), ZOLTChordDrawing::ChordSize::regular);
    EXPECT_GE(name.width, 46);  // the regular pill's least width
    EXPECT_EQ(name.height, 37);
    // The shape is left empty and the name is long, so the name has to push the width past 82
    // while the height stays at 106.
    const auto wide = ZOLTChordDrawing::ChordDisplay::guitar(chord("C#m7/G#"), ZOLTChordShape(), false);
    const auto size = sizer->size(wide, ZOLTChordDrawing::ChordSize::regular);
    EXPECT_GT(size.width, 82);
    EXPECT_EQ(size.height, 106);
}

TEST(ChordStripView, TheStripsOwnScrollerTakesNoRoom) {
    Strip strip;
    // The size hint is what a scroll area asks for when it sets room aside, so it is checked along
    // with the real width. Both must be zero for the chords to have the whole height.
    EXPECT_EQ(strip.collection().horizontalScrollBar()->sizeHint(), QSize(0, 0));
    EXPECT_EQ(strip.collection().horizontalScrollBar()->width(), 0);
}

namespace {

// A playback that never moves and gives fixed, neutral answers. Only playing is meant to change
// during a test; the setters do nothing. url is a member because audioFileURL() returns a
// reference, which needs something that outlives the call.
struct Playing final : TeskAudio::PlaybackInfoManager {
    bool playing = true;
    Platform::Signal<TeskAudio::TeskPlaybackKey> keyChanges() const override { return {}; }
    const void* notificationSender() const override { return this; }
    std::int64_t transpositionInterval() const override { return 0; }
    double pitchAdjustment() const override { return 0; }
    double playbackSpeed() const override { return 1; }
    double playbackTempo() const override { return 120; }
    double playbackVolume() const override { return 1; }
    void setPlaybackVolume(double) override {}
    std::optional<std::int64_t> prerollDisplayFrame() const override { return std::nullopt; }
    void setPrerollDisplayFrame(std::optional<std::int64_t>) override {}
    const std::filesystem::path& audioFileURL() const override { return url; }
    double combinedPitchAdjustment() const override { return 0; }
    bool isPlaying() const override { return playing; }
    bool isScrubbing() const override { return false; }
    bool isSeeking() const override { return false; }
    bool isLooping() const override { return false; }
    std::int64_t sampleRate() const override { return 44100; }
    std::int64_t totalFrames() const override { return 0; }
    double noteEntryPlaybackVolume() const override { return 1; }
    void setNoteEntryPlaybackVolume(double) override {}
    bool isMetronomeEnabled() const override { return false; }
    std::int64_t currentFrame() const override { return 0; }
    std::int64_t cursorFrame() const override { return 0; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    double remainingTime() const override { return 0; }
    double totalTime() const override { return 0; }
    double position() const override { return 0; }
    std::filesystem::path url;
};

// Negative pixels scroll right or down. Qt counts the angle in eighths of a degree, so the factor
// of 8 makes one pixel one degree, and -30 pixels give -240, two usual wheel notches. sendEvent()
// returns after the event is handled, so the scroll bars can be read straight away.
void wheel(QWidget* target, QPoint pixels) {
    QWheelEvent event(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), pixels, pixels * 8, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

TEST(ChordStripView, WhilePlayingSidewaysWheelScrollingIsIgnored) {
    QScrollArea area;
    // The content is far larger than the area in both directions, so an unmoved scroll bar means
    // the event was held back, not that there was nowhere to go.
    area.setWidget(new QWidget());
    area.widget()->resize(2000, 2000);
    area.resize(200, 200);
    area.show();
    auto playing = std::make_shared<Playing>();
    holdHorizontalPositionDuringPlayback(&area, playing);
    area.horizontalScrollBar()->setValue(100);
    wheel(area.viewport(), QPoint(-30, 0));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 100);
    wheel(area.viewport(), QPoint(-4, -20));  // small sideways part: vertical only
    EXPECT_EQ(area.horizontalScrollBar()->value(), 100);
    // The vertical part goes through in full, 20 pixels from a start of 0, while the sideways part
    // of the same event is dropped.
    EXPECT_EQ(area.verticalScrollBar()->value(), 20);
    // The playback is asked at each wheel event, so stopping takes effect without installing the
    // hold again. How far the bar then moves is left open, and only a change is checked.
    playing->playing = false;
    wheel(area.viewport(), QPoint(-30, 0));
    EXPECT_NE(area.horizontalScrollBar()->value(), 100);
}

// A lane is given the playback again with every song: the newest playback decides.
TEST(ChordStripView, HoldingAgainFollowsTheNewPlaybackOnly) {
    QScrollArea area;
    area.setWidget(new QWidget());
    area.widget()->resize(2000, 200);
    area.resize(200, 200);
    area.show();
    auto firstSong = std::make_shared<Playing>();
    auto secondSong = std::make_shared<Playing>();
    secondSong->playing = false;
    holdHorizontalPositionDuringPlayback(&area, firstSong);
    // The first song goes on playing throughout. If its hold were still in place beside the new
    // one, the sideways scroll below would be blocked although the second song is stopped.
    holdHorizontalPositionDuringPlayback(&area, secondSong);
    area.horizontalScrollBar()->setValue(100);
    wheel(area.viewport(), QPoint(-30, 0));
    EXPECT_NE(area.horizontalScrollBar()->value(), 100) << "the first song's playback still holds the lane";
    secondSong->playing = true;
    // Back to the known start, since the scroll before has moved the bar, so that an unchanged 100
    // proves the hold.
    area.horizontalScrollBar()->setValue(100);
    wheel(area.viewport(), QPoint(-30, 0));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 100);
}

namespace {

// Keeps commits and aborts in one list, with the text of a commit, so that a second or wrong
// report for one edit shows up too.
struct EditRecorder final : TeskInPlaceTextEditingControllerDelegate {
    std::vector<std::string> calls;
    void textEditingControllerDidEndEditing(TeskInPlaceTextEditingController&, const QString& text) override {
        calls.push_back("end " + text.toStdString());
    }
    void textEditingControllerDidAbortEditing(TeskInPlaceTextEditingController&) override { calls.push_back("abort"); }
};

}  // namespace

TEST(InPlaceTextEditing, EnterCommitsAndEscapeAborts) {
    QWidget window;
    window.resize(300, 80);
    auto* label = new QLabel("Verse", &window);
    // From x 270 with a width of 60 the label runs 30 points past the window's right edge at 300.
    // The editor cannot simply take over its place.
    label->setGeometry(270, 20, 60, 20);  // near the right edge
    window.show();
    // The editor takes key presses, so the window has to be on the screen before editing begins.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TeskInPlaceTextEditingController editing;
    auto recorder = std::make_shared<EditRecorder>();
    editing.delegate = recorder;

    editing.handleEditForStaticTextField(label, &window);
    ASSERT_TRUE(editing.isEditing());
    EXPECT_TRUE(label->isHidden());
    QLineEdit* editor = editing.fieldEditor();
    EXPECT_EQ(editor->text(), "Verse");
    EXPECT_EQ(editor->geometry().right(), window.width() - 1);  // kept inside, flush right
    // The bounds keep the label's x and width, not the shifted place of the editor. The top comes
    // down by 3 and the height shrinks by 3, so the bottom edge stays where it was.
    EXPECT_EQ(editing.editingTextFieldBounds(), QRect(270, 23, 60, 17));
    // Typing replaces the old text, which is why the commit reads "Chorus" and not "VerseChorus".
    QTest::keyClicks(editor, "Chorus");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"end Chorus"}));
    EXPECT_FALSE(editing.isEditing());
    EXPECT_FALSE(label->isHidden());

    // The same editor again; Escape reports an abort even after typing.
    label->setGeometry(-20, 20, 60, 20);
    editing.handleEditForStaticTextField(label, &window);
    EXPECT_EQ(editing.fieldEditor(), editor);
    EXPECT_EQ(editor->geometry().left(), 0);
    QTest::keyClicks(editor, "Bridge");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"end Chorus", "abort"}));
    // Still "Verse", even after the commit of "Chorus": the controller only reports the text, and
    // putting it into the label is up to the delegate.
    EXPECT_EQ(label->text(), "Verse");
    EXPECT_FALSE(label->isHidden());

    // An empty text is still a commit.
    editing.handleEditForStaticTextField(label, &window);
    editor->clear();
    // Key_Enter is the keypad's key, unlike Key_Return above, and both commit. The record ends in
    // a blank because an empty text follows it.
    QTest::keyClick(editor, Qt::Key_Enter);
    EXPECT_EQ(recorder->calls.back(), "end ");
}
