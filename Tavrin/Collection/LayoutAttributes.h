#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "Tavrin/Collection/IndexPath.h"
#include "Tavrin/Geometry.h"

namespace Tavrin {

// What a collection element is: an item of the data source, a supplementary view
// the data source makes for a kind, a decoration view the layout places on its
// own, or the gap indicator shown under a drag.
enum class ElementCategory { item, supplementaryView, decorationView, interItemGap };

// The kind of the gap indicator that the collection view shows during a drop.
inline constexpr const char* kInterItemGapIndicatorKind = "TavrinInterItemGapIndicator";

// Where and how one element is shown. Layouts may derive their own attributes
// (declare them with TAVRIN_LAYOUT_ATTRIBUTES) to carry more state to the views;
// the collection view copies attributes before it hands them to a view, so a
// layout's cached objects stay its own.
class LayoutAttributes {
public:
    virtual ~LayoutAttributes() = default;

    // Attributes of the class A for an element.
    template <class A = LayoutAttributes>
    static std::shared_ptr<A> forItem(IndexPath p) {
        auto a = std::make_shared<A>();
        a->indexPath_ = p;
        a->category_ = ElementCategory::item;
        return a;
    }
    template <class A = LayoutAttributes>
    static std::shared_ptr<A> forSupplementaryView(std::string kind, IndexPath p) {
        auto a = forItem<A>(p);
        a->category_ = ElementCategory::supplementaryView;
        a->kind_ = std::move(kind);
        return a;
    }
    template <class A = LayoutAttributes>
    static std::shared_ptr<A> forDecorationView(std::string kind, IndexPath p) {
        auto a = forItem<A>(p);
        a->category_ = ElementCategory::decorationView;
        a->kind_ = std::move(kind);
        return a;
    }
    template <class A = LayoutAttributes>
    static std::shared_ptr<A> forInterItemGap(IndexPath p) {
        auto a = forItem<A>(p);
        a->category_ = ElementCategory::interItemGap;
        a->kind_ = kInterItemGapIndicatorKind;
        return a;
    }

    const IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(IndexPath p) { indexPath_ = p; }
    ElementCategory category() const { return category_; }
    // The kind of a supplementary or decoration element; empty for items.
    const std::string& elementKind() const { return kind_; }

    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& r) { frame_ = r; }
    Size size() const { return frame_.size; }
    void setSize(Size s) { frame_.size = s; }
    int zIndex() const { return zIndex_; }
    void setZIndex(int z) { zIndex_ = z; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }

    virtual std::shared_ptr<LayoutAttributes> copy() const { return std::make_shared<LayoutAttributes>(*this); }
    // Same class and equal fields; subclasses compare their own fields, then call this.
    virtual bool isEqual(const LayoutAttributes& other) const {
        return typeid(*this) == typeid(other) && indexPath_ == other.indexPath_ && category_ == other.category_ &&
               kind_ == other.kind_ && frame_ == other.frame_ && zIndex_ == other.zIndex_ &&
               hidden_ == other.hidden_ && alpha_ == other.alpha_;
    }

private:
    IndexPath indexPath_;
    ElementCategory category_ = ElementCategory::item;
    std::string kind_;
    Rect frame_;
    int zIndex_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
};

using LayoutAttributesPtr = std::shared_ptr<LayoutAttributes>;

// The copy a derived attributes class needs; put it in the class body.
#define TAVRIN_LAYOUT_ATTRIBUTES(Class) \
    std::shared_ptr<::Tavrin::LayoutAttributes> copy() const override { return std::make_shared<Class>(*this); }

}  // namespace Tavrin
