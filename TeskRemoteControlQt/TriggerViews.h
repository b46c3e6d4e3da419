#pragma once

#include <QIcon>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "TeskRemoteControl/Editor/TriggerSummaries.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskRemoteControlQt {

// The colour of a trigger's kind in the widget's appearance.
QColor triggerColor(TeskRemoteControl::TriggerColor color, const QWidget* appearanceOf);
// The text as rich text: string-table pieces looked up, bold values, kind colours,
// body-font clauses at `bodyPointSize` and function keys in small capitals.
QString triggerRichText(const TeskRemoteControl::TriggerText& text, const QWidget* appearanceOf, double bodyPointSize);
// A symbol of the library ("pianokey", "key.arrow.down", ...) drawn in the colour.
QIcon symbolIcon(std::string_view name, const QColor& color);
QPixmap symbolPixmap(std::string_view name, int size, const QColor& color);

// A trigger's title in the headline font: "Press ⌘ A", "Note C4 On on channel 3".
class TriggerTitleLabel : public QLabel {
public:
    explicit TriggerTitleLabel(QWidget* parent = nullptr);
    void setTriggerText(TeskRemoteControl::TriggerText text);
    const TeskRemoteControl::TriggerText& triggerText() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    TeskRemoteControl::TriggerText text_;
};

// What a binding row shows: the trigger's symbol and title (plain and on a
// highlighted background) and one bulleted line per command. A header row
// holds a group's title instead.
struct BindingRowData {
    std::string image;
    TeskRemoteControl::TriggerText title;
    TeskRemoteControl::TriggerText prominentTitle;
    std::vector<TeskRemoteControl::TeskRemoteCommandDescriptor> commands;
    std::optional<QString> header;
};

// Draws binding rows and group headers of the binding lists.
class BindingRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowRole = Qt::UserRole + 20;
    explicit BindingRowDelegate(QWidget* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* view_;
};

// One learned MIDI message: the kind in its tint over labelled values, an
// absent value reading "any" in italics. On a selected row the kind is bold white.
class MessageChipView : public QWidget {
public:
    explicit MessageChipView(TeskRemoteControl::MessageChip chip, QWidget* parent = nullptr);
    void setProminent(bool prominent);
    const TeskRemoteControl::MessageChip& chip() const { return chip_; }
    QString kindText() const;
    QString parameterText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    TeskRemoteControl::MessageChip chip_;
    bool prominent_ = false;
    QLabel* kind_;
    QLabel* parameters_;
};

}  // namespace TeskRemoteControlQt

Q_DECLARE_METATYPE(TeskRemoteControlQt::BindingRowData)
