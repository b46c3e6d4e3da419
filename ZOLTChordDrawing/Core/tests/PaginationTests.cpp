/*
 * Runs paginate over small hand-made flows and compares what lands on the pages with tables of
 * expected text. Blocks draw their own name at the point they are given, and a recording context
 * turns each page back into strings such as "b@150", so a wrong break, a wrong offset or a missing
 * row shows up in one comparison. The later tests look at page chrome, which is asked for page by
 * page with its geometry, and at the arithmetic of page metrics, including the scaling used for
 * layout.
 */
#include <gtest/gtest.h>

#include "RecordingContext.h"
#include "ZOLTChordDrawing/Core/Layout/Pagination.h"

using namespace ZOLTChordDrawing;
using ZOLTChordDrawing::Testing::RecordingContext;

namespace {
// A block that draws a one-character text naming it, so that pages can be read back.
LayoutResult block(std::string name, double height) {
    // The name is captured by value because the block is drawn long after this call has returned.
    return {Size{100, height}, [name](Point at, GraphicsContext& context) {
                TextRun run;
                run.text = name;
                // The given point serves as the baseline unchanged, so the recorded y is the top
                // of the block and not a typographic offset.
                context.drawText(run, at);
            }};
}
std::vector<LayoutResult> rows(std::initializer_list<std::pair<const char*, double>> list) {
    std::vector<LayoutResult> out;
    for (const auto& [name, h] : list) out.push_back(block(name, h));
    return out;
}

// A page metrics value with a body of the given height (no bands, no margins).
PageMetrics bodyOf(double height) { return PageMetrics{Size{100, height}, EdgeInsets{}, 0, 0}; }

// What each page draws, as "name@y" (y from the body's top).
std::vector<std::vector<std::string>> read(const std::vector<LayoutResult>& pages) {
    std::vector<std::vector<std::string>> out;
    for (const auto& page : pages) {
        RecordingContext context;
        // Drawing at the origin with a fresh context keeps each page's positions independent of
        // the pages before it.
        page.draw(Point{0, 0}, context);
        out.emplace_back();
        // Texts are listed in drawing order, so the comparison checks order as well as position.
        // The y is cut to a whole number, which suits the whole heights used here.
        for (const auto& t : context.texts)
            out.back().push_back(t.run.text + "@" + std::to_string(int(t.baseline.y)));
    }
    return out;
}

using Pages = std::vector<std::vector<std::string>>;
}  // namespace

TEST(Pagination, SequencesBreakBetweenRowsAndContinueWithARebuiltRow) {
    // The rebuilt row is named by the index it is asked for. In the first case H ends at 50, a and
    // b reach 250, and c would reach 350 in a body of 300, so page two opens with a rebuilt row
    // for index 2, "R2", in place of c.
    auto rebuild = ContinuationStrategy::rebuild([](int i) { return block("R" + std::to_string(i), 100); });
    struct Case {
        const char* name;
        std::vector<FlowNode> flow;
        double body;
        Pages pages;
    };
    // Spacing counts only between things on the same page: with 12 of spacing, a 50 high row puts
    // the next sequence at 62, while a sequence that opens a page starts at 0. Under keepWithNext
    // a lone first row may not stay behind when more rows follow: after H of 150 only a would fit,
    // so a, b and c all move on.
    const Case cases[] = {
        {"room for two of three",
         {FlowNode::box(block("H", 50)),
          FlowNode::breakableSequence(rows({{"a", 100}, {"b", 100}, {"c", 100}}), 0, FirstItemPolicy::normal, rebuild)},
         300,
         {{"H@0", "a@50", "b@150"}, {"R2@0"}}},
        {"first row does not fit: no spacing, not rebuilt",
         {FlowNode::box(block("H", 250)),
          FlowNode::breakableSequence(rows({{"a", 100}, {"b", 100}}), 12, FirstItemPolicy::normal, rebuild)},
         300,
         {{"H@0"}, {"a@0", "b@100"}}},
        {"a row taller than the body goes alone on an empty page",
         {FlowNode::breakableSequence(rows({{"a", 500}, {"b", 100}}), 0, FirstItemPolicy::normal,
                                      ContinuationStrategy::none())},
         300,
         {{"a@0"}, {"b@0"}}},
        {"two sequences that fit, spacing between",
         {FlowNode::breakableSequence(rows({{"a", 50}}), 12, FirstItemPolicy::forceForwardProgress, rebuild),
          FlowNode::breakableSequence(rows({{"b", 50}}), 12, FirstItemPolicy::forceForwardProgress, rebuild)},
         300,
         {{"a@0", "b@62"}}},
        {"keep with next: room for one of three moves all on",
         {FlowNode::box(block("H", 150)),
          FlowNode::breakableSequence(rows({{"a", 100}, {"b", 100}, {"c", 100}}), 0, FirstItemPolicy::keepWithNext,
                                      ContinuationStrategy::none())},
         300,
         {{"H@0"}, {"a@0", "b@100", "c@200"}}},
        {"keep with next: room for two keeps two",
         {FlowNode::box(block("H", 100)),
          FlowNode::breakableSequence(rows({{"a", 100}, {"b", 100}, {"c", 100}}), 0, FirstItemPolicy::keepWithNext,
                                      ContinuationStrategy::none())},
         300,
         {{"H@0", "a@100", "b@200"}, {"c@0"}}},
        {"keep with next: a last row that fits stays",
         {FlowNode::box(block("H", 200)),
          FlowNode::breakableSequence(rows({{"a", 100}}), 0, FirstItemPolicy::keepWithNext, ContinuationStrategy::none())},
         300,
         {{"H@0", "a@200"}}},
        {"an overflowing box keeps its page; the rows move on",
         {FlowNode::box(block("H", 900)),
          FlowNode::breakableSequence(rows({{"a", 100}}), 12, FirstItemPolicy::normal, rebuild)},
         800,
         {{"H@0"}, {"a@0"}}},
        {"empty sequences are skipped",
         {FlowNode::breakableSequence({}, 50, FirstItemPolicy::normal, rebuild), FlowNode::box(block("H", 10))},
         300,
         {{"H@0"}}},
    };
    // The case name is printed on failure, and EXPECT lets the remaining cases run.
    for (const auto& c : cases) EXPECT_EQ(read(paginate(c.flow, bodyOf(c.body))), c.pages) << c.name;
}

TEST(Pagination, ChromeIsMadeForEveryPageWithItsContextAndNeverWithoutPages) {
    std::vector<PageContext> asked;
    // The chrome callback logs each request, then gives nothing for the first page. That page must
    // still count as asked, which is why three requests are expected but just two marks are drawn.
    auto chrome = FlowNode::pageChrome([&asked](const PageContext& c) -> std::optional<LayoutResult> {
        asked.push_back(c);
        if (c.pageIndex == 0) return std::nullopt;
        return block("#" + std::to_string(c.pageIndex + 1), 0);
    });
    // The margins leave 612 - 144 = 468 by 792 - 144 = 648. The bands of 10 and 20 take the body
    // down to 618, from 72 + 10 = 82 to 700, where the footer starts.
    const PageMetrics metrics{Size{612, 792}, EdgeInsets{72, 72, 72, 72}, 10, 20};
    // Two rows of 400 need 800 and the body holds 618, so each row gets a page of its own.
    const std::vector<FlowNode> flow = {
        FlowNode::breakableSequence(rows({{"a", 400}, {"b", 400}, {"c", 400}}), 0, FirstItemPolicy::normal,
                                    ContinuationStrategy::none()),
        chrome};
    const auto pages = paginate(flow, metrics);
    // These stop the test early, since the lines below index into both lists.
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(asked.size(), 3u);
    // The total is already known when the second page's chrome is made, so chrome has to wait
    // until the body has been broken into pages.
    EXPECT_EQ(asked[1].pageCount, 3);
    EXPECT_EQ(asked[1].pageSize, (Size{468, 618}));
    EXPECT_EQ(asked[1].bodyRect, Rect(72, 82, 468, 618));
    EXPECT_EQ(asked[1].headerRect, Rect(72, 72, 468, 10));
    EXPECT_EQ(asked[1].footerRect, Rect(72, 700, 468, 20));
    EXPECT_EQ(pages[0].size, (Size{468, 618}));
    // Body items sit below the header band; chrome at the point the page is drawn at.
    EXPECT_EQ(read(pages), (Pages{{"a@10"}, {"b@10", "#2@0"}, {"c@10", "#3@0"}}));

    // Cleared so that the last check sees just the requests made by the two calls below, which
    // have no body content and must yield no pages and no chrome.
    asked.clear();
    EXPECT_TRUE(paginate({chrome}, metrics).empty());
    EXPECT_TRUE(paginate({}, metrics).empty());
    EXPECT_TRUE(asked.empty());
}

TEST(Pagination, MetricsScaleForLayoutAndKnowTheirRectangles) {
    // Four different insets, in the order top, left, bottom, right, so that a swapped pair would
    // show: the width is 612 - 60 - 40 = 512 and the height 792 - 72 - 50 = 670.
    const PageMetrics metrics{Size{612, 792}, EdgeInsets{72, 60, 50, 40}, 10, 20};
    EXPECT_EQ(metrics.contentRect(), Rect(60, 72, 512, 670));
    EXPECT_EQ(metrics.bodyRect(), Rect(60, 82, 512, 640));
    EXPECT_EQ(metrics.footerRect(), Rect(60, 722, 512, 20));
    // Lengths are divided by the scale, not multiplied: at 0.5 a width of 612 becomes 1224 layout
    // units, which cover the same paper once drawn at half size.
    const PageMetrics half = metrics.scaledForLayout(0.5);
    EXPECT_EQ(half.pageSize, (Size{1224, 1584}));
    EXPECT_EQ(half.contentInsets, (EdgeInsets{144, 120, 100, 80}));
    EXPECT_EQ(half.headerHeight, 20);
    EXPECT_EQ(half.footerHeight, 40);
    const PageMetrics same = metrics.scaledForLayout(1);
    EXPECT_EQ(same.pageSize, metrics.pageSize);
    EXPECT_EQ(same.contentInsets, metrics.contentInsets);
}
