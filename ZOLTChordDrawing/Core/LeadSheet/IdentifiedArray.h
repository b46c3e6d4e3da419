#pragma once

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Assert.h"
#include "Platform/UUID.h"

namespace ZOLTChordDrawing {

// An identifier typed to what it names, so that identifiers of different kinds
// cannot be mixed up.
template <class Tag, class Raw>
struct Tagged {
    Raw rawValue{};
    friend bool operator==(const Tagged&, const Tagged&) = default;
    friend auto operator<=>(const Tagged&, const Tagged&) = default;
};

// Elements in order, looked up by their `id` (unique within the array).
template <class Element, class ID>
class IdentifiedArray {
public:
    IdentifiedArray() = default;

    // A second element with an identifier already present is a programming error.
    void append(Element element) {
        const ID id = element.id;
        PLATFORM_ASSERT(!index_.contains(id));
        index_.emplace(id, elements_.size());
        elements_.push_back(std::move(element));
    }

    const Element* find(const ID& id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &elements_[it->second];
    }
    Element* find(const ID& id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &elements_[it->second];
    }
    std::optional<std::size_t> indexOf(const ID& id) const {
        auto it = index_.find(id);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    std::size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    const Element& operator[](std::size_t i) const { return elements_[i]; }
    // Changing an element's identifier through this is not allowed.
    Element& operator[](std::size_t i) { return elements_[i]; }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }
    auto begin() { return elements_.begin(); }
    auto end() { return elements_.end(); }
    const std::vector<Element>& elements() const { return elements_; }

    friend bool operator==(const IdentifiedArray& a, const IdentifiedArray& b) { return a.elements_ == b.elements_; }

private:
    std::vector<Element> elements_;
    std::map<ID, std::size_t> index_;
};

}  // namespace ZOLTChordDrawing
