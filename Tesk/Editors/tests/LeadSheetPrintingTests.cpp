/*
 * Lead sheets are printed to PDF from real documents and judged by what poppler's command line
 * tools read back. Song data goes into a document, LeadSheetSource takes it from there, and
 * LeadSheetPrintJob lays it out and writes the file. The helpers then recover the text, the word
 * boxes or a grey picture of a page. The layout tests compare word boxes with bar lines found in
 * the picture, which works because both are in points from the top left. A tool that fails yields
 * an empty result, so the tests also check that something was found before they rely on an
 * absence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <fstream>
#include <regex>
#include <tuple>
#include <sstream>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "../Core/tests/EditorsTestSupport.h"
#include "Tesk/Document/TeskDocument.h"
#include "Tesk/Editors/LeadSheetPrinting.h"
#include "ZOLTMusicInformationRetrieval/LegacyChordDetectionOperation.h"

namespace {

using namespace EditorsTest;
using namespace TeskEditors;
using ZOLTChordDrawing::PrintInfoAttributeKey;

// Frames in one bar, 44000 / 44100 = 0.998 seconds at the sample rate of the rendered song.
constexpr std::int64_t kBar = 44000;

// Collects what the command writes to its standard output. The result is empty if the pipe cannot
// be opened, and the exit status is not passed on, so callers have to judge by the text.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        // Appends the n bytes actually read, since the last chunk is usually shorter than the
        // buffer; a read of 0 ends the loop.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// Lets pdftotext write a text file beside the PDF and reads that back. A non-zero exit gives an
// empty string, in which a search for an expected word fails.
std::string pdfText(const std::filesystem::path& pdf) {
    const auto text = pdf.string() + ".txt";
    const auto command = "pdftotext -layout '" + pdf.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(text);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Chord analysis without a network: the beat-synchronous chord model over the
// song's beats, tuned to 440 Hz in C major.
class ChordAnalysis final : public ZOLTMIR::ChordDetectionOperationDelegate {
public:
    explicit ChordAnalysis(std::vector<std::int64_t> beats) : beats_(std::move(beats)) {}
    std::vector<ZOLTMIR::ChordDetectionResult> results;
    void chordDetectionDidBeginIn(ZOLTMIR::ChordDetectionOperation&) override {}
    // Answering true asks the operation to do the analysis; the beats, tuning and key it needs are
    // supplied by the methods below.
    bool requiresChordDetectionIn(ZOLTMIR::ChordDetectionOperation&) override { return true; }
    void chordDetectionDidBeginProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}
    std::vector<std::int64_t> beatLocationsForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override {
        return beats_;
    }
    double tuningEstimationForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return 440; }
    ZKey keyForChordDetectionOperation(ZOLTMIR::ChordDetectionOperation&) override { return ZKey(chord("C")); }
    void chordDetectionDidFinishProcessingWithResults(const std::vector<ZOLTMIR::ChordDetectionResult>& r,
                                                      ZOLTMIR::ChordDetectionOperation&) override {
        // Copied, so the results can still be read after the operation has ended.
        results = r;
    }
    void chordDetectionDidFinishIn(ZOLTMIR::ChordDetectionOperation&) override {}
    void chordDetectionDidFinishProcessingIn(ZOLTMIR::ChordDetectionOperation&) override {}

private:
    std::vector<std::int64_t> beats_;
};

// A rendered song in a document: 12 bars of triads (C, G, Am, F), its bars in
// the song model, its chords from the chord analysis, two sections.
struct PrintedSong {
    TemporaryFolder folder{"lead"};
    std::shared_ptr<TeskDocument> document;
    std::shared_ptr<TestChordManager> manager = std::make_shared<TestChordManager>();
    std::vector<std::string> lines;

    PrintedSong() {
        const auto path = folder.path / "song.wav";
        // Root frequencies in Hz for C, G, A and F, each paired by index with the ratio of its
        // third: 1.26 is a major third, 1.189 the minor third that makes the A chord Am.
        const double roots[] = {261.63, 196.0, 220.0, 174.61};
        const double thirds[] = {1.26, 1.26, 1.189, 1.26};
        std::vector<float> samples(std::size_t(12 * kBar));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The four chords repeat over the twelve bars: sample 220000 is in bar 5, and 5 % 4 =
            // 1 selects G.
            const auto bar = (i / kBar) % 4;
            const double t = double(i) / 44100.0;
            // Root, third and fifth (ratio 1.498) are summed. Three sines at 0.2 peak at 0.6 at
            // most, so the sum stays within the range of -1 to 1 and does not clip.
            samples[i] =
                float(0.2 * (std::sin(2 * M_PI * roots[bar] * t) + std::sin(2 * M_PI * roots[bar] * thirds[bar] * t) +
                             std::sin(2 * M_PI * roots[bar] * 1.498 * t)));
        }
        writeWav(path, 44100, 1, samples);

        TeskDocumentEnvironment env;
        env.userDefaults = Platform::UserDefaults::inMemory();
        document = TeskDocument::make(env);
        document->setAudioFileURL(path);
        document->setSongTitle(std::string("Harbour Lights"));
        document->setSongArtist(std::string("The Test Band"));
        document->setSongAlbum(std::string("Rendered Sessions"));
        auto notes = document->noteEntryStorage();
        (void)notes->setTimeSignature(4, 4);
        // 96 beats of 5500 frames make 528000 frames, the exact length of the samples, so the grid
        // and the sound change bars together.
        addBeats(*notes, 0, kBar / 8, 96, 8);
        std::vector<std::int64_t> beatFrames;
        for (auto& beat : notes->beatEntriesFilteredByTimeSignature()) beatFrames.push_back(beat->location());
        auto analysis = std::make_shared<ChordAnalysis>(beatFrames);
        auto operation = ZOLTMIR::LegacyChordDetectionOperation::make(path);
        // Without an operation the song simply gets no chords; the test that reads the chords then
        // stops at its check for at least four.
        if (operation) {
            operation->setDelegate(analysis);
            operation->start();
        }
        // The results are read straight after start(), so this relies on the analysis having
        // finished when start() returns.
        for (const auto& result : analysis->results) {
            auto entry = notes->newChordEntry();
            entry->setLocation(result.location());
            entry->setChord(result.chord());
            notes->addChordEntry(entry);
        }
        auto structure = document->songStructureStorage();
        auto verse = structure->newSectionEntry();
        verse->setLocation(0);
        verse->setName(std::string("Verse One"));
        verse->setColorString("named:verse");
        auto chorus = structure->newSectionEntry();
        // Frame 352000, the ninth bar, which is why the second section's first measure is expected
        // to carry number 9.
        chorus->setLocation(8 * kBar);
        chorus->setName(std::string("Big Chorus"));
        chorus->setColorString("named:chorus");
        structure->addSectionEntriesFromArray({verse, chorus});
    }
    LeadSheetSource source() { return LeadSheetSource::fromDocument(document, manager); }
};

TEST(LeadSheetPrinting, APrintedSongShowsItsTitleSectionsAndChords) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source(), {{PrintInfoAttributeKey::includeVocabulary().rawValue, false},
                                          {PrintInfoAttributeKey::title().rawValue, std::string("ignored")}});
    // The song information and the switches replace what the settings said.
    EXPECT_EQ(job.printInfo().get<bool>(PrintInfoAttributeKey::includeVocabulary()), true);
    EXPECT_EQ(job.printInfo().get<std::string>(PrintInfoAttributeKey::title()), "Harbour Lights");
    EXPECT_EQ(job.printInfo().get<bool>(PrintInfoAttributeKey::leftHanded()), false);
    // The analysis heard the four triads.
    std::vector<std::string> heard;
    for (auto& entry : song.document->noteEntryStorage()->chordEntries())
        heard.push_back(entry->chord()->description());
    // Must stop the test when it fails, because begin() + 4 below would run past the end of a
    // shorter list.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 4),
              (std::vector<std::string>{"C", "G", "Am", "F"}));
    ASSERT_EQ(job.sections().size(), 2u);
    EXPECT_EQ(job.sections()[1].measures.front().number, 9);

    const auto pdf = song.folder.path / "sheet.pdf";
    ASSERT_TRUE(job.writePDF(pdf));
    const auto text = pdfText(pdf);
    for (const char* expected : {"Harbour Lights", "The Test Band", "Rendered Sessions", "Verse One", "Big Chorus"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    for (const char* chordName : {"C", "G", "Am", "F"}) EXPECT_NE(text.find(chordName), std::string::npos) << chordName;
}

// The words of one page as poppler places them (points from the top left).
struct Word {
    // Edges of the word's box: x grows to the right and y downwards, so y0 is the top and y1 the
    // bottom.
    std::string text;
    double x0, y0, x1, y1;
};
// Asks pdftotext for the word boxes of a single page, first and last page being the same, and
// picks them out of its markup with a regular expression. A failed command gives no words.
std::vector<Word> pdfWords(const std::filesystem::path& pdf, int page) {
    const auto html = pdf.string() + ".html";
    const auto command = "pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                         pdf.string() + "' '" + html + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(html);
    std::stringstream s;
    s << in.rdbuf();
    // Kept in a named string because the regex iterators point into it for the whole loop.
    const std::string text = s.str();
    // The raw string needs its own delimiter: the pattern contains a closing bracket followed by a
    // quote, which would end a plain raw string early.
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    // Group 5 is the text and comes first to match the order of Word's fields; groups 1 to 4 are
    // left, top, right and bottom.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

// The words of one page with a name set in two fonts ("F", "♯"), which poppler
// gives as words that touch, joined.
std::vector<Word> pdfNames(const std::filesystem::path& pdf, int page) {
    std::vector<Word> names;
    for (const auto& w : pdfWords(pdf, page)) {
        // Joins when the horizontal gap is under 1.5 points either way and the boxes overlap in
        // height. An "F" ending at 100 and a "♯" starting at 100.4 become "F♯", while a word
        // starting at 103 stays separate. Just the previous name is compared, so the pieces must
        // follow one another in poppler's order.
        if (!names.empty() && std::abs(names.back().x1 - w.x0) < 1.5 && w.y0 < names.back().y1 && w.y1 > names.back().y0) {
            names.back().text += w.text;
            // The box grows with each piece, so a third piece is measured from the end of the
            // second.
            names.back().x1 = w.x1;
            names.back().y0 = std::min(names.back().y0, w.y0);
            names.back().y1 = std::max(names.back().y1, w.y1);
        } else {
            names.push_back(w);
        }
    }
    return names;
}

// The page drawn by poppler at 2 pixels a point, in grey.
struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
    // Rows are stored one after another from the top, one byte a pixel, with 0 as black. The
    // coordinates are not checked, so callers must stay inside width and height.
    bool dark(int x, int y) const { return grey[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 96; }
};
// Renders one page to a PGM file and loads it. 144 dots an inch over 72 points an inch gives the 2
// pixels a point that barLines divides by, so the two must change together. A failure at any step
// returns a raster of width 0.
Raster pdfRaster(const std::filesystem::path& pdf, int page) {
    const auto stem = pdf.string() + "-raster";
    const auto command = "pdftoppm -r 144 -gray -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                         " '" + pdf.string() + "' '" + stem + "'";
    Raster r;
    if (std::system(command.c_str()) != 0) return r;
    std::ifstream in(stem + ".pgm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> r.width >> r.height >> maximum;
    // Skips the single whitespace byte that ends the header; left in place it would shift the
    // whole picture by one pixel.
    in.get();
    r.grey.resize(std::size_t(r.width) * std::size_t(r.height));
    in.read(reinterpret_cast<char*>(r.grey.data()), std::streamsize(r.grey.size()));
    // A missing file or a short read leaves the stream failed, and the raster is then emptied so
    // that no half-filled picture is used.
    if (magic != "P5" || !in) r = {};
    return r;
}

// Bar lines are the dark vertical runs taller than any letter: at least `points` long.
std::vector<std::pair<double, std::pair<double, double>>> barLines(const Raster& r, double points) {
    std::vector<std::pair<double, std::pair<double, double>>> lines;  // x, (top, bottom), in points
    // From points to pixels: 16 points ask for a run of at least 32 dark pixels.
    const int least = int(points * 2);
    for (int x = 0; x < r.width; ++x) {
        int run = 0;
        // Goes one step past the last row so that a run reaching the bottom edge is closed too;
        // the height test comes first and keeps dark() from reading that row.
        for (int y = 0; y <= r.height; ++y) {
            if (y < r.height && r.dark(x, y)) {
                ++run;
                continue;
            }
            // A run of 40 pixels that ends before y = 140 gives top 50 and bottom 70. Each pixel
            // column is reported by itself, so a line two pixels wide appears twice, half a point
            // apart, and the list is ordered from left to right.
            if (run >= least) lines.push_back({x / 2.0, {(y - run) / 2.0, y / 2.0}});
            run = 0;
        }
    }
    return lines;
}

// A song as an analysis leaves it: twenty bars without chords before the band
// comes in, then chords on other beats than the first, a long name before a bar
// line, three chords in one bar.
TEST(LeadSheetPrinting, NoChordNameCrossesABarLineAndAnEmptyIntroIsKeptShort) {
    TemporaryFolder folder{"lines"};
    TeskDocumentEnvironment env;
    env.userDefaults = Platform::UserDefaults::inMemory();
    auto document = TeskDocument::make(env);
    document->setSongTitle(std::string("Late Bars"));
    auto notes = document->noteEntryStorage();
    (void)notes->setTimeSignature(4, 4);
    const std::int64_t beat = kBar / 4;
    // 176 beats at four to a bar make 44 bars: twenty empty ones, the twelve with chords, and
    // twelve empty ones after them.
    addBeats(*notes, 0, beat, 4 * 44, 4);
    // (bar from 0, beat, chord)
    const std::vector<std::tuple<int, int, const char*>> placed = {
        {20, 0, "E"},     {20, 2, "Bsus4"}, {21, 0, "F#"},  {22, 0, "C#m7"}, {22, 1, "A"},     {22, 2, "Bsus4"},
        {23, 2, "Bsus4"}, {24, 0, "F#m7"},  {25, 0, "G#m"}, {25, 3, "C#m7"}, {26, 0, "Asus2"}, {27, 1, "Bsus4"},
        {28, 0, "E"},     {29, 0, "C#m7"},  {29, 2, "A"},   {30, 0, "Bsus4"}, {31, 0, "E"},    {31, 1, "F#"},
        {31, 2, "G#m"},   {31, 3, "A"},
    };
    for (const auto& [bar, onBeat, name] : placed) {
        auto entry = notes->newChordEntry();
        // The Bsus4 at bar 20, beat 2 lands on 20 * 44000 + 2 * 11000 = 902000.
        entry->setLocation(std::int64_t(bar) * kBar + onBeat * beat);
        entry->setChord(chord(name));
        notes->addChordEntry(entry);
    }
    auto manager = std::make_shared<TestChordManager>();
    LeadSheetPrintJob job(LeadSheetSource::fromDocument(document, manager));
    const auto pdf = folder.path / "sheet.pdf";
    ASSERT_TRUE(job.writePDF(pdf));

    const std::string info = commandOutput("pdfinfo '" + pdf.string() + "'");
    std::smatch count;
    ASSERT_TRUE(std::regex_search(info, count, std::regex(R"(Pages:\s+([0-9]+))")));
    const int pages = std::stoi(count[1]);
    // (page, row top, left, name, right) of every name in the rows.
    std::vector<std::tuple<int, double, double, std::string, double>> printed;
    int crossings = 0, lines = 0;
    for (int page = 1; page <= pages; ++page) {
        const auto names = pdfNames(pdf, page);
        const Raster raster = pdfRaster(pdf, page);
        // Without this check a page that failed to render would have no lines, and therefore no
        // crossings, and the test would pass.
        ASSERT_GT(raster.width, 0);
        const auto bars = barLines(raster, 16);
        lines += int(bars.size());
        for (const auto& w : names) {
            // Chord names in the rows, below the chord vocabulary's diagrams.
            const auto row = std::find_if(bars.begin(), bars.end(), [&](const auto& b) {
                return w.y1 > b.second.first && w.y0 < b.second.second;
            });
            // Words level with no bar line, such as the title, are not chord names in a row and
            // are left out.
            if (row == bars.end()) continue;
            // The top comes from the leftmost line level with the name, so names of one row get
            // exactly the same value, which the sort and the equality test further down depend on.
            printed.emplace_back(page, row->second.first, w.x0, w.text, w.x1);
            for (const auto& [x, span] : bars) {
                // One point of margin on both sides makes touching count as crossing: a name from
                // 100 to 130 clashes with a line anywhere between 99 and 131.
                if (w.y1 > span.first && w.y0 < span.second && x > w.x0 - 1 && x < w.x1 + 1) {
                    ++crossings;
                    ADD_FAILURE() << "\"" << w.text << "\" (" << w.x0 << " to " << w.x1 << ") touches the bar line at " << x
                                  << " on page " << page;
                }
            }
        }
    }
    // Counts pixel columns, not separate lines. It keeps the next check from passing just because
    // nothing was detected.
    EXPECT_GT(lines, 40) << "the bar lines were not found";
    EXPECT_EQ(crossings, 0);
    // Every chord once, in order, under the song's own names.
    std::vector<std::string> expected;
    // The names go through the chord's own description, so the comparison uses the spelling the
    // song prints and not the plain "#" of the table.
    for (const auto& [bar, onBeat, name] : placed) expected.push_back(chord(name).description());
    // Tuples sort by page, then row top, then left edge, which is reading order.
    std::sort(printed.begin(), printed.end());
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        rows.push_back(std::get<3>(printed[i]));
        // Names side by side in one bar keep apart.
        if (i > 0 && std::get<1>(printed[i]) == std::get<1>(printed[i - 1]))
            EXPECT_GT(std::get<2>(printed[i]) - std::get<4>(printed[i - 1]), 3.0)
                << std::get<3>(printed[i - 1]) << " runs into " << std::get<3>(printed[i]);
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(pages, 1) << "the empty intro should not take a page of its own";
}

// Bars where chords come thick take half a row or the whole one. Their chords
// keep the spacing their names need, from the bar's line on: spread over the
// room, they stood where the other rows' bars begin, and such a row read as
// several bars with their lines missing ("DMaj7 E7 E", "AMaj7/E F♯m E Gm/D").
TEST(LeadSheetPrinting, AThickBarReadsAsOneBar) {
    TemporaryFolder folder{"thick"};
    TeskDocumentEnvironment env;
    env.userDefaults = Platform::UserDefaults::inMemory();
    auto document = TeskDocument::make(env);
    auto notes = document->noteEntryStorage();
    (void)notes->setTimeSignature(4, 4);
    const std::int64_t beat = kBar / 4;
    addBeats(*notes, 0, beat, 4 * 12, 4);
    // (bar from 0, beat, chord): bars of one chord around two thick ones.
    const std::vector<std::tuple<int, int, const char*>> placed = {
        {0, 0, "A"},    {1, 0, "DMaj7"}, {1, 2, "E7"}, {1, 3, "E"},    {2, 0, "A"},    {3, 0, "D"},
        {4, 0, "AMaj7/E"}, {4, 1, "F#m"}, {4, 2, "E"},  {4, 3, "Gm/D"}, {5, 0, "A"},    {6, 0, "D"},
        {7, 0, "E"},    {8, 0, "A"},     {9, 0, "D"},  {10, 0, "E"},   {11, 0, "A"},
    };
    for (const auto& [bar, onBeat, name] : placed) {
        auto entry = notes->newChordEntry();
        entry->setLocation(std::int64_t(bar) * kBar + onBeat * beat);
        entry->setChord(chord(name));
        notes->addChordEntry(entry);
    }
    LeadSheetPrintJob job(LeadSheetSource::fromDocument(document, std::make_shared<TestChordManager>()));
    const auto pdf = folder.path / "sheet.pdf";
    ASSERT_TRUE(job.writePDF(pdf));

    const auto names = pdfNames(pdf, 1);
    const auto lines = barLines(pdfRaster(pdf, 1), 16);
    ASSERT_FALSE(lines.empty());
    // Rows by the top of their lines; the bars' room from the leftmost to the rightmost line.
    std::map<double, std::vector<double>> rows;
    // Starts from a real line, so both edges are valid before the loop widens them.
    double left = lines.front().first, right = left;
    for (const auto& [x, span] : lines) {
        auto& row = rows[span.first];
        // Comparing with the last entry is enough because barLines delivers the lines from left to
        // right.
        if (row.empty() || x - row.back() > 1.5) row.push_back(x);  // a line two pixels wide is one
        left = std::min(left, x);
        right = std::max(right, x);
    }
    // The width of an ordinary bar, with four to a row: lines from 50 to 550 give 125.
    const double quarter = (right - left) / 4;
    // The bar line's inset, and a name's slot past its width (the content scale of the print).
    const double inset = 8 * LeadSheetPrintJob::kContentScale;
    std::vector<std::string> thickBars;
    for (const auto& [top, xs] : rows) {
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            // Bars of ordinary width are passed over, with 2 points allowed for rounding; in a row
            // 500 points wide a bar has to reach 127 to be examined.
            if (xs[i + 1] - xs[i] < quarter + 2) continue;
            std::vector<Word> inBar;
            for (const auto& w : names)
                if (w.y1 > top && w.y0 < top + 16 && w.x0 > xs[i] && w.x0 < xs[i + 1]) inBar.push_back(w);
            std::sort(inBar.begin(), inBar.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
            // A wide bar with fewer than two names has no spacing to measure.
            if (inBar.size() < 2) continue;
            double widest = 0;
            std::string text;
            for (const auto& w : inBar) {
                widest = std::max(widest, w.x1 - w.x0);
                text += (text.empty() ? "" : " ") + w.text;
            }
            thickBars.push_back(text);
            EXPECT_LT(inBar.front().x0 - xs[i], inset + 1) << text << ": the first chord follows the bar line";
            // Left edges are compared, so the limit includes the width of a name. With a widest
            // name of 40 and an inset of 6 it would be 40 + 9 + 1 = 50 points.
            for (std::size_t k = 1; k < inBar.size(); ++k)
                EXPECT_LE(inBar[k].x0 - inBar[k - 1].x0, widest + 1.5 * inset + 1)
                    << text << ": " << inBar[k].text << " stands apart as a bar would";
        }
    }
    // Also proves that the loop examined both bars; had it found none, the spacing checks above
    // would never have run. Rows are visited from the top down, so the order is that of the page.
    EXPECT_EQ(thickBars, (std::vector<std::string>{"DMaj7 E7 E", "AMaj7/E F♯m E Gm/D"}))
        << "the two thick bars take more than a quarter row";
}

TEST(LeadSheetPrinting, TheAccessoryTogglesChangeThePrintout) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source());
    auto& accessory = job.accessory();
    EXPECT_TRUE(accessory.includeHeading());
    EXPECT_EQ(accessory.sheetTitle(), "Harbour Lights");
    EXPECT_EQ(accessory.localizedSummaryItems(),
              (std::vector<std::pair<std::string, std::string>>{{"Chord Vocabulary", "On"}, {"Header", "On"}}));

    const auto full = song.folder.path / "full.pdf";
    // Written before the switches change, since the same job prints again later and takes up the
    // accessory's current settings each time.
    ASSERT_TRUE(job.writePDF(full));
    int previews = 0;
    QObject::connect(&accessory, &TeskLeadSheetPrintAccessoryViewController::previewChanged, [&] { ++previews; });
    accessory.setIncludeHeading(false);
    accessory.setIncludeVocabulary(false);
    // One signal for each of the two changes, which is what tells a preview to redraw.
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(accessory.localizedSummaryItems()[0].second, "Off");
    const auto bare = song.folder.path / "bare.pdf";
    ASSERT_TRUE(job.writePDF(bare));
    const auto fullText = pdfText(full), bareText = pdfText(bare);
    EXPECT_NE(fullText.find("Harbour Lights"), std::string::npos);
    EXPECT_EQ(bareText.find("Harbour Lights"), std::string::npos) << bareText;
    // A section name that must survive shows that the text was read at all, so the missing title
    // above is not just an empty result.
    EXPECT_NE(bareText.find("Big Chorus"), std::string::npos);
    EXPECT_NE(std::filesystem::file_size(full), std::filesystem::file_size(bare));

    // The title is printed as part of the heading, so the heading has to be on again before a new
    // title can show.
    accessory.setIncludeHeading(true);
    accessory.setSheetTitle("Harbour Lights (live)");
    const auto retitled = song.folder.path / "retitled.pdf";
    ASSERT_TRUE(job.writePDF(retitled));
    EXPECT_NE(pdfText(retitled).find("Harbour Lights (live)"), std::string::npos);

    // Without settings to show the accessory reads as off and empty and ignores edits.
    TeskLeadSheetPrintAccessoryViewController loose;
    // This controller belongs to no job, so the value has nowhere to go and the getter still
    // answers false.
    loose.setIncludeHeading(true);
    EXPECT_FALSE(loose.includeHeading());
    EXPECT_EQ(loose.sheetTitle(), "");
}

TEST(LeadSheetPrinting, UnplaceableChordsAreLeftOutAndReported) {
    PrintedSong song;
    auto notes = song.document->noteEntryStorage();
    // A song whose beats start at bar 2: the first chord has no beat before it.
    const auto beats = notes->beatEntries();
    // The first eight beats are exactly one bar, 8 * 5500 = 44000 frames, so the earliest beat
    // left is at 44000. The list was copied beforehand, so removing entries does not disturb the
    // iterators.
    notes->removeBeatEntriesInArray(std::vector<std::shared_ptr<TeskBeatEntry>>(beats.begin(), beats.begin() + 8));
    std::vector<std::string> lines;
    LeadSheetPrintJob job(song.source(), {}, [&](const std::string& l) { lines.push_back(l); });
    // Exactly one report: the chord at frame 0 is dropped, while the later chords find their
    // beats.
    EXPECT_EQ(lines, std::vector<std::string>{"Could not find beat index for sample 0"});
    // Measures are numbered from the first beat that is left, so the bar at frame 44000 is now
    // number 1.
    EXPECT_EQ(job.sections()[0].measures.front().number, 1);
}

TEST(LeadSheetPrinting, ThePrintPanelShowsTheAccessoryAsAnOptionsTab) {
    PrintedSong song;
    LeadSheetPrintJob job(song.source());
    bool shownInDialog = false;
    // Has to be queued before the panel opens: runPrintPanel blocks in the dialog's own event
    // loop, and this callback runs inside that loop to inspect the dialog and close it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Checked before reject(), because the accessory no longer has a parent once the panel has
        // returned.
        shownInDialog = dialog->isAncestorOf(&job.accessory());
        dialog->reject();
    });
    EXPECT_TRUE(job.runPrintPanel(nullptr)) << "cancelling prints nothing and is no error";
    EXPECT_TRUE(shownInDialog);
    // A Qt parent deletes its children, so an accessory left inside the dialog would be destroyed
    // along with it and could not be used by the job again.
    EXPECT_EQ(job.accessory().parent(), nullptr) << "the job keeps its accessory";
}

}  // namespace
