/*
 * Draws the chord widgets into images and checks the pixels, geometry and text that come out. Most
 * tests put a view on a shown backdrop, feed it a chord, shape or key mask, then either grab a
 * picture or read the frames of its parts. Expected positions are whole pixels worked out from the
 * default metrics, so a change of metrics moves many of them together. Views that keep their
 * drawing are compared with a twin that draws afresh after each change. The entry tests also cover
 * double clicks, pin placement and which widgets are left after destruction.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "Tavrin/Constraints.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTChordDrawing/ChordEntryView.h"
#include "ZOLTChordDrawing/GuitarChordView.h"
#include "ZOLTChordDrawing/PianoChordView.h"
#include "ZOLTChordDrawing/QtDrawing.h"

using namespace ZOLTChordDrawing;
using TestSupport::pixel;

namespace {
// The parse result is dereferenced unchecked, so pass only names that parse.
ZChord chord(const char* name) { return *ZChord::chordWithString(name); }
// Frets are listed from the lowest string up, x for a string that is not played: in "x,3,2,0,1,0"
// the 3 is on the A string and the 1 on the B string.
ZOLTChordShape shape(const char* frets) { return ZOLTChordShape::shapeForFretNumberString(frets); }

// A light backdrop to draw views on, shown so that its children lay out at once.
struct Backdrop : QWidget {
    explicit Backdrop(QSize size = {200, 160}) {
        setPalette(Tavrin::palette(Tavrin::Appearance::light));
        setAutoFillBackground(true);
        resize(size);
        show();
        QApplication::processEvents();
    }
};

// Children made after their window is shown must be shown themselves.
template <class T>
T* shown(T* widget) {
    widget->show();
    return widget;
}

// QColor's value is the largest of red, green and blue, so a strong red or blue does not count as
// dark, only something near black. The alpha test keeps transparent pixels, which also have a low
// value, from passing.
bool dark(const QColor& c) { return c.alpha() > 200 && c.value() < 90; }
}  // namespace

TEST(GuitarChordView, DotsAreDrawnOnTheirStringsAndMirroredWhenLeftHanded) {
    Backdrop backdrop;
    auto* view = shown(new GuitarChordView(QRect(0, 0, 82, 83), &backdrop));
    // Open C: dots on the B string (fret 1), D (2) and A (3).
    struct Case {
        bool leftHanded;
        std::vector<QPoint> dots;
        std::vector<QPoint> empty;  // where the mirror image would put them
    };
    // Mirroring keeps each y and reflects x about the middle of the box, which starts at 10 and is
    // 56 wide: the middle is 38, so x becomes 76 - x, and 53 goes to 23 and 33 to 43. The rows are
    // 11 apart, one for each fret.
    const Case cases[] = {
        {false, {{53, 21}, {33, 32}, {23, 43}}, {{23, 21}, {43, 32}, {53, 43}}},
        {true, {{23, 21}, {43, 32}, {53, 43}}, {{53, 21}, {33, 32}, {23, 43}}},
    };
    for (const auto& c : cases) {
        // The same view serves both hands, so the second round also shows that the dots of the
        // first are gone.
        view->setShape(shape("x,3,2,0,1,0"), c.leftHanded);
        const QImage picture = TestSupport::grab(&backdrop);
        TestSupport::savePicture(picture, c.leftHanded ? "left" : "right");
        for (QPoint p : c.dots) EXPECT_TRUE(dark(pixel(picture, p.x(), p.y()))) << c.leftHanded << " " << p.x() << "," << p.y();
        for (QPoint p : c.empty) EXPECT_FALSE(dark(pixel(picture, p.x(), p.y()))) << c.leftHanded << " " << p.x() << "," << p.y();
    }
}

// The chord box keeps its drawing between paints (the chord lane repaints it a
// strip at a time as it scrolls): it shows what drawing it afresh shows.
TEST(GuitarChordView, TheKeptDrawingFollowsTheShapeTheHandTheMetricsAndTheAppearance) {
    Backdrop backdrop({200, 200});
    // Two views with the same content, side by side: the first keeps its drawing, the second is
    // told not to and serves as the reference.
    GuitarChordView* views[2];
    for (int i = 0; i < 2; ++i) {
        views[i] = shown(new GuitarChordView(QRect(100 * i, 0, 90, 90), &backdrop));
        views[i]->setShape(shape("x,3,2,0,1,0"), false);
    }
    // Keeping the drawing has to be on without being asked for; if both views drew afresh, the
    // comparison below would prove nothing.
    ASSERT_TRUE(views[0]->keepsDrawing());
    views[1]->setKeepsDrawing(false);
    const auto box = [](QWidget* v) { return static_cast<GuitarChordView*>(v); };
    // The steps build on one another. "left hand" repeats the shape of the step before and flips
    // only the hand, so a kept drawing that ignored the hand would show up there.
    TestSupport::expectSamePicturesThroughChanges(
        views[0], views[1],
        {{"shape", [&](QWidget* v) { box(v)->setShape(shape("3,2,0,0,0,3"), false); }},
         {"left hand", [&](QWidget* v) { box(v)->setShape(shape("3,2,0,0,0,3"), true); }},
         {"base fret", [&](QWidget* v) { box(v)->setShape(shape("x,x,7,9,8,9"), true); }},
         {"metrics", [&](QWidget* v) { box(v)->setMetrics(ZChordViewMetrics::largeMetrics()); }},
         {"size", [&](QWidget* v) { v->resize(98, 130); }},
         {"appearance", [&](QWidget* v) { v->setPalette(Tavrin::palette(Tavrin::Appearance::dark)); }}});
    // Equal pictures alone could also come from a view that never kept anything, so this checks
    // that a kept drawing really exists at the end.
    EXPECT_TRUE(views[0]->hasKeptDrawing());
}

TEST(GuitarChordView, AHighShapeShowsItsBaseFretRightOfTheBox) {
    Backdrop backdrop;
    auto* view = shown(new GuitarChordView(QRect(0, 0, 89, 83), &backdrop));
    view->setShape(shape("12,14,14,13,12,12"), false);
    // 7 wider than the 82 of a view without a shape.
    EXPECT_EQ(view->intrinsicContentSize(), (Tavrin::Size{89, 83}));
    const QImage picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "fret12");
    // The search starts at x = 68, just past the box, whose right edge is at 10 + 56 = 66, so that
    // the box's own lines are not taken for the label. It runs 21 wide, to the view's edge at 89.
    const auto label = TestSupport::inkBounds(picture, backdrop.palette().color(QPalette::Window), 40, QRect(68, 0, 21, 83));
    ASSERT_TRUE(label);
    EXPECT_GE(label->left(), 10 + 56 + 4);
    // The top of the digits at the top of the first fret space (the box's top).
    EXPECT_NEAR(label->top(), 14 + 2, 1.5);
}

TEST(GuitarChordView, TheGuideFollowsTheShapesBoxWhicheverIsSetFirst) {
    Backdrop backdrop;
    auto* view = new GuitarChordView(QRect(0, 0, 100, 100), &backdrop);
    // Without a shape the view already has the size of a regular box.
    EXPECT_EQ(view->intrinsicContentSize(), (Tavrin::Size{82, 83}));
    const ZOLTChordShape ukulele = shape("0,0,0,3");
    // The metrics are fitted to the four strings before the shape itself is set, so for a moment
    // the view holds metrics for a shape it does not have yet.
    view->setMetrics(ZChordViewMetrics::withSize(ChordSize::regular, ukulele));
    view->setShape(ukulele, false);
    // This view is never shown, so the layout is asked for by hand before the guide's frame is
    // read.
    Tavrin::layoutIfNeeded(view);
    EXPECT_EQ(view->bodyLayoutGuide()->frame(), QRectF(10, 14, 48, 57));
    EXPECT_TRUE(view->hasRenderer());

    // The large metrics come in through the constructor here, with an empty frame; the intrinsic
    // size depends on the metrics and the shape, not on the frame.
    auto* large = new GuitarChordView(QRect(), ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::largeMetrics(), &backdrop);
    large->setShape(shape("x,3,2,0,1,0"), false);
    EXPECT_EQ(large->intrinsicContentSize(), (Tavrin::Size{118.5, 131}));
    EXPECT_FALSE(GuitarChordView().hasRenderer());
}

// White keys are 10 wide, so their middles are at x = 5 for C, 15 for D and 25 for E, and the
// black keys sit around the borders between them: E♭ at 20, G♭ at 40.
TEST(PianoChordView, MarksTheBassAsAFilledKeyAndOtherNotesAsDotsOrHoles) {
    Backdrop backdrop;
    auto* view = shown(new PianoChordView(QRect(0, 0, 71, 39), &backdrop));
    // There is nothing to draw until a key mask is set, but the size is known from the metrics
    // alone.
    EXPECT_FALSE(view->hasRenderer());
    EXPECT_EQ(view->intrinsicContentSize(), (Tavrin::Size{71, 39}));
    // The note after the slash is the bass, so E is marked differently from C although both are in
    // the chord.
    view->setKeyMask(pianoKeyMask(chord("c/e")));
    QImage picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "c-over-e");
    EXPECT_TRUE(dark(pixel(picture, 25, 32)));  // E, the bass: filled low on the key
    EXPECT_TRUE(dark(pixel(picture, 25, 30)));
    EXPECT_TRUE(dark(pixel(picture, 5, 33)));   // C: a dot
    EXPECT_FALSE(dark(pixel(picture, 5, 28)));  // above the dot the key stays white
    EXPECT_FALSE(dark(pixel(picture, 15, 33))); // D is not in the chord

    view->setKeyMask(pianoKeyMask(chord("ebm")));
    picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "e-flat-minor");
    EXPECT_FALSE(dark(pixel(picture, 20, 12)));  // E♭, the bass: an outlined black key
    // Three pixels left of the key's middle lies its dark outline; the middle itself, checked just
    // above, is light. Both are needed to tell an outlined key from a filled one.
    EXPECT_TRUE(dark(pixel(picture, 17, 12)));
    EXPECT_FALSE(dark(pixel(picture, 40, 19)));  // G♭: a hole near the key's end
    // Higher up, the same key is black as usual, which shows that the light spot at y = 19 is a
    // hole and not a light key.
    EXPECT_TRUE(dark(pixel(picture, 40, 10)));

    view->setMetrics(PianoDrawingMetrics::large());
    EXPECT_EQ(view->intrinsicContentSize(), (Tavrin::Size{106, 65}));
}

TEST(ChordEntryTitleView, ShowsTheNameCentredAndSelectionRaisesThePillInTheAccentColour) {
    Backdrop backdrop;
    auto* title = shown(new ChordEntryTitleView(ChordEntryTitleView::Metrics::regular(), &backdrop));
    EXPECT_TRUE(title->text().isEmpty());
    title->setChord(chord("c#m7"));
    EXPECT_EQ(title->text().string(), "C♯m7");
    // The sharp is the second character, in a run of its own with the music font; the letters
    // around it use the text font.
    EXPECT_EQ(title->text().runAt(1)->font, (FontSpec{"BravuraText", 18}));
    EXPECT_EQ(title->text().alignment(), TextAlignment::center);
    title->resize(title->sizeHint());
    title->move(10, 10);

    // Taken before the selection, to measure the raise against and to check that deselecting puts
    // the pill back exactly.
    const QRect pill = title->background()->geometry();
    title->setSelected(true);
    EXPECT_EQ(title->background()->geometry().top(), pill.top() - 2);
    EXPECT_EQ(title->text().runs().front().color, ZOLTChordColor::chordSelectedTextColor());
    const QImage picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "selected");
    const QColor accent = Tavrin::systemColor("controlAccentColor", title);
    // The title was moved to (10, 10) on the backdrop, hence the tens. Three pixels in from the
    // left is still left of the label, which starts at 11 or later, so the pixel shows the pill
    // and not a letter.
    EXPECT_TRUE(TestSupport::sameColor(pixel(picture, 10 + 3, 10 + title->height() / 2), accent, 12));
    title->setSelected(false);
    EXPECT_EQ(title->background()->geometry(), pill);
    EXPECT_EQ(title->text().runs().front().color, ZOLTChordColor::chordTextColor());

    // The label is centred on the pill, with the margin on either side.
    const QRect label = title->label()->geometry();
    // A tolerance of 1, because QRect::center() is rounded to whole pixels and comes out up to
    // half a pixel or more short of the true middle.
    EXPECT_NEAR(label.center().x(), title->width() / 2.0, 1);
    EXPECT_GE(label.left(), 12 - 1);
}

// The name keeps its drawing between paints: it shows what drawing it afresh
// shows after each change of the chord, the selection or the look.
TEST(ChordEntryTitleView, TheKeptNameFollowsTheChordTheSelectionAndTheLook) {
    Backdrop backdrop({300, 200});
    ChordEntryTitleView* titles[2];
    for (int i = 0; i < 2; ++i) {
        titles[i] = shown(new ChordEntryTitleView(ChordEntryTitleView::Metrics::regular(), &backdrop));
        titles[i]->setChord(chord("Am"));
        titles[i]->move(0, 100 * i);
        titles[i]->resize(titles[i]->sizeHint());
    }
    // The label inside the title does the keeping, not the title, so the labels are what is
    // compared.
    ASSERT_TRUE(titles[0]->label()->keepsDrawing());
    titles[1]->label()->setKeepsDrawing(false);
    // Made to the title, as its owner does, and sized to it.
    const auto toTitle = [](std::function<void(ChordEntryTitleView*)> change) {
        // The comparison hands over the label, but the setters belong to the title. The cast holds
        // because the label is a direct child of its title. The resize follows each change because
        // a new text or font needs another width.
        return [change](QWidget* label) {
            auto* title = static_cast<ChordEntryTitleView*>(label->parentWidget());
            change(title);
            title->resize(title->sizeHint());
        };
    };
    TestSupport::expectSamePicturesThroughChanges(
        titles[0]->label(), titles[1]->label(),
        {{"chord", toTitle([](auto* t) { t->setChord(chord("C#m7")); })},
         {"selection", toTitle([](auto* t) { t->setSelected(true); })},
         {"hiding the ones before", toTitle([](auto* t) { t->setHidingOthers(true); })},
         {"metrics", toTitle([](auto* t) { t->setMetrics(ChordEntryTitleView::Metrics::large()); })},
         {"appearance", toTitle([](auto* t) { t->setPalette(Tavrin::palette(Tavrin::Appearance::dark)); })}});
}

TEST(ChordEntryTitleView, HidingNeighboursAddsAnEllipsisSixPointsSmaller) {
    // Neither shown nor given a parent: the attributed text can be read without any layout.
    ChordEntryTitleView title(ChordEntryTitleView::Metrics::regular());
    title.setChord(chord("g"));
    struct Step {
        std::function<void()> change;
        std::string text;
    };
    // Hiding others puts the ellipsis in front, the state "after" puts it behind. The last step
    // shows that turning the hiding off also clears a state that was set through setHidingState.
    const Step steps[] = {
        {[&] { title.setHidingOthers(true); }, "…G"},
        {[&] { title.setHidingOthers(false); }, "G"},
        {[&] { title.setHidingState(ChordEntryTitleView::HidingState::after); }, "G…"},
        {[&] { title.setHidingOthers(false); }, "G"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(title.text().string(), step.text);
    }
    title.setHidingOthers(true);
    // The name is set at 18 in the regular metrics, so the ellipsis in front has 18 - 6 = 12.
    EXPECT_EQ(title.text().runs().front().font, (FontSpec{"CharisSIL", 12}));
    title.setMetrics(ChordEntryTitleView::Metrics::large());
    // With the ellipsis in front, the last run is the name itself, which has to take the size of
    // the new metrics.
    EXPECT_EQ(title.text().runs().back().font, (FontSpec{"CharisSIL", 27}));
}

namespace {
// One counter serves both kinds of entry, so the two double click tests can share this type.
struct EditRecorder : ChordEntryViewDelegate, CompactChordEntryViewDelegate {
    int edits = 0;
    void chordEntryViewDidRequestEdit(ChordEntryView&) override { ++edits; }
    void compactChordEntryViewDidRequestEdit(CompactChordEntryView&) override { ++edits; }
};

void doubleClick(QWidget* view) {
    // A minute between clicks is still counted as one double click, so a slow machine cannot split
    // the pair. The interval belongs to the recognizer class, not to one view.
    Tavrin::ClickGestureRecognizer::setMultipleClickInterval(std::chrono::milliseconds(60000));
    // To the widget the window would deliver the clicks to: the deepest under the pointer.
    const QPoint at(view->width() / 2, 4);
    QWidget* target = view->childAt(at) ? view->childAt(at) : view;
    // The event has to carry coordinates of the widget it is sent to; without the mapping, a click
    // on a nested child would land off by the child's position.
    const QPoint local = target->mapFrom(view, at);
    // Two plain clicks, each a press and a release, rather than Qt's own double click event: the
    // recognizer has to count them itself.
    QTest::mouseClick(target, Qt::LeftButton, {}, local);
    QTest::mouseClick(target, Qt::LeftButton, {}, local);
}
}  // namespace

TEST(ChordEntryView, EachDisplayShowsItsDiagramUnderTheName) {
    Backdrop backdrop({220, 200});
    // No display is set yet, so this also checks what a new entry shows: a name with a pin.
    auto* entry = shown(new ChordEntryView(QRect(), ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::defaultMetrics(), &backdrop));
    entry->resize(entry->sizeHint());
    // A name display: the pin under the name, in front of the knockout box.
    EXPECT_EQ(entry->calloutView()->parentWidget(), entry);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the edge below the title;
    // the 4 after it is the gap above the pin.
    EXPECT_EQ(entry->calloutView()->geometry().top(), entry->titleView()->geometry().bottom() + 1 + 4);
    EXPECT_EQ(entry->calloutView()->geometry().height(), 6);
    EXPECT_EQ(entry->height(), entry->calloutView()->geometry().bottom() + 1);
    // childAt() returns the topmost child at a point, so this fails if the knockout box lies over
    // the pin.
    EXPECT_EQ(entry->childAt(entry->calloutView()->geometry().center()), entry->calloutView());

    const ZOLTChordShape ukulele = shape("0,0,0,3");
    entry->setChordDisplay(ChordDisplay::guitar(chord("c"), ukulele, false));
    entry->resize(entry->sizeHint());
    // The pin is taken out of the entry, not just hidden, yet stays reachable through
    // calloutView().
    EXPECT_EQ(entry->calloutView()->parentWidget(), nullptr);
    EXPECT_EQ(entry->guitarChordView()->parentWidget(), entry);
    // No metrics were set here: the entry fitted them to the four strings of the shape by itself.
    EXPECT_EQ(entry->guitarChordView()->metrics().fretSpaceSize.width, 14);
    const Rect body = entry->guitarChordView()->bodyRect();
    const QRect box = entry->guitarChordView()->geometry();
    // The name is centred on the box, not on the diagram's whole frame, which also has room for a
    // fret number. The 0.5 makes up for QRect::center(), which counts to the last pixel inside:
    // for a width of 40 from 0 it gives 19, not 20.
    EXPECT_NEAR(entry->titleView()->geometry().center().x() + 0.5, box.left() + body.midX(), 1);
    EXPECT_EQ(entry->titleView()->geometry().bottom() + 1, box.top());
    // bodyRect() is in the diagram's own coordinates, so the diagram's position is added to
    // compare it with a sibling. The knockout is 2 wider than the body.
    EXPECT_EQ(entry->knockoutBox()->geometry(), QRect(int(box.left() + body.minX()), int(box.top() + body.minY()),
                                                      int(body.width() + 2), int(body.height())));

    entry->setChordDisplay(ChordDisplay::simplePiano(chord("c"), pianoKeyMask(chord("c"))));
    entry->resize(entry->sizeHint());
    const QRect piano = entry->pianoChordView()->geometry();
    EXPECT_GE(piano.left(), 8);
    EXPECT_LE(piano.right() + 1, entry->width() - 8);
    // The piano starts 2 below the title, while the guitar box above touches it.
    EXPECT_EQ(entry->titleView()->geometry().bottom() + 1, piano.top() - 2);
    EXPECT_TRUE(entry->pianoChordView()->style().drawsBackground);
    EXPECT_EQ(entry->guitarChordView()->parentWidget(), nullptr);

    const QImage picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "piano-entry");
}

TEST(ChordEntryView, TheSameDisplayAgainChangesNothingAndSizesSwitchEveryPart) {
    auto entry = std::make_unique<ChordEntryView>(QRect(), ZOLTChordDrawingStyle::normalStyle(),
                                                  ZChordViewMetrics::defaultMetrics());
    const auto display = ChordDisplay::guitar(chord("f"), shape("1,3,3,2,1,1"), false);
    entry->setChordDisplay(display);
    entry->resize(entry->sizeHint());
    const QRect title = entry->titleView()->geometry();
    // A copy of the list of children. Comparing it later checks the same pointers in the same
    // order, so taking a diagram out and putting it back would fail.
    const auto children = entry->children();
    entry->setChordDisplay(display);
    EXPECT_EQ(entry->children(), children);
    EXPECT_EQ(entry->titleView()->geometry(), title);

    // The piano view is not on show now, but it has to follow as well, or a later switch to a
    // piano would come up in the old size.
    entry->setSize(ChordSize::large);
    EXPECT_EQ(entry->guitarChordView()->metrics(), ZChordViewMetrics::largeMetrics());
    EXPECT_EQ(entry->pianoChordView()->metrics(), PianoDrawingMetrics::large());
    EXPECT_EQ(entry->titleView()->metrics(), ChordEntryTitleView::Metrics::large());
    entry->setChordDisplay(ChordDisplay::guitar(chord("c"), shape("0,0,0,3"), false));
    // The large size is kept when the shape changes to four strings: 14 wide at the regular size,
    // 21 here, which is 1.5 times as much.
    EXPECT_EQ(entry->guitarChordView()->metrics().fretSpaceSize.width, 21);
}

TEST(ChordEntryView, DestroyedWhateverItShowsItLeavesNoWidgetBehind) {
    const std::vector<ChordDisplay> displays = {
        ChordDisplay::name(chord("c")), ChordDisplay::guitar(chord("c"), shape("x,3,2,0,1,0"), false),
        ChordDisplay::simplePiano(chord("c"), pianoKeyMask(chord("c")))};
    for (const auto& display : displays) {
        // Counted just before the rounds, so widgets that other tests left alive do not matter.
        const auto before = QApplication::allWidgets().size();
        for (int i = 0; i < 10; ++i) {
            Backdrop backdrop;
            auto* entry = new ChordEntryView(QRect(), ZOLTChordDrawingStyle::normalStyle(),
                                             ZChordViewMetrics::defaultMetrics(), &backdrop);
            // Parts that are not on show have no parent, so the backdrop's destructor does not
            // reach them; the entry has to delete them itself. Ten rounds make a single forgotten
            // part stand out as ten widgets.
            entry->setChordDisplay(display);
        }
        EXPECT_EQ(QApplication::allWidgets().size(), before) << int(display.kind());
    }
}

TEST(ChordEntryView, ADoubleClickEditsOnlyASelectedEntry) {
    // Made before the backdrop and so destroyed after it, which keeps the delegate alive as long
    // as the entry.
    auto recorder = std::make_shared<EditRecorder>();
    Backdrop backdrop;
    auto* entry = shown(new ChordEntryView(QRect(10, 10, 60, 40), ZOLTChordDrawingStyle::normalStyle(),
                                           ZChordViewMetrics::defaultMetrics(), &backdrop));
    entry->setDelegate(recorder);
    doubleClick(entry);
    EXPECT_EQ(recorder->edits, 0);
    entry->setSelected(true);
    doubleClick(entry);
    EXPECT_EQ(recorder->edits, 1);
    entry->setHidingOthers(true);
    // No display was ever set, so the C comes from the entry's own default.
    EXPECT_EQ(entry->titleView()->text().string(), "…C");
}

TEST(CompactChordEntryView, ThePinLengthFollowsTheDisplayAndTheSize) {
    // One view goes through all the cases, so each also checks that nothing of the display or size
    // before is left over.
    CompactChordEntryView view(CompactChordEntryView::Metrics::label());
    struct Case {
        ChordSize size;
        ChordDisplay display;
        double margin, pin;
        ChordEntryTitleView::Metrics title;
    };
    // The title is one step smaller than in a full entry: compact at the regular size, regular at
    // the large one. A guitar pin grows from 40 to 73 with the size, while a name has the short
    // pin of 6 with a gap of 4.
    const Case cases[] = {
        {ChordSize::regular, ChordDisplay::guitar(chord("c"), shape("x,3,2,0,1,0"), false), 1, 40,
         ChordEntryTitleView::Metrics::compact()},
        {ChordSize::large, ChordDisplay::guitar(chord("c"), shape("x,3,2,0,1,0"), false), 1, 73,
         ChordEntryTitleView::Metrics::regular()},
        {ChordSize::large, ChordDisplay::simplePiano(chord("c"), pianoKeyMask(chord("c"))), 2, 42,
         ChordEntryTitleView::Metrics::regular()},
        {ChordSize::regular, ChordDisplay::name(chord("d")), 4, 6, ChordEntryTitleView::Metrics::compact()},
    };
    for (const auto& c : cases) {
        view.setSize(c.size);
        view.setChordDisplay(c.display);
        view.resize(view.sizeHint());
        EXPECT_EQ(view.metrics(), (CompactChordEntryView::Metrics{c.margin, c.pin}));
        EXPECT_EQ(view.titleView()->metrics(), c.title);
        const QRect pin = view.calloutView()->geometry();
        EXPECT_EQ(pin.height(), c.pin);
        // Top to bottom the view is title, margin, pin, with nothing below: for a large piano the
        // pin starts 2 under the title and the view ends 42 further down.
        EXPECT_EQ(pin.top(), view.titleView()->geometry().bottom() + 1 + c.margin);
        EXPECT_EQ(view.height(), pin.bottom() + 1);
    }
    EXPECT_EQ(view.titleView()->chord(), chord("d"));
}

// An entry moved right of its chord's place (the song's first chord, kept off
// the window's left edge) keeps its pin on that place, never out of the view.
TEST(ChordEntryViews, ThePinStaysOnTheChordsPlaceWhenTheEntryMoves) {
    ChordEntryView full(QRect(), ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::defaultMetrics());
    full.setChordDisplay(ChordDisplay::name(chord("a7")));
    full.resize(full.sizeHint());
    CompactChordEntryView compact(CompactChordEntryView::Metrics::label());
    compact.setChordDisplay(ChordDisplay::name(chord("a7")));
    compact.resize(compact.sizeHint());
    full.show();
    compact.show();  // laid out as they are shown
    // The two classes are reached through the same loop; just one of the casts below succeeds in
    // each round and picks the view to ask.
    for (QWidget* view : {static_cast<QWidget*>(&full), static_cast<QWidget*>(&compact)}) {
        auto* entry = dynamic_cast<ChordEntryView*>(view);
        auto* small = dynamic_cast<CompactChordEntryView*>(view);
        // Reads the geometry anew at each call. No events are processed between a shift and the
        // reading, so the pin must already be in place by then.
        const auto pin = [&] { return (entry ? entry->calloutView() : small->calloutView())->geometry(); };
        const auto shift = [&](double by) { entry ? entry->setPinShift(by) : small->setPinShift(by); };
        const int centred = pin().left();
        shift(5);
        // An entry moved 5 to the right needs its pin 5 further left to stay on the same place, so
        // a positive shift moves the pin left.
        EXPECT_EQ(pin().left(), centred - 5);
        shift(1000);
        EXPECT_EQ(pin().left(), 0) << "never out of the view";
        // The shift is absolute, not added to the ones before; otherwise 0 would leave the pin at
        // the left edge.
        shift(0);
        EXPECT_EQ(pin().left(), centred);
    }
}

// What an entry draws is its name and its diagram or pin; the rest of its
// frame is blank (a short name in a frame as wide as a chord box, the room a
// box keeps for a fret number it does not show). The chord lane lets a chord
// at the song's start move in over a neighbour's blank.
TEST(ChordEntryViews, WhatAnEntryDrawsIsItsNameAndItsDiagram) {
    const ZOLTChordShape open = shape("x,3,2,0,1,0");
    const ZOLTChordShape high = shape("x,7,9,9,8,7");
    // The cases below rely on these two: the open shape shows no fret number, the high one does.
    // The checks stop the test if the shapes no longer do that.
    ASSERT_EQ(open.baseFret(), 0);
    ASSERT_GE(high.baseFret(), 2);
    struct Case {
        const char* what;
        ChordDisplay display;
        bool compact;
        bool blankOnTheRight;  // the room for a fret number
    };
    const Case cases[] = {
        {"a name", ChordDisplay::name(chord("em")), false, false},
        {"a box without a fret number", ChordDisplay::guitar(chord("c"), open, false), false, true},
        {"a box with one", ChordDisplay::guitar(chord("e"), high, false), false, false},
        {"compact", ChordDisplay::guitar(chord("em"), open, false), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChordEntryView full(QRect(), ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::defaultMetrics());
        CompactChordEntryView compact(CompactChordEntryView::Metrics::guitar());
        // Both kinds are built in each round, but only the chosen one gets the display, is laid
        // out and is measured.
        QWidget* view = c.compact ? static_cast<QWidget*>(&compact) : &full;
        c.compact ? compact.setChordDisplay(c.display) : full.setChordDisplay(c.display);
        view->resize(view->sizeHint());
        view->show();
        const QRectF drawn = c.compact ? compact.drawnRect() : full.drawnRect();
        EXPECT_GE(drawn.left(), 0);
        EXPECT_LE(drawn.right(), view->width());
        // The name's text, the box (behind its knockout) or the pin lie within it.
        ChordEntryTitleView* title = c.compact ? compact.titleView() : full.titleView();
        // The label lies inside the title, so its corner is mapped up to the entry before it is
        // compared with the drawn rectangle, which is in the entry's coordinates.
        const QRect text(title->label()->mapTo(view, QPoint(0, 0)), title->label()->size());
        QWidget* diagram = c.compact                                        ? compact.calloutView()
                           : c.display.kind() == ChordDisplay::Kind::name ? static_cast<QWidget*>(full.calloutView())
                                                                            : full.knockoutBox();
        for (const QRect& part : {text, diagram->geometry()}) {
            EXPECT_LE(drawn.left(), part.left());
            EXPECT_GE(drawn.right(), part.right() + 1);
        }
        EXPECT_GT(drawn.width(), 0);
        // At least 10 on the right must stay outside the drawn rectangle; a rectangle that simply
        // took the whole frame would fail here.
        if (c.blankOnTheRight) EXPECT_LE(drawn.right(), view->width() - 10) << "the room for a fret number is blank";
        // The opposite case: with a fret number the rectangle has to reach at least 5 past the
        // box, so the number is not cut off.
        if (c.display.kind() == ChordDisplay::Kind::guitar && !c.compact && !c.blankOnTheRight)
            EXPECT_GE(drawn.right(), full.guitarChordView()->geometry().left() +
                                         full.guitarChordView()->bodyRect().maxX() + 5)
                << "the fret number right of the box";
    }
}

TEST(CompactChordEntryView, ADoubleClickEditsOnlyASelectedEntry) {
    auto recorder = std::make_shared<EditRecorder>();
    Backdrop backdrop;
    auto* view = shown(new CompactChordEntryView(CompactChordEntryView::Metrics::label(), &backdrop));
    view->setGeometry(10, 10, 50, 40);
    // The compact entry reports through its own delegate interface; the recorder counts both the
    // same way.
    view->setDelegate(recorder);
    doubleClick(view);
    EXPECT_EQ(recorder->edits, 0);
    view->setSelected(true);
    doubleClick(view);
    EXPECT_EQ(recorder->edits, 1);
}
