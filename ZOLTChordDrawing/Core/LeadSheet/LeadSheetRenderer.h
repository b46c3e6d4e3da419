#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZOLTChordDrawing/Core/Layout/LayoutKit.h"
#include "ZOLTChordDrawing/Core/Layout/Pagination.h"
#include "ZOLTChordDrawing/Core/LeadSheet/ArrangedLeadSheet.h"

// Turns an arranged lead sheet into pages: a heading, the chord vocabulary (the
// index drawn as diagrams under their names), then every section as rows of up
// to four measures between bar lines, with the section's title in a column on
// the left, repeated with "(cont'd)" where a section runs onto a new page, and
// page numbers at the bottom right from two pages on. A measure prints its chord
// names only, one per slot; its diagrams are in the vocabulary.

namespace ZOLTChordDrawing {

class LeadSheetRenderer {
public:
    LeadSheetRenderer(ArrangedLeadSheet leadSheet, ArrangedLeadSheet::Style style, bool drawsLeftHandedChords,
                      TextMeasurerRef measurer);

    // None when the index has no entries, or when the vocabulary is not printed.
    std::optional<LayoutElement<ArrangedLeadSheet::ChordIndex>> vocabularyElement;
    LayoutElement<ArrangedLeadSheet::Measure> measureElement;
    LayoutElement<ArrangedLeadSheet::Heading> headingElement;
    ArrangedLeadSheet leadSheet;
    ArrangedLeadSheet::Style style;

    // The flow of the sheet under the metrics, paginated.
    std::vector<LayoutResult> pages(const PageMetrics& metrics) const;

    // The width of the title column.
    double sectionTitleMargin(const PageMetrics& metrics) const;
    // The measures of one section in rows, each measure with the width it gets.
    std::vector<std::vector<std::pair<ArrangedLeadSheet::Measure, double>>> measureRows(
        const std::vector<ArrangedLeadSheet::Measure>& measures, double width, double titleMargin) const;
    // The title in the section-title style, with " (cont'd)" when continued.
    std::optional<AttributedText> sectionTitleString(const std::optional<std::string>& title, bool continued) const;
    // The page number of a page; none on a sheet of fewer than two pages.
    std::optional<LayoutResult> pageNumberChrome(const PageContext& context) const;

private:
    using Cells = std::vector<std::pair<LayoutResult, double>>;
    LayoutResult rowResult(const std::optional<AttributedText>& title, const Cells& cells, double contentWidth,
                           double titleMargin, double rowHeight) const;
    TextMeasurerRef measurer_;
};

// The localised "cont'd" of this library's string table.
std::string continuedText();

}  // namespace ZOLTChordDrawing
