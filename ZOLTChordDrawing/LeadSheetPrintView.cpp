/*
 * Lays out a lead sheet into pages and sends them to a screen preview, a paged device or a PDF. A
 * running print operation makes itself current, and the view reads paper, margins and options from
 * it, so the same view lays out differently inside and outside a job. Within a job, knowsPageRange
 * must come first: it sets the heading, the page size and the range, after which pages are drawn
 * one at a time through rectForPage and draw. PDF data is made in memory, and the export client
 * wraps the whole course and moves it to the application's thread.
 */
#include "ZOLTChordDrawing/LeadSheetPrintView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QThread>

#include <cmath>

#include "Platform/Log.h"
#include "ZOLTChordDrawing/Core/ChordDrawingErrors.h"
#include "ZOLTChordDrawing/Core/LeadSheet/LeadSheetRenderer.h"
#include "ZOLTChordDrawing/MainThread.h"
#include "ZOLTChordDrawing/QtDrawing.h"

namespace ZOLTChordDrawing {

namespace {
const PrintInfoAttributeKey& key(const char* raw) {
    // Made once per key on first use; the keys live for the process.
    static std::map<std::string, PrintInfoAttributeKey> keys;
    // References into a std::map stay valid when more keys are inserted, so the returned reference
    // can be kept.
    auto [it, inserted] = keys.try_emplace(raw, PrintInfoAttributeKey{raw});
    return it->second;
}

// Returns a reference to the pointer so that run and the destructor can assign through it.
PrintOperation*& current() {
    static PrintOperation* operation = nullptr;
    return operation;
}

Platform::Error error(ZOLTChordDrawingErrorCode code, std::string text) {
    return Platform::Error(ZOLTChordDrawingErrorDomain, code, std::move(text));
}
}  // namespace

const PrintInfoAttributeKey& PrintInfoAttributeKey::includeHeader() { return key("ZOLTLeadSheetIncludeHeader"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::includeVocabulary() { return key("ZOLTLeadSheetIncludeVocabulary"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::title() { return key("ZOLTLeadSheetTitle"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::subheading1() { return key("ZOLTLeadSheetSubheading1"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::subheading2() { return key("ZOLTLeadSheetSubheading2"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::contentScale() { return key("ZOLTLeadSheetContentScale"); }
const PrintInfoAttributeKey& PrintInfoAttributeKey::leftHanded() { return key("ZOLTLeadSheetDrawLeftHandedChords"); }

// ---------------------------------------------------------------------------

LeadSheetPrintView::LeadSheetPrintView(const std::vector<RawLeadSheet::Section>& sections, double contentScale,
                                       QWidget* parent)
    : CustomView(parent), leadSheet_(sections, style_), contentScale_(contentScale) {
    assertMainThread("LeadSheetPrintView");
    // Layout divides lengths by this scale, so zero or less has no meaning here.
    PLATFORM_ASSERT(contentScale > 0);
    setGeometry(0, 0, 0, 0);
}

// Reads the current operation and lays the whole sheet out again on each call, so the result
// follows the settings of the moment and costs a full layout.
LeadSheetPrintView::Settings LeadSheetPrintView::printSettings() const {
    const PrintOperation* operation = PrintOperation::currentOperation();
    const PrintInfo* info = operation ? &operation->printInfo() : nullptr;
    Settings s;
    // Without a job the page is 612 by 792 points with margins of 72.
    s.paper = info ? info->paperSize : Size{612, 792};
    const EdgeInsets margins = info ? EdgeInsets{info->topMargin, info->leftMargin, info->bottomMargin, info->rightMargin}
                                    : EdgeInsets{72, 72, 72, 72};
    // The paper size stays in points, while the metrics are in layout units: at a scale of 0.5, a
    // 612 point width is laid out as 1224 units, and draw shrinks it back.
    s.metrics = PageMetrics{s.paper, margins, 0, 20}.scaledForLayout(contentScale_);
    // An option that is not set counts as false, here and for the vocabulary below.
    const bool leftHanded = info && info->get<bool>(PrintInfoAttributeKey::leftHanded()).value_or(false);
    LeadSheetRenderer renderer(leadSheet_, style_, leftHanded, QtTextMeasurer::shared());
    // The vocabulary has to be dropped before pages() runs, or it would take up room in the page
    // breaks.
    if (!(info && info->get<bool>(PrintInfoAttributeKey::includeVocabulary()).value_or(false)))
        renderer.vocabularyElement.reset();
    s.pages = renderer.pages(s.metrics);
    return s;
}

bool LeadSheetPrintView::knowsPageRange(PageRange& range) {
    assertMainThread("LeadSheetPrintView::knowsPageRange");
    // Outside a job the heading is left as it was.
    if (const PrintOperation* operation = PrintOperation::currentOperation()) {
        const PrintInfo& info = operation->printInfo();
        const auto title = info.get<std::string>(PrintInfoAttributeKey::title());
        // Subheadings depend on the title: without a title that is not empty there is no heading
        // at all, even if the subheadings are set.
        if (info.get<bool>(PrintInfoAttributeKey::includeHeader()).value_or(false) && title && !title->empty()) {
            ArrangedLeadSheet::Heading heading{*title, {}};
            for (const auto* k : {&PrintInfoAttributeKey::subheading1(), &PrintInfoAttributeKey::subheading2()})
                if (auto sub = info.get<std::string>(*k); sub && !sub->empty()) heading.subheadings.push_back(*sub);
            leadSheet_.heading = std::move(heading);
        } else {
            // Clears a heading left by an earlier job on the same view.
            leadSheet_.heading.reset();
        }
    }
    // Comes after the heading is settled, because the heading takes space and can change the
    // number of pages.
    const Settings s = printSettings();
    // Pages are numbered from 1, and an empty sheet gives a length of 0, which run treats as
    // nothing to print.
    range = PageRange{1, int(s.pages.size())};
    pageSize_ = s.paper;
    // Qt limits a widget's height to QWIDGETSIZE_MAX, so a very long sheet is capped here before
    // the conversion to int.
    const double height = std::min(double(QWIDGETSIZE_MAX), double(s.pages.size()) * s.paper.height);
    // Rounded up so that a fractional paper size, such as 595.28 wide, is not cut at the edge.
    resize(int(std::ceil(s.paper.width)), int(std::ceil(height)));
    return true;
}

Rect LeadSheetPrintView::rectForPage(int page) const {
    // Pages are stacked without gaps: on paper 792 high, page 3 starts at 1584.
    return {0, double(page - 1) * pageSize_.height, pageSize_.width, pageSize_.height};
}

// Draws a single page, the one that contains the top edge of the rectangle; a caller with a taller
// area has to call it page by page.
void LeadSheetPrintView::draw(const Rect& dirtyRect, QPainter& painter) {
    assertMainThread("LeadSheetPrintView::draw");
    const Settings s = printSettings();
    if (!(s.paper.height > 0)) return;
    // With paper 792 high, a top edge at 1584 gives index 2, which is page 3. The range check
    // below turns requests past the end into no drawing.
    const auto index = static_cast<long long>(dirtyRect.minY() / s.paper.height);
    if (index < 0 || index >= static_cast<long long>(s.pages.size())) return;
    painter.save();
    // The view is flipped (y downward): page n lies n − 1 paper heights down.
    painter.translate(0, double(index) * s.paper.height);
    // Scaling comes after the move to the page, which is in points, and before the insets, which
    // are in layout units: at 0.5 a 72 point margin is held as 144 units and lands at 72 points
    // again.
    painter.scale(contentScale_, contentScale_);
    painter.translate(s.metrics.contentInsets.left, s.metrics.contentInsets.top);
    // The light appearance is fixed, so paper output does not take on dark screen colours.
    QtGraphicsContext context(painter, Tavrin::Appearance::light);
    s.pages[std::size_t(index)].draw(Point{0, 0}, context);
    painter.restore();
}

void LeadSheetPrintView::renderContents(QPainter& painter, const QRectF& dirtyRect) {
    // As a preview: every page the dirty rectangle touches, on white paper.
    if (!(pageSize_.height > 0)) return;
    painter.fillRect(dirtyRect, Qt::white);
    // A rectangle from 800 to 1000 on paper 792 high touches page 2 alone. The last number may lie
    // beyond the sheet, in which case draw does nothing.
    const int first = int(dirtyRect.top() / pageSize_.height) + 1;
    const int last = int(dirtyRect.bottom() / pageSize_.height) + 1;
    for (int page = first; page <= last; ++page) draw(rectForPage(page), painter);
}

// ---------------------------------------------------------------------------

PrintOperation::PrintOperation(LeadSheetPrintView& view, PrintInfo printInfo)
    : view_(view), printInfo_(std::move(printInfo)) {}

PrintOperation::~PrintOperation() {
    // A finished run has already put the earlier operation back, so this acts only while the
    // object is still current.
    if (current() == this) current() = previous_;
}

PrintOperation* PrintOperation::currentOperation() { return current(); }

Platform::Status PrintOperation::run(QPagedPaintDevice& device) {
    assertMainThread("PrintOperation::run");
    // Remembering the earlier operation lets one job run inside another.
    previous_ = current();
    current() = this;
    // Puts the earlier operation back on each way out, including the error returns below.
    struct Restore {
        PrintOperation* self;
        ~Restore() { current() = self->previous_; }
    } restore{this};

    PageRange range;
    // Must follow the assignment to current(), since the view finds the title, paper and options
    // through it, and must precede pageSize() and rectForPage(), which use the size stored here.
    view_.knowsPageRange(range);
    pageCount_ = range.length;
    if (range.length == 0) return error(nothingToPrintErrorCode, "The lead sheet has nothing to print.");

    const Size paper = view_.pageSize();
    // The view adds its own margins, so the printer's origin has to be the corner of the paper and
    // not of its printable area.
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    // Set before the painter begins, so that the first page already has this size. ExactMatch
    // keeps the given size from being swapped for a similar standard one, and the margins are zero
    // because the view supplies them.
    device.setPageLayout(QPageLayout(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point, QString(),
                                               QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&device)) return error(printDeviceErrorCode, "The lead sheet could not be printed.");
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // One unit of the view is one point of paper.
    const double scale = device.logicalDpiX() / 72.0;
    for (int page = range.location; page < range.location + range.length; ++page) {
        // Beginning the painter already opened the first page; asking for one there too would put
        // a blank sheet in front.
        if (page > range.location) device.newPage();
        const Rect rect = view_.rectForPage(page);
        painter.save();
        painter.scale(scale, scale);
        // Cancels the downward move made in draw: page 2 is shifted up by 792 here and down by 792
        // there. It follows the scaling so that the shift is in points.
        painter.translate(-rect.minX(), -rect.minY());
        view_.draw(rect, painter);
        painter.restore();
    }
    painter.end();
    return {};
}

namespace {
void describe(QPdfWriter& writer, const PrintInfo& info) {
    writer.setCreator(QStringLiteral("Tesk"));
    if (auto title = info.get<std::string>(PrintInfoAttributeKey::title())) writer.setTitle(QString::fromStdString(*title));
}
}  // namespace

Platform::Result<QByteArray> PrintOperation::pdfData() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own block so that it is destroyed, and its output complete,
        // before the buffer is closed and the bytes are returned.
        QPdfWriter writer(&buffer);
        describe(writer, printInfo_);
        if (auto status = run(writer); !status) return status.error();
    }
    buffer.close();
    return bytes;
}

Platform::Status PrintOperation::writePDF(const std::filesystem::path& path) {
    auto data = pdfData();
    if (!data) return data.error();
    // Written aside, then renamed: a PDF already there is never left half written.
    const std::filesystem::path temporary = path.string() + ".partial";
    QFile file(QString::fromStdString(temporary.string()));
    // A short write counts as failure, and flush brings out errors that buffering would otherwise
    // hide until later.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.flush()) {
        file.remove();
        return error(fileWriteErrorCode, "The lead sheet could not be saved as \"" + path.filename().string() + "\".");
    }
    // Closed before the rename, since some systems refuse to rename an open file.
    file.close();
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // The outcome of this removal is ignored; the caller is told about the failed rename.
        std::filesystem::remove(temporary, ec);
        return error(fileWriteErrorCode, "The lead sheet could not be saved as \"" + path.filename().string() + "\".");
    }
    return {};
}

// ---------------------------------------------------------------------------

LeadSheetExportClient LeadSheetExportClient::unimplemented() {
    // A placeholder that logs the call and returns an error, so using it by mistake is visible
    // without stopping the program.
    return {[](const std::vector<RawLeadSheet::Section>&) -> Platform::Result<std::vector<std::uint8_t>> {
        static Platform::Logger logger("com.quorvane.ZOLTChordDrawing", "LeadSheet");
        logger.error("Unimplemented: 'LeadSheetExportClient.exportToPDF'");
        return error(unimplementedErrorCode, "Unimplemented: 'LeadSheetExportClient.exportToPDF'");
    }};
}

LeadSheetExportClient LeadSheetExportClient::liveValue(PrintInfo printInfo) {
    // The print info is copied into the closure, so the client can outlive the caller's value, and
    // each export makes its own view and operation.
    return {[printInfo](const std::vector<RawLeadSheet::Section>& sections) {
        // Starts out as the error to return when there is no application; work replaces it with
        // the bytes or with the error from the PDF.
        Platform::Result<std::vector<std::uint8_t>> result = error(printDeviceErrorCode, "No application to draw with.");
        // Capturing locals by reference is possible because both ways of running this finish
        // before the function returns.
        auto work = [&] {
            LeadSheetPrintView view(sections, 1);
            // Declared after the view it refers to, so it is destroyed first.
            PrintOperation operation(view, printInfo);
            auto data = operation.pdfData();
            if (data)
                result = std::vector<std::uint8_t>(data->begin(), data->end());
            else
                result = data.error();
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return result;
        // A blocking queued call to one's own thread would wait for itself for ever, so on the
        // application's thread the work runs directly. From another thread the caller waits until
        // the application's event loop has run it.
        if (QThread::currentThread() == app->thread())
            work();
        else
            QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
        return result;
    }};
}

}  // namespace ZOLTChordDrawing
