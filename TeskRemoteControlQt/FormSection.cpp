/*
 * Builds the grouped forms of the editors and the number field used in them. An editor view stacks
 * sections and keeps plain pointers to them for aligning labels, while Qt's parent tree owns the
 * widgets. The number field reads its range and value through callbacks and writes through a
 * third, so its code allows for the setter calling back into it before it returns.
 */
#include "TeskRemoteControlQt/FormSection.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"

namespace TeskRemoteControlQt {

namespace {
constexpr const char* bundle = "TeskRemoteControlQt";

// The rounded box behind a section's rows.
class SectionBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on whole pixels inside the widget; on
        // whole coordinates it would blur over two and be cut at the edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, Tavrin::colorNamed(bundle, "formSectionBackground", this));
        painter.setPen(QPen(Tavrin::systemColor("separatorColor", this), 1));
        painter.drawPath(path);
    }
};
}  // namespace

QString localized(std::string_view key) { return Tavrin::localizedQString(bundle, key); }

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!header.isEmpty()) {
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        auto* title = new Tavrin::Label(font, Tavrin::systemColorRef("secondaryLabelColor"), this);
        title->setText(header);
        title->setContentsMargins(8, 0, 0, 0);
        title->setMinimumHeight(QFontMetrics(font).height() + 2);
        auto* indented = new QHBoxLayout();
        indented->setContentsMargins(8, 0, 0, 0);
        indented->addWidget(title);
        layout->addLayout(indented);
    }
    auto* box = new SectionBox(this);
    form_ = new QFormLayout(box);
    form_->setContentsMargins(12, 8, 12, 8);
    form_->setHorizontalSpacing(16);
    form_->setVerticalSpacing(8);
    // Set outright because the default depends on the platform's style, and some styles keep
    // fields at their size hint.
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(box);
}

EditorView::EditorView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
}

// Call it after the rows are added: a row added later keeps its own label width. Hints of 60, 84
// and 71 across the sections give every label a minimum of 84. Rows without a label are passed
// over.
void EditorView::alignLabels() {
    int widest = 0;
    std::vector<QWidget*> labels;
    for (FormSection* section : sections_) {
        QFormLayout* form = section->form();
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.push_back(item->widget());
                widest = std::max(widest, item->widget()->sizeHint().width());
            }
    }
    for (QWidget* label : labels) label->setMinimumWidth(widest);
}

FormSection* EditorView::addSection(const QString& header) {
    auto* section = new FormSection(header, this);
    sections_.push_back(section);
    // The cast relies on the layout made in the constructor; replacing it with another kind would
    // break this.
    static_cast<QVBoxLayout*>(layout())->addWidget(section);
    return section;
}

InlineValueEditor::InlineValueEditor(std::function<TeskRemoteControl::InlineValueField()> field,
                                     std::function<std::int64_t()> value, std::function<void(std::int64_t)> setValue,
                                     QWidget* parent)
    : QLineEdit(parent), field_(std::move(field)), value_(std::move(value)), setValue_(std::move(setValue)), shown_(value_()) {
    // By now shown_ already holds the opening value, so the refresh at the end sees no change and
    // does not clamp it. That initialiser calls value_, which must therefore stay declared before
    // shown_.
    setFont(Tavrin::monospacedDigitSystemFont(font().pointSizeF() > 0 ? font().pointSizeF() : 10));
    // Right, whatever the number's own direction: a locale's right-to-left
    // sign (Arabic's letter mark) would otherwise turn it to the left.
    setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    setMinimumWidth(90);
    // Return is handled in keyPressEvent and not passed on to QLineEdit, so this connection serves
    // leaving the field.
    connect(this, &QLineEdit::editingFinished, this, [this] { submit(); });
    refresh();
}

void InlineValueEditor::refresh() {
    const std::int64_t value = value_();
    if (value != shown_) {
        // Recorded before the setter runs, so a nested refresh ends by itself. With a range of 1
        // to 10 and a new value of 15, shown_ becomes 15, the setter stores 10, and the nested
        // call records 10 and finds it in range.
        shown_ = value;
        const auto range = field_().range;
        if (value > range.upperBound || value < range.lowerBound) {
            // Storing the bound may come back here through the model's change.
            setValue_(TeskRemoteControl::clampedInto(value, range));
            shown_ = value_();
        }
    }
    const QString text = QString::fromStdString(field_().text(value_()));
    // Setting the same text again would move the cursor and drop the selection. Typed text not yet
    // submitted is replaced when it differs.
    if (this->text() != text) setText(text);
}

void InlineValueEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void InlineValueEditor::submit() {
    const std::int64_t value = field_().submit(text().toStdString(), value_());
    // Set before the setter, so a refresh caused by the model's change does not take this value
    // for one from elsewhere. The refresh below then rewrites the typed text in the field's
    // format, even if the value stayed the same.
    shown_ = value;
    setValue_(value);
    refresh();
}

}  // namespace TeskRemoteControlQt
