#pragma once

// The body of one region in the timeline lane: a box bordered and filled in
// the colours of the region's kind (a second set while selected), with the
// region's name in a pill at its top left, hidden when the region is narrower
// than the name's minimum room. Its context menu renames, deletes, changes the
// kind or exports the region; the actions travel the responder chain
// ("renameRegion", "deleteRegion", "changeRegionType", "exportRegion"), with
// the region (or a sample entry of the new kind) as represented object.
//
// Main thread.

#include <QWidget>

#include <memory>

#include "Tavrin/Views.h"
#include "TeskFoundation/TeskUserEntry.h"

class QMenu;
class TimelineRegionTitleView;

// The bordered box behind the name: square corners, a one-point border.
class RegionEntryBackgroundView final : public QWidget {
public:
    explicit RegionEntryBackgroundView(QWidget* parent = nullptr);
    void setBorderColor(Tavrin::ColorRef color);
    void setFillColor(Tavrin::ColorRef color);
    const Tavrin::ColorRef& borderColor() const { return borderColor_; }
    const Tavrin::ColorRef& fillColor() const { return fillColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tavrin::ColorRef borderColor_;
    Tavrin::ColorRef fillColor_ = QColor(Qt::transparent);
};

class RegionEntryView final : public QWidget {
public:
    static constexpr double titleMargin = 4;
    static constexpr double minimumTitleWidth = 40;

    explicit RegionEntryView(QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const std::shared_ptr<TeskRegionEntry>& regionEntry() const { return regionEntry_; }
    // Shows the entry's name and colours; none leaves what is shown.
    void setRegionEntry(std::shared_ptr<TeskRegionEntry> entry);
    void updateColors();

    RegionEntryBackgroundView* backgroundView() const { return backgroundView_; }
    TimelineRegionTitleView* titleView() const { return titleView_; }

    // A new menu each time; the caller owns it.
    QMenu* makeContextMenu();
    // The menu item that changes a region to the kind of the sample entry.
    QAction* makeRegionTypeMenuItem(const std::shared_ptr<TeskRegionEntry>& sample, QMenu* menu);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void placeTitle();

    RegionEntryBackgroundView* backgroundView_;
    TimelineRegionTitleView* titleView_;
    bool selected_ = false;
    std::shared_ptr<TeskRegionEntry> regionEntry_;
};

// The kit's text for an English key.
QString kitString(const char* key);
