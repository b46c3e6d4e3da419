/*
 * Lays out a lead sheet as pages: the heading, the chord diagrams, then the sections as rows of
 * bars. The constructor prepares the elements that measure and draw these parts. From them pages()
 * derives one title margin and one row height for the whole sheet, breaks the sections into rows
 * and passes everything to paginate as flow nodes. While it runs, paginate calls back for rows
 * with a continued title and for page numbers. The results hold closures, so drawing waits until a
 * page is drawn.
 */
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetRenderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Platform/Bundle.h"
#include "ZOLTChordDrawing/Core/ChordBoxRenderer.h"
#include "ZOLTChordDrawing/Core/PianoDrawing.h"

namespace ZOLTChordDrawing {

using Index = ArrangedLeadSheet::ChordIndex;
using Entry = ArrangedLeadSheet::ChordEntry;
using Measure = ArrangedLeadSheet::Measure;

std::string continuedText() { return Platform::localizedString(kBundle, "ZOLTChordDrawing", "cont'd"); }

namespace {

LayoutElement<Measure> makeMeasureElement(Index index, double inset, TextMeasurerRef measurer) {
    auto text = Layout::lineText(measurer);
    return {[=](const Measure& measure, ProposedSize proposal) {
        const std::size_t n = measure.elements.size();
        // A measure without slots has no size of its own; measureRows still gives it a quarter of
        // the row.
        if (n == 0) return LayoutResult::empty();
        std::vector<std::pair<LayoutResult, std::size_t>> labels;
        double maxW = 0, maxH = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& element = measure.elements[i];
            // An empty slot, or a chord the index does not know, draws nothing but keeps its
            // place, because each label carries its slot number.
            if (!element.chord) continue;
            const Entry* entry = index.getChord(*element.chord);
            if (!entry) continue;
            LayoutResult label = text(entry->attributedTitle, {});
            maxW = std::max(maxW, label.size.width);
            maxH = std::max(maxH, label.size.height);
            labels.emplace_back(std::move(label), i);
        }
        // A label starts `inset` into its slot: the slot holds the inset, the
        // widest label and half an inset before the next slot's bar line or label.
        const double slot = maxW > 0 ? maxW + 1.5 * inset : 0;
        // With a widest label of 40 and an inset of 8 a slot needs 52, so four slots ask for 208.
        // A proposed width replaces that sum: at 260 the slots are 65 wide and the labels start at
        // 8, 73, 138 and 203.
        const double width = proposal.width.value_or(slot * double(n));
        return LayoutResult{Size{width, maxH}, [=](Point at, GraphicsContext& context) {
                                for (const auto& [label, i] : labels)
                                    label.draw(Point{at.x + width / double(n) * double(i) + inset, at.y}, context);
                            }};
    }};
}

LayoutElement<Index> makeVocabularyElement(const ArrangedLeadSheet::Style& style, bool leftHanded,
                                           TextMeasurerRef measurer) {
    const ZOLTChordDrawingStyle boxStyle = style.chordBoxStyle;
    const ZChordViewMetrics boxMetrics = style.chordBoxMetrics;
    const PianoDrawingStyle pianoStyle = style.simplePianoStyle;
    const PianoDrawingMetrics pianoMetrics = style.simplePianoMetrics;
    // A cell: the name above the diagram, 6 units apart, the narrower centred.
    LayoutElement<Entry> diagram{[=](const Entry& entry, ProposedSize) {
        if (const auto* shape = entry.diagram.chordBoxShape())
            return chordBoxElement(*shape, boxMetrics, boxStyle, leftHanded);
        if (const auto* mask = entry.diagram.simplePianoMask()) return keyboardElement(pianoMetrics, *mask, pianoStyle);
        return LayoutResult::empty();
    }};
    auto title = Layout::ascentText(measurer).pullback<Entry>([](const Entry& e) { return e.attributedTitle; });
    auto cell = Layout::stacked<Entry>({title, Layout::insets(diagram, EdgeInsets{6, 0, 0, 0})});
    // The cell size depends on all entries, so the grid can only be built once the index is at
    // hand.
    return Layout::deferred<Index>([cell](const Index& index) {
        double width = 0, height = 0;
        std::vector<Entry> entries = index.entries.elements();
        for (const auto& entry : entries) {
            const LayoutResult r = cell(entry, {});
            width = std::max(width, r.size.width);
            height = std::max(height, r.size.height);
        }
        // The 12 units are the insets of 6 on the left and right of each cell: a widest entry of
        // 60 gives cells 72 wide.
        auto grid = Layout::uniformGrid<Entry>(Size{width + 12, height}, 0, 0,
                                               Layout::insets(cell, EdgeInsets{0, 6, 0, 6}));
        return grid.pullback<Index>([](const Index& i) { return i.entries.elements(); });
    });
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// The measure and heading elements read parameters that `leadSheet` and `style` are moved from, so
// they must be declared before those two.
LeadSheetRenderer::LeadSheetRenderer(ArrangedLeadSheet sheet, ArrangedLeadSheet::Style s, bool drawsLeftHandedChords,
                                     TextMeasurerRef measurer)
    : measureElement(makeMeasureElement(sheet.index, s.barLineStyle.inset, measurer)),
      headingElement(s.headingStyle.makeHeadingElement(measurer)),
      leadSheet(std::move(sheet)),
      style(std::move(s)),
      measurer_(std::move(measurer)) {
    // The parameters are moved from by now, so this reads the members. A sheet without chords gets
    // no vocabulary element, and pages() then adds no box for it.
    if (!leadSheet.index.entries.empty())
        vocabularyElement = makeVocabularyElement(style, drawsLeftHandedChords, measurer_);
}

std::optional<AttributedText> LeadSheetRenderer::sectionTitleString(const std::optional<std::string>& title,
                                                                    bool continued) const {
    if (!title) return std::nullopt;
    std::string text = *title;
    if (continued) text += " (" + continuedText() + ")";
    return AttributedText(std::move(text), style.sectionTitleStyle.textAttributes());
}

double LeadSheetRenderer::sectionTitleMargin(const PageMetrics& metrics) const {
    const double contentWidth = metrics.pageSize.width - metrics.contentInsets.left - metrics.contentInsets.right;
    double widest = 0;
    for (const auto& section : leadSheet.sections) {
        // Measured with the continuation mark, the longest form a title takes, so the bars start
        // at the same place on first and continued rows.
        const auto title = sectionTitleString(section.title, true);
        if (!title) continue;
        widest = std::max(widest, std::ceil(TypesetLine(*title, *measurer_).width()));
    }
    if (widest <= 0) return 0;
    // With a content width of 500, a fraction of 0.2, a widest title of 130 and a padding of 10,
    // the margin is 100 instead of 140; rowResult then sets the title smaller.
    return std::min(style.maxTitleMarginFraction * contentWidth, widest + style.sectionTitlePadding);
}

// Fills rows from the left with up to four measures, each rounded up to a quarter, a half or the
// whole of `w`. With `w` at 400, measures needing 90, 120 and 80 get 100, 200 and 100 and fill a
// row; one needing 150 then starts the next with 200. A row that ends early is not stretched.
std::vector<std::vector<std::pair<Measure, double>>> LeadSheetRenderer::measureRows(const std::vector<Measure>& measures,
                                                                                   double w, double titleMargin) const {
    const double allowed[] = {w / 4, w / 2, w};
    std::vector<std::vector<std::pair<Measure, double>>> rows;
    std::size_t next = 0;
    while (next < measures.size()) {
        std::vector<std::pair<Measure, double>> row;
        double x = titleMargin;
        while (row.size() < 4 && next < measures.size() && titleMargin + w - x > kLayoutWidthTolerance) {
            double width = measureElement(measures[next], {}).size.width;
            for (double a : allowed)
                if (a + kLayoutWidthTolerance >= width) {
                    width = a;
                    break;
                }
            if (titleMargin + w - x + kLayoutWidthTolerance >= width) {
                row.emplace_back(measures[next++], width);
                x += width;
                continue;
            }
            // Only a measure wider than the whole row gets here with an empty row. It is cut to
            // the row's width, 450 to 400 for example, since leaving it for the next row would
            // repeat forever.
            if (row.empty()) row.emplace_back(measures[next++], std::min(w, width));
            break;
        }
        // Reached when `w` is no more than the tolerance and the loop above did not run; taking
        // one measure keeps the outer loop moving.
        if (row.empty()) row.emplace_back(measures[next++], w / 4);
        rows.push_back(std::move(row));
    }
    return rows;
}

LayoutResult LeadSheetRenderer::rowResult(const std::optional<AttributedText>& title, const Cells& cells,
                                          double contentWidth, double titleMargin, double rowHeight) const {
    std::shared_ptr<const TypesetLine> line;
    double ascent = 0;  // of the title at its full size: a smaller one keeps the baseline
    if (title) {
        line = std::make_shared<const TypesetLine>(*title, *measurer_);
        ascent = std::ceil(line->ascent());
        // A title wider than its column (which is capped at a share of the
        // page) would run into the bars: it is set smaller, down to 60%.
        const double room = titleMargin - style.sectionTitlePadding;
        if (room > 0 && line->width() > room) {
            // A title 200 wide with room for 150 is set at 0.75 of its size. At 400 wide the
            // quotient would be 0.375, and 0.6 is used.
            const double factor = std::max(0.6, room / line->width());
            AttributedText smaller;
            // Scaling the runs one by one keeps their sizes in proportion to each other.
            for (TextRun run : title->runs()) {
                run.font.size *= factor;
                smaller.append(std::move(run));
            }
            line = std::make_shared<const TypesetLine>(smaller, *measurer_);
        }
    }
    const double spacing = style.rowSpacing;
    const BarLineStyle bars = style.barLineStyle;
    return {Size{contentWidth, rowHeight}, [=](Point at, GraphicsContext& context) {
                if (line) line->draw(context, Point{at.x, at.y + spacing + ascent});
                double x = at.x + titleMargin;
                std::vector<double> edges;
                for (const auto& [result, width] : cells) {
                    result.draw(Point{x, at.y + spacing}, context);
                    edges.push_back(x);
                    x += width;
                }
                // Neighbouring cells share an edge, so four cells give five lines; the last one
                // closes the row on the right. A row without cells gets none.
                if (!cells.empty()) edges.push_back(x);
                inIsolatedContext(context, [&] {
                    Path path;
                    // The row's spacing lies above its bars, so the lines run from below it to the
                    // row's bottom edge.
                    for (double e : edges) path.moveTo({e, at.y + spacing}).lineTo({e, at.y + rowHeight});
                    context.strokePath(path, bars.color, bars.thickness);
                });
            }};
}

std::optional<LayoutResult> LeadSheetRenderer::pageNumberChrome(const PageContext& page) const {
    if (page.pageCount < 2) return std::nullopt;
    auto line = std::make_shared<const TypesetLine>(
        AttributedText(std::to_string(page.pageIndex + 1), style.pageNumberStyle.textAttributes()), *measurer_);
    const double boxWidth = std::ceil(line->width()), ascent = std::ceil(line->ascent());
    // Relative to the content origin, where the page is drawn: right-aligned, at the top of the footer band.
    const double x = page.bodyRect.width() - boxWidth;
    // Both rectangles are measured from the page's edge and the header starts at the content
    // origin, so the difference is the offset from there: a footer at 730 under a top inset of 50
    // gives 680.
    const double y = page.footerRect.minY() - page.headerRect.minY();
    return LayoutResult{Size{0, 0}, [=](Point at, GraphicsContext& context) {
                            line->draw(context, Point{at.x + x, at.y + y + ascent});
                        }};
}

std::vector<LayoutResult> LeadSheetRenderer::pages(const PageMetrics& metrics) const {
    const double contentWidth = metrics.pageSize.width - metrics.contentInsets.left - metrics.contentInsets.right;
    const double titleMargin = sectionTitleMargin(metrics);
    double maxMeasureHeight = 0;
    for (const auto& section : leadSheet.sections)
        for (const auto& measure : section.measures)
            maxMeasureHeight = std::max(maxMeasureHeight, measureElement(measure, {}).size.height);
    // The same height serves every row of the sheet, and the continued rows too, so paginate can
    // put a rebuilt row where it measured the original.
    const double rowHeight = maxMeasureHeight + style.rowSpacing;

    std::vector<FlowNode> nodes;
    if (leadSheet.heading) nodes.push_back(FlowNode::box(headingElement(*leadSheet.heading, {contentWidth, {}})));
    if (vocabularyElement) {
        LayoutResult r = (*vocabularyElement)(leadSheet.index, {contentWidth, {}});
        // The spacing is added to the size alone: the diagrams are drawn as before, with an empty
        // band below them.
        const Size size{r.size.width, r.size.height + style.vocabularySectionSpacing};
        nodes.push_back(FlowNode::box({size, [draw = r.draw](Point at, GraphicsContext& c) { draw(at, c); }}));
    }
    for (const auto& section : leadSheet.sections) {
        // Without measures there are no rows to carry the title, so the section leaves no trace in
        // the flow.
        if (section.measures.empty()) continue;
        const double barsWidth = contentWidth - titleMargin;
        const auto rows = measureRows(section.measures.elements(), barsWidth, titleMargin);
        auto cellsOf = [this, quarter = barsWidth / 4](const std::vector<std::pair<Measure, double>>& row) {
            Cells cells;
            for (const auto& [measure, width] : row) {
                // A bar given more than a quarter row, because its names need more,
                // keeps its chords at the spacing they need: spread over the half or
                // the whole row, they stood where the bars of the other rows begin,
                // and the bar read as several whose lines were missing.
                double spread = width;
                // With a quarter of 100, a bar needing 120 is given 200 but spreads its chords
                // over 120 only. The condition also keeps the clamp's lower bound below its upper
                // one.
                if (width > quarter + kLayoutWidthTolerance)
                    spread = std::clamp(measureElement(measure, {}).size.width, quarter, width);
                cells.emplace_back(measureElement(measure, {spread, {}}), width);
            }
            return cells;
        };
        std::vector<LayoutResult> items;
        for (std::size_t i = 0; i < rows.size(); ++i)
            items.push_back(rowResult(i == 0 ? sectionTitleString(section.title, false) : std::nullopt,
                                      cellsOf(rows[i]), contentWidth, titleMargin, rowHeight));
        ContinuationStrategy continuation = ContinuationStrategy::none();
        if (section.title) {
            auto continued = sectionTitleString(section.title, true);
            // The index paginate passes is the number of rows already placed: after three rows it
            // is 3, the fourth row, which is built again with the continued title. Sections
            // without a title keep their rows as they are.
            continuation = ContinuationStrategy::rebuild([=, this](int rowIndex) {
                return rowResult(continued, cellsOf(rows[std::size_t(rowIndex)]), contentWidth, titleMargin, rowHeight);
            });
        }
        nodes.push_back(FlowNode::breakableSequence(std::move(items), style.sectionSpacing,
                                                    FirstItemPolicy::forceForwardProgress, std::move(continuation)));
    }
    // The position of this node does not matter, as paginate collects the chrome before it builds
    // the pages. Like the continuation, it uses `this` only while paginate runs.
    nodes.push_back(FlowNode::pageChrome([this](const PageContext& c) { return pageNumberChrome(c); }));
    return paginate(nodes, metrics);
}

}  // namespace ZOLTChordDrawing
