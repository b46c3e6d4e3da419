#pragma once

#include <map>
#include <optional>
#include <string>

#include "Tavrin/Collection/IndexPath.h"
#include "Tavrin/Geometry.h"

namespace Tavrin {

// Which parts of a layout an invalidation drops, and how the content moves with
// it. A layout may derive its own context (CollectionViewLayout::makeInvalidationContext)
// to carry more, such as recorded size updates.
class InvalidationContext {
public:
    virtual ~InvalidationContext() = default;

    // Set by the collection view when it reloads everything or its item counts change.
    bool invalidateEverything() const { return everything_; }
    void setInvalidateEverything(bool v) { everything_ = v; }
    bool invalidateDataSourceCounts() const { return counts_ || everything_; }
    void setInvalidateDataSourceCounts(bool v) { counts_ = v; }

    // Present once any item was invalidated, even with an empty set.
    const std::optional<IndexPathSet>& invalidatedItemIndexPaths() const { return items_; }
    void invalidateItems(const IndexPathSet& paths) {
        if (!items_) items_.emplace();
        items_->insert(paths.begin(), paths.end());
    }

    const std::map<std::string, IndexPathSet>& invalidatedSupplementaryIndexPaths() const { return supplementary_; }
    void invalidateSupplementaryElements(const std::string& kind, const IndexPathSet& paths) {
        supplementary_[kind].insert(paths.begin(), paths.end());
    }
    const std::map<std::string, IndexPathSet>& invalidatedDecorationIndexPaths() const { return decoration_; }
    void invalidateDecorationElements(const std::string& kind, const IndexPathSet& paths) {
        decoration_[kind].insert(paths.begin(), paths.end());
    }
    // The typed form for decoration kinds with a raw value (see DecorationViewKind).
    template <class Kind>
    void invalidateDecorationElements(const Kind& kind, const IndexPathSet& paths) {
        invalidateDecorationElements(std::string(kind.rawValue()), paths);
    }

    // Applied by the collection view when the context is handled.
    Point contentOffsetAdjustment() const { return offsetAdjustment_; }
    void setContentOffsetAdjustment(Point p) { offsetAdjustment_ = p; }
    Size contentSizeAdjustment() const { return sizeAdjustment_; }
    void setContentSizeAdjustment(Size s) { sizeAdjustment_ = s; }

private:
    bool everything_ = false;
    bool counts_ = false;
    std::optional<IndexPathSet> items_;
    std::map<std::string, IndexPathSet> supplementary_;
    std::map<std::string, IndexPathSet> decoration_;
    Point offsetAdjustment_;
    Size sizeAdjustment_;
};

}  // namespace Tavrin
