/*
 * Lays out the child widgets of a Qt container from linear relations between their edges, centres
 * and sizes. Activating a constraint finds the widget that must hold it, gives that widget a
 * layout if it has none and adopts the named views as layout items. Qt then asks the layout for a
 * size or hands it a rectangle, and both paths run the same solve(), with the container's size
 * left open or fixed. Copies of a constraint share one data block, so a change through one copy
 * also reaches the copy the layout holds.
 */
#include "Tavrin/Constraints.h"

#include <QVariant>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <map>

#include "Platform/Assert.h"

namespace Tavrin {

namespace {
const char* const kCompressionX = "tavrinCompressionX";
const char* const kCompressionY = "tavrinCompressionY";

bool horizontal(Attribute a) {
    switch (a) {
        case Attribute::left:
        case Attribute::right:
        case Attribute::leading:
        case Attribute::trailing:
        case Attribute::width:
        case Attribute::centerX: return true;
        default: return false;
    }
}

// The four unknowns of one item along one axis, of which any two settle the rest.
struct Span {
    std::optional<double> min, max, center, size;

    bool complete() const { return min && max; }
    // Fills in what two known values determine.
    void derive() {
        // Two rounds are needed: the first may find just the missing edge, the second fills the
        // rest from it. With min 10 and size 30, round one sets max to 40 and round two sets
        // center to 25.
        for (int i = 0; i < 2; ++i) {
            if (min && max) {
                size = *max - *min;
                center = (*min + *max) / 2;
            } else if (min && size) max = *min + *size;
            else if (max && size) min = *max - *size;
            else if (center && size) min = *center - *size / 2;
            else if (min && center) max = 2 * *center - *min;
            else if (max && center) min = 2 * *center - *max;
        }
    }
    // Left and leading share one slot, as do right and trailing, so layout direction plays no part
    // here.
    std::optional<double>& slot(Attribute a) {
        switch (a) {
            case Attribute::left:
            case Attribute::leading:
            case Attribute::top: return min;
            case Attribute::right:
            case Attribute::trailing:
            case Attribute::bottom: return max;
            case Attribute::centerX:
            case Attribute::centerY: return center;
            case Attribute::width:
            case Attribute::height: return size;
        }
        return min;
    }
    // True when the value was new.
    bool set(Attribute a, double v) {
        auto& s = slot(a);
        // The first value wins, which is how stronger constraints, applied earlier, beat weaker
        // ones. It also ends the loops in solve(), since each true result fills an empty slot.
        if (s) return false;
        s = v;
        derive();
        return true;
    }
};

// Picks the widget whose layout keeps the constraint. Frames are solved in that widget's
// coordinates, so a view named here must be the container itself or its direct child.
QWidget* containerOf(const Constraint& c) {
    const Anchor& first = c.firstAnchor();
    if (!c.secondAnchor()) {
        // A size of its own: kept by the view's parent; a guide's by its owner.
        return first.guide ? first.guide->owningView() : first.view->parentWidget();
    }
    const Anchor& second = *c.secondAnchor();
    // Between a view and its parent (or a guide of the parent), or between siblings.
    QWidget* a = first.view;
    QWidget* b = second.view;
    if (first.guide) return first.guide->owningView();
    if (second.guide) return second.guide->owningView() == a ? a : second.guide->owningView();
    if (a->parentWidget() == b) return b;
    if (b->parentWidget() == a) return a;
    PLATFORM_ASSERT(a->parentWidget() == b->parentWidget());
    return a->parentWidget();
}
}  // namespace

// ---------------------------------------------------------------------------

Constraint::Constraint(Anchor first, Relation relation, std::optional<Anchor> second, double multiplier, double constant)
    : d_(std::make_shared<Data>(Data{first, relation, second, multiplier, constant})) {}

// Writes to the shared data although the method is const, so other copies change too. The layout
// isn't invalidated; an active constraint's new priority counts from the next solve.
Constraint Constraint::withPriority(float p) const {
    d_->priority = p;
    return *this;
}

void Constraint::setConstant(double c) {
    d_->constant = c;
    if (d_->active) markConstraintsDirty(container());
}

QWidget* Constraint::container() const { return containerOf(*this); }

void Constraint::setActive(bool active) {
    if (active == d_->active) return;
    // Worked out afresh from the current parents, so deactivate a constraint before reparenting
    // its views, or the removal looks in a different layout. A lone view's size constraint needs
    // that view to have a parent by now, since of() dereferences the container.
    QWidget* owner = container();
    if (active) {
        AnchorLayout::of(owner, true)->add(*this);
    } else if (auto* layout = AnchorLayout::of(owner, false)) {
        layout->remove(*this);
    }
    d_->active = active;
}

Constraint Anchor::equalTo(const Anchor& other, double constant) const {
    return {*this, Relation::equal, other, 1, constant};
}
// The multiplier applies to the other anchor before the constant is added: with multiplier 0.5,
// constant 10 and the other anchor at 200, this one is held at 110.
Constraint Anchor::equalTo(const Anchor& other, double multiplier, double constant) const {
    return {*this, Relation::equal, other, multiplier, constant};
}
Constraint Anchor::greaterThanOrEqualTo(const Anchor& other, double constant) const {
    return {*this, Relation::greaterOrEqual, other, 1, constant};
}
Constraint Anchor::lessThanOrEqualTo(const Anchor& other, double constant) const {
    return {*this, Relation::lessOrEqual, other, 1, constant};
}
Constraint Anchor::equalTo(double constant) const { return {*this, Relation::equal, std::nullopt, 0, constant}; }
Constraint Anchor::greaterThanOrEqualTo(double constant) const {
    return {*this, Relation::greaterOrEqual, std::nullopt, 0, constant};
}
Constraint Anchor::lessThanOrEqualTo(double constant) const {
    return {*this, Relation::lessOrEqual, std::nullopt, 0, constant};
}

void activate(const std::vector<Constraint>& constraints) {
    // The loop's copy shares its data with the caller's constraint, so the active flag set here
    // shows there too.
    for (auto c : constraints) c.setActive(true);
}

void deactivate(const std::vector<Constraint>& constraints) {
    for (auto c : constraints) c.setActive(false);
}

template <class Target>
static std::vector<Constraint> embed(QWidget* view, Target* target, EdgeInsets insets) {
    // Positive insets point inwards, hence the minus on bottom and right: a target right edge at
    // 200 with an inset of 8 holds the view's right edge at 192.
    return {top(view).equalTo(top(target), insets.top), left(view).equalTo(left(target), insets.left),
            bottom(view).equalTo(bottom(target), -insets.bottom), right(view).equalTo(right(target), -insets.right)};
}

std::vector<Constraint> embeddingConstraints(QWidget* view, QWidget* target, EdgeInsets insets) {
    return embed(view, target, insets);
}
std::vector<Constraint> embeddingConstraints(QWidget* view, LayoutGuide* target, EdgeInsets insets) {
    return embed(view, target, insets);
}

LayoutGuide* makeLayoutGuide(QWidget* view, EdgeInsets insets) {
    auto* layout = AnchorLayout::of(view, true);
    auto guide = std::make_unique<LayoutGuide>(view);
    LayoutGuide* g = guide.get();
    layout->addGuide(g);
    // The guide keeps the insets from the view's edges.
    activate({top(g).equalTo(top(view), insets.top), left(g).equalTo(left(view), insets.left),
              bottom(g).equalTo(bottom(view), -insets.bottom), right(g).equalTo(right(view), -insets.right)});
    guide.release();
    return g;
}

// Stored as a dynamic property, so it can be set before the view joins a layout. solve() reads it
// back per axis and uses defaultHighPriority when it is unset.
void setCompressionResistance(QWidget* view, Qt::Orientation axis, float priority) {
    view->setProperty(axis == Qt::Horizontal ? kCompressionX : kCompressionY, priority);
    markConstraintsDirty(view);
}

void markConstraintsDirty(QWidget* view) {
    if (!view) return;
    if (auto* layout = view->layout()) layout->invalidate();
    if (auto* parent = view->parentWidget(); parent && parent->layout()) parent->layout()->invalidate();
}

void layoutIfNeeded(QWidget* view) {
    // Parents go first, because activating a layout sets the sizes that the children's layouts
    // work with. Children without a layout are still walked, as their descendants may have one.
    if (auto* layout = view->layout()) layout->activate();
    for (auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) layoutIfNeeded(child);
}

QSize fittingSize(QWidget* view) {
    if (auto* layout = view->layout()) return layout->sizeHint();
    return view->sizeHint();
}

// ---------------------------------------------------------------------------

struct AnchorLayout::Frames {
    std::map<const void*, QRectF> rects;  // by view or guide, in the container's coordinates
    QSizeF container;
};

AnchorLayout::AnchorLayout(QWidget* container) : QLayout(container) { setContentsMargins(0, 0, 0, 0); }

AnchorLayout::~AnchorLayout() {
    for (auto* item : items_) delete item;
}

AnchorLayout* AnchorLayout::of(QWidget* container, bool create) {
    // With create false, null means either no layout or a layout of another type.
    if (auto* existing = dynamic_cast<AnchorLayout*>(container->layout())) return existing;
    if (!create) return nullptr;
    PLATFORM_ASSERT(container->layout() == nullptr);  // a view has one layout
    return new AnchorLayout(container);
}

void AnchorLayout::adopt(QWidget* view) {
    if (!view || view == parentWidget()) return;
    for (auto* item : items_)
        if (item->widget() == view) return;
    items_.push_back(new QWidgetItem(view));
    invalidate();
}

void AnchorLayout::add(const Constraint& c) {
    constraints_.push_back(c);
    adopt(c.firstAnchor().view);
    if (c.secondAnchor()) adopt(c.secondAnchor()->view);
    invalidate();
}

void AnchorLayout::remove(const Constraint& c) {
    // The views stay on as items, so solve() still gives them a frame from what is left.
    std::erase(constraints_, c);
    invalidate();
}

void AnchorLayout::addGuide(LayoutGuide* guide) {
    guides_.push_back(guide);
    ownedGuides_.emplace_back(guide);
}

void AnchorLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)] : nullptr;
}

// The caller becomes the item's owner. Constraints naming its view stay in the list, and solve()
// skips them because the view no longer has a span.
QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Solves each axis on its own, in stages: equalities from the highest priority down with size
// hints mixed in, defaults for what is still open, then size bounds. Without containerSize the
// container's far edge starts unknown and is found from the content.
AnchorLayout::Frames AnchorLayout::solve(std::optional<QSizeF> containerSize) const {
    QWidget* container = parentWidget();
    Frames frames;
    for (Qt::Orientation axis : {Qt::Horizontal, Qt::Vertical}) {
        const bool x = axis == Qt::Horizontal;
        std::map<const void*, Span> spans;
        // This reference stays in use while more spans are inserted, which std::map allows; a map
        // that moves its elements would break it.
        Span& own = spans[container];
        own.min = 0;
        if (containerSize) own.size = x ? containerSize->width() : containerSize->height();
        own.derive();
        auto key = [](const Anchor& a) -> const void* { return a.view ? static_cast<const void*>(a.view) : a.guide; };
        // Every item of the layout has a span, constrained or not.
        std::vector<const void*> members;
        // Hidden views keep their place in the layout, as their neighbours rely on it.
        for (auto* item : items_)
            if (item->widget()) members.push_back(item->widget());
        for (auto* g : guides_) members.push_back(g);
        for (auto* m : members) spans[m];

        std::vector<const Constraint*> equalities;
        for (const auto& c : constraints_)
            if (horizontal(c.firstAnchor().attribute) == x && c.relation() == Relation::equal) equalities.push_back(&c);
        // Stable, so among equal priorities the constraint activated earlier is tried first.
        std::stable_sort(equalities.begin(), equalities.end(),
                         [](const Constraint* a, const Constraint* b) { return a->priority() > b->priority(); });

        auto valueOf = [&](const Anchor& a) -> std::optional<double> {
            auto it = spans.find(key(a));
            if (it == spans.end()) return std::nullopt;
            return it->second.slot(a.attribute);
        };
        auto intrinsic = [&](const void* m) -> std::optional<double> {
            for (auto* item : items_)
                if (item->widget() == m) {
                    const QSize hint = item->widget()->sizeHint();
                    const int v = x ? hint.width() : hint.height();
                    if (v >= 0) return double(v);
                }
            return std::nullopt;
        };
        auto resistance = [&](const void* m) -> float {
            for (auto* item : items_)
                if (item->widget() == m) {
                    const QVariant p = item->widget()->property(x ? kCompressionX : kCompressionY);
                    return p.isValid() ? p.toFloat() : defaultHighPriority;
                }
            return 0;
        };
        // One pass of the equalities at or above a priority; true when anything new was learnt.
        auto propagate = [&](float threshold) {
            bool any = false;
            for (bool progress = true; progress;) {
                progress = false;
                for (const Constraint* c : equalities) {
                    if (c->priority() < threshold) continue;
                    const Anchor& first = c->firstAnchor();
                    if (!spans.count(key(first))) continue;
                    if (!c->secondAnchor()) {
                        progress |= spans[key(first)].set(first.attribute, c->constant());
                        continue;
                    }
                    const Anchor& second = *c->secondAnchor();
                    if (!spans.count(key(second))) continue;
                    // A relation works from whichever side is known. In a fitting pass, a right
                    // edge at 60 tied to the container's right with constant -10 gives the
                    // container (60 + 10) / 1 = 70. A multiplier of 0 can't be inverted, and when
                    // both sides are known the relation is passed over unchecked.
                    auto a = valueOf(first), b = valueOf(second);
                    if (b && !a)
                        progress |= spans[key(first)].set(first.attribute, c->multiplier() * *b + c->constant());
                    else if (a && !b && c->multiplier() != 0)
                        progress |= spans[key(second)].set(second.attribute, (*a - c->constant()) / c->multiplier());
                }
                any |= progress;
            }
            return any;
        };
        std::vector<float> levels{requiredPriority};
        for (const Constraint* c : equalities) levels.push_back(c->priority());
        for (auto* m : members) levels.push_back(resistance(m));
        std::sort(levels.begin(), levels.end(), std::greater<>());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        // At each level equalities go before hints of the same strength. Take a hint of 60 at
        // resistance 750 and a width of 100 at priority 500: at 750 the item takes 60, and at 500
        // set() refuses the 100.
        for (float level : levels) {
            propagate(level);
            // Items still open along this axis take their intrinsic size at their resistance.
            for (bool again = true; again;) {
                again = false;
                for (auto* m : members) {
                    Span& s = spans[m];
                    if (s.complete() || s.size || resistance(m) < level) continue;
                    if (auto v = intrinsic(m)) {
                        s.set(x ? Attribute::width : Attribute::height, *v);
                        // Propagating after each hint lets neighbours settle before they use their
                        // own. Say two equally resistant items fill a container 200 wide edge to
                        // edge, with hints 50 and 60: the first adopted takes 50 and the second is
                        // stretched to 150.
                        again |= propagate(level);
                    }
                }
            }
        }
        // What is still open starts at the container's edge with its intrinsic (or no) size.
        for (auto* m : members) {
            Span& s = spans[m];
            // Without a hint, an item with a known min runs to the container's far edge if that is
            // known: min 20 in a width of 200 gives 180.
            if (!s.size) s.size = intrinsic(m).value_or(s.min && own.max ? *own.max - *s.min : 0);
            if (!s.min && !s.max && !s.center) s.min = 0;
            // Each member now has a size and a position, so this fills both edges, which the
            // rectangles below dereference.
            s.derive();
        }
        // Size inequalities hold after the equalities.
        for (const auto& c : constraints_) {
            if (horizontal(c.firstAnchor().attribute) != x || c.relation() == Relation::equal) continue;
            const Anchor& first = c.firstAnchor();
            if (first.attribute != Attribute::width && first.attribute != Attribute::height) continue;
            if (!spans.count(key(first))) continue;
            Span& s = spans[key(first)];
            double bound = c.constant();
            if (c.secondAnchor()) {
                auto b = valueOf(*c.secondAnchor());
                // The other side can still be open in a fitting pass, such as the container's
                // width; the bound is then left out.
                if (!b) continue;
                bound += c.multiplier() * *b;
            }
            const double size = s.size.value_or(0);
            const double wanted = c.relation() == Relation::greaterOrEqual ? std::max(size, bound) : std::min(size, bound);
            // A bound keeps min and moves max: width 50 at min 10 with a bound of at least 80
            // gives max 90 and center 50. Bounds run in activation order whatever their priority,
            // so at least 80 followed by at most 60 ends at 60.
            if (wanted != size && s.min) {
                s.max = *s.min + wanted;
                s.size = wanted;
                s.center = *s.min + wanted / 2;
            }
        }
        if (!own.max) {
            // The fitting size: as far as the content reaches.
            double extent = 0;
            for (auto* m : members) extent = std::max(extent, spans[m].max.value_or(0));
            own.max = extent;
        }
        for (auto* m : members) {
            const Span& s = spans[m];
            QRectF& r = frames.rects[m];
            if (x) {
                // setX() moves the left edge and keeps the right one, which changes the width, so
                // setWidth() has to come second. Crossed edges give a width of 0.
                r.setX(*s.min);
                r.setWidth(std::max(0.0, *s.max - *s.min));
            } else {
                r.setY(*s.min);
                r.setHeight(std::max(0.0, *s.max - *s.min));
            }
        }
        (x ? frames.container.rwidth() : frames.container.rheight()) = *own.max;
    }
    return frames;
}

QSize AnchorLayout::sizeHint() const {
    const Frames frames = solve(std::nullopt);
    return QSize(int(std::ceil(frames.container.width())), int(std::ceil(frames.container.height())));
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Frames frames = solve(QSizeF(rect.size()));
    for (auto* item : items_) {
        QWidget* w = item->widget();
        if (!w) continue;
        auto it = frames.rects.find(w);
        if (it == frames.rects.end()) continue;
        const QRectF r = it->second.translated(rect.topLeft());
        // Rounds edges, not sizes, so neighbours sharing an edge still meet: 0 to 33.4 and 33.4 to
        // 66.8 become 0 to 33 and 33 to 67.
        const int l = int(std::lround(r.left())), t = int(std::lround(r.top()));
        w->setGeometry(l, t, int(std::lround(r.right())) - l, int(std::lround(r.bottom())) - t);
    }
    // Guides keep the unrounded frame in the container's coordinates, without the offset of rect.
    for (auto* g : guides_)
        if (auto it = frames.rects.find(g); it != frames.rects.end()) g->frame_ = it->second;
}

}  // namespace Tavrin
