/*
 * Follows a lead sheet through its stages: raw sections of measures are arranged into an
 * ArrangedLeadSheet, whose index numbers the distinct chord displays, and a LeadSheetRenderer
 * turns that into elements, rows and pages. The pages are drawn into RecordingContexts, so the
 * expectations compare recorded texts, baselines and strokes instead of pixels. Text is measured
 * by a fixed-advance measurer, which lets the expected positions be worked out by hand from font
 * sizes. Most page tests share the same Letter metrics, and several remove the vocabulary first so
 * that the rows start at a known height.
 */
#include <gtest/gtest.h>

#include <set>

#include "RecordingContext.h"
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetRenderer.h"

using namespace ZOLTChordDrawing;
using ZOLTChordDrawing::Testing::RecordingContext;
using Element = RawLeadSheet::Measure::Element;

namespace {
// Dereferences the parse result without checking it, so the name must be one that chordWithString
// understands.
ZChord chord(const char* name) { return *ZChord::chordWithString(name); }
ZOLTChordShape shape(const char* frets) { return ZOLTChordShape::shapeForFretNumberString(frets); }

// Shows the chord by name alone, without a diagram; tests that need a box or a piano build their
// ChordDisplay themselves.
Element named(const char* name) { return Element::withChord(ChordDisplay::name(chord(name))); }

RawLeadSheet::Measure measure(std::int64_t number, std::vector<Element> elements) { return {number, std::move(elements)}; }

// A section of `count` one-chord bars.
RawLeadSheet::Section section(std::string title, int count, const char* chordName = "c") {
    // A count of 0 gives a section that has a title but no measures, which several tests use as an
    // edge case. Bars are numbered from 1.
    RawLeadSheet::Section s{std::move(title), "#ff0000", {}};
    for (int i = 0; i < count; ++i) s.measures.push_back(measure(i + 1, {named(chordName)}));
    return s;
}

// Reads the index in its stored order, so comparing the result checks the order of the entries as
// well as their titles.
std::vector<std::string> titles(const ArrangedLeadSheet& sheet) {
    std::vector<std::string> out;
    for (const auto& e : sheet.index.entries) out.push_back(e.attributedTitle.string());
    return out;
}

// The expected numbers in this file rest on this measurer: a character advances by half the font
// size and the ascent is 0.8 of it. At 18 points "Bm" is 2 × 9 = 18 wide and its ascent is 14.4,
// which page layout rounds up to 15.
auto fixedMeasurer() { return std::make_shared<const FixedAdvanceTextMeasurer>(); }

// Letter paper, one-inch margins, a 20-point footer band.
PageMetrics letter(double scale = 1) {
    // At scale 1 the content is 612 - 144 = 468 wide, and the body is 792 - 144 - 20 = 628 high.
    // These are the 468 and 628 in the expectations below.
    return PageMetrics{Size{612, 792}, EdgeInsets{72, 72, 72, 72}, 0, 20}.scaledForLayout(scale);
}

// Gives each page its own context, so a text can be looked up on one page without finding it on
// another.
std::vector<RecordingContext> drawPages(const std::vector<LayoutResult>& pages) {
    std::vector<RecordingContext> out;
    for (const auto& page : pages) {
        out.emplace_back();
        // The origin is the corner inside the one-inch margins, so recorded coordinates are page
        // coordinates and expected values start from 72.
        page.draw(Point{72, 72}, out.back());
    }
    return out;
}

// Compares the whole run: looking for "Verse" does not find "Verse (cont'd)", and "1" does not
// match a longer number.
bool drew(const RecordingContext& context, const std::string& text) {
    for (const auto& t : context.texts)
        if (t.run.text == text) return true;
    return false;
}
}  // namespace

// Pins the default look, because the other tests build their expected positions from these values:
// 8 between rows, 12 between sections, 4 of title padding and a quarter of the width as the title
// column's limit.
TEST(LeadSheetStyle, DefaultsAreTheSheetsLook) {
    const LeadSheetStyle style;
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(style.chordLabelStyle.baseFont(), (FontSpec{"CharisSIL", 18}));
    EXPECT_EQ(style.chordLabelStyle.accidentalFont(), (FontSpec{"BravuraText", 18}));
    EXPECT_EQ(style.chordBoxStyle, ZOLTChordDrawingStyle::printStyle());
    EXPECT_EQ(style.chordBoxMetrics, ZChordViewMetrics::printMetrics());
    EXPECT_EQ(style.simplePianoMetrics, PianoDrawingMetrics::regular());
    EXPECT_EQ(style.headingStyle.separatorColor, Color::white(216 / 255.0));
    EXPECT_EQ(style.barLineStyle.color, Color::black());
    EXPECT_EQ(style.barLineStyle.thickness, 1.5);
    EXPECT_EQ(style.barLineStyle.inset, 8);
    // Three text styles share one grey; the font name in the message tells which of them failed.
    for (const auto* text : {&style.sectionTitleStyle, &style.pageNumberStyle, &style.headingStyle.subheadingStyle})
        EXPECT_EQ(text->color(), Color::white(165 / 255.0)) << text->fontName;
    EXPECT_EQ(style.headingStyle.titleStyle.color(), Color::black());
    EXPECT_EQ(style.pageNumberStyle.textAttributes(),
              (TextAttributes{FontSpec{"CharisSIL-Italic", 14}, Color::white(165 / 255.0)}));
    EXPECT_EQ(style.rowSpacing, 8);
    EXPECT_EQ(style.vocabularySectionSpacing, 20);
    EXPECT_EQ(style.sectionSpacing, 12);
    EXPECT_EQ(style.maxTitleMarginFraction, 0.25);
    EXPECT_EQ(style.sectionTitlePadding, 4);
    EXPECT_EQ(style.headingStyle.titleScale, 0.67);
}

TEST(LeadSheetStyle, ColoursAreReadFromTheirTextsEachTimeAndABadTextDrawsBlack) {
    LeadSheetTextStyle text{"CharisSIL", 12, "#00ff00"};
    EXPECT_EQ(text.color(), Color::rgb(0, 1, 0));
    // Changes the text after color() has already been called, so a colour cached at construction
    // or on first use would fail the next check.
    text.colorString = "rgb(100% 0% 0%)";
    EXPECT_EQ(text.color(), Color::rgb(1, 0, 0));
    // A plain colour name is not among the accepted forms, so it takes the black fallback instead
    // of giving red.
    text.colorString = "red";
    EXPECT_EQ(text.color(), Color::black());
}

// Entries are numbered in order of first use. The verse yields C by name (0), Am (1) and C as an
// open box (2); the chorus reuses 2 and 1, then adds the barre box (3), the piano (4) and Cm (5).
// Later displays of a chord with the same name get one more asterisk each, so titles stay
// distinct.
TEST(ArrangedLeadSheet, ArrangingKeepsOrderAndSharesOneEntryBetweenMatchingDisplays) {
    const ZOLTChordShape open = shape("x,3,2,0,1,0"), barre = shape("x,3,5,5,5,3");
    RawLeadSheet::Section verse{"Verse", "#ff0000", {}};
    verse.measures.push_back(measure(9, {named("c"), Element::spacer(), named("am"), Element::spacer()}));
    verse.measures.push_back(measure(10, {Element::withChord(ChordDisplay::guitar(chord("c"), open, false))}));
    // Repeats number 10 and holds nothing but spacers: measure numbers need not be unique, and a
    // bar without chords must survive arranging.
    verse.measures.push_back(measure(10, {Element::spacer(), Element::spacer(), Element::spacer(), Element::spacer()}));
    RawLeadSheet::Section chorus{"", "rgb(0 0 255)", {}};
    // Differs from the verse's box only in the last argument, the drawing hand, and so must share
    // its entry.
    chorus.measures.push_back(measure(11, {Element::withChord(ChordDisplay::guitar(chord("c"), open, true)),
                                           named("am"),
                                           Element::withChord(ChordDisplay::guitar(chord("c"), barre, false))}));
    // Both pianos have the same key mask and differ only in the bass given to the second, so they
    // share entry 4.
    chorus.measures.push_back(measure(12, {Element::withChord(ChordDisplay::simplePiano(chord("c"), pianoKeyMask(chord("c")))),
                                           Element::withChord(ChordDisplay::simplePiano(chord("c"), PianoKeyMask(pianoKeyMask(chord("c")).mask, 4))),
                                           named("cm")}));

    const ArrangedLeadSheet sheet({verse, chorus}, LeadSheetStyle());
    // C by name, Am, C as a box (either hand), C as another box, C as a piano (either bass), Cm.
    EXPECT_EQ(titles(sheet), (std::vector<std::string>{"C", "Am", "C*", "C**", "C***", "Cm"}));
    // The identifiers equal the positions in the index, which is why the checks below can write
    // them as literals.
    std::vector<std::int64_t> ids;
    for (const auto& e : sheet.index.entries) ids.push_back(e.id.rawValue);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));

    // Stops the test here if the count is wrong, since the lines below index into the sections.
    ASSERT_EQ(sheet.sections.size(), 2u);
    EXPECT_FALSE(sheet.heading);
    EXPECT_EQ(sheet.sections[0].title, "Verse");
    EXPECT_EQ(sheet.sections[1].title, "");  // present, though empty
    EXPECT_EQ(sheet.sections[1].color, "rgb(0 0 255)");
    std::vector<std::int64_t> numbers;
    for (const auto& m : sheet.sections[0].measures) numbers.push_back(m.number);
    // The numbers are carried over as given: starting at 9, with the repeated 10 neither merged
    // nor renumbered.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{9, 10, 10}));

    using ME = ArrangedLeadSheet::Measure::Element;
    using ID = ArrangedLeadSheet::ChordEntry::ID;
    // Spacers keep their places, so a chord's slot, and with it its position in the bar, is the
    // same as in the raw measure.
    EXPECT_EQ(sheet.sections[0].measures[0].elements,
              (std::vector<ME>{ME::withChord(ID{0}), ME::spacer(), ME::withChord(ID{1}), ME::spacer()}));
    EXPECT_EQ(sheet.sections[0].measures[2].elements, std::vector<ME>(4, ME::spacer()));
    EXPECT_EQ(sheet.sections[1].measures[0].elements,
              (std::vector<ME>{ME::withChord(ID{2}), ME::withChord(ID{1}), ME::withChord(ID{3})}));
    EXPECT_EQ(sheet.sections[1].measures[1].elements,
              (std::vector<ME>{ME::withChord(ID{4}), ME::withChord(ID{4}), ME::withChord(ID{5})}));
    EXPECT_NE(ME::spacer(), ME::withChord(ID{0}));

    // Diagrams follow the display; the second box's asterisk is in the base font.
    EXPECT_TRUE(sheet.index.getChord(ID{0})->diagram.isNone());
    EXPECT_EQ(*sheet.index.getChord(ID{3})->diagram.chordBoxShape(), barre);
    EXPECT_EQ(sheet.index.getChord(ID{4})->diagram.simplePianoMask()->rootIndex, 0);
    // The last run of "C**" is its asterisks, which must not be set in the accidental font.
    EXPECT_EQ(sheet.index.getChord(ID{3})->attributedTitle.runs().back().font, (FontSpec{"CharisSIL", 18}));
    // An unknown identifier gives a null pointer, so a caller has to check before dereferencing.
    EXPECT_EQ(sheet.index.getChord(ID{99}), nullptr);
}

// "#" in the chord's name becomes the sign "♯" in a run of its own. That run changes font but not
// colour, which is checked over every run of the title.
TEST(ArrangedLeadSheet, TitlesSetAccidentalsInTheAccidentalFontInBlack) {
    const ArrangedLeadSheet sheet({section("A", 1, "f#m7")}, LeadSheetStyle());
    const auto& title = sheet.index.entries[0].attributedTitle;
    EXPECT_EQ(title.string(), "F♯m7");
    EXPECT_EQ(title.runAt(1)->font, (FontSpec{"BravuraText", 18}));
    for (const auto& run : title.runs()) EXPECT_EQ(run.color, Color::black());
}

// Arranges the same raw sections twice. Section identifiers are new each time, while chord
// identifiers count from 0 in each sheet, so the two indexes and the elements that refer to them
// still compare equal.
TEST(ArrangedLeadSheet, EmptyInputsAndFreshIdentifiers) {
    const ArrangedLeadSheet none({}, LeadSheetStyle());
    EXPECT_TRUE(none.sections.empty());
    EXPECT_TRUE(none.index.entries.empty());

    RawLeadSheet::Section bare{"Intro", "", {}};
    const std::vector<RawLeadSheet::Section> raw = {bare, section("Verse", 3)};
    const ArrangedLeadSheet a(raw, LeadSheetStyle()), b(raw, LeadSheetStyle());
    EXPECT_TRUE(a.sections[0].measures.empty());
    EXPECT_NE(a.sections[1].id, b.sections[1].id);
    // A set drops duplicates, so a size of 3 proves that the three measures have different
    // identifiers.
    std::set<Platform::UUID> measureIDs;
    for (const auto& m : a.sections[1].measures) measureIDs.insert(m.id.rawValue);
    EXPECT_EQ(measureIDs.size(), 3u);
    // The same content under other identifiers.
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.sections[1].measures[2].elements, b.sections[1].measures[2].elements);
}

TEST(LeadSheetRenderer, AMeasureGivesEverySlotAnEqualShareAndPrintsOnlyChordNames) {
    RawLeadSheet::Section s{"", "", {measure(1, {named("a"), Element::spacer(), named("bm"), Element::spacer()}),
                                     measure(2, {Element::spacer(), Element::spacer()})}};
    ArrangedLeadSheet sheet({s}, LeadSheetStyle());
    const LeadSheetRenderer renderer(sheet, LeadSheetStyle(), false, fixedMeasurer());
    const auto& m = sheet.sections[0].measures[0];

    // A width of 200 over four slots gives 50 per slot. "A" is in slot 0 and "Bm" in slot 2, so
    // their baselines start 0 and 100 into the bar, plus the inset of 8. Spacers take up their
    // share but draw nothing, hence two texts.
    const LayoutResult proposed = renderer.measureElement(m, {200, std::nullopt});
    EXPECT_EQ(proposed.size, (Size{200, 18}));
    RecordingContext context;
    proposed.draw(Point{50, 10}, context);
    ASSERT_EQ(context.texts.size(), 2u);
    EXPECT_EQ(context.texts[0].baseline.x, 50 + 8);
    EXPECT_EQ(context.texts[1].baseline.x, 50 + 100 + 8);
    // The baseline inside a bar is the unrounded ascent, 14.4. The page tests further down expect
    // 15, because there the ascent is rounded up.
    EXPECT_EQ(context.texts[0].baseline.y, 10 + 0.8 * 18);
    // Without a proposal: four slots, each the wider label ("Bm": 2 × 9) after the
    // inset of 8 and before half an inset, so no label reaches the next slot.
    EXPECT_EQ(renderer.measureElement(m, {}).size, (Size{4 * (18 + 12), 18}));
    // Without labels there is nothing to measure, so the natural size is zero; a proposed width is
    // still taken, with a height of 0.
    EXPECT_EQ(renderer.measureElement(sheet.sections[0].measures[1], {}).size, (Size{0, 0}));
    EXPECT_EQ(renderer.measureElement(sheet.sections[0].measures[1], {120, std::nullopt}).size, (Size{120, 0}));

    // A chord whose entry is not in the index leaves its slot empty.
    ArrangedLeadSheet::Measure orphan = m;
    // The sheet has just two entries, 0 and 1, so 42 cannot be found. The slot must stay blank
    // without disturbing "Bm" two slots on.
    orphan.elements[0] = ArrangedLeadSheet::Measure::Element::withChord(ArrangedLeadSheet::ChordEntry::ID{42});
    RecordingContext orphanContext;
    renderer.measureElement(orphan, {200, std::nullopt}).draw(Point{0, 0}, orphanContext);
    EXPECT_EQ(orphanContext.drawnText(), "Bm");
}

TEST(LeadSheetRenderer, TheVocabularyIsAGridOfNamesOverDiagrams) {
    // An empty index leaves the optional element unset, so it has to be tested before it is
    // called, as the ASSERT below does.
    EXPECT_FALSE(LeadSheetRenderer(ArrangedLeadSheet({}, LeadSheetStyle()), LeadSheetStyle(), false, fixedMeasurer())
                     .vocabularyElement);

    const ArrangedLeadSheet nameOnly({section("A", 1, "c")}, LeadSheetStyle());
    const LeadSheetRenderer one(nameOnly, LeadSheetStyle(), false, fixedMeasurer());
    ASSERT_TRUE(one.vocabularyElement);
    const LayoutResult r = (*one.vocabularyElement)(nameOnly.index, {468, std::nullopt});
    RecordingContext context;
    r.draw(Point{0, 0}, context);
    // One cell, "C" (9 wide) + 12, centred in the width; the name 6 in from the cell's edge.
    ASSERT_EQ(context.texts.size(), 1u);
    // (468 - 21) / 2 + 6 = 229.5: the single cell is centred instead of stretched to the full
    // width.
    EXPECT_DOUBLE_EQ(context.texts[0].baseline.x, (468 - 21) / 2.0 + 6);

    // Mixes a guitar box and a piano in one row to show that the taller of the two, the box, sets
    // the height for both: 15 + 6 + 69 = 90.
    RawLeadSheet::Section diagrams{"A", "", {measure(1, {Element::withChord(ChordDisplay::guitar(chord("c"), shape("x,3,2,0,1,0"), false)),
                                                        Element::withChord(ChordDisplay::simplePiano(chord("g"), pianoKeyMask(chord("g"))))})}};
    const ArrangedLeadSheet withDiagrams({diagrams}, LeadSheetStyle());
    const LeadSheetRenderer two(withDiagrams, LeadSheetStyle(), false, fixedMeasurer());
    const LayoutResult grid = (*two.vocabularyElement)(withDiagrams.index, {468, std::nullopt});
    // Cells as tall as the tallest: the name's ascent (15), 6, and a print box (10 + 57 + 2).
    EXPECT_EQ(grid.size, (Size{468, 15 + 6 + 69}));
}

// In a row of 100 a bar takes the smallest of 25, 50 or 100 that holds it. Four bars of 9 fill the
// first row, bars of 27 take 50 each so the third of them starts another row, and the bar of 108
// is cut down to 100 on its own row.
TEST(LeadSheetFlow, RowsHoldUpToFourMeasuresSnappedToQuartersHalvesOrTheWhole) {
    // Bar widths with the fixed measurer: 9 per character of the widest label, times the slots.
    RawLeadSheet::Section s{"", "", {}};
    for (int i = 0; i < 4; ++i) s.measures.push_back(measure(i, {named("c")}));      // 9: a quarter
    for (int i = 0; i < 3; ++i) s.measures.push_back(measure(i, {named("cm7")}));    // 27: a half
    s.measures.push_back(measure(9, std::vector<Element>(12, named("c"))));          // 108: wider than the row
    const ArrangedLeadSheet sheet({s}, LeadSheetStyle());
    const LeadSheetRenderer renderer(sheet, LeadSheetStyle(), false, fixedMeasurer());
    // Takes the measures, the width available to the bars and the width of the title column, and
    // returns rows of measures paired with their widths.
    const auto rows = renderer.measureRows(sheet.sections[0].measures.elements(), 100, 0);
    std::vector<std::vector<double>> widths;
    for (const auto& row : rows) {
        widths.emplace_back();
        for (const auto& [m, w] : row) widths.back().push_back(w);
    }
    EXPECT_EQ(widths, (std::vector<std::vector<double>>{{25, 25, 25, 25}, {50, 50}, {50}, {100}}));
    // The title column offsets the rows but not their widths.
    EXPECT_EQ(renderer.measureRows(sheet.sections[0].measures.elements(), 100, 117).size(), rows.size());

    // Widths of scaled pages whose quarters do not add up exactly: eight short bars
    // are still two rows of four.
    RawLeadSheet::Section verse{"", "", {}};
    for (int i = 0; i < 8; ++i) verse.measures.push_back(measure(i, {named("c")}));
    const ArrangedLeadSheet eight({verse}, LeadSheetStyle());
    const LeadSheetRenderer scaled(eight, LeadSheetStyle(), false, fixedMeasurer());
    // With these widths, summing quarters and adding an offset can overshoot the row's end by a
    // rounding error. An exact comparison would then push the fourth bar to the next row and give
    // counts such as 3, 3, 2.
    for (const double width : {200.02, 468 / 0.7, 540 * 0.7})
        for (const double margin : {0.0, 117.3}) {
            std::vector<std::size_t> counts;
            for (const auto& row : scaled.measureRows(eight.sections[0].measures.elements(), width, margin))
                counts.push_back(row.size());
            EXPECT_EQ(counts, (std::vector<std::size_t>{4, 4})) << width << " after " << margin;
        }
}

// The column is sized for the continued form of the titles, even if no section ends up being
// broken. "A (cont'd)" is 10 characters, so 90 + 4 = 94. "Long section name (cont'd)" would need
// 26 × 9 + 4 = 238 and is held to 468 / 4 = 117.
TEST(LeadSheetFlow, TheTitleColumnFitsTheWidestContinuedTitleUpToAQuarterOfTheWidth) {
    struct Case {
        std::vector<std::string> titles;
        double margin;
    };
    // " (cont'd)" is 9 characters; 9 points each at 18 points.
    const Case cases[] = {
        {{"", ""}, 81 + 4},
        {{"A", "B"}, 10 * 9 + 4},
        {{"Long section name"}, 117},
    };
    for (const auto& c : cases) {
        std::vector<RawLeadSheet::Section> raw;
        // The sections have no bars, which shows that the titles alone decide the column's width.
        for (const auto& t : c.titles) raw.push_back(section(t, 0));
        const LeadSheetRenderer renderer(ArrangedLeadSheet(raw, LeadSheetStyle()), LeadSheetStyle(), false, fixedMeasurer());
        EXPECT_EQ(renderer.sectionTitleMargin(letter()), c.margin) << c.titles.front();
    }
    // With no sections the column disappears altogether, unlike a section with an empty title,
    // which still reserves 85.
    EXPECT_EQ(LeadSheetRenderer(ArrangedLeadSheet({}, LeadSheetStyle()), LeadSheetStyle(), false, fixedMeasurer())
                  .sectionTitleMargin(letter()),
              0);
}

// 24 rows need 624 of the 628 points and a 25th would need 650, so exactly one row moves to the
// second page.
TEST(LeadSheetFlow, ASectionBrokenAcrossPagesRepeatsItsTitleAndPagesAreNumberedFromTwoOn) {
    // 100 one-chord bars: 25 rows of 26 (18 + 8); a body of 628 holds 24.
    const ArrangedLeadSheet sheet({section("Verse", 100)}, LeadSheetStyle());
    LeadSheetRenderer renderer(sheet, LeadSheetStyle(), false, fixedMeasurer());
    // Without the vocabulary the first row starts at the top of the body, which the row count
    // relies on.
    renderer.vocabularyElement.reset();
    const auto pages = drawPages(renderer.pages(letter()));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(drew(pages[0], "Verse"));
    EXPECT_TRUE(drew(pages[0], "1"));
    EXPECT_TRUE(drew(pages[1], "Verse (cont'd)"));
    EXPECT_TRUE(drew(pages[1], "2"));
    // The page number: right-aligned to the content, baseline at the footer band's top + its ascent.
    const auto& number = pages[1].texts.back();
    EXPECT_EQ(number.run.text, "2");
    EXPECT_EQ(number.baseline.x, 72 + 468 - 7);  // ceil(0.5 × 14)
    EXPECT_EQ(number.baseline.y, 72 + 628 + std::ceil(0.8 * 14));
    // The continued title is only on the first row of the new page.
    int titled = 0;
    // Searches for a part of the text, so plain and continued titles both count; each match adds
    // 1.
    for (const auto& t : pages[1].texts) titled += t.run.text.find("Verse") != std::string::npos;
    EXPECT_EQ(titled, 1);

    // Bar lines: one left of every bar and one after the last of each row.
    int lines = 0;
    // A line has two points, so halving the points counts lines however they are grouped into
    // strokes. Four bars need five lines per row, 120 for the page.
    for (const auto& stroke : pages[0].strokes) lines += int(stroke.points().size() / 2);
    EXPECT_EQ(lines, 24 * 5);

    const auto onePage = renderer.pages(letter(0.5));
    // All 25 rows now fit, and a sheet of one page carries no page number.
    ASSERT_EQ(onePage.size(), 1u);  // twice as much room at half size
    EXPECT_FALSE(drew(drawPages(onePage)[0], "1"));
}

TEST(LeadSheetFlow, HeadingVocabularyAndSectionsFollowEachOther) {
    ArrangedLeadSheet sheet({section("Intro", 0), section("Verse", 4, "g")}, LeadSheetStyle());
    // Arranging leaves the heading empty, so it is set here, before either renderer is constructed
    // from the sheet.
    sheet.heading = ArrangedLeadSheet::Heading{"Song", {"Artist"}};
    LeadSheetRenderer renderer(sheet, LeadSheetStyle(), false, fixedMeasurer());
    // Takes the heading's height from the renderer at the content width, so the expected row
    // position below does not depend on how the heading is laid out.
    const double headingHeight = renderer.headingElement(*sheet.heading, {468, std::nullopt}).size.height;

    // Without the vocabulary the first row follows the heading after the section spacing.
    renderer.vocabularyElement.reset();
    auto pages = drawPages(renderer.pages(letter()));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_FALSE(drew(pages[0], "Intro"));  // no bars, no rows, no spacing
    const auto rowTitle = std::find_if(pages[0].texts.begin(), pages[0].texts.end(),
                                       [](const auto& t) { return t.run.text == "Verse"; });
    ASSERT_NE(rowTitle, pages[0].texts.end());
    // After the heading come 12 of section spacing, then the row's own 8 of spacing above its
    // text, then the ascent rounded up to 15. The empty "Intro" adds nothing to this sum.
    EXPECT_EQ(rowTitle->baseline.y, 72 + headingHeight + 12 + 8 + std::ceil(0.8 * 18));
    EXPECT_EQ(rowTitle->baseline.x, 72);

    // With it, the names of the vocabulary come between the heading and the rows.
    LeadSheetRenderer withVocabulary(sheet, LeadSheetStyle(), false, fixedMeasurer());
    pages = drawPages(withVocabulary.pages(letter()));
    std::vector<std::string> order;
    // Consecutive repeats are collapsed, so the four G bars count once. The first "G" is the
    // vocabulary's entry and the second stands for the bars; other texts, such as the artist, are
    // ignored.
    for (const auto& t : pages[0].texts)
        if (t.run.text == "Song" || t.run.text == "G" || t.run.text == "Verse")
            if (order.empty() || order.back() != t.run.text) order.push_back(t.run.text);
    EXPECT_EQ(order, (std::vector<std::string>{"Song", "G", "Verse", "G"}));
}

// A section without bars gives neither rows nor vocabulary entries, and there is no heading, so
// the result is an empty list instead of one blank page.
TEST(LeadSheetFlow, NothingToPrintGivesNoPages) {
    const LeadSheetRenderer renderer(ArrangedLeadSheet({section("Intro", 0)}, LeadSheetStyle()), LeadSheetStyle(), false,
                                     fixedMeasurer());
    EXPECT_TRUE(renderer.pages(letter()).empty());
}

// The title is scaled by 113 / 162, from 18 to about 12.56 points, so that it just fills the
// column. "Bridge" needs 54 points and keeps its full size: shrinking is decided title by title.
TEST(LeadSheetFlow, ATitleWiderThanItsColumnIsSetSmallerOnItsBaseline) {
    // "A long verse title": 18 characters, 162 points at 18, in a column of 117 less 4 of padding.
    LeadSheetRenderer renderer(ArrangedLeadSheet({section("A long verse title", 4), section("Bridge", 4)}, LeadSheetStyle()),
                               LeadSheetStyle(), false, fixedMeasurer());
    renderer.vocabularyElement.reset();
    const auto pages = drawPages(renderer.pages(letter()));
    ASSERT_EQ(pages.size(), 1u);
    for (const auto& t : pages[0].texts) {
        if (t.run.text == "A long verse title") {
            EXPECT_DOUBLE_EQ(t.run.font.size, 18 * 113.0 / 162);
        } else if (t.run.text == "Bridge") {
            EXPECT_EQ(t.run.font.size, 18);
            // Takes off the page margin (72), the section spacing (12) and the first section's
            // single row (18 + 8). What is left is the usual offset of 8 + 15, so the shrunken
            // title has not changed its row's height.
            EXPECT_EQ(t.baseline.y - 72 - 12 - 26, 8 + std::ceil(0.8 * 18));  // the second section's row
        }
    }
}
