/*
 * Reduces a chord to twelve pitch-class flags plus one emphasised key, and draws them as a
 * one-octave keyboard. The renderer holds copies of its inputs, and the layout result moves it to
 * the position it is given. Drawing runs from back to front: frame, white keys, black keys, then
 * the felt strip. Even-odd filling cuts the holes and notches, so one foreground colour serves
 * both keys and marks.
 */
#include "ZOLTChordDrawing/Core/PianoDrawing.h"

#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"
#include "ZOLTMusic/ZChord.h"
#include "ZOLTMusic/ZOLTHasher.h"

namespace ZOLTChordDrawing {

std::uint64_t PianoKeyMask::hash() const {
    ZOLTHasher hasher = ZOLTHasherCreate();
    // The root index stays out because equality ignores it; adding it would give equal masks
    // different hashes.
    for (bool flag : mask) ZOLTHasherAddUnsignedInt(&hasher, flag ? 1 : 0);
    return ZOLTHasherGetResult(&hasher);
}

PianoKeyMask pianoKeyMask(const ZChord& chord) {
    PianoKeyMask keyMask;
    // Notes an octave apart share a flag: MIDI 48 and 60 both set entry 0.
    for (const ZPitch& pitch : chord.pitchesAtOctave(-1)) keyMask.mask[pitch.midiNote() % 12] = true;
    // The index marks nothing by itself: drawing consults it only for keys whose flag is set.
    const ZNote& emphasised = chord.addedBase() ? *chord.addedBase() : chord.root();
    // The note at octave 0 is MIDI 12 + its value.
    keyMask.rootIndex = int((12 + emphasised.noteValue()) % 12);
    return keyMask;
}

PianoDrawingStyle::PianoDrawingStyle()
    : foregroundColor(ZOLTChordColor::colorNamed("pianoForeground")),
      backgroundColor(ZOLTChordColor::colorNamed("pianoBackground")) {}

namespace {

void drawKeyboard(GraphicsContext& context, int rootIndex, const std::array<bool, 12>& mask,
                  const PianoDrawingMetrics& m, const PianoDrawingStyle& style) {
    const Size size = m.drawingSize();
    const Rect R(Point{}, size);
    const std::optional<Color>& fg = style.foregroundColor;
    auto fill = [&](const Path& path, const std::optional<Color>& color, FillRule rule = FillRule::winding) {
        if (color) context.fillPath(path, *color, rule);
    };
    auto faded = [&](double alpha) -> std::optional<Color> {
        if (!fg) return std::nullopt;
        return fg->withAlphaFactor(alpha);
    };

    // Frame; the clip lasts for the rest of the drawing.
    context.clip(Path::roundedRect(R, 2));
    const Rect inner = R.insetBy(1, 1);
    if (style.drawsBackground) fill(Path::roundedRect(inner, 1), style.backgroundColor);
    // Two nested outlines filled even-odd leave a ring one point wide.
    Path frame = Path::roundedRect(R, 2);
    frame.addRoundedRect(inner, 1);
    fill(frame, style.drawsBackground ? ZOLTChordColor::colorNamed("pianoOutline") : faded(0.5), FillRule::evenOdd);

    // White keys.
    const std::optional<Color> separatorColor =
        style.drawsBackground ? ZOLTChordColor::colorNamed("pianoKeySeparator") : faded(0.75);
    for (int w = 0; w <= 6; ++w) {
        const double x = w * m.keyWidth;
        const int k = PianoKeyMask::pitchClassOfWhiteKey(w);
        if (w >= 1) {
            // Separators start below the black keys, except between E and F (w = 3), where no
            // black key covers the top.
            const double top = w == 3 ? 0 : m.blackKeyHeight;
            fill(Path::rect({x, top, 1, size.height - 1 - top}), separatorColor);
        }
        if (!mask[std::size_t(k)]) continue;
        inIsolatedContext(context, [&] {
            // With regular metrics the D key (w = 1) clips to x 12 to 19, one point clear of the
            // separators at 10 to 11 and 20 to 21. The clip also cuts off the part of a notch that
            // reaches into the neighbouring key.
            context.clip(Path::rect({x + 2, 0, m.keyWidth - 3, size.height - 2}));
            Path shape;
            if (k == rootIndex) {
                const double km = m.keyMargin;
                shape.addRect({x + km, km, m.keyWidth - km - (km - 1), size.height - 2 * km});
                const double notchWidth = m.blackKeyWidth + 2 * (km - 1);
                const double notchHeight = m.blackKeyHeight + (km - 1);
                // Even-odd removes the overlap of notch and key shape, leaving a one-point gap
                // around the black key: with regular metrics, at edge 10 the notch spans 6 to 15
                // and the black key 7 to 14. The strip of notch above the key shape gets filled
                // instead; the felt, drawn last, hides it as long as feltHeight is at least
                // keyMargin.
                auto notch = [&](double edge) {
                    shape.addRoundedRect({edge - notchWidth / 2 + 0.5, 0, notchWidth, notchHeight}, 2);
                };
                const bool notchLeft = w == 2 || w == 6 || w == 1 || w == 4 || w == 5;   // E, B; D, G, A
                const bool notchRight = w == 0 || w == 3 || w == 1 || w == 4 || w == 5;  // C, F; D, G, A
                if (notchLeft) notch(x);
                if (notchRight) notch(x + m.keyWidth);
            } else {
                const double d = m.pressedIndicatorDiameter;
                shape.addEllipse({x + (m.keyWidth - d) / 2 + 0.5, size.height - 3 - d, d, d});
            }
            fill(shape, fg, FillRule::evenOdd);
        });
    }

    // Black keys.
    for (int b : {0, 1, 3, 4, 5}) {
        const int k = PianoKeyMask::pitchClassOfBlackKey(b);
        Path key = Path::roundedRect({0, 0, m.blackKeyWidth, m.blackKeyHeight}, 2);
        if (mask[std::size_t(k)]) {
            // The inner shape becomes a hole: the root key turns into a one-point outline, another
            // chord note gets a round hole near the bottom, and an unpressed key stays solid.
            if (k == rootIndex) {
                key.addRoundedRect(Rect(0, 0, m.blackKeyWidth, m.blackKeyHeight).insetBy(1, 1), 1);
            } else {
                const double d = m.pressedIndicatorDiameter;
                key.addEllipse({(m.blackKeyWidth - d) / 2, m.blackKeyHeight - d - 2, d, d});
            }
        }
        inIsolatedContext(context, [&] {
            context.translate((b + 1) * m.keyWidth - m.blackKeyWidth / 2 + 0.5, 0);
            fill(key, fg, FillRule::evenOdd);
        });
    }

    // Felt.
    fill(Path::rect({R.minX(), R.minY(), R.width(), m.feltHeight}), fg);
}

}  // namespace

Renderer pianoRenderer(int rootIndex, const std::array<bool, 12>& mask, const PianoDrawingMetrics& metrics,
                       const PianoDrawingStyle& style) {
    // Captured by copy, so the renderer may outlive the arguments; the isolation ends the clip
    // that drawKeyboard sets.
    return {[=](GraphicsContext& context) {
        inIsolatedContext(context, [&] { drawKeyboard(context, rootIndex, mask, metrics, style); });
    }};
}

LayoutResult keyboardElement(const PianoDrawingMetrics& metrics, const PianoKeyMask& keyMask,
                             const PianoDrawingStyle& style) {
    const Renderer renderer = pianoRenderer(keyMask.rootIndex, keyMask.mask, metrics, style);
    return {metrics.drawingSize(), [renderer](Point at, GraphicsContext& context) {
                inIsolatedContext(context, [&] {
                    context.translate(at.x, at.y);
                    renderer.draw(context);
                });
            }};
}

}  // namespace ZOLTChordDrawing
