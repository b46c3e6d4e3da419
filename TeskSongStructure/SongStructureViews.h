#pragma once

// The song structure editor's views, on Tavrin: a scrolling column of sections,
// each a title over a painted grid of bar cells, with the section editor, the
// beat count editor and the bar location editor in popovers. The views only
// draw the models of TeskSongStructure/Core and forward clicks, keys and drags
// to them; they follow the models through observation.
//
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Tavrin/Popover.h"
#include "Tavrin/ViewController.h"
#include "Tavrin/Views.h"
#include "TeskSongStructure/Core/Controller.h"
#include "TeskSongStructure/Core/Geometry.h"
#include "TeskSongStructure/Core/SectionTheming.h"
#include "TeskSongStructure/Core/StructureModels.h"
#include "TeskSongStructure/SharedViews.h"

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QShortcut;
class QStackedLayout;
class QVBoxLayout;

namespace TeskSongStructure {

// ---- editors ---------------------------------------------------------------------------------

class SetBeatCountView : public QWidget {
public:
    explicit SetBeatCountView(std::shared_ptr<SetBeatCountModel> model, QWidget* parent = nullptr);
    IncrementingView* incrementingView() const { return incrementing_; }

private:
    std::shared_ptr<SetBeatCountModel> model_;
    IncrementingView* incrementing_;
};

// Four round swatches; a click on an unselected one selects it.
class SwatchView : public Tavrin::CustomView {
public:
    using Pair = std::pair<PaletteColor, PaletteColor>;  // selected fill, plain fill and ring
    SwatchView(std::vector<Pair> colors, std::function<std::int64_t()> selectedIndex,
               std::function<void(std::int64_t)> select, QWidget* parent = nullptr);
    Tavrin::Size intrinsicContentSize() const override;
    QRectF swatchRect(std::size_t index) const;

protected:
    void renderContents(QPainter& painter, const QRectF& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<Pair> colors_;
    std::function<std::int64_t()> selectedIndex_;
    std::function<void(std::int64_t)> select_;
};

class SectionEditorView : public QWidget {
public:
    SectionEditorView(std::shared_ptr<SectionEditorModel> model, std::function<void()> onCommit,
                      QWidget* parent = nullptr);
    QLineEdit* titleField() const { return title_; }
    SwatchView* swatches() const { return swatches_; }

private:
    std::shared_ptr<SectionEditorModel> model_;
    QLineEdit* title_;
    SwatchView* swatches_;
};

// The strip of waveform from the previous downbeat to the next, with the
// downbeat's handle below it, dragged sideways.
class BeatEditorView : public Tavrin::CustomView {
public:
    static constexpr double kHandleMargin = 10;
    static constexpr double kPadding = 16;
    static constexpr double kMinimumWidth = 360, kMinimumHeight = 200;

    BeatEditorView(std::shared_ptr<BeatEditorModel> model, SectionPalette palette, QWidget* parent = nullptr);
    Tavrin::Size intrinsicContentSize() const override;
    // The handle area (the content inside the padding), the strip and the handle.
    QRectF contentRect() const;
    QRectF stripRect() const;
    QRectF handleRect() const;

protected:
    void renderContents(QPainter& painter, const QRectF& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A drag cut short by the popover closing is over for the view too.
    void hideEvent(QHideEvent* event) override;

private:
    QSizeF handleSize() const;
    std::shared_ptr<BeatEditorModel> model_;
    SectionPalette palette_;
    BeatHandleDrag drag_;
    QPointF pressPoint_;
    bool pressed_ = false;
};

// ---- the bar grid --------------------------------------------------------------------------

// One section's bars as painted rows of cells, with the cells' clicks and context
// menu, their registration for scrolling, and the editors' popovers.
class CollectionOfBarsView : public Tavrin::CustomView {
public:
    CollectionOfBarsView(std::shared_ptr<CollectionOfBarsModel> model, std::int64_t columns,
                         std::shared_ptr<ScrollingRegistry> registry, QWidget* parent = nullptr);
    ~CollectionOfBarsView() override;

    void setColumns(std::int64_t columns);
    std::int64_t columns() const { return columns_; }
    const std::shared_ptr<CollectionOfBarsModel>& model() const { return model_; }
    BarGridGeometry geometry() const;
    std::optional<QRectF> cellRect(Bar::ID id) const;
    // The menu a right click on the bar shows.
    QMenu* makeContextMenu(Bar::ID id);
    Tavrin::Popover* popover() const { return popover_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void renderContents(QPainter& painter, const QRectF& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class ScrollTarget;
    void showPopover();
    void render();
    void registerForScrolling();
    void syncPopover();

    std::shared_ptr<CollectionOfBarsModel> model_;
    std::int64_t columns_;
    std::shared_ptr<ScrollingRegistry> registry_;
    std::vector<std::shared_ptr<ScrollingRegistry::Element>> scrollTargets_;
    QPointer<Tavrin::Popover> popover_;
    QRectF popoverAnchor_;
    const void* shownEditor_ = nullptr;
};

// ---- sections --------------------------------------------------------------------------------

// A section's title: plain in its palette's fill0, or, when selected, a fill0 pill.
class SectionTitleView : public Tavrin::CustomView {
public:
    explicit SectionTitleView(QWidget* parent = nullptr);
    void setTitle(const QString& title, SectionPalette palette, bool editing);
    Tavrin::Size intrinsicContentSize() const override;
    std::function<void()> onClick;
    bool isEditing() const { return editing_; }

protected:
    void renderContents(QPainter& painter, const QRectF& dirty) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString title_;
    SectionPalette palette_ = ColorSet::Unassigned;
    bool editing_ = false;
};

class AssignedSectionView : public QWidget {
public:
    AssignedSectionView(std::shared_ptr<AssignedSectionModel> model, std::int64_t columns,
                        std::shared_ptr<ScrollingRegistry> registry, QWidget* parent = nullptr);
    ~AssignedSectionView() override;
    void setColumns(std::int64_t columns);
    SectionTitleView* titleView() const { return title_; }
    CollectionOfBarsView* barsView() const { return bars_; }
    Tavrin::Popover* popover() const { return popover_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void syncPopover();
    void showPopover();
    std::shared_ptr<AssignedSectionModel> model_;
    SectionTitleView* title_;
    CollectionOfBarsView* bars_;
    std::vector<QShortcut*> deleteShortcuts_;
    QPointer<Tavrin::Popover> popover_;
    const void* shownEditor_ = nullptr;
};

class UnassignedSectionView : public QWidget {
public:
    UnassignedSectionView(std::shared_ptr<UnassignedSectionModel> model, std::int64_t columns,
                          std::shared_ptr<ScrollingRegistry> registry, QWidget* parent = nullptr);
    void setColumns(std::int64_t columns);
    CollectionOfBarsView* barsView() const { return bars_; }

private:
    std::shared_ptr<UnassignedSectionModel> model_;
    CollectionOfBarsView* bars_;
};

// ---- the whole editor ------------------------------------------------------------------------

// The placeholder while there are no sections, else a scrolling column of
// sections, each centred and at most 900 points wide, whose grids hold 8, 4 or 2
// bars per row by width.
class SongStructureView : public QWidget {
public:
    static constexpr int kMaximumSectionWidth = 900;
    static constexpr int kSectionSpacing = 24;
    static constexpr int kPadding = 20;

    SongStructureView(std::shared_ptr<SongStructureModel> model, std::shared_ptr<ScrollingRegistry> registry,
                      QWidget* parent = nullptr);
    std::int64_t columns() const { return columns_; }
    bool showsPlaceholder() const;
    QScrollArea* scrollArea() const { return scroll_; }
    std::vector<QWidget*> sectionViews() const { return sectionViews_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void buildRows(const SongStructureModel::Sections& sections);
    void updateColumns();
    std::shared_ptr<SongStructureModel> model_;
    std::shared_ptr<ScrollingRegistry> registry_;
    std::int64_t columns_ = 4;
    QStackedLayout* stack_;
    EmptyStructureSongView* placeholder_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    std::vector<QWidget*> sectionViews_;
    std::vector<Section::ID> shownIDs_;
};

// A new view controller hosting the editor on the controller's model and
// scrolling registry; each call makes another over the same model.
std::shared_ptr<Tavrin::ViewController> makeViewController(TeskSongStructureController& controller);

}  // namespace TeskSongStructure
