#include <gtest/gtest.h>

#include <QImage>

#include "Tavrin/Resources.h"
#include "Tesk/MusicView/Core/MusicViewport.h"
#include "Tesk/MusicView/TeskKeyboardLayer.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTMusic/ZChord.h"

using namespace TeskMusicView;

namespace {

struct Strip {
    MusicViewport viewport;
    QWidget surface;
    TeskKeyboardLayer* layer = new TeskKeyboardLayer(&surface);
    Strip() {
        viewport.setSpectrogram(ZOLTMIR::Spectrogram::initWithSampleRate(11025, 512, 128, 5, 22, 108, 4096));
        surface.setPalette(Tavrin::palette(Tavrin::Appearance::light));
        surface.resize(200, 688);
        layer->setGeometry(0, 0, TeskKeyboardLayer::preferredWidth, 688);
        layer->setMusicViewportManager(&viewport);
    }
    // The rows just above a label's baseline, where its letters are.
    QRect labelBand(int midi) const {
        const int baseline = 688 - int(viewport.pointFromNote(midi, false) - 1);
        return QRect(0, baseline - 7, TeskKeyboardLayer::preferredWidth, 7);
    }
};

}  // namespace

TEST(KeyboardLayer, NamesTheOctavesAtTheirRowsRightAligned) {
    Strip strip;
    const QImage picture = TestSupport::grab(strip.layer);
    TestSupport::savePicture(picture, "octaves");
    const QColor veil = TestSupport::pixel(picture, 1, 300);
    for (int midi = 24; midi <= 96; midi += 12) {
        auto ink = TestSupport::inkBounds(picture, veil, 60, strip.labelBand(midi));
        ASSERT_TRUE(ink) << midi;
        EXPECT_GE(ink->right(), TeskKeyboardLayer::preferredWidth - 3) << "right-aligned " << midi;
        EXPECT_GE(ink->left(), 1) << "fits the strip " << midi;
    }
    // Between the labels there is nothing.
    EXPECT_FALSE(TestSupport::inkBounds(picture, veil, 60, QRect(0, 688 - 8 * (66 - 22), 20, 16)));
}

TEST(KeyboardLayer, ThePitchUnderThePointerTakesItsRowInTheLabelColour) {
    Strip strip;
    strip.layer->setDisplayedPitch(ZPitch::pitchWithMIDINote(70));
    strip.layer->setCurrentKey(ZKey(*ZChord::chordWithString("F")));
    strip.layer->setNeedsDisplay();
    const auto labels = strip.layer->labels();
    EXPECT_EQ(labels.back().text, "B♭4");
    const QImage picture = TestSupport::grab(strip.layer);
    TestSupport::savePicture(picture, "displayed-pitch");
    const QColor veil = TestSupport::pixel(picture, 1, 300);
    auto ink = TestSupport::inkBounds(picture, veil, 60, strip.labelBand(70));
    ASSERT_TRUE(ink);
    EXPECT_GE(ink->left(), 0);
    // Drawn darker than the octave labels (the label colour, not the secondary one).
    auto darkest = [&](QRect band) {
        int value = 255;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) value = std::min(value, qGray(picture.pixel(x, y)));
        return value;
    };
    EXPECT_LT(darkest(strip.labelBand(70)) + 40, darkest(strip.labelBand(72)));

    // On a C, the octave label gives way.
    strip.layer->setDisplayedPitch(ZPitch::pitchWithMIDINote(60));
    EXPECT_EQ(strip.layer->labels().size(), 8u);
    strip.layer->setDisplayedPitch(std::nullopt);
    EXPECT_EQ(strip.layer->labels().size(), 8u);
}

// The strip keeps its drawing while the notes scroll beneath it; whatever its
// labels are drawn from changes the kept picture as it changes the drawn one.
TEST(KeyboardLayer, AKeptDrawingFollowsEverythingTheLabelsAreDrawnFrom) {
    Strip kept, direct;
    direct.layer->setKeepsDrawing(false);
    kept.surface.show();
    direct.surface.show();
    const auto layer = [](QWidget* view) { return static_cast<TeskKeyboardLayer*>(view); };
    TestSupport::expectSamePicturesThroughChanges(
        kept.layer, direct.layer,
        {{"the pitch under the pointer",
          [&](QWidget* view) {
              layer(view)->setDisplayedPitch(ZPitch::pitchWithMIDINote(70));
              layer(view)->setNeedsDisplay();
          }},
         {"the song's key spells it",
          [&](QWidget* view) {
              layer(view)->setCurrentKey(ZKey(*ZChord::chordWithString("F")));
              layer(view)->setNeedsDisplay();
          }},
         {"the pointer leaves",
          [&](QWidget* view) {
              layer(view)->setDisplayedPitch(std::nullopt);
              layer(view)->setNeedsDisplay();
          }},
         {"a shorter strip", [](QWidget* view) { view->resize(TeskKeyboardLayer::preferredWidth, 600); }},
         {"dark", [](QWidget* view) { view->parentWidget()->setPalette(Tavrin::palette(Tavrin::Appearance::dark)); }}});
}

TEST(NoteBarLayer, NormalAndSelectedImages) {
    QWidget surface;
    surface.resize(100, 20);
    auto* bar = new TeskNoteBarLayer(&surface);
    bar->setGeometry(10, 6, 60, TeskNoteBarLayer::preferredHeight);
    const QImage normal = TestSupport::grab(bar);
    EXPECT_FALSE(bar->isSelected());
    bar->setSelected(true);
    const QImage selected = TestSupport::grab(bar);
    TestSupport::savePicture(normal, "normal");
    TestSupport::savePicture(selected, "selected");
    // The middle stretches its fill: orange when normal, blue when selected.
    const QColor n = TestSupport::pixel(normal, 30, 4), s = TestSupport::pixel(selected, 30, 4);
    EXPECT_GT(n.red(), n.blue() + 80);
    EXPECT_GT(s.blue(), s.red() + 80);
    // The caps round off the ends: their corners are paler than the bar's edge.
    EXPECT_GT(qGray(TestSupport::pixel(normal, 0, 0).rgb()), qGray(TestSupport::pixel(normal, 30, 0).rgb()) + 20);
    EXPECT_GT(qGray(TestSupport::pixel(normal, 59, 7).rgb()), qGray(TestSupport::pixel(normal, 30, 7).rgb()) + 20);
}
