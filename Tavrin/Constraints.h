#pragma once

#include <QLayout>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "Tavrin/Geometry.h"

namespace Tavrin {

// Constraint layout for views built in code: views and layout guides of one
// container are placed by linear relations between their edges, centres and
// sizes (y = multiplier * x + constant), with priorities, and by their
// intrinsic sizes where the relations leave a size open.
//
// Solving is by propagation, axis by axis: equalities are applied from the
// highest priority down, each filling in what is still unknown, so a lower
// priority never overrides a higher one; an item left with an open size takes
// its intrinsic size (its sizeHint) at its compression-resistance priority
// (750 unless set); what remains open after that starts at the container's
// edge. Inequalities hold sizes (width >= 20) and are checked on edges after
// the equalities. This covers pinning, centring, chains of siblings, fixed and
// proportional sizes; it is not a general simultaneous solver.
//
// Constraints between a container and its direct children, or between
// siblings, belong to that container: activating them gives it an
// AnchorLayout. Main thread only.

enum class Attribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY };
enum class Relation { equal, lessOrEqual, greaterOrEqual };

inline constexpr float requiredPriority = 1000;
inline constexpr float defaultHighPriority = 750;
inline constexpr float defaultLowPriority = 250;

// A rectangle of a view's layout that constraints can refer to, without a view.
class LayoutGuide {
public:
    explicit LayoutGuide(QWidget* owner) : owner_(owner) {}
    QWidget* owningView() const { return owner_; }
    // Its place in the owner, as the last layout pass left it.
    QRectF frame() const { return frame_; }

private:
    friend class AnchorLayout;
    QPointer<QWidget> owner_;
    QRectF frame_;
};

class Constraint;

struct Anchor {
    QWidget* view = nullptr;
    LayoutGuide* guide = nullptr;
    Attribute attribute = Attribute::left;

    Constraint equalTo(const Anchor& other, double constant = 0) const;
    Constraint equalTo(const Anchor& other, double multiplier, double constant) const;
    Constraint greaterThanOrEqualTo(const Anchor& other, double constant = 0) const;
    Constraint lessThanOrEqualTo(const Anchor& other, double constant = 0) const;
    // For sizes: a constant.
    Constraint equalTo(double constant) const;
    Constraint greaterThanOrEqualTo(double constant) const;
    Constraint lessThanOrEqualTo(double constant) const;
};

inline Anchor anchor(QWidget* v, Attribute a) { return {v, nullptr, a}; }
inline Anchor anchor(LayoutGuide* g, Attribute a) { return {nullptr, g, a}; }
template <class T> Anchor leading(T* t) { return anchor(t, Attribute::leading); }
template <class T> Anchor trailing(T* t) { return anchor(t, Attribute::trailing); }
template <class T> Anchor left(T* t) { return anchor(t, Attribute::left); }
template <class T> Anchor right(T* t) { return anchor(t, Attribute::right); }
template <class T> Anchor top(T* t) { return anchor(t, Attribute::top); }
template <class T> Anchor bottom(T* t) { return anchor(t, Attribute::bottom); }
template <class T> Anchor width(T* t) { return anchor(t, Attribute::width); }
template <class T> Anchor height(T* t) { return anchor(t, Attribute::height); }
template <class T> Anchor centerX(T* t) { return anchor(t, Attribute::centerX); }
template <class T> Anchor centerY(T* t) { return anchor(t, Attribute::centerY); }

// A relation; copies share it, so setting the constant or deactivating through
// any copy changes the one relation.
class Constraint {
public:
    Constraint(Anchor first, Relation relation, std::optional<Anchor> second, double multiplier, double constant);

    const Anchor& firstAnchor() const { return d_->first; }
    const std::optional<Anchor>& secondAnchor() const { return d_->second; }
    Relation relation() const { return d_->relation; }
    double multiplier() const { return d_->multiplier; }
    double constant() const { return d_->constant; }
    void setConstant(double c);
    float priority() const { return d_->priority; }
    // Answers the constraint, at the priority (set before activation).
    Constraint withPriority(float p) const;
    bool isActive() const { return d_->active; }
    void setActive(bool active);

    // The view whose layout holds the relation.
    QWidget* container() const;

    friend bool operator==(const Constraint& a, const Constraint& b) { return a.d_ == b.d_; }

private:
    friend class AnchorLayout;
    struct Data {
        Anchor first;
        Relation relation;
        std::optional<Anchor> second;
        double multiplier;
        double constant;
        float priority = requiredPriority;
        bool active = false;
    };
    std::shared_ptr<Data> d_;
};

void activate(const std::vector<Constraint>& constraints);
void deactivate(const std::vector<Constraint>& constraints);

// Four inactive constraints that pin the view's edges to the target's edges
// moved inward by the insets, in the order top, left, bottom, right.
std::vector<Constraint> embeddingConstraints(QWidget* view, QWidget* target, EdgeInsets insets = {});
std::vector<Constraint> embeddingConstraints(QWidget* view, LayoutGuide* target, EdgeInsets insets = {});

// A guide of the view inset from its edges, made and pinned at once.
LayoutGuide* makeLayoutGuide(QWidget* view, EdgeInsets insets = {});

// How firmly a view keeps its intrinsic size along an axis against constraints
// that would change it (750 unless set).
void setCompressionResistance(QWidget* view, Qt::Orientation axis, float priority);

// Asks for a constraint pass of the view's container (the next layout pass).
void markConstraintsDirty(QWidget* view);
// Runs the pending constraint pass of the view and its descendants now.
void layoutIfNeeded(QWidget* view);
// The smallest size that holds the view's constraints with its content at
// their intrinsic sizes.
QSize fittingSize(QWidget* view);

// The layout that places a container's constrained children and guides.
class AnchorLayout : public QLayout {
public:
    explicit AnchorLayout(QWidget* container);
    ~AnchorLayout() override;

    static AnchorLayout* of(QWidget* container, bool create);

    void add(const Constraint& c);
    void remove(const Constraint& c);
    void addGuide(LayoutGuide* guide);
    const std::vector<Constraint>& constraints() const { return constraints_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return {0, 0}; }
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    struct Frames;
    Frames solve(std::optional<QSizeF> containerSize) const;
    void adopt(QWidget* view);

    std::vector<Constraint> constraints_;
    std::vector<QLayoutItem*> items_;
    std::vector<std::unique_ptr<LayoutGuide>> ownedGuides_;
    std::vector<LayoutGuide*> guides_;
};

}  // namespace Tavrin
