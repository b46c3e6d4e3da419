#pragma once

#include <QByteArray>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Error.h"
#include "Tavrin/Views.h"
#include "ZOLTChordDrawing/Core/ChordDrawingErrors.h"
#include "ZOLTChordDrawing/Core/Layout/Pagination.h"
#include "ZOLTChordDrawing/Core/LeadSheet/ArrangedLeadSheet.h"

class QPagedPaintDevice;
class QPainter;

// Printing a lead sheet. The application makes a LeadSheetPrintView from the
// song's raw sections and a content scale, a PrintInfo with the paper, margins
// and the lead-sheet keys (title, subheadings, whether to print the heading, the
// chord vocabulary, left-handed boxes), and runs a PrintOperation of the two on
// a printer or into a PDF. Pagination and drawing read the keys again on every
// pass, so a change before printing takes effect.
//
// The view is laid out as its pages one below the other, page n from
// (n − 1) × paper height to n × paper height; everything it draws is rebuilt for
// each page-range question and each page. Main thread only (checked).

namespace ZOLTChordDrawing {

// The keys of the print settings that the lead sheet reads.
struct PrintInfoAttributeKey {
    std::string rawValue;
    static const PrintInfoAttributeKey& includeHeader();      // bool
    static const PrintInfoAttributeKey& includeVocabulary();  // bool
    static const PrintInfoAttributeKey& title();              // text
    static const PrintInfoAttributeKey& subheading1();        // text
    static const PrintInfoAttributeKey& subheading2();        // text
    static const PrintInfoAttributeKey& contentScale();       // declared for callers; never read
    static const PrintInfoAttributeKey& leftHanded();         // bool
    friend bool operator==(const PrintInfoAttributeKey&, const PrintInfoAttributeKey&) = default;
};

// The settings of one print: the paper in points, the margins and a dictionary
// of values by key. A key that is absent, or holds a value of another type,
// reads as none.
class PrintInfo {
public:
    using Value = std::variant<bool, double, std::string>;

    Size paperSize{612, 792};
    double topMargin = 72, leftMargin = 72, bottomMargin = 72, rightMargin = 72;

    std::map<std::string, Value>& dictionary() { return dictionary_; }
    const std::map<std::string, Value>& dictionary() const { return dictionary_; }

    template <class T>
    std::optional<T> get(const PrintInfoAttributeKey& key) const {
        auto it = dictionary_.find(key.rawValue);
        if (it == dictionary_.end()) return std::nullopt;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return std::nullopt;
    }
    // None removes the entry.
    template <class T>
    void set(const PrintInfoAttributeKey& key, std::optional<T> value) {
        if (value)
            dictionary_[key.rawValue] = Value(std::move(*value));
        else
            dictionary_.erase(key.rawValue);
    }
    // Reads the value, lets the caller change it, writes it back.
    template <class T, class Change>
    void modify(const PrintInfoAttributeKey& key, Change&& change) {
        std::optional<T> value = get<T>(key);
        change(value);
        set<T>(key, std::move(value));
    }

private:
    std::map<std::string, Value> dictionary_;
};

struct PageRange {
    int location = 1;
    int length = 0;
};

class LeadSheetPrintView : public Tavrin::CustomView {
public:
    // Arranged once, with the default style; the content scale must be positive
    // (0.5 prints everything at half size).
    LeadSheetPrintView(const std::vector<RawLeadSheet::Section>& sections, double contentScale,
                       QWidget* parent = nullptr);

    // Sets the heading from the running operation's keys, counts the pages,
    // sizes the view to them and answers true.
    bool knowsPageRange(PageRange& range);
    // The rectangle of page n (from 1) in the view.
    Rect rectForPage(int page) const;
    // Draws the page that holds the rectangle's top into the painter (nothing
    // for a rectangle outside the pages).
    void draw(const Rect& dirtyRect, QPainter& context);

    const ArrangedLeadSheet& leadSheet() const { return leadSheet_; }
    const ArrangedLeadSheet::Style& style() const { return style_; }
    double contentScale() const { return contentScale_; }
    // The paper of the last page-range question; zero before the first.
    Size pageSize() const { return pageSize_; }

protected:
    void renderContents(QPainter& context, const QRectF& dirtyRect) override;

private:
    struct Settings {
        Size paper;
        PageMetrics metrics;  // scaled for layout
        std::vector<LayoutResult> pages;
    };
    Settings printSettings() const;

    ArrangedLeadSheet::Style style_;
    ArrangedLeadSheet leadSheet_;
    double contentScale_;
    Size pageSize_;
};

// Runs the printing of a view: makes itself the current operation, asks the
// view for its pages and has it draw each one on a page of the device (a
// printer, or a PDF writer). Main thread only.
class PrintOperation {
public:
    PrintOperation(LeadSheetPrintView& view, PrintInfo printInfo);
    ~PrintOperation();
    PrintOperation(const PrintOperation&) = delete;
    PrintOperation& operator=(const PrintOperation&) = delete;

    // The operation running now, if any.
    static PrintOperation* currentOperation();

    PrintInfo& printInfo() { return printInfo_; }
    const PrintInfo& printInfo() const { return printInfo_; }

    // Prints every page; the device takes the print info's paper. An error when
    // the device cannot be painted on.
    Platform::Status run(QPagedPaintDevice& device);
    // The pages as a PDF file (written aside, then renamed) or as PDF bytes.
    Platform::Status writePDF(const std::filesystem::path& path);
    Platform::Result<QByteArray> pdfData();

    // How many pages the last run printed.
    int pageCount() const { return pageCount_; }

private:
    LeadSheetPrintView& view_;
    PrintInfo printInfo_;
    int pageCount_ = 0;
    PrintOperation* previous_ = nullptr;
};

// Exporting a lead sheet as PDF bytes. Unset, the member fails with
// "Unimplemented: 'LeadSheetExportClient.exportToPDF'".
struct LeadSheetExportClient {
    std::function<Platform::Result<std::vector<std::uint8_t>>(const std::vector<RawLeadSheet::Section>&)> exportToPDF;

    static LeadSheetExportClient unimplemented();
    // The pages the print view prints with these settings, at scale 1. Any
    // thread: the work runs on the main thread, and the caller waits for it.
    static LeadSheetExportClient liveValue(PrintInfo printInfo = {});
};

}  // namespace ZOLTChordDrawing
