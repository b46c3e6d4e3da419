/*
 * Keeps the elements in a vector and, beside it, a map from identifier to position, so that a walk
 * follows insertion order while a lookup avoids one. append() fills both, and no member removes or
 * reorders elements, which keeps the stored positions right. The pointers that find() returns
 * point into the vector, so a later append() may invalidate them.
 */
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Assert.h"

namespace TeskSongStructure {

// Elements in order, each with a unique identifier (identifierOf(element), found
// by argument-dependent lookup), looked up by identifier. A repeated identifier
// is a programming error.
template <class Element, class ID>
class IdentifiedCollection {
public:
    IdentifiedCollection() = default;
    explicit IdentifiedCollection(std::vector<Element> elements) {
        for (auto& e : elements) append(std::move(e));
    }

    void append(Element element) {
        // The identifier is read before the element is moved away, and the size before the push is
        // the element's position: the first one gets 0, the next 1.
        const ID id = identifierOf(element);
        PLATFORM_ASSERT(!index_.contains(id));
        index_.emplace(id, elements_.size());
        elements_.push_back(std::move(element));
    }

    const Element* find(const ID& id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &elements_[it->second];
    }
    // Writing another identifier through this pointer would leave index_ with the old one.
    Element* find(const ID& id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &elements_[it->second];
    }
    std::optional<std::size_t> indexOf(const ID& id) const {
        auto it = index_.find(id);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    bool contains(const ID& id) const { return index_.contains(id); }

    std::size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const Element& operator[](std::size_t i) const { return elements_[i]; }
    // Changing an element's identifier through this is not allowed.
    Element& operator[](std::size_t i) { return elements_[i]; }
    const Element& front() const { return elements_.front(); }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }
    const std::vector<Element>& elements() const { return elements_; }
    std::vector<ID> ids() const {
        std::vector<ID> result;
        result.reserve(elements_.size());
        for (const auto& e : elements_) result.push_back(identifierOf(e));
        return result;
    }

    // The index follows from the elements and their order, so comparing the vectors is enough.
    friend bool operator==(const IdentifiedCollection& a, const IdentifiedCollection& b) {
        return a.elements_ == b.elements_;
    }

private:
    std::vector<Element> elements_;
    std::map<ID, std::size_t> index_;
};

}  // namespace TeskSongStructure
