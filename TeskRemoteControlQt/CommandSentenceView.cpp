/*
 * Turns a command's overview into formatted text, measures it at a given width and paints it, both
 * for a standalone label and for list rows. The styled runs become one string with format ranges,
 * and the same line-breaking step then serves measuring and painting, so the two agree as long as
 * they get the same width and font. Nothing is cached: the sentence is built anew for each
 * measurement and each paint, so a changed font or palette needs only a new layout and a repaint.
 */
#include "TeskRemoteControlQt/CommandSentenceView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>

#include <cmath>

#include "Tavrin/Resources.h"
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;

namespace {
// The painted text is inset by this much, plus 2 on the left; the size hint must take off the same
// amounts, or rows get the wrong height for their wrapped text.
constexpr double rowPadding = 6;

// The prominent form's values stand on the highlight: they take its text colour.
QColor highlightedText(const QWidget* appearanceOf) {
    // Without a widget there is no palette to ask, so white stands in. The Active group is named
    // outright, so the colour stays the same in an inactive window.
    return appearanceOf ? appearanceOf->palette().color(QPalette::Active, QPalette::HighlightedText) : QColor(Qt::white);
}

QColor runColor(StyledTextColor color, const QWidget* appearanceOf) {
    // White only marks a value that stands on the highlight and is swapped for the palette's
    // colour; any other run colour becomes indigo.
    return color == StyledTextColor::white ? highlightedText(appearanceOf) : Tavrin::systemColor("systemIndigo", appearanceOf);
}

// Lays the sentence out in lines of the width; answers the height.
double layOut(QTextLayout& layout, double width) {
    QTextOption option;
    // Breaks inside a word only when the word alone is wider than the line, so a long value cannot
    // run out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A row narrower than its padding would give a zero or negative width; the floor of 1
        // keeps the line valid.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so that no part of the last line is lost: two lines of 15.6 make 31.2 and answer
    // 32.
    return std::ceil(y);
}
}  // namespace

// Ranges are counted in the converted QString, not in the bytes of the run: "Set " followed by "é"
// gives start 0, length 4 and then start 4, length 1, although the second run is two bytes long in
// UTF-8.
SentenceText sentenceText(const StyledText& styled, const QFont& font, const QWidget* appearanceOf) {
    SentenceText result;
    result.font = font;
    QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports -1 points, and setPointSizeF needs a size above zero, so 10
    // is used then.
    code.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 10);
    for (const StyledRun& run : styled.runs) {
        const QString text = QString::fromStdString(run.text);
        QTextLayout::FormatRange range;
        range.start = int(result.text.size());
        range.length = int(text.size());
        // Must come before the weight: setFont replaces all font properties, and a run that is
        // both code and bold would lose its bold.
        if (run.code) range.format.setFont(code);
        if (run.bold) range.format.setFontWeight(QFont::Bold);
        if (run.color) range.format.setForeground(runColor(*run.color, appearanceOf));
        result.formats.push_back(range);
        result.text += text;
    }
    return result;
}

double sentenceHeight(const SentenceText& sentence, double width) {
    QTextLayout layout(sentence.text, sentence.font);
    layout.setFormats(sentence.formats);
    return layOut(layout, width);
}

// Lines below the bottom of the rectangle are drawn too; a caller that must not spill over sets a
// clip first, as the delegate does.
void drawSentence(QPainter& painter, const SentenceText& sentence, const QRectF& rect, const QColor& textColor) {
    QTextLayout layout(sentence.text, sentence.font);
    layout.setFormats(sentence.formats);
    layOut(layout, rect.width());
    painter.save();
    painter.setPen(textColor);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

// ---- CommandOverviewLabel --------------------------------------------------------------------

CommandOverviewLabel::CommandOverviewLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A different sentence may wrap to a different height, so the layout is asked to measure again as
// well as to repaint.
void CommandOverviewLabel::setCommand(std::optional<TeskRemoteCommandDescriptor> command) {
    command_ = std::move(command);
    updateGeometry();
    update();
}

void CommandOverviewLabel::setProminent(bool prominent) {
    if (prominent_ == prominent) return;
    prominent_ = prominent;
    update();
}

QString CommandOverviewLabel::plainText() const { return sentence().text; }

SentenceText CommandOverviewLabel::sentence() const {
    if (!command_) return {};
    return sentenceText(attributedOverview(*command_, prominent_), font(), this);
}

int CommandOverviewLabel::heightForWidth(int width) const { return int(sentenceHeight(sentence(), width)); }

QSize CommandOverviewLabel::sizeHint() const {
    const SentenceText s = sentence();
    QTextLayout layout(s.text, s.font);
    layout.setFormats(s.formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0, height = QFontMetricsF(font()).height();
    if (line.isValid()) {
        // Room for one column more than the text has keeps it all on one line, so the natural
        // width is that of the unwrapped sentence.
        line.setNumColumns(int(s.text.size()) + 1);
        width = line.naturalTextWidth();
        height = line.height();
    }
    layout.endLayout();
    return {int(std::ceil(width)), int(std::ceil(height))};
}

// The zero width lets a layout make the label narrower than its sentence, which then wraps and
// gets its height from heightForWidth.
QSize CommandOverviewLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void CommandOverviewLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawSentence(painter, sentence(), rect(), prominent_ ? highlightedText(this) : Tavrin::labelColor(this));
}

void CommandOverviewLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

// ---- CommandSentenceDelegate -------------------------------------------------------------------

CommandSentenceDelegate::CommandSentenceDelegate(QWidget* view, QFont font)
    : QStyledItemDelegate(view), view_(view), font_(std::move(font)) {}

std::optional<TeskRemoteCommandDescriptor> CommandSentenceDelegate::command(const QModelIndex& index) {
    const QVariant data = index.data(commandRole);
    // Rows that hold no CommandRowData, such as headers, end here; a row may also hold the data
    // with no command in it.
    if (!data.canConvert<CommandRowData>()) return std::nullopt;
    return data.value<CommandRowData>().command;
}

void CommandSentenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* widget = option.widget ? option.widget : view_;
    if (index.data(headerRole).toBool()) {
        QFont header = font_;
        header.setWeight(QFont::DemiBold);
        painter->save();
        painter->setFont(header);
        painter->setPen(Tavrin::systemColor("secondaryLabelColor", widget));
        // The text sits at the bottom of the row, so the 12 extra pixels from sizeHint become
        // space above the header.
        painter->drawText(option.rect.adjusted(int(rowPadding) + 2, 0, -int(rowPadding), 0),
                          Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                          QFontMetrics(header).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          option.rect.width() - 2 * int(rowPadding)));
        painter->restore();
        return;
    }
    // A selected row of the active window stands on the highlight, in the
    // prominent form in the highlighted-text colour; elsewhere on the
    // unemphasised selection, in the ordinary form (as the binding rows).
    const bool selected = option.state & QStyle::State_Selected;
    const bool prominent = selected && (option.state & QStyle::State_Active);
    if (selected) {
        painter->fillRect(option.rect, Tavrin::systemColor(prominent ? "selectedContentBackgroundColor"
                                                                      : "unemphasizedSelectedContentBackgroundColor",
                                                           widget));
    } else {
        // The style paints only the item's background panel here; the sentence goes on top of it
        // below.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    }

    const auto descriptor = command(index);
    if (!descriptor) return;
    const SentenceText sentence = sentenceText(attributedOverview(*descriptor, prominent), font_, widget);
    // In a row 300 wide the text gets 300 - 8 - 6 = 286, the same width sizeHint measures with.
    const QRectF textRect = QRectF(option.rect).adjusted(rowPadding + 2, rowPadding, -rowPadding, -rowPadding);
    const QColor textColor = prominent ? highlightedText(widget) : Tavrin::labelColor(widget);
    painter->save();
    painter->setClipRect(option.rect);
    drawSentence(*painter, sentence, textRect, textColor);
    painter->restore();
}

QSize CommandSentenceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int width = option.rect.width();
    // Rows wrap to the viewport, so its width wins over the option's; 300 serves while neither has
    // a usable width.
    if (auto* view = qobject_cast<QAbstractItemView*>(view_)) width = view->viewport()->width();
    if (width <= 0) width = 300;
    if (index.data(headerRole).toBool()) return {width, QFontMetrics(font_).height() + 12};
    const auto descriptor = command(index);
    if (!descriptor) return {width, QFontMetrics(font_).height()};
    // Measured in the ordinary form whatever the selection, so selecting a row does not change its
    // height.
    const SentenceText sentence = sentenceText(attributedOverview(*descriptor, false), font_, view_);
    const double textHeight = sentenceHeight(sentence, width - 2 * rowPadding - 2);
    return {width, int(std::ceil(textHeight + 2 * rowPadding))};
}

}  // namespace TeskRemoteControlQt
