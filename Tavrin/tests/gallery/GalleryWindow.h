#pragma once

// The gallery: every piece of the view kit, once in the light and once in the
// dark palette. The gallery tool shows it; the tests build it and probe it.
// Its timeline demo (a horizontal lane of tick marks, regions with handles
// and markers, with background decorations beyond the content) is also the
// custom layout the collection view tests run against.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin/CollectionView.h"
#include "Tavrin/Gestures.h"
#include "Tavrin/Popover.h"
#include "Tavrin/Resources.h"
#include "Tavrin/Views.h"

namespace Gallery {

// Lane elements: section 0 tick marks, 1 regions, 2 markers (drawn on top).
struct LaneElement {
    double x = 0, width = 0;
    std::string title;
};

// The decoration kind of the areas beyond the lane's content.
struct LaneDecoration {
    std::string_view rawValue() const { return "laneBackground"; }
    static std::optional<LaneDecoration> fromRawValue(std::string_view s) {
        if (s == "laneBackground") return LaneDecoration{};
        return std::nullopt;
    }
};

class LaneBackgroundView : public Tavrin::ReusableCollectionDecorationView {
public:
    using Kind = LaneDecoration;
    static LaneDecoration kind() { return {}; }
    LaneBackgroundView();

protected:
    void paintEvent(QPaintEvent*) override;
};

// Places ticks, regions and markers along x from a model; caches its attributes
// until invalidated and answers only the elements in the asked rectangle.
class LaneLayout : public Tavrin::CollectionViewLayout {
public:
    explicit LaneLayout(const std::vector<std::vector<LaneElement>>* model);
    Tavrin::ScrollDirection scrollDirection() const override { return Tavrin::ScrollDirection::horizontal; }
    void prepare() override;
    Tavrin::Size collectionViewContentSize() const override;
    std::vector<Tavrin::LayoutAttributesPtr> layoutAttributesForElements(const Tavrin::Rect& rect) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForItem(const Tavrin::IndexPath& path) override;
    Tavrin::LayoutAttributesPtr layoutAttributesForDecorationView(const std::string& kind,
                                                                  const Tavrin::IndexPath& path) override;
    void invalidateLayout(Tavrin::InvalidationContext& context) override;

    int itemAttributesBuilt = 0;  // how often the model was asked

private:
    const std::vector<std::vector<LaneElement>>* model_;
    std::map<Tavrin::IndexPath, Tavrin::LayoutAttributesPtr> cache_;
    double contentWidth_ = 0;
};

// A tick mark: a one-point rule.
class TickItem : public Tavrin::CollectionViewItem {
protected:
    QWidget* loadView() override;
};

// A region: its body in a pill-topped box, with a drag handle on each side
// shown while selected; only the body and visible handles take clicks.
class RegionItem : public Tavrin::ManuallySizedCollectionViewCell {
public:
    static constexpr double handleWidth = 12;
    void configure(const LaneElement& element);
    void setSelected(bool selected) override;
    QWidget* body() const { return body_; }
    QWidget* leftHandle() const { return leftHandle_; }

protected:
    void addContentSubviewsToContainer(QWidget* container) override;
    bool shouldHitTest(QWidget*) override { return true; }
    QWidget* hitTest(QPointF point, QWidget* container) override;

private:
    Tavrin::RoundRectView* body_ = nullptr;
    Tavrin::PillView* titlePill_ = nullptr;
    Tavrin::Label* title_ = nullptr;
    Tavrin::ShapeView* leftHandle_ = nullptr;
    Tavrin::ShapeView* rightHandle_ = nullptr;
};

// A marker: a head and a stem, dragged sideways.
class MarkerItem : public Tavrin::ManuallySizedCollectionViewCell {
public:
    void setSelected(bool selected) override;

protected:
    void addContentSubviewsToContainer(QWidget* container) override;

private:
    Tavrin::RenderingView* head_ = nullptr;
};

class LaneDataSource : public Tavrin::CollectionViewDataSource {
public:
    explicit LaneDataSource(std::vector<std::vector<LaneElement>>* model) : model_(model) {}
    int numberOfSections(Tavrin::CollectionView&) override { return int(model_->size()); }
    int numberOfItems(Tavrin::CollectionView&, int section) override { return int((*model_)[std::size_t(section)].size()); }
    Tavrin::CollectionViewItem* item(Tavrin::CollectionView& view, const Tavrin::IndexPath& path) override;

private:
    std::vector<std::vector<LaneElement>>* model_;
};

// A lane with its model, ready to show: 16 bars of ticks, four regions, three markers.
struct Lane {
    std::vector<std::vector<LaneElement>> model;
    std::shared_ptr<LaneLayout> layout;
    std::shared_ptr<LaneDataSource> dataSource;
    Tavrin::CollectionView* view = nullptr;
    static std::unique_ptr<Lane> make(QWidget* parent, double contentWidth = 1600);
};

// A grid of pills: "Item n" for n below the count.
class PillItem : public Tavrin::AutomaticallySizedCollectionViewCell {
public:
    void setText(const QString& text);
    void setSelected(bool selected) override;
    int paints() const;

protected:
    void addContentSubviewsToContainer(QWidget* container) override;

private:
    Tavrin::PillView* pill_ = nullptr;
    Tavrin::Label* label_ = nullptr;
};

class GridDataSource : public Tavrin::CollectionViewDataSource {
public:
    explicit GridDataSource(int count) : count(count) {}
    int numberOfItems(Tavrin::CollectionView&, int) override { return count; }
    Tavrin::CollectionViewItem* item(Tavrin::CollectionView& view, const Tavrin::IndexPath& path) override;
    int count;
    int itemsAsked = 0;
};

// One column of the gallery, in one appearance.
class Pane : public QWidget {
public:
    explicit Pane(Tavrin::Appearance appearance, QWidget* parent = nullptr);
    ~Pane() override;
    Tavrin::Appearance appearance() const { return appearance_; }
    // Opens the demo popover over the second region of the lane.
    void showPopover();
    Tavrin::Popover& popover() { return *popover_; }
    Lane& lane() { return *lane_; }
    Tavrin::CollectionView* grid() const { return grid_; }
    // Named parts, for tests to find.
    QWidget* part(const std::string& name) const;

private:
    Tavrin::Appearance appearance_;
    std::unique_ptr<Lane> lane_;
    std::shared_ptr<GridDataSource> gridSource_;
    Tavrin::CollectionView* grid_ = nullptr;
    std::unique_ptr<Tavrin::Popover> popover_;
    std::map<std::string, QWidget*> parts_;
};

class Window : public QWidget {
public:
    Window();
    Pane* light() const { return light_; }
    Pane* dark() const { return dark_; }

private:
    Pane* light_;
    Pane* dark_;
};

}  // namespace Gallery
