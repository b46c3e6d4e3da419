/*
 * Turns triggers and their commands into coloured rich text and pixmaps, and paints them in
 * labels, list rows and message chips. A trigger's text becomes HTML in one function, which both
 * the title label and the row delegate use, so a change to that markup shows in both. Colours are
 * resolved for a given widget and written into the HTML as fixed values; the label and the chip
 * therefore keep their source data and rebuild the markup when the palette changes. The delegate
 * keeps no per-row state: it measures and paints from the row data in the model, and its two
 * passes must follow the same layout.
 */
#include "TeskRemoteControlQt/TriggerViews.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include "Tavrin/Resources.h"
#include "TeskRemoteControl/Editor/MarkdownOverviews.h"
#include "TeskRemoteControlQt/CommandSentenceView.h"
#include "TeskRemoteControlQt/FormSection.h"

namespace TeskRemoteControlQt {

using namespace TeskRemoteControl;

namespace {
constexpr const char* bundle = "TeskRemoteControlQt";

QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// QFont reports a point size of -1 when its size was set in pixels, hence the fallback to 10,
// which gives a headline of 11.
double headlinePointSize(const QFont& font) {
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    return points + 1;
}
}  // namespace

QColor triggerColor(TriggerColor color, const QWidget* appearanceOf) {
    switch (color) {
    case TriggerColor::green: return Tavrin::systemColor("systemGreen", appearanceOf);
    case TriggerColor::orange: return Tavrin::systemColor("systemOrange", appearanceOf);
    case TriggerColor::pink: return Tavrin::systemColor("systemPink", appearanceOf);
    case TriggerColor::purple: return Tavrin::systemColor("systemPurple", appearanceOf);
    case TriggerColor::brown: return Tavrin::systemColor("systemBrown", appearanceOf);
    case TriggerColor::white: return QColor(Qt::white);
    }
    // The switch has no default, so a value outside the listed cases ends here with the ordinary
    // label colour.
    return Tavrin::labelColor(appearanceOf);
}

QString triggerRichText(const TriggerText& text, const QWidget* appearanceOf, double bodyPointSize) {
    QString html;
    for (const TriggerTextRun& run : text) {
        QString piece = escaped(run.shown([](const std::string& key) { return localized(key).toStdString(); }));
        // This has to follow the escaping, which would otherwise turn the entity's ampersand into
        // visible text.
        piece.replace(" ", "&#32;");
        QStringList style;
        if (run.bold) style << "font-weight:700";
        // The weight is written even for plain body runs, because they sit inside a demi-bold
        // headline font and would inherit its weight.
        if (run.body) style << QString("font-size:%1pt; font-weight:%2").arg(bodyPointSize).arg(run.bold ? 700 : 400);
        if (run.smallCaps) style << "font-variant:small-caps";
        if (run.color) style << "color:" + triggerColor(*run.color, appearanceOf).name();
        // Both values go into one arg call, so a "%1" or "%2" inside the shown text is not taken
        // for a placeholder.
        html += style.isEmpty() ? piece : QString("<span style=\"%1\">%2</span>").arg(style.join("; "), piece);
    }
    return "<span style=\"white-space:pre\">" + html + "</span>";
}

QPixmap symbolPixmap(std::string_view name, int size, const QColor& color) {
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // A prefix test: rfind with position 0 matches only at the start. These symbols are loaded as
    // they are and ignore the colour argument; other names are tinted with it.
    if (name.rfind("exclamationmark", 0) == 0) return Tavrin::imageNamed(bundle, name, QSize(size, size), ratio);
    return Tavrin::templateImage(bundle, name, QSize(size, size), color, ratio);
}

QIcon symbolIcon(std::string_view name, const QColor& color) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(name, 16, color));
    return icon;
}

// ---- Titles ------------------------------------------------------------------------------------

TriggerTitleLabel::TriggerTitleLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    QFont headline = font();
    // The size comes from the application font, not the label's own, so it does not grow from an
    // already enlarged font.
    headline.setPointSizeF(headlinePointSize(QApplication::font()));
    headline.setWeight(QFont::DemiBold);
    setFont(headline);
    setWordWrap(true);
}

void TriggerTitleLabel::setTriggerText(TriggerText text) {
    text_ = std::move(text);
    render();
}

void TriggerTitleLabel::render() {
    const double body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10;
    setText(triggerRichText(text_, this, body));
}

void TriggerTitleLabel::changeEvent(QEvent* event) {
    // The HTML holds colours of the old palette, so the text kept in text_ is rendered again.
    if (event->type() == QEvent::PaletteChange) render();
    QLabel::changeEvent(event);
}

// ---- Binding rows ----------------------------------------------------------------------------------

namespace {
constexpr int iconSize = 16;
constexpr int padding = 6;

// Lays out a row's title for measuring and for drawing. The caller owns the returned document,
// which has no parent; both callers hold it in a unique_ptr.
QTextDocument* titleDocument(const BindingRowData& row, bool prominent, const QFont& font, const QWidget* view, double width) {
    auto* document = new QTextDocument();
    QFont headline = font;
    headline.setPointSizeF(headlinePointSize(font));
    headline.setWeight(QFont::DemiBold);
    document->setDefaultFont(headline);
    // QTextDocument has a margin by default, which would shift the title away from the icon and
    // add to the measured height.
    document->setDocumentMargin(0);
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    QString html = triggerRichText(prominent ? row.prominentTitle : row.title, view, body);
    // White reaches only the runs without a colour of their own, since an inner span's colour wins
    // over this outer one.
    if (prominent) html = "<span style=\"color:#ffffff\">" + html + "</span>";
    document->setHtml(html);
    // The width makes the title wrap, so the document's height is meaningful to the callers only
    // after this.
    document->setTextWidth(width);
    return document;
}

QFont subheadline(const QFont& font) {
    QFont f = font;
    f.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 10) - 1);
    return f;
}
}  // namespace

// The view is the delegate's QObject parent and so owns it; view_ is only a borrowed pointer for
// colours and the fallback width.
BindingRowDelegate::BindingRowDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

// Adds up the same blocks that paint stacks: title, then a gap of 2 and a sentence for each
// command, inside the padding. A change to spacing or fonts in one must be made in the other, or
// rows get clipped or leave gaps.
QSize BindingRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(rowRole).value<BindingRowData>();
    // The option's rectangle can still be empty when a size is asked for, so the view's width
    // stands in, with 120 as the lower limit.
    const int width = std::max(120, option.rect.width() > 0 ? option.rect.width() : view_->width());
    if (row.header) return {width, QFontMetrics(option.font).height() + 12};
    // The three paddings are the left edge, the gap after the icon and the right edge: a width of
    // 300 leaves 300 - 18 - 16 = 266 for text.
    const double textWidth = width - 3 * padding - iconSize;
    std::unique_ptr<QTextDocument> title(titleDocument(row, false, option.font, view_, textWidth));
    double height = title->size().height();
    const QFont small = subheadline(option.font);
    const double bullet = QFontMetrics(small).horizontalAdvance(QStringLiteral("• "));
    for (const auto& command : row.commands)
        height += 2 + sentenceHeight(sentenceText(attributedOverview(command, false), small, view_), textWidth - bullet);
    // Rounded up so that a fraction of a line is not cut off: a content height of 49.4 gives 50 +
    // 12 = 62.
    return {width, int(std::ceil(height)) + 2 * padding};
}

void BindingRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(rowRole).value<BindingRowData>();
    painter->save();
    if (row.header) {
        QFont font = option.font;
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(Tavrin::systemColor("secondaryLabelColor", view_));
        painter->drawText(option.rect.adjusted(padding, 0, -padding, 0), Qt::AlignLeft | Qt::AlignBottom, *row.header);
        painter->setPen(QPen(Tavrin::systemColor("separatorColor", view_), 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // Only a selection in an active window gets the strong highlight and white text; in an
    // inactive one the row keeps its normal colours on the unemphasised background.
    const bool prominent = selected && (option.state & QStyle::State_Active);
    if (selected)
        painter->fillRect(option.rect, prominent ? Tavrin::systemColor("selectedContentBackgroundColor", view_)
                                                 : Tavrin::systemColor("unemphasizedSelectedContentBackgroundColor", view_));
    const QColor textColor = prominent ? QColor(Qt::white) : Tavrin::labelColor(view_);
    const QColor secondary = prominent ? QColor(255, 255, 255, 220) : Tavrin::systemColor("secondaryLabelColor", view_);
    const QRect content = option.rect.adjusted(padding, padding, -padding, -padding);
    const double textLeft = content.left() + iconSize + padding;
    const double textWidth = content.right() - textLeft;
    std::unique_ptr<QTextDocument> title(titleDocument(row, prominent, option.font, view_, textWidth));
    // The symbol sits on the title's first line.
    const QFontMetricsF headlineMetrics(QFont(option.font.family(), int(headlinePointSize(option.font))));
    const double iconTop = content.top() + std::max(0.0, (headlineMetrics.height() - iconSize) / 2);
    painter->drawPixmap(QPointF(content.left(), iconTop), symbolPixmap(row.image, iconSize, textColor));
    // The document layout draws from the origin, so the painter is moved there, and moved back
    // afterwards because the command lines use the row's own coordinates.
    painter->translate(textLeft, content.top());
    QAbstractTextDocumentLayout::PaintContext context;
    // This colours the title runs that carry no colour in their HTML.
    context.palette.setColor(QPalette::Text, textColor);
    title->documentLayout()->draw(painter, context);
    painter->translate(-textLeft, -content.top());
    double y = content.top() + title->size().height();
    const QFont small = subheadline(option.font);
    const double bullet = QFontMetrics(small).horizontalAdvance(QStringLiteral("• "));
    for (const auto& command : row.commands) {
        y += 2;
        const SentenceText sentence = sentenceText(attributedOverview(command, prominent), small, view_);
        painter->setFont(small);
        painter->setPen(secondary);
        // drawText places a point's y on the baseline, so the ascent is added to y, the top of the
        // line.
        painter->drawText(QPointF(textLeft, y + QFontMetricsF(small).ascent()), localized("•"));
        const double height = sentenceHeight(sentence, textWidth - bullet);
        // The sentence starts after the bullet and is narrower by its width, so wrapped lines
        // align with the first one rather than under the bullet.
        drawSentence(*painter, sentence, QRectF(textLeft + bullet, y, textWidth - bullet, height), secondary);
        y += height;
    }
    painter->restore();
}

// ---- Chips ---------------------------------------------------------------------------------------------

MessageChipView::MessageChipView(MessageChip chip, QWidget* parent) : QWidget(parent), chip_(std::move(chip)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(2);
    kind_ = new QLabel(this);
    kind_->setTextFormat(Qt::RichText);
    layout->addWidget(kind_);
    parameters_ = new QLabel(this);
    parameters_->setTextFormat(Qt::RichText);
    layout->addWidget(parameters_);
    // Settled once, as the chip is not replaced after construction. A message without parameters,
    // such as a sequence start, shows the kind line alone.
    parameters_->setVisible(!chip_.parameters.empty());
    render();
}

void MessageChipView::setProminent(bool prominent) {
    if (prominent_ == prominent) return;
    prominent_ = prominent;
    render();
}

QString MessageChipView::kindText() const { return localized(chip_.kind); }

// The plain-text counterpart of the parameter line built in render. Labels bring their own
// separator, as in "Pitch: F9", and a chip without parameters gives an empty string.
QString MessageChipView::parameterText() const {
    QStringList parts;
    for (const auto& p : chip_.parameters)
        parts << localized(p.label) + (p.value ? QString::fromStdString(*p.value) : localized("any"));
    return parts.join("  ");
}

void MessageChipView::render() {
    const QFont base = QApplication::font();
    const double points = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    const QColor tint = prominent_ ? QColor(Qt::white) : triggerColor(chip_.tint, this);
    // The kind's text is filled in last, so percent signs in it cannot be mistaken for the earlier
    // placeholders.
    kind_->setText(QString("<span style=\"font-size:%1pt; color:%2; font-weight:%3\">%4</span>")
                       .arg(points + 1)
                       .arg(tint.name())
                       .arg(prominent_ ? 700 : 400)
                       .arg(kindText().toHtmlEscaped()));
    // Only the kind line follows the row's selection: the parameter line keeps
    // its colours, "any" in the secondary one.
    QStringList parts;
    // HexArgb keeps the colour's alpha, which the default name format drops.
    const QString secondary = Tavrin::systemColor("secondaryLabelColor", this).name(QColor::HexArgb);
    const QString label = Tavrin::labelColor(this).name();
    for (const auto& p : chip_.parameters) {
        // The value is escaped before the tags go round it, so only the markup added here is read
        // as HTML.
        QString value = p.value ? QString("<b>%1</b>").arg(QString::fromStdString(*p.value).toHtmlEscaped())
                                : QString("<i style=\"color:%1\">%2</i>").arg(secondary, localized("any").toHtmlEscaped());
        parts << localized(p.label).toHtmlEscaped() + value;
    }
    parameters_->setText(QString("<span style=\"font-size:%1pt; white-space:pre; color:%2\">%3</span>")
                             .arg(points - 1)
                             .arg(label, parts.join("&nbsp;&nbsp;&nbsp;")));
}

void MessageChipView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) render();
    QWidget::changeEvent(event);
}

}  // namespace TeskRemoteControlQt
