#include "TeskSongStructure/Core/SharedModels.h"

namespace TeskSongStructure {

void ScrollingRegistry::registerElement(const std::shared_ptr<Element>& element, const AnyHashable& identifier) {
    if (const auto place = places_.find(identifier); place != places_.end()) {
        auto& boxes = elements_[place->second].second;
        // Boxes whose element went away are dropped at each registration.
        std::erase_if(boxes, [](const std::weak_ptr<Element>& box) { return box.expired(); });
        const bool present = std::any_of(boxes.begin(), boxes.end(),
                                         [&](const std::weak_ptr<Element>& box) { return box.lock() == element; });
        if (!present) boxes.push_back(element);
        return;
    }
    places_.emplace(identifier, elements_.size());
    elements_.emplace_back(identifier, std::vector<std::weak_ptr<Element>>{element});
}

std::shared_ptr<ScrollingRegistry::Element> ScrollingRegistry::lookUp(const AnyHashable& identifier) const {
    const auto place = places_.find(identifier);
    if (place == places_.end()) return nullptr;
    for (const auto& box : elements_[place->second].second)
        if (auto element = box.lock()) return element;
    return nullptr;
}

std::shared_ptr<ScrollingRegistry::Element> ScrollingRegistry::firstRegisteredView() const {
    // Bar 1 comes back under a new identifier after an edit: the first identifier
    // ever registered may have no view left, the next ones do.
    for (const auto& [key, boxes] : elements_)
        for (const auto& box : boxes)
            if (auto element = box.lock()) return element;
    return nullptr;
}

void ScrollingRegistry::scroll(const AnyHashable& identifier, bool centered) const {
    if (auto element = lookUp(identifier)) element->scrollIntoView(centered);
}

void ScrollingRegistry::scrollToTop() const {
    if (auto element = firstRegisteredView()) element->scrollEnclosingToTop();
}

}  // namespace TeskSongStructure
