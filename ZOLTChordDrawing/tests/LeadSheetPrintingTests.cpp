/*
 * Prints sample lead sheets and checks the pages, headings and error results that come out. Print
 * settings go in as a PrintInfo, a print operation runs the view page by page into a PDF, and the
 * view can be asked afterwards what it decided. One test reads the finished files back with the
 * pdfinfo, pdftoppm and pdftotext programs, which must be installed and on the path. The others
 * draw into images or look at page counts and bytes, and the last ones cover the export client and
 * the typed access to the settings.
 */
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <regex>

#include <atomic>
#include <thread>

#include "SampleSong.h"
#include "TestSupport/Qt/WidgetProbe.h"
#include "ZOLTChordDrawing/LeadSheetPrintView.h"

using namespace ZOLTChordDrawing;

namespace {
// An empty optional leaves its key out of the settings altogether, while an empty string stores an
// empty text; the heading test needs both.
PrintInfo keys(bool header, bool vocabulary, std::optional<std::string> title = "Evening Harbour",
               std::optional<std::string> sub1 = "The Larkfield Quartet", std::optional<std::string> sub2 = "Lantern Songs") {
    PrintInfo info;
    info.set<bool>(PrintInfoAttributeKey::includeHeader(), header);
    info.set<bool>(PrintInfoAttributeKey::includeVocabulary(), vocabulary);
    info.set<std::string>(PrintInfoAttributeKey::title(), std::move(title));
    info.set<std::string>(PrintInfoAttributeKey::subheading1(), std::move(sub1));
    info.set<std::string>(PrintInfoAttributeKey::subheading2(), std::move(sub2));
    return info;
}

// Runs a print into PDF bytes; the view keeps the heading the run decided.
int printPages(LeadSheetPrintView& view, const PrintInfo& info) {
    PrintOperation operation(view, info);
    auto data = operation.pdfData();
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return nothing.
    // That is why the data is tested again before it is read.
    EXPECT_TRUE(data) << (data ? "" : data.error().debugDescription());
    if (data) {
        EXPECT_TRUE(data->startsWith("%PDF"));
    }
    // A finished run must not stay the current operation, or a view used later without one would
    // pick up these settings.
    EXPECT_EQ(PrintOperation::currentOperation(), nullptr);
    return operation.pageCount();
}

std::string run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Also fails when the program cannot be started at all, for example when it is not installed.
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

int darkPixels(const QImage& image, QRect within) {
    int n = 0;
    // QRect's right() and bottom() are the last pixels inside, so the loops include them. The
    // rectangle must lie within the image.
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) n += image.pixelColor(x, y).value() < 128;
    return n;
}
}  // namespace

TEST(LeadSheetPrintView, TheHeadingFollowsThePrintKeys) {
    using Heading = ArrangedLeadSheet::Heading;
    struct Case {
        const char* name;
        PrintInfo info;
        std::optional<Heading> heading;
    };
    PrintInfo wrongType = keys(true, false);
    // Written straight into the dictionary, because the typed setter would store a flag. Read as a
    // bool, the text counts as no value, so no heading is made.
    wrongType.dictionary()["ZOLTLeadSheetIncludeHeader"] = std::string("yes");
    // A heading needs both the flag and a title that is not empty. Subheadings that are empty or
    // absent are dropped without leaving a gap: "" and "Album" give just {"Album"}.
    const Case cases[] = {
        {"everything", keys(true, false), Heading{"Evening Harbour", {"The Larkfield Quartet", "Lantern Songs"}}},
        {"no heading asked for", keys(false, false), std::nullopt},
        {"an empty title", keys(true, false, ""), std::nullopt},
        {"no title", keys(true, false, std::nullopt), std::nullopt},
        {"title alone", keys(true, false, "Song", "", std::nullopt), Heading{"Song", {}}},
        {"second subheading only", keys(true, false, "Song", "", "Album"), Heading{"Song", {"Album"}}},
        {"a flag of another type", wrongType, std::nullopt},
    };
    for (const auto& c : cases) {
        LeadSheetPrintView view(SampleSong::sections(SampleSong::Diagrams::names), 1);
        printPages(view, c.info);
        EXPECT_EQ(view.leadSheet().heading, c.heading) << c.name;
    }
}

TEST(LeadSheetPrintView, WithoutAnOperationItPaginatesLetterPaperAndDrawsThePageOfTheDirtyRectangle) {
    LeadSheetPrintView view(SampleSong::sections(SampleSong::Diagrams::names), 1);
    // The size stays zero until the pages are worked out, which knowsPageRange() does; the checks
    // on size and page rectangles depend on that call.
    EXPECT_EQ(view.pageSize(), (Size{0, 0}));
    PageRange range;
    ASSERT_TRUE(view.knowsPageRange(range));
    EXPECT_EQ(range.location, 1);
    ASSERT_EQ(range.length, 2);
    EXPECT_FALSE(view.leadSheet().heading);
    EXPECT_EQ(view.pageSize(), (Size{612, 792}));
    EXPECT_EQ(view.size(), QSize(612, 2 * 792));
    // Pages count from 1 and are stacked downwards, so page 2 starts at (2 - 1) * 792.
    EXPECT_EQ(view.rectForPage(2), Rect(0, 792, 612, 792));

    // A dirty rectangle starting halfway down the second page draws the second page.
    QImage page(612, 792, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        // Moves the second page's place in the view onto the image, which is only one page high.
        painter.translate(0, -792);
        // 1.5 * 792 = 1188 lies between 792 and 1584, so page 2 is chosen. The rectangle is just
        // 10 high, yet the whole page is drawn, as the ink checks below show.
        view.draw(Rect(0, 1.5 * 792, 612, 10), painter);
    }
    TestSupport::savePicture(page, "page2");
    const auto ink = TestSupport::inkBounds(page, Qt::white, 60);
    ASSERT_TRUE(ink);
    // Inside the margins, with the page number at the bottom right.
    EXPECT_GE(ink->left(), 72 - 1);
    EXPECT_LE(ink->right(), 612 - 72 + 1);
    EXPECT_GE(ink->top(), 72 - 1);
    // The last 20 by 20 points inside the margins, from (520, 700). Dark and grey pixels are added
    // up, so the number may be drawn in either.
    EXPECT_GT(darkPixels(page, QRect(612 - 72 - 20, 792 - 72 - 20, 20, 20)) +
                  TestSupport::countPixels(page, QColor(165, 165, 165), 40, QRect(612 - 72 - 20, 792 - 72 - 20, 20, 20)),
              0);

    // Past the last page: nothing.
    QImage blank(612, 792, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    {
        QPainter painter(&blank);
        // Two pages end at 1584, so this rectangle starts one point past them.
        view.draw(Rect(0, 2 * 792 + 1, 612, 10), painter);
    }
    EXPECT_FALSE(TestSupport::inkBounds(blank, Qt::white, 60));
}

TEST(LeadSheetPrintView, ASheetWithNothingToPrintHasNoPages) {
    // A section with a title and a colour but no content does not count as something to print.
    LeadSheetPrintView view({RawLeadSheet::Section{"Intro", "#ff0000", {}}}, 1);
    PageRange range;
    view.knowsPageRange(range);
    EXPECT_EQ(range.location, 1);
    EXPECT_EQ(range.length, 0);
    EXPECT_EQ(view.height(), 0);
    // Asking for the chord vocabulary does not help either, since there are no chords to list.
    PrintOperation operation(view, keys(false, true));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    auto status = operation.run(writer);
    // The run reports an error rather than writing an empty document. ASSERT, because the error is
    // read next.
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, nothingToPrintErrorCode);
    // The heading alone is something to print.
    LeadSheetPrintView headed({}, 1);
    EXPECT_EQ(printPages(headed, keys(true, true)), 1);
}

TEST(LeadSheetPrintView, HalfTheContentScaleHoldsTwiceTheContentAPage) {
    std::vector<RawLeadSheet::Section> song = SampleSong::sections(SampleSong::Diagrams::names);
    // The song is printed twice over, so that the full size fills enough pages for the halving to
    // show.
    for (auto extra : SampleSong::sections(SampleSong::Diagrams::names)) song.push_back(extra);
    LeadSheetPrintView full(song, 1), half(song, 0.5);
    const int fullPages = printPages(full, keys(true, true));
    const int halfPages = printPages(half, keys(true, true));
    EXPECT_GE(fullPages, 3);
    // Half the pages rounded up, with one to spare for uneven breaks. For 3 pages that gives (3 +
    // 1) / 2 + 1 = 3, which is no reduction at all, so the check below asks for fewer as well.
    EXPECT_LE(halfPages, (fullPages + 1) / 2 + 1);
    EXPECT_LT(halfPages, fullPages);
}

TEST(LeadSheetPrintView, ALeadSheetOfSixtyFourBarsIsWrittenAsAPdfThatPopplerRenders) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        bool header, vocabulary;
    };
    // The order matters: the pictures of "heading" are found by the pattern "heading-*.png", which
    // would also match those of "heading-and-chords" if they were made first.
    const Case cases[] = {{"plain", false, false}, {"heading", true, false}, {"heading-and-chords", true, true}};
    std::map<std::string, int> pages;
    int continuedTitles = 0;
    for (const auto& c : cases) {
        LeadSheetPrintView view(SampleSong::sections(), 1);
        PrintOperation operation(view, keys(c.header, c.vocabulary));
        const QString pdf = folder.filePath(QString(c.name) + ".pdf");
        auto status = operation.writePDF(pdf.toStdString());
        ASSERT_TRUE(status) << status.error().debugDescription();
        // No file with the ending .partial may be left next to the finished one.
        EXPECT_FALSE(QFile::exists(pdf + ".partial"));
        pages[c.name] = operation.pageCount();

        const std::string info = run("pdfinfo", {pdf});
        EXPECT_NE(info.find("Pages:           " + std::to_string(operation.pageCount())), std::string::npos) << info;
        EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
        const QString prefix = folder.filePath(c.name);
        // At 36 dots per inch a point becomes half a pixel, so 612 x 792 gives the 306 x 396
        // checked below.
        run("pdftoppm", {"-r", "36", "-png", pdf, prefix});
        const QStringList rendered = QDir(folder.path()).entryList({QString(c.name) + "-*.png"});
        EXPECT_EQ(rendered.size(), operation.pageCount()) << c.name;

        // value(0) gives an empty name when nothing was rendered; the image is then null and the
        // test stops at the next line.
        QImage first(folder.filePath(rendered.value(0)));
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first.size(), QSize(306, 396));
        TestSupport::savePicture(first, c.name);
        // The text of the first page: the heading only when asked for; the
        // sections either way; names with their signs.
        const std::string text = run("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
        EXPECT_EQ(text.find("Evening Harbour") != std::string::npos, c.header) << c.name << text;
        EXPECT_EQ(text.find("Quartet") != std::string::npos, c.header) << c.name;
        EXPECT_NE(text.find("Intro"), std::string::npos) << c.name;
        EXPECT_NE(text.find("B♭"), std::string::npos) << c.name;
        // A section that runs on over a page break shows its title again there,
        // marked as continued; the last section is on the last page.
        std::vector<std::string> pageTexts;
        for (int page = 1; page <= operation.pageCount(); ++page)
            pageTexts.push_back(run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"}));
        EXPECT_NE(pageTexts.back().find("Outro"), std::string::npos) << c.name << pageTexts.back();
        // The first group is the section's name, the second matches only when the title is marked
        // as continued.
        const std::regex title("(Intro|Verse 1|Chorus|Verse 2|Bridge|Outro)( \\(cont'd\\))?");
        for (std::size_t page = 1; page < pageTexts.size(); ++page) {
            std::smatch first;
            ASSERT_TRUE(std::regex_search(pageTexts[page], first, title)) << c.name << pageTexts[page];
            std::string lastBefore;
            // Runs through all titles of the page before; the one left at the end is the section
            // that was still open at the page break.
            for (auto it = std::sregex_iterator(pageTexts[page - 1].begin(), pageTexts[page - 1].end(), title);
                 it != std::sregex_iterator(); ++it)
                lastBefore = (*it)[1];
            // A page that begins with a new section is fine as well. After a page whose last title
            // is "Chorus", "Chorus (cont'd)" passes and "Bridge (cont'd)" fails.
            if (first[2].matched) {
                ++continuedTitles;
                EXPECT_EQ(first[1], lastBefore) << c.name << ": only the section of the page before goes on";
            }
        }
    }
    // Without at least one such break, the check on continued titles would never have run.
    EXPECT_GE(continuedTitles, 1) << "no section ran on over a page";
    EXPECT_LE(pages["plain"], pages["heading"]);
    EXPECT_LT(pages["heading"], pages["heading-and-chords"] + 1);
    EXPECT_GE(pages["heading-and-chords"], 2);
}

TEST(LeadSheetExportClient, TheLiveValueWritesThePrintedPagesFromAnyThread) {
    // The placeholder client returns an error that names the missing call.
    auto missing = LeadSheetExportClient::unimplemented().exportToPDF({});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription.find("Unimplemented: 'LeadSheetExportClient.exportToPDF'"),
              std::string::npos);

    const auto client = LeadSheetExportClient::liveValue(keys(true, true));
    const auto sections = SampleSong::sections(SampleSong::Diagrams::pianos);
    auto here = client.exportToPDF(sections);
    ASSERT_TRUE(here) << here.error().debugDescription();
    EXPECT_EQ(std::string(here->begin(), here->begin() + 4), "%PDF");

    std::atomic<bool> done = false;
    // Starts out as an error, so the check at the end passes only if the worker has really stored
    // a result.
    Platform::Result<std::vector<std::uint8_t>> there = Platform::Error();
    std::thread worker([&] {
        there = client.exportToPDF(sections);
        // Set after the result is stored, since the loop below stops as soon as it sees this.
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    ASSERT_TRUE(there);
    EXPECT_GT(there->size(), 1000u);
}

TEST(PrintInfo, KeysReadAsTheirTypeAndChangeInPlace) {
    PrintInfo info;
    EXPECT_FALSE(info.get<bool>(PrintInfoAttributeKey::includeVocabulary()));
    info.set<std::string>(PrintInfoAttributeKey::title(), "Song");
    EXPECT_FALSE(info.get<bool>(PrintInfoAttributeKey::title()));  // a text is not a flag
    // The function gets the stored optional itself and may change it; dereferencing it is fine
    // here because the title was set above.
    info.modify<std::string>(PrintInfoAttributeKey::title(), [](std::optional<std::string>& t) { *t += " (live)"; });
    EXPECT_EQ(info.get<std::string>(PrintInfoAttributeKey::title()), "Song (live)");
    // Setting nothing removes the key, and as it was the only one, the dictionary is empty again.
    info.set<std::string>(PrintInfoAttributeKey::title(), std::nullopt);
    EXPECT_TRUE(info.dictionary().empty());
    EXPECT_EQ(PrintInfoAttributeKey::leftHanded().rawValue, "ZOLTLeadSheetDrawLeftHandedChords");
    EXPECT_EQ(PrintInfoAttributeKey::contentScale().rawValue, "ZOLTLeadSheetContentScale");
    // The key is one shared object, handed out by reference, not made anew at each call.
    EXPECT_EQ(&PrintInfoAttributeKey::title(), &PrintInfoAttributeKey::title());
}
