#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ZOLTChordDrawing/Core/AttributedText.h"
#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"
#include "ZOLTChordDrawing/Core/ZChordViewMetrics.h"
#include "ZOLTChordDrawing/Core/ZOLTChordDrawingStyle.h"

// The look of a printed lead sheet: fonts, sizes and colours of the heading,
// chord labels, section titles and page numbers; the chord boxes and small
// keyboards; the bar lines; the spacings of the layout. Fonts are kept as names
// and sizes, colours of text as colour texts, turned into fonts and colours
// whenever they are asked for (nothing is cached).

namespace ZOLTChordDrawing {

// The heading of a lead sheet: a title and the lines shown under it.
struct ArrangedLeadSheetHeading {
    std::string title;
    std::vector<std::string> subheadings;
    friend bool operator==(const ArrangedLeadSheetHeading&, const ArrangedLeadSheetHeading&) = default;
};

struct LeadSheetTextStyle {
    std::string fontName;
    int fontSize = 0;
    std::string colorString;

    FontSpec font() const { return {fontName, double(fontSize)}; }
    // The same font; the font map turns a name it lacks into a fallback face.
    FontSpec ctFont() const { return font(); }
    // The colour of the colour text; black (and an error in the log) when it does not parse.
    Color color() const;
    // Exactly the font and the colour.
    TextAttributes textAttributes() const { return {font(), color()}; }

    friend bool operator==(const LeadSheetTextStyle&, const LeadSheetTextStyle&) = default;
};

struct LeadSheetChordLabelStyle {
    int fontSize = 18;
    std::string baseFontName = "CharisSIL";
    std::string accidentalFontName = "BravuraText";

    FontSpec baseFont() const { return {baseFontName, double(fontSize)}; }
    FontSpec accidentalFont() const { return {accidentalFontName, double(fontSize)}; }

    friend bool operator==(const LeadSheetChordLabelStyle&, const LeadSheetChordLabelStyle&) = default;
};

struct HeadingStyle {
    LeadSheetTextStyle titleStyle{"CharisSIL-Bold", 28, "rgb(0% 0% 0%)"};
    double titleScale = 0.67;  // times the title font's ascent: the title's line height
    LeadSheetTextStyle subheadingStyle{"CharisSIL", 14, "rgb(65% 65% 65%)"};
    double subheadingScale = 0.67;
    double titleSubheadingSpacing = 6;
    double subheadingSpacing = 4;
    Color separatorColor;
    double separatorThickness = 1.5;
    double separatorTopSpacing = 14;
    double separatorBottomSpacing = 14;

    HeadingStyle();
    // The title, the subheadings and a rule of 0.4 of the proposed width, centred.
    LayoutElement<ArrangedLeadSheetHeading> makeHeadingElement(TextMeasurerRef measurer) const;

    friend bool operator==(const HeadingStyle&, const HeadingStyle&) = default;
};

struct BarLineStyle {
    Color color;
    double thickness = 1.5;
    double inset = 8;  // from a measure's left edge to its chord label
    friend bool operator==(const BarLineStyle&, const BarLineStyle&) = default;
};

struct LeadSheetStyle {
    HeadingStyle headingStyle;
    LeadSheetChordLabelStyle chordLabelStyle;
    ZOLTChordDrawingStyle chordBoxStyle;
    ZChordViewMetrics chordBoxMetrics;
    PianoDrawingStyle simplePianoStyle;
    PianoDrawingMetrics simplePianoMetrics;
    LeadSheetTextStyle sectionTitleStyle{"CharisSIL-Italic", 18, "rgb(65% 65% 65%)"};
    LeadSheetTextStyle pageNumberStyle{"CharisSIL-Italic", 14, "rgb(65% 65% 65%)"};
    BarLineStyle barLineStyle;
    double rowSpacing = 8;                // above the measures of every row
    double vocabularySectionSpacing = 20; // below the chord vocabulary
    double sectionSpacing = 12;           // above a section that does not start a page
    double maxTitleMarginFraction = 0.25; // of the content width, for the title column
    double sectionTitlePadding = 4;       // between the widest title and the bars

    // The defaults: print chord boxes, regular keyboards, greys and black.
    LeadSheetStyle();

    friend bool operator==(const LeadSheetStyle&, const LeadSheetStyle&) = default;
};

}  // namespace ZOLTChordDrawing
