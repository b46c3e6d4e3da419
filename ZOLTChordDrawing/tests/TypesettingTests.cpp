/*
 * Measures, lays out and paints chord names and strokes through Qt, and checks the results against
 * each other or against the font size. The typesetting tests share one measurer, so a line laid
 * out from several runs can be compared with single signs and letters measured alone. Ink is given
 * relative to the baseline with y growing downwards, so whatever rises above the baseline has a
 * negative y. The last two tests paint into images and compare pixels: with the measured ink, and
 * between a whole and a cut device.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Tavrin/Resources.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTChordDrawing/Core/ChordStrings.h"
#include "ZOLTChordDrawing/QtDrawing.h"

using namespace ZOLTChordDrawing;

namespace {
const QtTextMeasurer& measurer() { return *QtTextMeasurer::shared(); }
}  // namespace

TEST(Typesetting, AccidentalsSitWithTheCapitalsOfTheName) {
    // At size 100 the tolerances below read as hundredths of the font size.
    const double size = 100;
    const RunMetrics capital = measurer().measure(FontSpec{"CharisSIL", size}, "E");
    const double capTop = -capital.ink.minY();
    // The bounds in the loop are built on capTop, so a font whose capitals are not about 0.67 of
    // its size stops the test here.
    ASSERT_NEAR(capTop, 0.67 * size, 0.03 * size);
    for (const char* sign : {"♯", "♭", "♮", "𝄫", "𝄪"}) {
        const AttributedText text = attributedChordString(sign, FontSpec{"CharisSIL", size}, FontSpec{"BravuraText", size},
                                                          std::nullopt);
        const TypesetLine line(text, measurer());
        const Rect ink = line.inkBounds();
        // Nothing far below the baseline or above the capitals, centred on them.
        EXPECT_LE(ink.maxY(), 0.05 * size) << sign;
        EXPECT_GE(ink.minY(), -(capTop + 0.1 * size)) << sign;
        // The mean of the ink's top and bottom, negated, is the height of its centre: ink from -70
        // to 3 is centred 33.5 above the baseline, half of a 67 high capital.
        EXPECT_NEAR(-(ink.minY() + ink.maxY()) / 2, capTop / 2, 0.05 * size) << sign;
    }
}

TEST(Typesetting, NamesWithAndWithoutAccidentalsShareTheirLineHeight) {
    const FontSpec base{"CharisSIL", 18}, accidental{"BravuraText", 18};
    const TypesetLine plain(stringForChord("Cm7", "", base, accidental, std::nullopt), measurer());
    for (const char* name : {"B♭maj7", "F♯m", "E𝄫", "G𝄪"}) {
        const TypesetLine withSign(stringForChord(name, "", base, accidental, std::nullopt), measurer());
        EXPECT_DOUBLE_EQ(withSign.ascent(), plain.ascent()) << name;
        EXPECT_DOUBLE_EQ(withSign.descent(), plain.descent()) << name;
    }
    // The space either side of a sign widens the name by two points.
    const RunMetrics sharp = measurer().measure(accidental, "♯");
    const TypesetLine cSharp(stringForChord("C♯", "", base, accidental, std::nullopt), measurer());
    // Each part is measured in its own font. The 2 is one point of letter spacing on the run of
    // the letter and one on that of the sign.
    EXPECT_NEAR(cSharp.width(), measurer().measure(base, "C").advance + sharp.advance + 2, 0.01);
}

TEST(Typesetting, FontsTheMapLacksAreSetInTheSystemFontWithoutAMissingResource) {
    TextRun run;
    run.text = "F";
    run.font = FontSpec{"HelveticaNeue", 15};
    const auto pieces = qtPieces(run);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].font.family(), Tavrin::systemFont(15).family());
    EXPECT_GT(measurer().measure(run.font, "F").advance, 0);
    // Read last, after both qtPieces and the measurer have looked the font up, so that a miss
    // recorded by either would show.
    EXPECT_TRUE(Tavrin::missingResources().empty());
}

TEST(Typesetting, LabelsKeepTheRaiseAndTheSpacingOfTheSigns) {
    const AttributedText text =
        stringForChord("B♭", "", FontSpec{"CharisSIL", 18}, FontSpec{"BravuraText", 18}, Color::black());
    const Tavrin::AttributedString label = toTavrin(text);
    // One run for the letter and one for the sign; both are indexed below, so the test must stop
    // if there are fewer.
    ASSERT_EQ(label.runs().size(), 2u);
    EXPECT_EQ(label.string(), QStringLiteral("B♭"));
    EXPECT_EQ(label.runs()[0].font.letterSpacing(), 1);
    EXPECT_EQ(label.runs()[1].font.letterSpacing(), 1);
    // The raise is a fraction of the font size, hence the factor 18.
    EXPECT_NEAR(label.runs()[1].baselineOffset, 18 * accidentalFit(U'\u266D').raise, 1e-9);
    EXPECT_NEAR(label.metrics().width, TypesetLine(text, measurer()).width(), 0.5);
}

TEST(Typesetting, TextKeepsItsSizeOnDevicesOfAnotherResolution) {
    // The same word drawn at 96 and at 300 dots per inch, one unit a pixel:
    // equally wide, as wide as measured.
    const AttributedText word("EEEE", TextAttributes{FontSpec{"CharisSIL", 40}, Color::black()});
    const TypesetLine line(word, measurer());
    for (int dpi : {96, 300}) {
        QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
        // Qt sizes fonts given in points by the resolution of the paint device. Text set that way
        // would come out 300 / 96, about three times, as wide on the second image.
        image.setDotsPerMeterX(int(dpi / 0.0254));
        image.setDotsPerMeterY(int(dpi / 0.0254));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QtGraphicsContext context(painter, Tavrin::Appearance::light);
            line.draw(context, Point{10, 70});
        }
        const auto ink = TestSupport::inkBounds(image, Qt::white, 100);
        ASSERT_TRUE(ink) << dpi;
        EXPECT_NEAR(ink->width(), line.inkBounds().width(), 3) << dpi;
        // The capitals stand on the baseline, so their height is just the distance from it up to
        // the top of the ink.
        EXPECT_NEAR(ink->height(), -line.inkBounds().minY(), 2) << dpi;
    }
}

// A thin stroke (the muted string's cross) cut by the device's left edge, as a
// diagram cut by the window's edge is when repainted there, lands on the pixels
// it covers uncut: what a scroll moved and what is repainted meet.
TEST(Drawing, AStrokeCutByTheDevicesEdgeLandsOnItsUncutPixels) {
    // Moving the painter left by shift puts pixel x of the uncut picture at x - shift, and
    // whatever falls below 0 is cut off.
    const auto draw = [](double left, int shift) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-shift, 0);
        QtGraphicsContext context(painter, Tavrin::Appearance::light);
        Path cross;
        cross.moveTo({left, 5}).lineTo({left + 7, 12});
        cross.moveTo({left, 12}).lineTo({left + 7, 5});
        context.strokePath(cross, Color::black(), 1, LineCap::round);
        return image;
    };
    // Quarter-pixel positions give the antialiased edges different coverage. The cross is 7 wide,
    // so each cut from 13 to 18 passes through it.
    for (double left : {12.0, 12.25, 12.5, 12.75}) {
        const QImage whole = draw(left, 0);
        for (int cut = 13; cut <= 18; ++cut) {
            const QImage cutOff = draw(left, cut);
            int differing = 0;
            // Compares only what the cut device still holds: with a cut at 15, pixel 20 of the
            // whole picture against pixel 5 of the cut one.
            for (int y = 0; y < whole.height(); ++y)
                for (int x = cut; x < whole.width(); ++x) differing += whole.pixel(x, y) != cutOff.pixel(x - cut, y);
            EXPECT_EQ(differing, 0) << "the cross from x = " << left << " cut at " << cut;
        }
    }
}
