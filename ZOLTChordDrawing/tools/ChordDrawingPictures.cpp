// Pictures of what this library draws, for people to look at: a sheet of chord
// entries (chord boxes right- and left-handed, regular and large, up the neck,
// simple pianos, names, compact entries, in the light and the dark palette) and
// the lead sheet of a 64-bar song, printed to PDF and its first page rendered
// with pdftoppm.
//
//   ZOLTChordDrawingPictures OUTPUT_FOLDER
//
// Writes chord-diagrams.png, lead-sheet.pdf and lead-sheet-page1.png.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ZOLTChordDrawing/tools/PictureTool.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/ChordEntryView.h"
#include "ZOLTChordDrawing/LeadSheetPrintView.h"
#include "SampleSong.h"

using namespace ZOLTChordDrawing;

using PictureTool::render;

namespace {

// Ends the tool with status 1 on a name that does not parse, so callers can use the result without
// a check.
ZChord chord(const char* name) {
    auto parsed = ZChord::chordWithString(name);
    if (!parsed) {
        std::fprintf(stderr, "not a chord: %s\n", name);
        std::exit(1);
    }
    return *parsed;
}
// Takes the frets from the lowest string to the highest, with x for a muted string.
ZOLTChordShape shape(const char* frets) { return ZOLTChordShape::shapeForFretNumberString(frets); }

// Lays entries out from left to right at a cursor. Nothing wraps: a row ends only at newRow(), and
// the caller has to keep it within the width that main() gives the sheet.
struct Sheet : QWidget {
    // On the chord lane's background, the control background colour.
    explicit Sheet(Tavrin::Appearance appearance) {
        QPalette palette = Tavrin::palette(appearance);
        if (auto lane = Tavrin::ColorCatalog::forBundle("Tavrin").color("controlBackgroundColor", appearance))
            palette.setColor(QPalette::Window, *lane);
        setPalette(palette);
        setAutoFillBackground(true);
    }
    // The corner of the next entry, and the height of the tallest entry so far in the open row.
    int x = 16, y = 16, rowHeight = 0;
    void add(QWidget* view, QSize size) {
        // The sheet becomes the parent and thereby the owner: entries are created with new and
        // deleted along with the sheet.
        view->setParent(this);
        view->setGeometry(x, y, size.width(), size.height());
        x += size.width() + 14;
        rowHeight = std::max(rowHeight, size.height());
    }
    void newRow() {
        x = 16;
        // Leaves 18 below the tallest entry of the row, so entries of mixed heights do not run
        // into the next one.
        y += rowHeight + 18;
        rowHeight = 0;
    }
};

// The view has no parent until Sheet::add() gives it one. Size and chord are set here, before the
// callers ask for its sizeHint().
ChordEntryView* entry(const ChordDisplay& display, ChordSize size = ChordSize::regular, bool selected = false) {
    auto* view = new ChordEntryView(QRect(), ZOLTChordDrawingStyle::normalStyle(), ZChordViewMetrics::defaultMetrics());
    view->setSize(size);
    view->setChordDisplay(display);
    view->setSelected(selected);
    return view;
}

void fillSheet(Sheet& sheet) {
    // The large boxes below pick entries 0, 3 and 5 of this table (c, f and c#m7), so a new order
    // changes which ones are shown.
    const struct {
        const char* name;
        const char* frets;
    } boxes[] = {{"c", "x,3,2,0,1,0"},   {"g", "3,2,0,0,0,3"},     {"am", "x,0,2,2,1,0"},  {"f", "1,3,3,2,1,1"},
                 {"bb", "x,1,3,3,3,1"},  {"c#m7", "x,4,6,4,5,4"}, {"ebmaj7", "x,6,8,7,8,6"}, {"d/f#", "2,x,0,2,3,2"},
                 {"e", "12,14,14,13,12,12"}};
    for (bool leftHanded : {false, true}) {
        for (const auto& b : boxes) {
            // Only the right-handed am is drawn selected, which leaves its left-handed twin for
            // comparison.
            auto* view = entry(ChordDisplay::guitar(chord(b.name), shape(b.frets), leftHanded), ChordSize::regular,
                               !leftHanded && std::string(b.name) == "am");
            sheet.add(view, view->sizeHint());
        }
        sheet.newRow();
    }
    for (const auto& b : {boxes[0], boxes[3], boxes[5]}) {
        auto* view = entry(ChordDisplay::guitar(chord(b.name), shape(b.frets), false), ChordSize::large);
        sheet.add(view, view->sizeHint());
    }
    // A ukulele's four strings.
    auto* uke = entry(ChordDisplay::guitar(chord("c"), shape("0,0,0,3"), false), ChordSize::large);
    // Four frets make a shape whose highest string index is 3, so its stringCount() is 4 and not
    // 6.
    sheet.add(uke, uke->sizeHint());
    sheet.newRow();
    for (const char* name : {"c", "am/e", "ebm", "f#7", "bbmaj7", "d/f#", "g7sus4", "abm"}) {
        auto* view = entry(ChordDisplay::simplePiano(chord(name), pianoKeyMask(chord(name))));
        sheet.add(view, view->sizeHint());
    }
    sheet.newRow();
    for (const char* name : {"c#m7", "bb/f"}) {
        auto* view = entry(ChordDisplay::simplePiano(chord(name), pianoKeyMask(chord(name))), ChordSize::large);
        sheet.add(view, view->sizeHint());
    }
    for (const char* name : {"e", "f#m7(b5)", "db7(b9)", "g"}) {
        auto* view = entry(ChordDisplay::name(chord(name)), ChordSize::regular, std::string(name) == "db7(b9)");
        if (std::string(name) == "g") view->setHidingOthers(true);
        sheet.add(view, view->sizeHint());
    }
    // One chord in its three forms, to show how the compact entry renders each of them.
    for (const auto& display : {ChordDisplay::name(chord("a7")), ChordDisplay::guitar(chord("a7"), shape("x,0,2,0,2,0"), false),
                                ChordDisplay::simplePiano(chord("a7"), pianoKeyMask(chord("a7")))}) {
        auto* compact = new CompactChordEntryView(CompactChordEntryView::Metrics::label());
        compact->setChordDisplay(display);
        sheet.add(compact, compact->sizeHint());
    }
    // The last row has to be closed too: main() takes the height of the sheet from y, which moves
    // on only in newRow().
    sheet.newRow();
}

}  // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // platform already set in the environment is kept; otherwise the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    // Checked after QApplication has taken its own options out of argc and argv, so only the
    // tool's arguments are counted.
    if (argc < 2) {
        std::fprintf(stderr, "usage: ZOLTChordDrawingPictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // An existing folder is fine; a failure throws and ends the tool.
    std::filesystem::create_directories(out);

    // The diagrams, light above dark.
    Sheet light(Tavrin::Appearance::light), dark(Tavrin::Appearance::dark);
    // Filled twice, since a widget can have only one parent and each sheet needs its own entries.
    fillSheet(light);
    fillSheet(dark);
    // y already lies 18 below the last row, so the margin at the bottom is 26.
    for (Sheet* s : {&light, &dark}) s->resize(980, s->y + 8);
    const double scale = 2;
    // At scale 2 both images are 1960 pixels wide, so the width of the upper one serves for the
    // joined picture.
    const QImage top = render(light, scale), bottom = render(dark, scale);
    QImage both(top.width(), top.height() + bottom.height(), QImage::Format_ARGB32_Premultiplied);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&both);
        painter.drawImage(0, 0, top);
        painter.drawImage(0, top.height(), bottom);
    }
    both.save(QString::fromStdString((out / "chord-diagrams.png").string()));

    // The lead sheet, as the application prints it: heading and vocabulary on.
    LeadSheetPrintView view(SampleSong::sections(), 1);
    PrintInfo info;
    info.set<bool>(PrintInfoAttributeKey::includeHeader(), true);
    info.set<bool>(PrintInfoAttributeKey::includeVocabulary(), true);
    info.set<std::string>(PrintInfoAttributeKey::title(), "Evening Harbour");
    info.set<std::string>(PrintInfoAttributeKey::subheading1(), "The Larkfield Quartet");
    info.set<std::string>(PrintInfoAttributeKey::subheading2(), "Lantern Songs");
    PrintOperation operation(view, info);
    const auto pdf = out / "lead-sheet.pdf";
    if (auto status = operation.writePDF(pdf); !status) {
        std::fprintf(stderr, "%s\n", status.error().debugDescription().c_str());
        return 1;
    }
    std::printf("%s: %d pages\n", pdf.c_str(), operation.pageCount());
    // Waits for pdftoppm to finish, so the PDF must be complete by now. With -singlefile no page
    // number is added to the name, which gives lead-sheet-page1.png.
    const int rendered = QProcess::execute("pdftoppm", {"-r", "110", "-f", "1", "-l", "1", "-png", "-singlefile",
                                                        QString::fromStdString(pdf.string()),
                                                        QString::fromStdString((out / "lead-sheet-page1").string())});
    // A pdftoppm that is not installed or crashes gives a negative result, so that also ends in
    // status 1, with the PDF and the diagrams already written.
    return rendered == 0 ? 0 : 1;
}
