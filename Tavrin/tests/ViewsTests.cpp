/*
 * Checks drawing and layout from the outside. Drawing is grabbed or rendered into images whose
 * pixels are compared with expected colours or with a second picture; constraint sets are solved
 * and the resulting geometries compared with numbers worked out by hand. The constraint tests keep
 * to one order: activate, call layoutIfNeeded, then read the geometry, since a change shows only
 * after the next solve. The last tests cover a geometry animation and the column widths of a file
 * dialog.
 */
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

#include <gtest/gtest.h>

#include "Tavrin/Constraints.h"
#include "Tavrin/Views.h"
#include "TestSupport/Qt/WidgetProbe.h"

using namespace Tavrin;
using TestSupport::pixel;
using TestSupport::sameColor;

namespace {
// A widget of a fixed background in an appearance, to draw views on.
struct Backdrop : QWidget {
    explicit Backdrop(Appearance a, QSize size = {200, 60}) {
        setPalette(Tavrin::palette(a));
        setAutoFillBackground(true);
        resize(size);
    }
    // Reads the palette entry that the automatic fill paints with, so it is the colour to expect
    // wherever no view has drawn.
    QColor background() const { return palette().color(QPalette::Window); }
};
}  // namespace

TEST(Views, ALabelDrawsItsTextInItsBoundsInTheColourOfItsAppearance) {
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        Backdrop backdrop(a);
        // Views made with new are children of the backdrop, which deletes them when it goes out of
        // scope.
        auto* label = new Label(systemFont(12), systemColorRef("labelColor"), &backdrop);
        label->setText("Chorus");
        label->setGeometry(10, 10, 150, 30);
        const QImage picture = TestSupport::grab(&backdrop);
        const auto ink = TestSupport::inkBounds(picture, backdrop.background());
        ASSERT_TRUE(ink);
        EXPECT_GE(ink->left(), 10);
        EXPECT_LE(ink->left(), 13);  // left aligned
        // The limit is the intrinsic width, not the 150 wide frame, so a text drawn wider than it
        // measures is noticed. One pixel is allowed for the soft edge of the last letter.
        EXPECT_LE(ink->right(), 10 + label->intrinsicContentSize().width + 1);
        EXPECT_GE(ink->top(), 10);
        EXPECT_LE(ink->bottom(), 40);
        // The darkest (light) or lightest (dark) pixel is the label colour over the backdrop.
        int extreme = a == Appearance::light ? 255 : 0;
        for (int y = ink->top(); y <= ink->bottom(); ++y)
            for (int x = ink->left(); x <= ink->right(); ++x) {
                // value() is the HSV brightness, the largest of the three channels. Soft edge
                // pixels lie between the ink and the backdrop, so the extreme comes from the pixel
                // the letters cover best.
                const int v = pixel(picture, x, y).value();
                extreme = a == Appearance::light ? std::min(extreme, v) : std::max(extreme, v);
            }
        // The bounds are loose because thin strokes at size 12 may not cover a single pixel
        // completely.
        if (a == Appearance::light)
            EXPECT_LT(extreme, 80);
        else
            EXPECT_GT(extreme, 180);
    }
}

TEST(Views, ALabelTooShortForItsTextEndsItInAnEllipsis) {
    Backdrop backdrop(Appearance::light);
    auto* label = new Label(systemFont(12), systemColorRef("labelColor"), &backdrop);
    label->setText("A region name far too long for its pill");
    label->setGeometry(10, 10, 80, 30);
    const QImage picture = TestSupport::grab(&backdrop);
    const auto ink = TestSupport::inkBounds(picture, backdrop.background());
    ASSERT_TRUE(ink);
    // The frame runs from x 10 to 90. Ink past 90 would be overflow, and ink ending before 60
    // would mean that far more text was dropped than the ellipsis needs.
    EXPECT_LE(ink->right(), 90);
    EXPECT_GT(ink->right(), 60);  // the ellipsis is drawn near the end
}

// A label that keeps its drawing shows what one drawing each time shows, after
// every change of what its drawing depends on.
TEST(Views, AKeptDrawingFollowsEveryInputOfTheDrawing) {
    Backdrop backdrop(Appearance::light, {200, 80});
    Label* labels[2];
    for (int i = 0; i < 2; ++i) {
        labels[i] = new Label(systemFont(12), systemColorRef("labelColor"), &backdrop);
        labels[i]->setText("Chorus");
        // The rows start at y 10 and 45 and are 30 high, so the labels do not overlap, and the
        // second ends at 75, inside the backdrop's 80.
        labels[i]->setGeometry(10, 10 + 35 * i, 150, 30);
    }
    // This is the one difference between the two labels: the second stays the reference that
    // paints directly.
    labels[0]->setKeepsDrawing(true);
    backdrop.show();  // so that hiding a label is a hide
    const auto label = [](QWidget* view) { return static_cast<Label*>(view); };
    // Each entry pairs a name with a change that takes the view as its argument, so the same step
    // can be applied to both labels. A new label property that affects the drawing needs an entry
    // here to be covered.
    TestSupport::expectSamePicturesThroughChanges(
        labels[0], labels[1],
        {{"text", [&](QWidget* v) { label(v)->setText("Verse 2"); }},
         {"colour", [&](QWidget* v) { label(v)->setTextColor(systemColorRef("systemOrange")); }},
         {"font", [&](QWidget* v) { label(v)->setLabelFont(systemFont(16)); }},
         {"alignment", [&](QWidget* v) { label(v)->setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
         {"size", [&](QWidget* v) { v->resize(70, 26); }},
         {"text of runs", [&](QWidget* v) {
              AttributedString text("A", systemFont(14));
              text.append({"m7", systemFont(9), systemColorRef("systemBlue"), 4});
              label(v)->setAttributedText(text);
          }},
         {"appearance", [&](QWidget* v) { v->setPalette(palette(Appearance::dark)); }}});
    EXPECT_TRUE(labels[0]->hasKeptDrawing());
    EXPECT_FALSE(labels[1]->hasKeptDrawing()) << "only where asked";
    labels[0]->hide();
    EXPECT_FALSE(labels[0]->hasKeptDrawing()) << "a hidden view lets its image go";

    // Drawn into a picture of twice the resolution, it draws afresh rather than stretch its image.
    labels[0]->show();
    // Hiding dropped the kept image, so this grab makes it again at normal resolution. Without it
    // the render below would have no image that it could wrongly stretch.
    TestSupport::grab(labels[0]);
    QImage sharp(labels[0]->size() * 2, QImage::Format_ARGB32_Premultiplied), sharpDirect = sharp;
    for (auto [view, image] : {std::pair{labels[0], &sharp}, std::pair{labels[1], &sharpDirect}}) {
        // A new QImage has undefined contents, and the two would differ in leftover bytes if they
        // were not cleared. The fill also separates sharpDirect from sharp, whose data it shares
        // after the copy.
        image->fill(Qt::transparent);
        QPainter painter(image);
        painter.scale(2, 2);
        view->render(&painter);
    }
    EXPECT_EQ(sharp, sharpDirect);
}

// A view larger than the limit draws directly: an image of it would cost more
// memory than the paints it saves.
TEST(Views, AVeryLargeViewDoesNotKeepItsDrawing) {
    RectView view(systemColorRef("systemOrange"));
    view.setKeepsDrawing(true);
    view.resize(200, 50);
    TestSupport::grab(&view);
    EXPECT_TRUE(view.hasKeptDrawing());
    // One column more than the limit divided by the height gives the smallest width whose area
    // exceeds it: a limit of 1000 would give 21 columns and 1050 pixels.
    view.resize(int(CustomView::keptPixelsAtMost / 50) + 1, 50);
    const QImage picture = TestSupport::grab(&view);
    EXPECT_FALSE(view.hasKeptDrawing());
    // The last column is sampled because a drawing cut off at some maximum size would leave it
    // unpainted.
    EXPECT_TRUE(sameColor(pixel(picture, picture.width() - 1, 25), systemColor("systemOrange")));
}

TEST(Views, FilledViewsCoverTheirShapes) {
    const QColor orange = systemColor("systemOrange");
    struct Case {
        const char* name;
        QWidget* view;
        QPoint inside, outside;  // outside: in the bounds, but not the shape
    };
    Backdrop backdrop(Appearance::light, {300, 60});
    auto* pill = new PillView(&backdrop);
    auto* round = new RoundRectView(10, {noIntrinsicMetric, noIntrinsicMetric}, &backdrop);
    auto* rect = new RectView(systemColorRef("systemOrange"), &backdrop);
    // The path is built from the bounds it is given, with the apex in the middle of the top edge,
    // which leaves both upper corners empty.
    auto* triangle = new ShapeView([](const QRectF& b) {
        QPainterPath p;
        p.moveTo(b.bottomLeft());
        p.lineTo(b.center().x(), b.top());
        p.lineTo(b.bottomRight());
        p.closeSubpath();
        return p;
    }, &backdrop);
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it.
    for (RectView* v : {static_cast<RectView*>(pill), static_cast<RectView*>(round), rect, static_cast<RectView*>(triangle)})
        v->setColor(systemColorRef("systemOrange"));
    pill->setGeometry(10, 10, 80, 30);
    round->setGeometry(100, 10, 60, 40);
    rect->setGeometry(170, 10, 40, 40);
    triangle->setGeometry(220, 10, 40, 40);
    // The outside points sit in the corners that rounding cuts away: the round rectangle's corner
    // circle has its centre at (110, 20) and radius 10, and (101, 11) is more than 12 from it. A
    // plain rectangle fills its bounds, so its outside point lies in the gap before the triangle.
    Case cases[] = {
        {"pill", pill, {50, 25}, {11, 11}},
        {"round rectangle", round, {130, 30}, {101, 11}},
        {"rectangle", rect, {171, 11}, {215, 30}},
        {"triangle", triangle, {240, 45}, {222, 12}},
    };
    const QImage picture = TestSupport::grab(&backdrop);
    TestSupport::savePicture(picture, "shapes");
    for (const auto& c : cases) {
        EXPECT_TRUE(sameColor(pixel(picture, c.inside.x(), c.inside.y()), orange)) << c.name;
        EXPECT_TRUE(sameColor(pixel(picture, c.outside.x(), c.outside.y()), backdrop.background())) << c.name;
    }
}

TEST(Views, ImagesAreDrawnFlippedOrNotAndTintedInTheirShape) {
    // The square is drawn at the origin, so the corner where it turns up tells which way the y
    // axis runs.
    const auto dot = [](QPainter& p, const QRectF&) { p.fillRect(QRectF(0, 0, 4, 4), Qt::red); };
    const QImage flipped = ImageRenderer({20, 10}, true, dot);
    const QImage upward = ImageRenderer({20, 10}, false, dot);
    EXPECT_EQ(flipped.size(), QSize(20, 10));
    EXPECT_TRUE(sameColor(flipped.pixelColor(1, 1), Qt::red));
    // With y growing upward, the square's 0 to 4 becomes the rows 6 to 9 of an image 10 high.
    EXPECT_TRUE(sameColor(upward.pixelColor(1, 8), Qt::red));  // y grows upward from the bottom
    EXPECT_EQ(upward.pixelColor(1, 1).alpha(), 0);
    const QImage retina = ImageRenderer({20, 10}, true, dot, 2.0);
    EXPECT_EQ(retina.size(), QSize(40, 20));
    // At scale 2 the square covers 8 by 8 pixels, so pixel 7 is red; unscaled it would end at
    // pixel 3.
    EXPECT_TRUE(sameColor(retina.pixelColor(7, 7), Qt::red));

    const QImage tint = tinted(flipped, Qt::blue);
    EXPECT_TRUE(sameColor(tint.pixelColor(1, 1), Qt::blue));
    EXPECT_EQ(tint.pixelColor(10, 5).alpha(), 0);

    QPainter* during = nullptr;
    // The pointer is set only if the current context is the very painter handed to the callback.
    // Afterwards the context must be null again, or later code could draw through a painter that
    // no longer exists.
    ImageRenderer({2, 2}, true, [&](QPainter& p, const QRectF&) { during = currentGraphicsContext() == &p ? &p : nullptr; });
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(currentGraphicsContext(), nullptr);
}

// Constraint layouts of the shapes the views use.
TEST(Constraints, PinsChainsAndCentresSolveToTheExpectedFrames) {
    QWidget container;
    container.resize(300, 100);
    auto* body = new QWidget(&container);
    auto* leftHandle = new RoundRectView(2, {15, 45}, &container);
    auto* rightHandle = new RoundRectView(2, {15, 45}, &container);
    auto* title = new Label(&container);
    title->setText("Verse");
    auto* centred = new RoundRectView(2, {20, 20}, &container);
    // The body has no width of its own, so the handles have to insist on theirs for the split to
    // be decided: 300 - 2 * 15 leaves 270 for the body.
    for (auto* h : {leftHandle, rightHandle}) setCompressionResistance(h, Qt::Horizontal, requiredPriority);
    // Horizontally this is one chain from edge to edge: container, left handle, body, right
    // handle, container.
    activate({top(body).equalTo(top(&container)), bottom(body).equalTo(bottom(&container)),
              left(leftHandle).equalTo(left(&container)), right(leftHandle).equalTo(left(body)),
              centerY(leftHandle).equalTo(centerY(body)), left(rightHandle).equalTo(right(body)),
              right(rightHandle).equalTo(right(&container)), centerY(rightHandle).equalTo(centerY(body))});
    activate({top(title).equalTo(top(body), 4), leading(title).equalTo(leading(body), 6)});
    // The width follows the container, 300 * 0.5 = 150, and overrides the intrinsic 20, while the
    // height keeps it. Centring then gives x = 75 and y = 40.
    activate({centerX(centred).equalTo(centerX(&container)), centerY(centred).equalTo(centerY(&container)),
              width(centred).equalTo(width(&container), 0.5, 0)});
    layoutIfNeeded(&container);
    // The handles' y is (100 - 45) / 2 = 27.5, expected as 28 because widget geometry is in whole
    // pixels.
    struct Case {
        const char* name;
        QWidget* view;
        QRect frame;
    } cases[] = {
        {"body takes what the handles leave", body, {15, 0, 270, 100}},
        {"left handle at its intrinsic size", leftHandle, {0, 28, 15, 45}},
        {"right handle at its intrinsic size", rightHandle, {285, 28, 15, 45}},
        {"centred at half the width", centred, {75, 40, 150, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.view->geometry(), c.frame) << c.name;
    // The body starts at 15 behind the left handle, and the leading constant of 6 makes 21.
    EXPECT_EQ(title->geometry().topLeft(), QPoint(21, 4));
    EXPECT_EQ(title->geometry().width(), int(std::ceil(title->intrinsicContentSize().width)));

    // A hidden handle keeps its place: the body does not move.
    leftHandle->hide();
    layoutIfNeeded(&container);
    EXPECT_EQ(body->geometry(), QRect(15, 0, 270, 100));
}

TEST(Constraints, EmbeddingInsetsAreInwardAndTheFittingSizeFollowsTheContent) {
    QWidget container;
    auto* label = new Label(&container);
    label->setText("Am7");
    // The insets run top, left, bottom, right, so they add 10 + 12 = 22 to the width and 2 + 3 = 5
    // to the height. The same constraints serve in both directions: first the content sizes the
    // container, then the container's 200 by 50 stretches the label to 178 by 45.
    activate(embeddingConstraints(label, &container, {2, 10, 3, 12}));
    const QSize fitting = fittingSize(&container);
    const Size text = label->intrinsicContentSize();
    EXPECT_EQ(fitting, QSize(int(std::ceil(text.width)) + 22, int(std::ceil(text.height)) + 5));
    container.resize(200, 50);
    layoutIfNeeded(&container);
    EXPECT_EQ(label->geometry(), QRect(10, 2, 178, 45));

    // A guide inset from its view, and a view pinned to the guide.
    QWidget box;
    box.resize(100, 80);
    LayoutGuide* guide = makeLayoutGuide(&box, {5, 6, 7, 8});
    auto* inner = new QWidget(&box);
    activate(embeddingConstraints(inner, guide));
    layoutIfNeeded(&box);
    // x is the left inset 6 and y the top inset 5; the size is 100 - 6 - 8 = 86 by 80 - 5 - 7 =
    // 68.
    EXPECT_EQ(guide->frame(), QRectF(6, 5, 86, 68));
    EXPECT_EQ(inner->geometry(), QRect(6, 5, 86, 68));
}

TEST(Constraints, AHigherPriorityWinsAndAChangedConstantMovesTheView) {
    QWidget container;
    container.resize(200, 100);
    auto* v = new QWidget(&container);
    // The two widths cannot both hold, so the higher priority decides. The constraints are kept in
    // variables because they still control the active ones after activate, as setConstant and
    // setActive show below.
    auto low = width(v).equalTo(40).withPriority(defaultLowPriority);
    auto high = width(v).equalTo(80).withPriority(999);
    auto x = left(v).equalTo(left(&container), 10);
    activate({low, high, x, top(v).equalTo(top(&container)), height(v).equalTo(10)});
    layoutIfNeeded(&container);
    EXPECT_EQ(v->geometry(), QRect(10, 0, 80, 10));
    x.setConstant(30);
    layoutIfNeeded(&container);
    EXPECT_EQ(v->geometry().left(), 30);
    high.setActive(false);
    layoutIfNeeded(&container);
    // With the 80 switched off, the low priority 40, which was active all along, takes effect.
    EXPECT_EQ(v->geometry().width(), 40);
    // A size floor holds over the equalities.
    activate({width(v).greaterThanOrEqualTo(60)});
    layoutIfNeeded(&container);
    EXPECT_EQ(v->geometry().width(), 60);
}

TEST(Views, AGeometryAnimationLandsAtOnceWhenAnimationsAreOff) {
    QWidget window;
    window.resize(200, 100);
    auto* box = new QWidget(&window);
    box->setGeometry(0, 0, 10, 10);
    window.show();
    withAnimationsDisabled([&] { animateGeometry(box, QRect(50, 20, 30, 40)); });
    EXPECT_EQ(box->geometry(), QRect(50, 20, 30, 40));
    // No events are processed after the start, so the animation has had no chance to move the box.
    animateGeometry(box, QRect(0, 0, 10, 10), std::chrono::milliseconds(250));
    EXPECT_EQ(box->geometry(), QRect(50, 20, 30, 40));  // on its way, not there yet
    animateGeometry(box, QRect(5, 5, 5, 5), std::chrono::milliseconds(0));
    EXPECT_EQ(box->geometry(), QRect(5, 5, 5, 5));  // the running animation gave way
}

TEST(Views, AFileDialogShowsTheWholeDateAndItsNameFillsTheRow) {
    // Day, month and hour have two digits each, also on a twelve hour clock, which makes this a
    // wide date to fit.
    const QString date = QLocale().toString(QDateTime(QDate(2026, 12, 31), QTime(22, 16, 38)), QLocale::ShortFormat);
    for (int width : {600, 900}) {
        QFileDialog dialog;
        // The platform's own dialog would have no Qt child widgets to find; the tree view exists
        // only in the one Qt draws.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* list = dialog.findChild<QTreeView*>("treeView");
        ASSERT_NE(list, nullptr);
        QHeaderView* header = list->header();
        // The columns as Qt restores them from an earlier session's dialog: dragged, fixed widths.
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->resizeSection(0, 200);
        // The columns are fitted before the dialog has its final size, so the widths must follow
        // the resize and the first layout that come after.
        fitFileDialogColumns(dialog);
        dialog.resize(width, 400);
        dialog.show();
        QApplication::processEvents();
        // Section 3 is the modification date in Qt's file system model, after name, size and type.
        EXPECT_GE(header->sectionSize(3), QFontMetrics(list->font()).horizontalAdvance(date)) << width;
        // No sideways scrolling, and no unshaded end of the header.
        EXPECT_EQ(header->length(), list->viewport()->width()) << width;
    }
}
