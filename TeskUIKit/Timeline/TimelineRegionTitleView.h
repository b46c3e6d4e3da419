#pragma once

// A region's name on one line inside a pill whose ends are half circles: the
// view is as high as the text plus 2 points and as wide as the text plus one
// view height. The owner sets the text and a Style (text and pill colours);
// an equal style, or none, leaves the colours as they are.
//
// Main thread.

#include <QWidget>

#include <optional>

#include "Tavrin/Views.h"

class TimelineRegionTitleView final : public QWidget {
public:
    struct Style {
        Tavrin::ColorRef foregroundColor;
        Tavrin::ColorRef backgroundColor;
        // The same colours as they show in the widget.
        bool equals(const Style& other, const QWidget* in) const {
            return foregroundColor.resolve(in) == other.foregroundColor.resolve(in) &&
                   backgroundColor.resolve(in) == other.backgroundColor.resolve(in);
        }
    };

    explicit TimelineRegionTitleView(QWidget* parent = nullptr);

    Tavrin::Label* titleView() const { return titleView_; }
    Tavrin::PillView* backgroundView() const { return backgroundView_; }
    const std::optional<Style>& style() const { return style_; }
    void setStyle(std::optional<Style> style);
    // Sets the label's text and takes the size it needs.
    void setText(const QString& text);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Tavrin::PillView* backgroundView_;
    Tavrin::Label* titleView_;
    std::optional<Style> style_;
};
