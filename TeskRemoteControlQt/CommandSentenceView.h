#pragma once

#include <QFont>
#include <QList>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <optional>

#include "TeskRemoteControl/Editor/StyledText.h"
#include "TeskRemoteControl/TeskRemoteCommandDescriptor.h"

namespace TeskRemoteControlQt {

// A command sentence ready to set: its text and the format of each run (bold
// values, monospaced code, values in indigo or, on the highlight, in its text
// colour). Sentences wrap at word
// boundaries when a row is narrower than they are.
struct SentenceText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;
};
SentenceText sentenceText(const TeskRemoteControl::StyledText& styled, const QFont& font, const QWidget* appearanceOf);
// The height of the sentence set in the width.
double sentenceHeight(const SentenceText& sentence, double width);
// Draws the sentence from the top left of the rectangle; runs without a colour
// of their own take `textColor`.
void drawSentence(QPainter& painter, const SentenceText& sentence, const QRectF& rect, const QColor& textColor);

// One command as its styled sentence, in the prominent form (in the
// highlighted-text colour) on a highlighted background. The binding editors' summaries and the rows of the
// lists look alike.
class CommandOverviewLabel : public QWidget {
public:
    explicit CommandOverviewLabel(QWidget* parent = nullptr);
    void setCommand(std::optional<TeskRemoteControl::TeskRemoteCommandDescriptor> command);
    void setProminent(bool prominent);
    QString plainText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    SentenceText sentence() const;
    std::optional<TeskRemoteControl::TeskRemoteCommandDescriptor> command_;
    bool prominent_ = false;
};

// Draws list rows that hold commands as their sentences (wrapped to the row's
// width, prominent while selected in a focused list) and group headers.
// The rows' data: the sentence's command under `commandRole`, or a header's
// text under Qt::DisplayRole with `headerRole` true.
class CommandSentenceDelegate : public QStyledItemDelegate {
public:
    static constexpr int commandRole = Qt::UserRole + 1;
    static constexpr int headerRole = Qt::UserRole + 2;

    CommandSentenceDelegate(QWidget* view, QFont font);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The command of a row (none for headers).
    static std::optional<TeskRemoteControl::TeskRemoteCommandDescriptor> command(const QModelIndex& index);

private:
    QWidget* view_;
    QFont font_;
};

// Stored in list rows under CommandSentenceDelegate::commandRole.
struct CommandRowData {
    std::optional<TeskRemoteControl::TeskRemoteCommandDescriptor> command;
};

}  // namespace TeskRemoteControlQt

Q_DECLARE_METATYPE(TeskRemoteControlQt::CommandRowData)
