/*
 * Supplies the default look of a lead sheet and builds its heading from that look. Text colours
 * stay as strings and go through one parser with a black fallback, while the separator and
 * bar-line colours are parsed once, when their styles are constructed. The heading element adapts
 * text elements to a heading value, stacks them above a rule and centres the result.
 */
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetStyle.h"

#include "Platform/Log.h"
#include "ZOLTChordDrawing/Core/ColorParser.h"

namespace ZOLTChordDrawing {

namespace {
const Platform::Logger& log() {
    // A function-local static, so the logger exists on first use even if a style is constructed
    // during static initialisation.
    static Platform::Logger logger("com.quorvane.ZOLTChordDrawing", "LeadSheet");
    return logger;
}

// Black for a colour text that does not parse (the style's own texts all do).
Color colorOrBlack(const std::string& text) {
    auto value = colorValueFromColorString(text);
    if (!value) {
        log().error("lead-sheet style: {}; drawing in black", value.error().localizedDescription);
        return Color::black();
    }
    return colorFromColorValue(*value);
}
}  // namespace

Color LeadSheetTextStyle::color() const { return colorOrBlack(colorString); }

HeadingStyle::HeadingStyle() : separatorColor(colorOrBlack("rgb(85% 85% 85%)")) {}

LayoutElement<ArrangedLeadSheetHeading> HeadingStyle::makeHeadingElement(TextMeasurerRef measurer) const {
    using Heading = ArrangedLeadSheetHeading;
    // Resolved once and captured by value below, so changing the style later leaves an element
    // already made as it was.
    const TextAttributes titleAttributes = titleStyle.textAttributes();
    const TextAttributes subheadingAttributes{subheadingStyle.font(), subheadingStyle.color()};

    auto title = Layout::insets(Layout::scaledText(titleScale, measurer), EdgeInsets{0, 0, titleSubheadingSpacing, 0})
                     .pullback<Heading>([titleAttributes](const Heading& h) {
                         return AttributedText(h.title, titleAttributes);
                     });
    auto subheadings =
        Layout::forEachStacked(Layout::scaledText(subheadingScale, measurer)
                                   .pullback<std::string>([subheadingAttributes](const std::string& text) {
                                       return AttributedText(text, subheadingAttributes);
                                   }),
                               subheadingSpacing)
            .pullback<Heading>([](const Heading& h) { return h.subheadings; });
    auto separator = Layout::insets(Layout::separatorLine<Heading>(0.4, separatorThickness, separatorColor),
                                    EdgeInsets{separatorTopSpacing, 0, separatorBottomSpacing, 0});
    return Layout::centeredHorizontally(Layout::stacked<Heading>({title, subheadings, separator}));
}

LeadSheetStyle::LeadSheetStyle()
    : chordBoxStyle(ZOLTChordDrawingStyle::printStyle()),
      chordBoxMetrics(ZChordViewMetrics::printMetrics()),
      simplePianoMetrics(PianoDrawingMetrics::regular()) {
    // BarLineStyle gives its colour no default of its own, so it is set here; thickness and inset
    // keep theirs.
    barLineStyle.color = colorOrBlack("rgb(0% 0% 0%)");
}

}  // namespace ZOLTChordDrawing
